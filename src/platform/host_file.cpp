// The whole-buffer transfers, on top of each host's single reads and writes.
#include "platform/host_file.h"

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
    if (!FileWrite(file, bytes + total, size - total, &done) || done == 0) return false;
    total += done;
  }
  return true;
}

}  // namespace zzd
