// The lowest occurrence of every short needle in an area that only grows.
//
// ShortNeedles answers the layout's question for files of kMinSize to kMaxSize
// bytes without scanning the area once per file. Every such file is declared
// before the layout starts; each time the area grows, the start positions that
// have just become complete (including those that span the junction with the
// bytes appended before) are checked once against all declared needles still
// unfound, and the first position where a needle occurs is recorded. A needle
// stops costing anything once it is found, which happens at the latest when the
// layout appends it.
//
// The check of one position: while at most kMostNibbleNeedles are unfound and
// the host has SSSE3, sixteen positions at a time are tested against the first
// four bytes of the unfound needles, nibble by nibble: the needles are dealt into
// eight groups, and a table lookup per nibble (a byte shuffle) tells which
// groups have a needle with that nibble there, so a position passes only where
// some group has all eight nibbles of its first four bytes. Otherwise, while
// few needles are unfound, a bit per 2-byte
// value first tells whether any of them starts with the 2 bytes there. Then the
// 4 bytes there select a word of a filter that has
// one bit per needle size of the unfound needles whose first 4 bytes hash there;
// a size of 8 or more must also be set in a second filter, selected by the first 8
// bytes (in text, needles that begin with the same word would otherwise each be
// probed wherever the word starts a line); each set bit left costs one probe of an
// exact table keyed by a hash of the whole needle, and a probe hit is confirmed
// byte for byte. So the work per position is
// a load and a filter test, independent of the number of needles and of the
// content's entropy; the filter is rebuilt without the found needles whenever half
// of the needles it was built from have been found.
//
// A large growth is scanned on several threads, each over a stretch of the new
// positions, noting the first start of each needle in its stretch; the stretches'
// findings are then taken in position order, which gives the same lowest starts.
//
// Memory: 32 bytes per distinct declared needle (and 4 more per thread while a
// scan is shared), a table of 8 bytes per needle and two filters of at most 1 MiB
// each (at least 64 KiB), and 8 KiB for a first test by the first two bytes, which
// stays in the first-level cache.
#ifndef ZZD_INDEX_IMAGE_SHORT_NEEDLES_H_
#define ZZD_INDEX_IMAGE_SHORT_NEEDLES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zzd {

// Per byte of a needle's first four and per value of that byte's low (and high)
// nibble, one bit per group of needles that have that nibble there.
struct NeedleNibbles {
  alignas(16) std::uint8_t low[4][16];
  alignas(16) std::uint8_t high[4][16];
};

class ShortNeedles {
 public:
  static constexpr std::uint32_t kMinSize = 4;
  static constexpr std::uint32_t kMaxSize = 22;
  static constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;

  // Adds a needle of kMinSize to kMaxSize bytes; a needle already declared is kept
  // once. REQUIRES: no Grow yet.
  void Declare(const std::uint8_t* bytes, std::uint32_t size);

  // The area now holds end bytes, of which the first ones are unchanged since the
  // previous call. REQUIRES: end does not decrease.
  void Grow(const std::uint8_t* area, std::uint32_t end);

  // The growth from which Grow shares the scan among several threads (8 MiB by
  // default). Changes no result; tests lower it so that small areas take that path.
  void set_threads_from(std::uint32_t bytes) { threads_from_ = bytes; }

  // Distinct needles declared.
  std::size_t count() const { return needles_.size(); }

  // True when every declared needle has been found, so that Grow has nothing to do.
  bool all_found() const { return unfound_ == 0; }

  // Forgets every needle: Grow does nothing and Lookup knows none. REQUIRES: no
  // Grow yet.
  void Clear() { *this = ShortNeedles(); }

  // True when the needle was declared; *position then receives the lowest start at
  // which it occurs in the area as of the last Grow, or kNotFound.
  bool Lookup(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t* position) const;

 private:
  struct Needle {
    std::uint8_t bytes[kMaxSize];
    std::uint8_t size;
    std::uint32_t first;  // kNotFound until found
  };

  std::uint32_t FindSlot(const std::uint8_t* bytes, std::uint32_t size, std::uint64_t key) const;
  void Rehash();
  void RebuildFilter();
  void BuildNibbles();
  std::uint32_t FilterIndex(const std::uint8_t* bytes) const;
  std::uint32_t FilterIndexOf(std::uint32_t prefix) const;
  std::uint32_t LongFilterIndex(const std::uint8_t* bytes) const;
  template <typename Found>
  void MatchesAt(const std::uint8_t* at, std::uint32_t room, const Found& found) const;
  void Check(const std::uint8_t* at, std::uint32_t position, std::uint32_t room);
  template <typename Candidate, typename Done>
  std::uint32_t ScanBulk(const std::uint8_t* area, std::uint32_t position, std::uint32_t to,
                         std::uint32_t end, const Candidate& candidate, const Done& done) const;
  void Note(const std::uint8_t* at, std::uint32_t position, std::uint32_t room,
            std::uint32_t* first) const;
  std::uint32_t GrowOnThreads(const std::uint8_t* area, std::uint32_t position, std::uint32_t to,
                              std::uint32_t end);

  static constexpr std::size_t kMaxThreads = 8;
  static constexpr std::size_t kMostNibbleNeedles = 64;

  std::vector<Needle> needles_;
  std::vector<std::uint32_t> slots_;   // needle index + 1, 0 for free; open addressing
  std::vector<std::uint32_t> filter_;  // per 4-byte hash, one bit per size of unfound needles
  // Per 8-byte hash, one bit per size of unfound needles of 8 bytes or more; a
  // position is probed for such a size only when both filters name it.
  std::vector<std::uint32_t> long_filter_;
  // One bit per 2-byte value that an unfound needle starts with, as of the last
  // rebuild of the filter; empty when too many are set for it to pay.
  std::vector<std::uint64_t> pairs_;
  // The distinct first bytes of the unfound needles as of the last rebuild, while
  // they are few enough for a block of positions to be compared with each at once;
  // else empty.
  std::vector<std::uint8_t> first_bytes_;
  // The unfound needles as of the last rebuild, while they are few enough and the
  // host can shuffle bytes (nibbles_used_); see the check above.
  NeedleNibbles nibbles_ = {};
  bool nibbles_used_ = false;
  int filter_shift_ = 32;
  bool filter_built_ = false;
  std::uint32_t unfound_ = 0;            // needles not yet found
  std::uint32_t found_since_build_ = 0;  // needles found since the filter was built
  std::uint32_t done_ = 0;               // every start below this has been checked for every size
  std::uint32_t threads_from_ = std::uint32_t{8} << 20;  // see set_threads_from
};

}  // namespace zzd

#endif  // ZZD_INDEX_IMAGE_SHORT_NEEDLES_H_
