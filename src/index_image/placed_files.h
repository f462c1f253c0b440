// Where earlier files went, by a hash of their content.
//
// PlacedFiles is the layout's memory of the files it has placed: for a content
// hash, the position, size and kind of placement of the last file placed with it.
// It only speeds the layout up (a caller confirms any hit byte for byte), so a
// record it cannot keep for lack of memory is simply not kept.
//
// A record is 12 bytes in one open-addressed table that is at most four fifths
// full. It keeps the hash's upper 32 bits only, the lowest of them shared with the
// appended flag, so hashes that agree there are one key (the later record replaces
// the earlier one): a mistaken hit costs one comparison that fails.
//
// Ownership: the map owns its table.
#ifndef ZZD_INDEX_IMAGE_PLACED_FILES_H_
#define ZZD_INDEX_IMAGE_PLACED_FILES_H_

#include <cstddef>
#include <cstdint>

#include "base/heap_array.h"

namespace zzd {

class PlacedFiles {
 public:
  struct Record {
    std::uint32_t position;  // where the file went
    std::uint32_t size;      // its size; at least 1
    bool appended;           // true: appended at position; false: its lowest earlier occurrence
  };

  // The record last set for hash, if any.
  bool Find(std::uint64_t hash, Record* record) const;

  // Sets the record for hash, replacing any earlier one. REQUIRES: record.size >= 1.
  void Set(std::uint64_t hash, const Record& record);

  // Makes room for count records in all, so that the table does not grow (and hold
  // its old and new slots at once) while they are set. Optional: a table that cannot
  // be allocated now grows as usual later.
  void Reserve(std::size_t count);

  // Records held.
  std::size_t size() const { return used_; }

 private:
  struct Slot {
    std::uint32_t key;  // KeyOf the hash, with the appended flag as its lowest bit
    std::uint32_t position;
    std::uint32_t size;  // 0: the slot is free
  };

  static std::uint32_t KeyOf(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> 32) & ~std::uint32_t{1};
  }
  std::size_t HomeOf(std::uint64_t hash) const;
  bool Enlarge(std::size_t count);
  static bool Crowded(std::size_t used, std::size_t slots) { return used * 5 > slots * 4; }

  HeapArray<Slot> slots_;  // mask_ + 1 of them, or none
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

}  // namespace zzd

#endif  // ZZD_INDEX_IMAGE_PLACED_FILES_H_
