// The whole-buffer transfers, on top of each host's single reads and writes.
#include "platform/host_file.h"

#include <limits>

#include "platform/host_error.h"

namespace zzd {

bool FileReadFully(FileHandle file, void* buffer, std::uint32_t size) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::uint32_t total = 0;
  while (total < size) {
    std::uint32_t done = 0;
    // A read may deliver less than asked: for size 10, a first read of 6 makes the next ask for 4.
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

// Doubles the block from 64 KiB each time it is full, up to limit + 1 bytes, until a read delivers
// nothing. limit must be below the largest 64-bit value, or limit + 1 wraps to 0.
bool FileReadToEnd(FileHandle file, std::uint64_t limit, HeapArray<std::uint8_t>* block,
                   std::uint64_t* size) {
  block->Reset();
  *size = 0;
  constexpr std::uint64_t kFirstBlock = std::uint64_t{1} << 16;
  std::uint64_t total = 0;
  for (;;) {
    if (total == block->size()) {
      // One byte past the limit is room enough to tell that the input is too long.
      if (block->size() > limit) {
        block->Reset();
        *size = limit + 1;
        return false;
      }
      std::uint64_t grown = block->empty() ? kFirstBlock : block->size() * 2;
      // With limit 100000 the block grows to 65536, then 100001 bytes. Input of exactly 100000
      // leaves one byte of room for the read that finds the end; longer input fills it.
      if (grown > limit + 1) grown = limit + 1;
      if (grown > std::numeric_limits<std::size_t>::max() ||
          !block->Resize(static_cast<std::size_t>(grown))) {
        block->Reset();
        return FailWith(HostError::Kind::kNoMemory, false);
      }
    }
    // The room is 64 bits wide but a read's count only 32, so one read asks for at most 1 GiB.
    const std::uint64_t room = block->size() - total;
    std::uint32_t done = 0;
    if (!FileRead(file, block->data() + total,
                  static_cast<std::uint32_t>(room < 0x40000000u ? room : 0x40000000u), &done)) {
      block->Reset();
      return false;
    }
    if (done == 0) break;
    total += done;
  }
  // The first block was allocated before the end was met, so empty input has to give it back.
  if (total == 0) block->Reset();
  *size = total;
  return true;
}

bool FileContents::Map(FileHandle file, std::uint64_t size) {
  Reset();
  view_ = FileMapReadOnly(file, size);
  if (view_ == nullptr) return false;
  view_size_ = static_cast<std::size_t>(size);
  return true;
}

bool FileContents::Allocate(std::size_t size) {
  Reset();
  return block_.Allocate(size);
}

void FileContents::Reset() {
  // The members are cleared as they are handed over, so a later Reset, the destructor's included,
  // cannot unmap the same view twice.
  FileUnmap(std::exchange(view_, nullptr), std::exchange(view_size_, 0));
  block_.Reset();
}

}  // namespace zzd
