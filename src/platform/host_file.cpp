// The whole-buffer transfers, on top of each host's single reads and writes.
#include "platform/host_file.h"

#include <cstdlib>

#include "platform/host_error.h"

namespace zzd {

bool FileReadFully(FileHandle file, void* buffer, std::uint32_t size) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::uint32_t total = 0;
  while (total < size) {
    std::uint32_t done = 0;
    if (!FileRead(file, bytes + total, size - total, &done)) return false;
    if (done == 0) return FailWith(HostError::Kind::kEndedEarly, false);
    total += done;
  }
  return true;
}

bool FileWriteFully(FileHandle file, const void* buffer, std::uint32_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::uint32_t total = 0;
  while (total < size) {
    std::uint32_t done = 0;
    if (!FileWrite(file, bytes + total, size - total, &done)) return false;
    if (done == 0) return FailWith(HostError::Kind::kNothingWritten, false);
    total += done;
  }
  return true;
}

bool FileReadToEnd(FileHandle file, std::uint64_t limit, std::uint8_t** data, std::uint64_t* size) {
  *data = nullptr;
  *size = 0;
  constexpr std::uint64_t kFirstBlock = std::uint64_t{1} << 16;
  std::uint64_t capacity = 0;
  std::uint8_t* block = nullptr;
  std::uint64_t total = 0;
  for (;;) {
    if (total == capacity) {
      // One byte past the limit is room enough to tell that the input is too long.
      if (capacity > limit) {
        std::free(block);
        *size = limit + 1;
        return false;
      }
      std::uint64_t grown = capacity == 0 ? kFirstBlock : capacity * 2;
      if (grown > limit + 1) grown = limit + 1;
      auto* larger = static_cast<std::uint8_t*>(std::realloc(block, grown));
      if (larger == nullptr) {
        std::free(block);
        return FailWith(HostError::Kind::kNoMemory, false);
      }
      block = larger;
      capacity = grown;
    }
    const std::uint64_t room = capacity - total;
    std::uint32_t done = 0;
    if (!FileRead(file, block + total,
                  static_cast<std::uint32_t>(room < 0x40000000u ? room : 0x40000000u), &done)) {
      std::free(block);
      return false;
    }
    if (done == 0) break;
    total += done;
  }
  if (total == 0) {
    std::free(block);
    block = nullptr;
  }
  *data = block;
  *size = total;
  return true;
}

}  // namespace zzd
