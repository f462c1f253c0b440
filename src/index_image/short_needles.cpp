// Short needles tracked over a growing area; see short_needles.h.
#include "index_image/short_needles.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define ZZD_NIBBLE_SCAN 1
#endif

#include "base/coding.h"
#include "base/threads.h"

namespace zzd {
namespace {

constexpr std::uint32_t kSizeCount = ShortNeedles::kMaxSize - ShortNeedles::kMinSize + 1;
static_assert(kSizeCount <= 32, "one filter bit per needle size");
// The filter has at least 32 words per unfound needle, so that on content unlike
// the needles few positions pass it, and stays within the second-level cache.
constexpr int kMinFilterBits = 14;
constexpr int kMaxFilterBits = 18;
constexpr std::size_t kFilterWordsPerNeedle = 32;
// The test by the first two bytes is kept while at most this many of the 65,536
// values are set: past that, too many positions pass it for it to save work.
constexpr std::size_t kMaxPairsSet = 2048;
// Blocks of 16 positions are compared with every distinct first byte of the
// unfound needles at once while there are at most this many.
constexpr std::size_t kMaxFirstBytes = 24;

// A hash of size bytes (kMinSize to kMaxSize) from at most three loads that
// together cover them all. Host byte order: the value is only compared.
std::uint64_t KeyOf(const std::uint8_t* bytes, std::uint32_t size) {
  std::uint64_t a;
  std::uint64_t b;
  std::uint64_t c = 0;
  if (size >= 8) {
    a = LoadUnaligned64(bytes);
    b = LoadUnaligned64(bytes + size - 8);
    if (size > 16) c = LoadUnaligned64(bytes + 8);
  } else {
    // Little-endian, as the filter reads prefixes (the host order would do as well).
    a = DecodeFixed32(bytes);
    b = DecodeFixed32(bytes + size - 4);
  }
  std::uint64_t h = (a ^ 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
  h ^= (b + size) * 0x94D049BB133111EBull;
  h ^= (h >> 29) ^ c * 0xD6E8FEB86659FD93ull;
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 32);
}

#if defined(ZZD_NIBBLE_SCAN)
bool HostShufflesBytes() {
  static const bool has = __builtin_cpu_supports("ssse3") != 0;
  return has;
}

// The positions from position on, below to, in whole blocks of 16, whose first
// four bytes pass the nibble test, into out (room of them at most); returns how
// many, and *next is where the scan stopped: to's block, or the first block
// whose positions did not fit. REQUIRES: 19 bytes of the area readable from every
// position below to, and room >= 16.
__attribute__((target("ssse3"))) std::size_t NibbleScan(const std::uint8_t* area,
                                                        std::uint32_t position, std::uint32_t to,
                                                        const NeedleNibbles& nibbles,
                                                        std::uint32_t* out, std::size_t room,
                                                        std::uint32_t* next) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  __m128i low[4];
  __m128i high[4];
  for (int j = 0; j < 4; ++j) {
    low[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(nibbles.low[j]));
    high[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(nibbles.high[j]));
  }
  std::size_t count = 0;
  for (; position + 16 <= to; position += 16) {
    // Lane i of the block at byte j: byte j of the position i lanes on.
    __m128i groups = _mm_set1_epi8(-1);
    for (int j = 0; j < 4; ++j) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(area + position + j));
      const __m128i lows = _mm_shuffle_epi8(low[j], _mm_and_si128(bytes, nibble));
      const __m128i highs =
          _mm_shuffle_epi8(high[j], _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble));
      groups = _mm_and_si128(groups, _mm_and_si128(lows, highs));
    }
    auto passed = static_cast<std::uint32_t>(
        ~_mm_movemask_epi8(_mm_cmpeq_epi8(groups, _mm_setzero_si128())) & 0xFFFF);
    if (passed == 0) continue;
    if (count + 16 > room) break;
    for (; passed != 0; passed &= passed - 1) {
      out[count++] = position + static_cast<std::uint32_t>(__builtin_ctz(passed));
    }
  }
  *next = position;
  return count;
}
#endif

}  // namespace

void ShortNeedles::Declare(const std::uint8_t* bytes, std::uint32_t size) {
  if ((needles_.size() + 1) * 2 > slots_.size()) Rehash();
  const std::uint64_t key = KeyOf(bytes, size);
  const std::uint32_t slot = FindSlot(bytes, size, key);
  if (slots_[slot] != 0) return;
  Needle needle;
  std::memcpy(needle.bytes, bytes, size);
  needle.size = static_cast<std::uint8_t>(size);
  needle.first = kNotFound;
  needles_.push_back(needle);
  slots_[slot] = static_cast<std::uint32_t>(needles_.size());
  ++unfound_;
}

