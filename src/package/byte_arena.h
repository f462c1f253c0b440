// ByteArena keeps many short byte strings one after another in large chunks, so
// that each costs its bytes and no heap block of its own.
//
// Each string stays contiguous: one that does not fit in what is left of the last
// chunk starts a new one (a string longer than a chunk gets a chunk of its own
// size). A string is known by the place Append gave it; its bytes stay where they
// are until the arena is destroyed. The arena does not record where a string
// ends: its owner keeps the lengths.
//
// The chunks' used bytes, visited in order (ForEachPiece), are every byte
// appended, in order and without gaps.
#ifndef ZZD_PACKAGE_BYTE_ARENA_H_
#define ZZD_PACKAGE_BYTE_ARENA_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zzd {

class ByteArena {
 public:
  // A string's place: its chunk times 2^16 plus its offset there (a string is at
  // offset 0 of a chunk longer than kChunkSize). So a place is below 2^56 in any
  // arena that fits in memory.
  using Place = std::uint64_t;

  static constexpr unsigned kChunkBits = 16;
  static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;

  // Room for size contiguous bytes after the last ones appended, for the caller to
  // fill; *place receives their place.
  std::uint8_t* Append(std::size_t size, Place* place);

  // The bytes at a place that Append gave.
  const std::uint8_t* At(Place place) const {
    return chunks_[place >> kChunkBits].bytes.get() + (place & (kChunkSize - 1));
  }

  // Calls visit(bytes, size) for the used part of each chunk in order; stops at
  // the first call that returns false, and returns whether none did.
  template <typename Visit>
  bool ForEachPiece(Visit&& visit) const {
    for (const Chunk& chunk : chunks_) {
      if (chunk.used > 0 &&
          !visit(static_cast<const std::uint8_t*>(chunk.bytes.get()), chunk.used)) {
        return false;
      }
    }
    return true;
  }

 private:
  struct Chunk {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t used;
    std::size_t capacity;
  };

  std::vector<Chunk> chunks_;
};

}  // namespace zzd

#endif  // ZZD_PACKAGE_BYTE_ARENA_H_
