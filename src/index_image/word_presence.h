// Where each 8-byte word of an area first occurs, by hash: a bound below which a
// needle cannot start.
//
// WordPresence keeps, per hash of a word, the lowest position of the area taken
// in so far at which a word of that hash starts. A needle that occurs at p holds
// at each of its offsets i (with i + 8 within it) a word that starts at p + i; so
// p is at least that word's hash's first position less i, and where some word of
// the needle has none, the needle occurs nowhere.
//
// Every position's word is known from the 16 bytes at the multiple of 8 at or
// below it, a pair of words. So only the pairs at multiples of 8 are read, each
// looked up in a table of the distinct pairs met (compared byte for byte with
// the first occurrence); a pair met for the first time notes its eight words at
// its own positions, the first of each. Content of few distinct pairs costs a
// lookup per 8 bytes.
//
// It serves content whose pairs are few (a few short blocks in random order, one
// text block repeated). There a needle with one byte changed holds a word that
// occurs nowhere, or only in the files appended lately, and would otherwise read
// the whole area to learn so. Content with many distinct pairs fills the tables,
// and they are dropped: they would rarely bound anything.
//
// Memory: 4 MiB for the words, of which content of few words touches few pages,
// and 256 KiB for the pairs (as much again per thread while a large stretch is
// taken in).
#ifndef ZZD_INDEX_IMAGE_WORD_PRESENCE_H_
#define ZZD_INDEX_IMAGE_WORD_PRESENCE_H_

#include <cstdint>

#include "base/heap_array.h"

namespace zzd {

class WordPresence {
 public:
  static constexpr std::uint32_t kWord = 8;
  // The bound of a needle that occurs nowhere.
  static constexpr std::uint32_t kNowhere = 0xFFFFFFFFu;

  // Takes in the words that end at or below end and were not taken in before (end
  // never falls). False, with the tables dropped for good, when their memory
  // cannot be had or they are too full to be of use.
  bool Extend(const std::uint8_t* area, std::uint32_t end);

  // A position below which the needle starts nowhere, or kNowhere where it starts
  // nowhere at all, among its occurrences that end at or below covered().
  // REQUIRES: usable(), size >= 8.
  std::uint32_t Bound(const std::uint8_t* needle, std::uint32_t size) const;

  // Every word that ends at or below this has been taken in.
  std::uint32_t covered() const { return covered_; }
  bool usable() const { return !firsts_.empty(); }
  bool dropped() const { return dropped_; }

 private:
  static constexpr int kWordBits = 20;
  static constexpr std::uint32_t kWordEntries = std::uint32_t{1} << kWordBits;
  static constexpr int kPairBits = 16;
  static constexpr std::uint32_t kPairSlots = std::uint32_t{1} << kPairBits;
  // More distinct pairs than this, a quarter of the slots, and the tables are
  // dropped; their words then fill at most an eighth of the words' entries.
  static constexpr std::uint32_t kMostPairs = kPairSlots / 4;
  static_assert(kMostPairs * kWord <= kWordEntries / 8, "the pairs' words fit an eighth");

  // The slot at which the pair at area + at is, or else where it would go, in
  // slots (pair numbers plus one, 0 for none).
  static std::uint32_t* SlotOf(const std::uint8_t* area, std::uint32_t at, std::uint32_t* slots);
  // Notes the pair at at (a multiple of 8) unless it has been met; false when the
  // pairs are too many.
  bool NotePair(const std::uint8_t* area, std::uint32_t at);
  void NoteWord(std::uint64_t word, std::uint32_t at);
  void Drop();

  // Per hash of a word, its first position plus one; 0: none.
  HeapArray<std::uint32_t> firsts_;
  // The distinct pairs, by open addressing: the pair number (position / 8) of the
  // first occurrence plus one; 0: empty.
  HeapArray<std::uint32_t> pairs_;
  std::uint32_t pair_count_ = 0;
  std::uint32_t pairs_taken_ = 0;  // the pairs at 0, 8, ..., 8 * (pairs_taken_ - 1)
  std::uint32_t covered_ = 0;
  bool dropped_ = false;
};

}  // namespace zzd

#endif  // ZZD_INDEX_IMAGE_WORD_PRESENCE_H_
