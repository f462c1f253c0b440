#include "package/byte_arena.h"

#include <algorithm>

namespace zzd {

std::uint8_t* ByteArena::Append(std::size_t size, Location* location) {
  // Even an empty string starts before its chunk's end, so that its location is
  // one that At can read.
  if (chunks_.empty() ||
      chunks_.back().capacity - chunks_.back().used < std::max<std::size_t>(size, 1)) {
    const std::size_t capacity = std::max(kChunkSize, size);
    chunks_.push_back(Chunk{std::make_unique_for_overwrite<std::uint8_t[]>(capacity), 0, capacity});
  }
  Chunk& chunk = chunks_.back();
  // A chunk past kChunkSize holds one string, at offset 0.
  *location = (static_cast<Location>(chunks_.size() - 1) << kChunkBits) | chunk.used;
  std::uint8_t* room = chunk.bytes.get() + chunk.used;
  chunk.used += size;
  return room;
}

}  // namespace zzd
