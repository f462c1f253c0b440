// Where earlier files went, by a hash of their content.
//
// PlacedFiles is the layout's memory of the files it has placed: for a content
// hash, the position, size and kind of placement of the last file placed with it.
// It only speeds the layout up (a caller confirms any hit byte for byte), so a
// record it cannot keep for lack of memory is simply not kept.
//
// A record is 16 bytes in one open-addressed table that is at most three quarters
// full: the hash shares its lowest bit with the appended flag, so two hashes that
// differ only there are one key, and the later record replaces the earlier one.
//
// Ownership: the map owns its table.
#ifndef ZZD_INDEX_IMAGE_PLACED_FILES_H_
#define ZZD_INDEX_IMAGE_PLACED_FILES_H_

#include <cstddef>
#include <cstdint>

namespace zzd {

class PlacedFiles {
 public:
  struct Record {
    std::uint32_t position;  // where the file went
    std::uint32_t size;      // its size; at least 1
    bool appended;           // true: appended at position; false: its lowest earlier occurrence
  };

  PlacedFiles() = default;
  ~PlacedFiles();
  PlacedFiles(const PlacedFiles&) = delete;
  PlacedFiles& operator=(const PlacedFiles&) = delete;

  // The record last set for hash, if any.
  bool Find(std::uint64_t hash, Record* record) const;

  // Sets the record for hash, replacing any earlier one. REQUIRES: record.size >= 1.
  void Set(std::uint64_t hash, const Record& record);

  // Records held.
  std::size_t size() const { return used_; }

 private:
  struct Slot {
    std::uint64_t key;  // the hash with the appended flag as its lowest bit
    std::uint32_t position;
    std::uint32_t size;  // 0: the slot is free
  };

  static std::uint64_t KeyOf(std::uint64_t hash) { return hash & ~std::uint64_t{1}; }
  std::size_t HomeOf(std::uint64_t hash) const;
  bool Enlarge();

  Slot* slots_ = nullptr;  // owned; mask_ + 1 of them, or none
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

}  // namespace zzd

#endif  // ZZD_INDEX_IMAGE_PLACED_FILES_H_
