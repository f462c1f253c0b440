// ByteArena keeps many short byte strings one after another in large chunks, so
// that each costs its bytes and no heap block of its own.
//
// Each string stays contiguous: one that does not fit in what is left of the last
// chunk starts a new one (a string longer than a chunk gets a chunk of its own
// size). A string is known by the location Append gave it; its bytes stay where
// they are until the arena is destroyed. The arena does not record where a string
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
  // Where a string is: its chunk times 2^16 plus its offset there (a string is at
  // offset 0 of a chunk longer than kChunkSize). Each chunk takes 2^16 bytes or
  // more, so a location is below 2^55 in any arena that fits in memory (2^55 bytes).
  using Location = std::uint64_t;

  static constexpr unsigned kChunkBits = 16;
  static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;

  // Room for size contiguous bytes after the last ones appended, for the caller to
  // fill; *location receives where they are.
  std::uint8_t* Append(std::size_t size, Location* location);

  // The bytes at a location that Append gave.
  const std::uint8_t* At(Location location) const {
    return chunks_[location >> kChunkBits].bytes.get() + (location & (kChunkSize - 1));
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
    std::unique_ptr<std::uint8_t[]> bytes;  // left unset: each byte is the caller's to fill
    std::size_t used;                       // bytes handed out, from the start
    std::size_t capacity;                   // kChunkSize, or one string's size past it
  };

  std::vector<Chunk> chunks_;
};

}  // namespace zzd

#endif  // ZZD_PACKAGE_BYTE_ARENA_H_