// The slot that holds the needle, or the free slot where it would go.
std::uint32_t ShortNeedles::FindSlot(const std::uint8_t* bytes, std::uint32_t size,
                                     std::uint64_t key) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = key & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = slots_[slot];
    if (held == 0) return static_cast<std::uint32_t>(slot);
    const Needle& needle = needles_[held - 1];
    if (needle.size == size && std::memcmp(needle.bytes, bytes, size) == 0) {
      return static_cast<std::uint32_t>(slot);
    }
  }
}

void ShortNeedles::Rehash() {
  std::size_t count = slots_.empty() ? 64 : slots_.size() * 2;
  slots_.assign(count, 0);
  for (std::size_t i = 0; i < needles_.size(); ++i) {
    const Needle& needle = needles_[i];
    slots_[FindSlot(needle.bytes, needle.size, KeyOf(needle.bytes, needle.size))] =
        static_cast<std::uint32_t>(i + 1);
  }
}

// Little-endian, so that a prefix equals the low half of a word loaded the same way.
std::uint32_t ShortNeedles::FilterIndex(const std::uint8_t* bytes) const {
  return FilterIndexOf(DecodeFixed32(bytes));
}

std::uint32_t ShortNeedles::FilterIndexOf(std::uint32_t prefix) const {
  return (prefix * 0x9E3779B1u) >> filter_shift_;
}

std::uint32_t ShortNeedles::LongFilterIndex(const std::uint8_t* bytes) const {
  return static_cast<std::uint32_t>((DecodeFixed64(bytes) * 0x9E3779B97F4A7C15ull) >>
                                    (32 + filter_shift_));
}

