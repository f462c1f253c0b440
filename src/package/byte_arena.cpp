#include "package/byte_arena.h"

#include <algorithm>

namespace zzd {

std::uint8_t* ByteArena::Append(std::size_t size, Place* place) {
  if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < size) {
    // Left uninitialised: every byte handed out is the caller's to fill.
    const std::size_t capacity = std::max(kChunkSize, size);
    chunks_.push_back(
        Chunk{std::unique_ptr<std::uint8_t[]>(new std::uint8_t[capacity]), 0, capacity});
  }
  Chunk& chunk = chunks_.back();
  *place = (static_cast<Place>(chunks_.size() - 1) << 32) | chunk.used;
  std::uint8_t* room = chunk.bytes.get() + chunk.used;
  chunk.used += size;
  size_ += size;
  return room;
}

}  // namespace zzd
