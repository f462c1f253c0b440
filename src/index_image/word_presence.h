// Where the 8-byte words at an area's multiples of 8 first occur, by hash: bounds
// below which a needle cannot start.
//
// WordPresence keeps, per hash of a word, the lowest multiple of 8 of the area
// taken in so far at which a word of that hash lies. A needle that occurs at p
// holds, at each of its offsets i with p + i a multiple of 8 (and i + 8 within
// it), a word taken in at p + i; so p is at least that word's hash's first
// position less i, and where the hash has none the needle occurs at no p of that
// class modulo 8.
//
// It serves content whose words at those positions are few (a few short blocks in
// random order, one text block repeated). There a needle with one byte changed
// holds a word that occurs nowhere, or only in the files appended lately, and
// would otherwise read the whole area to learn so. Content with many distinct
// words fills the table, and a table more than an eighth full is dropped: it
// would rarely bound anything.
//
// Memory: 4 MiB, of which content of few words touches few pages.
#ifndef ZZD_INDEX_IMAGE_WORD_PRESENCE_H_
#define ZZD_INDEX_IMAGE_WORD_PRESENCE_H_

#include <cstdint>

#include "base/heap_array.h"

namespace zzd {

class WordPresence {
 public:
  static constexpr std::uint32_t kWord = 8;
  // A bound of a class at which the needle occurs nowhere.
  static constexpr std::uint32_t kNowhere = 0xFFFFFFFFu;

  // Takes in the words at the multiples of 8 that end at or below end and were not
  // taken in before (end never falls). False, with the table dropped for good,
  // when its memory cannot be had or it is too full to be of use.
  bool Extend(const std::uint8_t* area, std::uint32_t end);

  // Per class c of needle offsets modulo 8, into lows[c]: a position below which
  // the needle does not start at any p with p + c a multiple of 8, or kNowhere
  // where it starts at no such p at all, among the occurrences that end at or
  // below covered(). REQUIRES: usable().
  void Bounds(const std::uint8_t* needle, std::uint32_t size, std::uint32_t lows[kWord]) const;

  // Every word at a multiple of 8 that ends at or below this has been taken in.
  std::uint32_t covered() const { return words_ * kWord; }
  bool usable() const { return !firsts_.empty(); }
  bool dropped() const { return dropped_; }

 private:
  static constexpr int kBits = 20;
  static constexpr std::uint32_t kEntries = std::uint32_t{1} << kBits;
  // More hashes seen than this and the table is dropped.
  static constexpr std::uint32_t kMostSeen = kEntries / 8;

  static std::uint32_t EntryOf(std::uint64_t word) {
    constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;
    return static_cast<std::uint32_t>((word * kMix) >> (64 - kBits));
  }
  void Drop();

  // Per hash, the word number (position / 8) of its first word plus one; 0: none.
  HeapArray<std::uint32_t> firsts_;
  std::uint32_t seen_ = 0;   // entries other than 0
  std::uint32_t words_ = 0;  // words taken in: those at 0, 8, ..., 8 * (words_ - 1)
  bool dropped_ = false;
};

}  // namespace zzd

#endif  // ZZD_INDEX_IMAGE_WORD_PRESENCE_H_