void ShortNeedles::RebuildFilter() {
  int bits = kMinFilterBits;
  while (bits < kMaxFilterBits &&
         (std::size_t{1} << bits) < std::size_t{unfound_} * kFilterWordsPerNeedle) {
    ++bits;
  }
  filter_shift_ = 32 - bits;
  filter_.assign(std::size_t{1} << bits, 0);
  long_filter_.assign(std::size_t{1} << bits, 0);
  pairs_.assign(std::size_t{1} << 10, 0);
  std::size_t pairs_set = 0;
  bool first_seen[256] = {};
  first_bytes_.clear();
  for (const Needle& needle : needles_) {
    if (needle.first != kNotFound) continue;
    if (!first_seen[needle.bytes[0]]) {
      first_seen[needle.bytes[0]] = true;
      first_bytes_.push_back(needle.bytes[0]);
    }
    filter_[FilterIndex(needle.bytes)] |= 1u << (needle.size - kMinSize);
    if (needle.size >= 8) {
      long_filter_[LongFilterIndex(needle.bytes)] |= 1u << (needle.size - kMinSize);
    }
    const std::uint32_t pair = std::uint32_t{needle.bytes[0]} | std::uint32_t{needle.bytes[1]} << 8;
    std::uint64_t& pair_bits = pairs_[pair >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (pair & 63);
    pairs_set += (pair_bits & bit) == 0 ? 1 : 0;
    pair_bits |= bit;
  }
  if (pairs_set > kMaxPairsSet) pairs_.clear();
  if (pairs_.empty() || first_bytes_.size() > kMaxFirstBytes) first_bytes_.clear();
  BuildNibbles();
  found_since_build_ = 0;
  filter_built_ = true;
}

// The nibble tables of the unfound needles, while they are few. Needles that
// begin alike go to the same group, so that each group's tables hold few nibbles.
void ShortNeedles::BuildNibbles() {
  nibbles_used_ = false;
#if defined(ZZD_NIBBLE_SCAN)
  if (unfound_ == 0 || unfound_ > kMostNibbleNeedles || !HostShufflesBytes()) return;
  std::vector<std::uint32_t> prefixes;
  for (const Needle& needle : needles_) {
    if (needle.first != kNotFound) continue;
    // Big-endian, so that the order is that of the bytes.
    prefixes.push_back(std::uint32_t{needle.bytes[0]} << 24 | std::uint32_t{needle.bytes[1]} << 16 |
                       std::uint32_t{needle.bytes[2]} << 8 | needle.bytes[3]);
  }
  std::sort(prefixes.begin(), prefixes.end());
  nibbles_ = {};
  constexpr std::size_t kGroups = 8;
  for (std::size_t i = 0; i < prefixes.size(); ++i) {
    const auto group = static_cast<std::uint8_t>(1u << (i * kGroups / prefixes.size()));
    for (int j = 0; j < 4; ++j) {
      const auto byte = static_cast<std::uint8_t>(prefixes[i] >> (24 - 8 * j));
      nibbles_.low[j][byte & 0x0F] |= group;
      nibbles_.high[j][byte >> 4] |= group;
    }
  }
  nibbles_used_ = true;
#endif
}

// Calls found(index) for every still unfound needle that occurs at at, where room
// bytes of the area are left, for every size that the filter names there.
template <typename Found>
void ShortNeedles::MatchesAt(const std::uint8_t* at, std::uint32_t room, const Found& found) const {
  std::uint32_t sizes = filter_[FilterIndex(at)];
  // A size of 8 bytes or more must also be named by the hash of the first 8 bytes
  // (in text many needles begin with the same 4, such as the first word of a line).
  // With fewer than 8 bytes left no such size fits.
  constexpr std::uint32_t kSizesBelow8 = (1u << (8 - kMinSize)) - 1;
  if ((sizes & ~kSizesBelow8) != 0 && room >= 8) {
    sizes &= kSizesBelow8 | long_filter_[LongFilterIndex(at)];
  }
  while (sizes != 0) {
    const std::uint32_t size = static_cast<std::uint32_t>(__builtin_ctz(sizes)) + kMinSize;
    sizes &= sizes - 1;
    if (size > room) break;  // the bits go up with the size
    const std::uint32_t held = slots_[FindSlot(at, size, KeyOf(at, size))];
    if (held == 0 || needles_[held - 1].first != kNotFound) continue;
    found(held - 1);
  }
}

// Checks the start position, whose bytes begin at at and of which room bytes are
// in the area: every unfound needle that occurs there is found there.
void ShortNeedles::Check(const std::uint8_t* at, std::uint32_t position, std::uint32_t room) {
  MatchesAt(at, room, [this, position](std::uint32_t index) {
    needles_[index].first = position;
    --unfound_;
    ++found_since_build_;
  });
}

// The scan of Grow over the start positions from position up to below to, which
// must leave at least 24 bytes of the area after each: candidate(at, position,
// room) for every position that passes the filter, and an early end once done()
// holds. Returns the first position not scanned (to, or earlier when done).
template <typename Candidate, typename Done>
std::uint32_t ShortNeedles::ScanBulk(const std::uint8_t* area, std::uint32_t position,
                                     std::uint32_t to, std::uint32_t end,
                                     const Candidate& candidate, const Done& done) const {
  // Four positions per 8-byte load. The word is taken apart in little-endian order,
  // the order in which FilterIndex reads the prefixes, whatever the host's.
  const std::uint64_t* const pairs = pairs_.empty() ? nullptr : pairs_.data();
  auto pair_set = [pairs](std::uint64_t word, int shift) {
    const auto pair = static_cast<std::uint32_t>(word >> shift) & 0xFFFFu;
    return (pairs[pair >> 6] >> (pair & 63)) & 1;
  };
#if defined(ZZD_NIBBLE_SCAN)
  if (nibbles_used_) {
    constexpr std::size_t kBatch = 256;
    std::uint32_t passed[kBatch];
    while (position + 16 <= to && !done()) {
      std::uint32_t next = position;
      const std::size_t count = NibbleScan(area, position, to, nibbles_, passed, kBatch, &next);
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* at = area + passed[i];
        if (filter_[FilterIndex(at)] != 0) candidate(at, passed[i], end - passed[i]);
      }
      position = next;
    }
  }
#endif
#if defined(__SSE2__)
  // Sixteen positions at a time, compared with each first byte: only a position
  // that starts with one of them, and with a pair that one of the needles starts
  // with, goes on to the filter.
  if (!first_bytes_.empty()) {
    __m128i firsts[kMaxFirstBytes];
    const std::size_t count = first_bytes_.size();
    for (std::size_t k = 0; k < count; ++k) {
      firsts[k] = _mm_set1_epi8(static_cast<char>(first_bytes_[k]));
    }
    for (; position + 16 <= to && !done(); position += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(area + position));
      __m128i any = _mm_cmpeq_epi8(block, firsts[0]);
      for (std::size_t k = 1; k < count; ++k) {
        any = _mm_or_si128(any, _mm_cmpeq_epi8(block, firsts[k]));
      }
      for (auto starts = static_cast<std::uint32_t>(_mm_movemask_epi8(any)); starts != 0;
           starts &= starts - 1) {
        const auto k = static_cast<std::uint32_t>(__builtin_ctz(starts));
        const std::uint8_t* at = area + position + k;
        const std::uint32_t pair = DecodeFixed16(at);
        // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): first bytes only with pairs
        if (((pairs[pair >> 6] >> (pair & 63)) & 1) == 0) continue;
        if (filter_[FilterIndex(at)] != 0) candidate(at, position + k, end - position - k);
      }
    }
  }
#endif
  for (; position + 4 <= to; position += 4) {
    const std::uint8_t* at = area + position;
    const std::uint64_t word = DecodeFixed64(at);
    // No unfound needle starts with any of the four pairs: none starts here.
    if (pairs != nullptr &&
        (pair_set(word, 0) | pair_set(word, 8) | pair_set(word, 16) | pair_set(word, 24)) == 0) {
      continue;
    }
    const std::uint32_t hits = filter_[FilterIndexOf(static_cast<std::uint32_t>(word))] |
                               filter_[FilterIndexOf(static_cast<std::uint32_t>(word >> 8))] |
                               filter_[FilterIndexOf(static_cast<std::uint32_t>(word >> 16))] |
                               filter_[FilterIndexOf(static_cast<std::uint32_t>(word >> 24))];
    if (hits == 0) continue;
    for (std::uint32_t k = 0; k < 4; ++k) {
      if (filter_[FilterIndex(at + k)] != 0) candidate(at + k, position + k, end - position - k);
    }
    if (done()) break;
  }
  return position;
}

// For a share of a parallel scan: the lowest start of each needle unfound before
// the scan, among the positions passed to it (kNotFound for none).
void ShortNeedles::Note(const std::uint8_t* at, std::uint32_t position, std::uint32_t room,
                        std::uint32_t* first) const {
  MatchesAt(at, room, [position, first](std::uint32_t index) {
    if (first[index] == kNotFound) first[index] = position;
  });
}

std::uint32_t ShortNeedles::GrowOnThreads(const std::uint8_t* area, std::uint32_t position,
                                          std::uint32_t to, std::uint32_t end) {
  const std::size_t shares = std::min<std::size_t>(CoreCount(), kMaxThreads);
  if (shares < 2) return position;
  to = position + (to - position) / 16 * 16;  // whole blocks; the rest stays for the caller
  std::vector<std::uint32_t> firsts;
  try {
    firsts.assign(shares * needles_.size(), kNotFound);
  } catch (const std::bad_alloc&) {
    return position;  // the scan then stays on this thread
  }
  // Shares of whole blocks of 16, so that each covers every position of its
  // stretch, the last share taking the blocks left over.
  const std::uint32_t step = (to - position) / 16 / static_cast<std::uint32_t>(shares) * 16;
  auto always = [] { return false; };
  RunShares(shares, [&](std::size_t share) {
    const std::uint32_t from = position + static_cast<std::uint32_t>(share) * step;
    const std::uint32_t until = share + 1 == shares ? to : from + step;
    std::uint32_t* first = firsts.data() + share * needles_.size();
    ScanBulk(
        area, from, until, end,
        [this, first](const std::uint8_t* at, std::uint32_t at_position, std::uint32_t room) {
          Note(at, at_position, room, first);
        },
        always);
  });
  // The shares in position order: a needle's first share that met it has its lowest start.
  for (std::size_t share = 0; share < shares; ++share) {
    const std::uint32_t* first = firsts.data() + share * needles_.size();
    for (std::size_t index = 0; index < needles_.size(); ++index) {
      if (first[index] == kNotFound || needles_[index].first != kNotFound) continue;
      needles_[index].first = first[index];
      --unfound_;
      ++found_since_build_;
    }
  }
  return to;
}

void ShortNeedles::Grow(const std::uint8_t* area, std::uint32_t end) {
  if (unfound_ == 0 || end < kMinSize) return;
  if (!filter_built_ || found_since_build_ * 2 > unfound_ + found_since_build_) RebuildFilter();
  // Positions are checked from the lowest up, so the first position recorded for a
  // needle is its lowest. A position near the end is checked again after the next
  // growth for the sizes that did not fit before; a needle that fitted and was
  // found there keeps that position, and no lower one can appear later.
  const std::uint32_t last = end - kMinSize;
  std::uint32_t position = done_;
  // The bulk: every position with at least 24 bytes after it, a whole block of 16
  // positions or word of 4 at a time. A large growth is cut into shares for several
  // threads, whose findings are merged in position order: the same result.
  const std::uint32_t bulk_end = end >= 24 ? end - 24 + 1 : 0;
  if (bulk_end > position) {
    if (bulk_end - position >= threads_from_) {
      position = GrowOnThreads(area, position, bulk_end, end);
    }
    auto check = [this](const std::uint8_t* at, std::uint32_t at_position, std::uint32_t room) {
      Check(at, at_position, room);
    };
    position = ScanBulk(area, position, bulk_end, end, check, [this] { return unfound_ == 0; });
  }
  for (; position <= last && unfound_ != 0; ++position) {
    if (filter_[FilterIndex(area + position)] != 0)
      Check(area + position, position, end - position);
  }
  if (end >= kMaxSize) done_ = end - kMaxSize + 1;
}

bool ShortNeedles::Lookup(const std::uint8_t* bytes, std::uint32_t size,
                          std::uint32_t* position) const {
  if (slots_.empty() || size < kMinSize || size > kMaxSize) return false;
  const std::uint32_t held = slots_[FindSlot(bytes, size, KeyOf(bytes, size))];
  if (held == 0) return false;
  *position = needles_[held - 1].first;
  return true;
}

}  // namespace zzd
