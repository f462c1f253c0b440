// The exact overlap search; see overlap_search.h for the design and why it is exact.
#include "index_image/overlap_search.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/coding.h"

namespace zzd {
namespace {

// Width of a tile, the indexed q-gram, and the period that stretches left out of
// the index have.
constexpr std::uint32_t kTile = 8;
// The sampling step of the index: one tile starts at every multiple of it. Twice
// the tile width halves the tiles to add, the bulk of the work, while any one byte
// of a needle still lies in the tiles of half the residues.
constexpr std::uint32_t kStep = 2 * kTile;
// A tile is left out when the bytes from kStep before it to kStep + kTile after its
// start all have period kTile. The window reaches one tile past the next sampled
// position so that the windows of one residue's needle offsets overlap and, between
// them, see every pair of bytes kTile apart in the needle.
constexpr std::uint32_t kWindowBefore = kStep;
constexpr std::uint32_t kWindowAfter = kStep + kTile;
// The shortest needle the tile index answers: an occurrence of kStep + kTile - 1
// bytes holds a whole tile at each residue.
constexpr std::uint32_t kMinIndexed = kStep + kTile - 1;
// Needles up to this width answer from the first-occurrence tables.
constexpr std::uint32_t kLongestGram = 3;
static_assert(ShortNeedles::kMinSize == kLongestGram + 1 &&
                  ShortNeedles::kMaxSize == kMinIndexed - 1,
              "the short needles fill the gap between the tables and the tile index");
// A value that the first-occurrence tables lack is scanned for on its own until
// those scans have read kGramScanAreas times the area and kGramScanSlack bytes.
constexpr std::uint64_t kGramScanAreas = 8;
constexpr std::uint64_t kGramScanSlack = std::uint64_t{1} << 20;
// First-occurrence tables keep 2^kGramPageBits values per page.
constexpr int kGramPageBits = 8;
constexpr std::size_t kGramPageSize = std::size_t{1} << kGramPageBits;
constexpr std::uint32_t kGramPageMask = kGramPageSize - 1;
constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFFu;
// A link in the tile index (a bucket's newest tile, or a tile's next older one)
// holds the tile in its low kLinkBits bits and, above them, a few bits of the
// tile's hash that the bucket number does not use: a walk along a chain then
// passes over most tiles whose word differs from the one looked for without
// reading them from the area, which for tiles far apart costs a cache miss each.
// Tile numbers stay below 2^28 - 1 (the area holds less than 2^32 bytes, a tile
// starts at every kStep and is indexed once its window is in the area), so no
// link has every bit set and kEndOfChain stays apart from every link.
constexpr int kLinkBits = 28;
constexpr int kTagBits = 32 - kLinkBits;
constexpr std::uint32_t kLinkMask = (1u << kLinkBits) - 1;
static_assert((std::uint64_t{0xFFFFFFFFu} - kWindowAfter) / kStep < kLinkMask,
              "every tile number fits below the tag bits and differs from the mask");
// A tile bucket's count takes the low kCountBits of its packed word and stays at
// kCountFull once it gets there (2^24 tiles of one bucket need 256 MiB of the same
// word); a full count reads as the largest there is. Above it, one bit for each
// group of tags (the top three of a tag's bits) that the bucket's tiles carry.
constexpr int kCountBits = 24;
constexpr std::uint32_t kCountFull = (1u << kCountBits) - 1;
static_assert(kCountBits + (1 << (kTagBits - 1)) == 32, "a bit per group of tags above the count");

// The bit of a tag's group in a tile bucket's packed word; tag as in a link.
std::uint32_t TagGroupBit(std::uint32_t tag) {
  return 1u << (kCountBits + (tag >> (kLinkBits + 1)));
}

// A tile bucket's count, from its packed word.
std::uint32_t CountOf(std::uint32_t tiles) {
  const std::uint32_t count = tiles & kCountFull;
  return count == kCountFull ? 0xFFFFFFFFu : count;
}

// The count among a tile bucket's tiles of those that may carry tag: its count,
// or 0 when none of them carries a tag of tag's group.
std::uint32_t CountWithTag(std::uint32_t tiles, std::uint32_t tag) {
  return (tiles & TagGroupBit(tag)) == 0 ? 0 : CountOf(tiles);
}

// The tag bits that a tile's link carries, from its code (see kLinkBits).
std::uint32_t LinkTag(std::uint32_t code, int tag_shift) {
  return ((code >> tag_shift) & ((1u << kTagBits) - 1)) << kLinkBits;
}

// A tile bucket's packed word once a tile whose link is link has been added.
std::uint32_t WithTile(std::uint32_t tiles, std::uint32_t link) {
  const std::uint32_t counted = (tiles & kCountFull) == kCountFull ? tiles : tiles + 1;
  return counted | TagGroupBit(link & ~kLinkMask);
}
// Needle offsets tried per residue when looking for a short bucket; an empty bucket
// ends the search for that residue at once.
constexpr std::uint32_t kMaxProbes = 8;
// When the shortest bucket of the window index that the probes of a residue found
// holds more than this many windows per offset, every offset is tried: in content
// made of one block repeated, every probe of a needle that differs from the block
// somewhere lands in a bucket of the whole content, and walking it costs far more
// than hashing the window of each offset, one of which holds where it differs.
constexpr std::uint32_t kProbeEveryFactor = 64;
// A residue whose anchor's bucket holds at least kBottomFrom tiles is first
// answered from the bucket's lowest kBottomTiles tiles (BottomOf), kept for up to
// kMostBottoms buckets (at most 1 MiB).
constexpr std::uint32_t kBottomFrom = 1u << 14;
constexpr std::size_t kBottomTiles = 64;
constexpr std::size_t kMostBottoms = 4096;
// Such a residue whose bucket holds at least a kScanShare'th of the tiles in reach
// reads the area for its candidates instead of walking the chain.
constexpr std::uint64_t kScanShare = 8;
// A needle of at least kMinScannedTogether bytes has kScanTiles tiles a step apart
// in every residue. Its residues of such buckets read the area together instead,
// in one pass (ScanResidues), once their buckets hold a kScanTogetherShare'th of
// the tiles in reach together: reading the area once costs less than walking
// that many links, on one core as on many. (In content of four 12-byte blocks in
// random order, a bucket holds a twenty-fourth of the tiles, each residue's less
// than a kScanShare'th, and a 72-byte needle walked 800,000 links in 20 ms.)
constexpr std::uint64_t kScanTogetherShare = 32;
constexpr std::uint32_t kScanTiles = 3;
constexpr std::uint32_t kMinScannedTogether = kStep - 1 + (kScanTiles - 1) * kStep + kTile;
// A needle of at least kMinSigned bytes, kMinSignedSteps whole steps in every
// residue, reads instead a byte per step of the area, a hash of its 16 bytes, made
// for the whole area once first wanted (ScanSteps): a sixteenth as much to read,
// and kMostSignedSteps of them compared at once.
constexpr std::uint32_t kMinSignedSteps = 4;
constexpr std::uint32_t kMostSignedSteps = 8;
constexpr std::uint32_t kMinSigned = kStep - 1 + kMinSignedSteps * kStep;
// See SixteenthFits.
constexpr std::size_t kSixteenthsSlack = std::size_t{8} << 20;
constexpr std::uint64_t kSignedSamples = 4096;
constexpr std::uint64_t kMostSignedPassing = 1024;
// The bucket table has one bucket per 4 to 8 tiles the area can hold, and at
// least 2^kMinBucketBits. A small table stays in cache while tiles are added,
// which is most of the work; its longer chains cost only the searches.
constexpr std::size_t kTilesPerBucket = 4;
// A tile's code (TileCode) keeps its bucket number and tag in the top half of its
// hash, above the lowest bit, which it clears: the table has fewer than 2^28 /
// kTilesPerBucket buckets.
static_assert((std::uint64_t{1} << kLinkBits) / kTilesPerBucket <=
                  (std::uint64_t{1} << (31 - kTagBits)),
              "a bucket number and tag fit above the lowest bit of a tile's code");
// The window index is made for content with few distinct tiles, whose windows are
// few as well: its chains are long whatever the table's size, so it gets a
// quarter as many buckets.
constexpr std::size_t kWindowsPerBucket = 16;
constexpr int kMinBucketBits = 10;
// And at most 2^kMaxBucketBits buckets (16 MiB): for an area of more than 256 MiB
// a bucket then holds more tiles, while the table stays small enough to be served
// from the last-level cache as tiles are added, which makes adding them about
// twice as fast as with a table twice its size, and saves that memory.
constexpr int kMaxBucketBits = 21;
constexpr std::uint64_t kTileHashMultiplier = 0x9E3779B97F4A7C15ull;
// The window index keys every kWindowStep-th position by the kWindow bytes from
// it, so that content in which every tile is common (few distinct tiles in random
// order) still has short buckets. Its step is four times the tiles': a residue of
// the tile step then stands for four of the window step, and is served by a window
// of each, which makes the index a quarter of what one at the tiles' step would be
// (4 bytes per 64, so that with the tiles' links the index stays within a third of
// the area). It serves needles that hold a whole window at every residue of its
// step, and is made only when the tile index's buckets for a needle hold more than
// kWindowTrigger tiles in all.
constexpr std::uint32_t kWindow = 128;
constexpr std::uint32_t kWindowStep = 4 * kStep;
constexpr std::uint32_t kMinWindowed = kWindowStep + kWindow - 1;
constexpr std::uint64_t kDefaultWindowTrigger = 1u << 14;
// Content of a few short blocks in random order (two 16-byte blocks, say) has only
// a few hundred distinct windows, and a needle's windows' buckets then hold
// thousands each. The long-window index keys the same positions by the kLongWindow
// bytes from them, which such content spells in millions of ways: its key
// combines the hashes of the kLongChunks pieces of kWindowStep bytes (ChunkKey) so
// that it rolls from one position to the next. It serves needles that hold a whole
// long window at every residue of the window step, and is made once such
// needles' residues of at least kLongFrom window candidates have walked, in all,
// a kLongTriggerDivisor'th of the windows indexed: a walked candidate costs a
// miss or two, while indexing a window again costs a piece's hash and a link, on
// several threads (on 200 MB of two 16-byte blocks the index took 6 ms of the
// placing thread, and a needle's walk 3.5 ms).
constexpr std::uint32_t kLongWindow = 512;
constexpr std::uint32_t kLongChunks = kLongWindow / kWindowStep;
constexpr std::uint32_t kMinLongWindowed = kWindowStep + kLongWindow - 1;
constexpr std::uint32_t kLongFrom = 1u << 12;
constexpr std::uint64_t kLongTriggerDivisor = 32;
constexpr std::uint64_t kDefaultLongTrigger = ~std::uint64_t{0};  // by the windows indexed
constexpr std::uint64_t kLongBase = 0x9FB21C651E98DF25ull;
// The index is made only when most of kLongSamples long windows spread over the
// area differ.
constexpr std::uint32_t kLongSamples = 64;
// A window bucket of at least kSortedFrom positions has them sorted, lowest first,
// once the walks through such buckets have passed a kSortedTriggerDivisor'th of
// the windows indexed, in links: a link walked is a miss that waits for the one
// before, while sorting walks each such chain once, on several threads, many
// side by side. A needle then reads its candidates in order and stops at its
// first match (in content of two 16-byte blocks in random order, a window is one
// of 256, and a walk of 37,000 links took 2 ms of a needle of 400 bytes).
constexpr std::uint32_t kSortedFrom = 1u << 10;
constexpr std::uint64_t kSortedTriggerDivisor = 16;
constexpr std::uint64_t kDefaultSortedTrigger = ~std::uint64_t{0};  // by the windows indexed
// Growths of at least this many bytes have their tiles' and windows' codes made on
// up to kMaxIndexThreads threads (half the cores), each taking at least an eighth
// of it.
constexpr std::uint32_t kDefaultSharedIndexFrom = 8u << 20;
constexpr std::uint32_t kMaxIndexThreads = 8;
// Appends of at least this many bytes share their indexing with the helper thread.
constexpr std::uint32_t kDefaultParallelFrom = 256u << 10;
// An area of at least this capacity has its short needles checked in the
// background, handed over whenever this many bytes more have been appended.
constexpr std::uint32_t kNeedlesOnHelperFrom = 32u << 20;
constexpr std::uint32_t kNeedlesBatch = 64u << 10;
// From this many cores the helper waits for the next batch awhile, up to
// kHelperSpin, before it sleeps: the batches come every few dozen microseconds
// while small files are appended, and each wake of a sleeping thread costs the
// owner as much (more on a virtual machine). On fewer the core it keeps is missed.
constexpr unsigned kCoresForSpinningHelper = 8;
constexpr std::chrono::microseconds kHelperSpin{500};

// Searches whose anchors' buckets hold this many tiles in all (a sixteenth of the
// window index's trigger) make the tiles' neighbour bits, for an area of up to
// 64 MiB: a byte per tile, at most 4 MiB, which the large areas' memory cannot
// spare.
constexpr std::uint64_t kNeighboursTriggerDivisor = 16;
// An early search gives up (and leaves the file to the placing thread) past this
// many tiles in its chosen buckets, links walked, or candidates of one chain.
constexpr std::uint64_t kMostEarlyTiles = std::uint64_t{1} << 14;
constexpr std::uint32_t kMostEarlyLinks = 1u << 15;
constexpr std::uint32_t kMostEarlyCandidates = 256;
// The links that the placing thread walks above an early search's bound before it
// searches from scratch instead, and the links it expects to walk (the tiles linked
// into the early search's buckets since) above which it does not try: in text of
// repeated lines the walks pass hundreds of links above the bound, and the search
// from scratch, with its filters, costs less.
constexpr std::uint32_t kMostAboveLinks = 512;
constexpr std::uint64_t kMostAboveExpected = 128;
// The candidates that a walk of a chain keeps before they are verified (4 bytes
// each; the search from scratch walks sixteen chains at once).
constexpr std::size_t kMostKept = std::size_t{1} << 16;
// Probes per residue of an early search: fewer than the placing thread's, as each
// bucket read there is one that the placing thread, adding tiles, may find taken
// from its cache.
constexpr std::uint32_t kEarlyProbes = 2;
constexpr std::size_t kMostNeighbourBytes = std::size_t{4} << 20;

// Four bits of a hash of a word; a tile keeps those of the words kTile bytes
// after it (high half) and before it (low half).
std::uint8_t NeighbourBits(std::uint64_t word) {
  return static_cast<std::uint8_t>((word * 0xD6E8FEB86659FD93ull) >> 60);
}

std::uint64_t Rotate(std::uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

// A fast 64-bit hash of a file's content for the duplicate map. Collisions only
// cost time: a hit is confirmed byte for byte before it is used.
std::uint64_t HashContent(const std::uint8_t* bytes, std::uint32_t size) {
  constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
  constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
  constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;
  constexpr std::uint32_t kLanes = 4;
  auto round = [](std::uint64_t lane, std::uint64_t word) {
    return Rotate(lane + word * kPrime2, 31) * kPrime1;
  };
  std::uint64_t lanes[kLanes] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
  std::uint32_t at = 0;
  for (; size - at >= kLanes * sizeof(std::uint64_t); at += kLanes * sizeof(std::uint64_t)) {
    for (std::uint32_t lane = 0; lane < kLanes; ++lane) {
      lanes[lane] = round(lanes[lane], LoadUnaligned64(bytes + at + lane * sizeof(std::uint64_t)));
    }
  }
  std::uint64_t hash =
      Rotate(lanes[0], 1) + Rotate(lanes[1], 7) + Rotate(lanes[2], 12) + Rotate(lanes[3], 18);
  hash += size;
  for (; size - at >= sizeof(std::uint64_t); at += sizeof(std::uint64_t)) {
    hash = Rotate(hash ^ round(0, LoadUnaligned64(bytes + at)), 27) * kPrime1 + kPrime3;
  }
  for (; at < size; ++at) hash = Rotate(hash ^ (bytes[at] * kPrime3), 11) * kPrime1;
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  hash ^= hash >> 32;
  return hash;
}

std::size_t GramPageCount(std::uint32_t width) {
  // NOLINTNEXTLINE(clang-analyzer-core.UndefinedBinaryOperatorResult): width >= 1 always
  return std::size_t{1} << (8 * width - kGramPageBits);
}

std::uint32_t GramValue(const std::uint8_t* bytes, std::uint32_t width) {
  std::uint32_t value = 0;
  for (std::uint32_t i = 0; i < width; ++i) value |= std::uint32_t{bytes[i]} << (8 * i);
  return value;
}

// The high bit of each byte of word that equals the byte of pattern at the same
// place (pattern holds one byte value eight times), and no other bit.
std::uint64_t EqualBytes(std::uint64_t word, std::uint64_t pattern) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t x = word ^ pattern;
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The lowest p >= from at which the width (1 to 3) bytes of needle start within
// the end bytes of area, or kNotFound. Sixteen start positions are tried at once
// where the processor compares 16 bytes in one step, else eight, word by word:
// far quicker than a byte-wise search on text.
std::uint32_t FirstGramFrom(const std::uint8_t* area, std::uint32_t end, std::uint32_t from,
                            const std::uint8_t* needle, std::uint32_t width) {
  if (end < width) return kNotFound;
  const std::uint32_t last_start = end - width;
  std::uint32_t at = from;
#if defined(__SSE2__)
  {
    __m128i patterns[3] = {};
    for (std::uint32_t k = 0; k < width; ++k) {
      patterns[k] = _mm_set1_epi8(static_cast<char>(needle[k]));
    }
    // The 16 bytes from at + k, for k < width, must lie within the area.
    for (; std::uint64_t{at} + 15 + width <= end; at += 16) {
      __m128i starts =
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(area + at)), patterns[0]);
      for (std::uint32_t k = 1; k < width; ++k) {
        starts = _mm_and_si128(
            starts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(area + at + k)),
                                   patterns[k]));
      }
      const auto lanes = static_cast<std::uint32_t>(_mm_movemask_epi8(starts));
      if (lanes != 0) return at + static_cast<std::uint32_t>(__builtin_ctz(lanes));
    }
  }
#endif
  if (end >= width + 7) {
    constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;
    std::uint64_t patterns[3] = {};
    for (std::uint32_t k = 0; k < width; ++k) patterns[k] = needle[k] * kEveryByte;
    // Words at at + k for k < width must lie within the area.
    const std::uint32_t last_word = end - width - 7;
    for (; at <= last_word; at += 8) {
      std::uint64_t hits = EqualBytes(LoadUnaligned64(area + at), patterns[0]);
      for (std::uint32_t k = 1; hits != 0 && k < width; ++k) {
        hits &= EqualBytes(LoadUnaligned64(area + at + k), patterns[k]);
      }
      if (hits != 0) break;  // a start in this word: the loop below finds the lowest
    }
  }
  for (; at <= last_start; ++at) {
    if (std::memcmp(area + at, needle, width) == 0) return at;
  }
  return kNotFound;
}

// True when the needle's bytes in the window around offset (cut to the needle) do
// not have period 8. An occurrence then puts these bytes inside the window of an
// area tile that the index cannot have left out.
bool BreaksPeriod(const std::uint8_t* needle, std::uint32_t size, std::uint32_t offset) {
  const std::uint32_t low = offset >= kWindowBefore ? offset - kWindowBefore : 0;
  const std::uint32_t high = std::min(size, offset + kWindowAfter);
  if (high - low <= kTile) return false;
  // At most 32 bytes against those 8 on, a word at a time: a call of memcmp per
  // probe cost more than the comparison.
  const std::uint8_t* const from = needle + low;
  const std::uint32_t length = high - low - kTile;
  std::uint32_t at = 0;
  for (; at + kTile <= length; at += kTile) {
    if (LoadUnaligned64(from + at) != LoadUnaligned64(from + at + kTile)) return true;
  }
  for (; at < length; ++at) {
    if (from[at] != from[at + kTile]) return true;
  }
  return false;
}

// The lowest i with needle[i] != needle[i + 8], or kNotFound when the needle has
// period 8 as a whole.
std::uint32_t FirstBreak(const std::uint8_t* needle, std::uint32_t size) {
  if (size <= kTile) return kNotFound;
  const std::uint32_t pairs = size - kTile;
  std::uint32_t at = 0;
  while (at + kTile <= pairs &&
         LoadUnaligned64(needle + at) == LoadUnaligned64(needle + at + kTile))
    at += kTile;
  for (; at < pairs; ++at) {
    if (needle[at] != needle[at + kTile]) return at;
  }
  return kNotFound;
}

// The second filter of a candidate, before its bytes are compared: the 16 bytes
// from the needle's first break of period 8 (see FindIndexed), which turns away
// the candidates that a long run or repeated pattern matches far into the needle.
// REQUIRES: size >= kMinIndexed.
struct BreakCheck {
  BreakCheck(const std::uint8_t* needle, std::uint32_t size) {
    const std::uint32_t first_break = FirstBreak(needle, size);
    at = first_break == kNotFound ? 0 : std::min(first_break, size - 2 * kTile);
    low = LoadUnaligned64(needle + at);
    high = LoadUnaligned64(needle + at + kTile);
  }
  // Whether the bytes of a candidate occurrence at candidate pass.
  bool Passes(const std::uint8_t* candidate) const {
    return LoadUnaligned64(candidate + at) == low &&
           LoadUnaligned64(candidate + at + kTile) == high;
  }
  std::uint32_t at;
  std::uint64_t low;
  std::uint64_t high;
};

// Where the size bytes of a and b first differ, to within 8 bytes: the offset of
// an 8-byte word of them that differs, or size when none does. REQUIRES: size >= 8.
std::uint32_t FirstDifference(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t size) {
  constexpr std::uint32_t kBlock = 32;
  std::uint32_t at = 0;
  while (at + kBlock <= size && std::memcmp(a + at, b + at, kBlock) == 0) at += kBlock;
  for (; at + kTile <= size; at += kTile) {
    if (LoadUnaligned64(a + at) != LoadUnaligned64(b + at)) return at;
  }
  if (at < size && LoadUnaligned64(a + size - kTile) != LoadUnaligned64(b + size - kTile)) {
    return size - kTile;
  }
  return size;
}

// Which of offsets offsets (0 to offsets - 1) the probe'th of probes probes spread
// evenly over them looks at.
std::uint32_t SpreadProbe(std::uint32_t offsets, std::uint32_t probes, std::uint32_t probe) {
  return probes == 1
             ? 0
             : static_cast<std::uint32_t>(std::uint64_t{probe} * (offsets - 1) / (probes - 1));
}

// The needle offset of one of probes probes spread evenly over the offsets of a
// residue.
std::uint32_t ProbeOffset(std::uint32_t residue, std::uint32_t offsets, std::uint32_t probes,
                          std::uint32_t probe) {
  return residue + SpreadProbe(offsets, probes, probe) * kStep;
}

// Spends a moment in a wait loop, letting the core rest.
inline void CpuRelax() {
#if defined(__SSE2__)
  _mm_pause();
#endif
}

// Requests the cache line at p for writing. A plain prefetch (what the compiler
// makes of a write prefetch for a generic x86-64 target) fetches a line that other
// threads have read in a shared state, and the write then waits for the other
// copies to be invalidated; PREFETCHW has that done ahead too (it is a no-op on
// x86 processors that lack it).
inline void PrefetchForWrite(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p, 1);
#endif
}

// As ProbeOffset, for an early search: probes spread evenly inside the residue's
// offsets, not at their ends, so that a single probe lies in the needle's middle.
std::uint32_t InnerProbeOffset(std::uint32_t residue, std::uint32_t offsets, std::uint32_t probes,
                               std::uint32_t probe) {
  return residue +
         static_cast<std::uint32_t>(std::uint64_t{probe + 1} * offsets / (probes + 1)) * kStep;
}

// Zeroes size bytes at block. Most of the cost is the host committing fresh pages,
// so a block is shared out between up to half the cores, a MiB or more each: the
// placing of the first file waits for it (on a copy of a vim runtime tree, 4 MiB
// took 2.4 ms on one thread, 1.0 ms on four; 16 MiB 3.8 ms on two, 1.6 ms on
// eight).
void ZeroLargeBlock(void* block, std::size_t size) {
  constexpr std::size_t kPerThread = std::size_t{1} << 20;
  constexpr std::size_t kMaxThreads = 8;
  const std::size_t threads =
      std::min<std::size_t>({kMaxThreads, std::max(1u, CoreCount() / 2), size / kPerThread + 1});
  const std::size_t share = (size / threads + 4095) & ~std::size_t{4095};
  auto* bytes = static_cast<std::uint8_t*>(block);
  RunShares(threads, [bytes, share, size](std::size_t t) {
    const std::size_t from = std::min(size, t * share);
    std::memset(bytes + from, 0, std::min(size, from + share) - from);
  });
}

// A hash of the kBytes bytes from at, in four independent lanes started from seed.
template <std::uint32_t kBytes>
std::uint64_t LaneHash(const std::uint8_t* at, std::uint64_t seed) {
  static_assert(kBytes % 32 == 0, "whole words for each lane");
  constexpr std::uint64_t kLane = 0xC2B2AE3D27D4EB4Full;
  std::uint64_t lanes[4] = {seed, seed + 1, seed + 2, seed + 3};
  for (std::uint32_t word = 0; word < kBytes / 8; word += 4) {
    for (std::uint32_t lane = 0; lane < 4; ++lane) {
      // NOLINTNEXTLINE(bugprone-implicit-widening-of-multiplication-result): below kBytes
      lanes[lane] = (lanes[lane] ^ LoadUnaligned64(at + 8 * (word + lane))) * kLane;
    }
  }
  std::uint64_t h = lanes[0] ^ Rotate(lanes[1], 17) ^ Rotate(lanes[2], 31) ^ Rotate(lanes[3], 47);
  h ^= h >> 29;
  return h * kTileHashMultiplier;
}

// A hash of the kWindowStep bytes from at: a piece of a long window's key.
std::uint64_t ChunkKey(const std::uint8_t* at) { return LaneHash<kWindowStep>(at, 5); }

// kLongBase to the power of kLongChunks - 1: the weight of a long window's first
// piece, which the roll to the next position takes out.
constexpr std::uint64_t LongTopWeight() {
  std::uint64_t weight = 1;
  for (std::uint32_t i = 1; i < kLongChunks; ++i) weight *= kLongBase;
  return weight;
}

// The sum of a long window's pieces' keys, weighted by descending powers of
// kLongBase (modulo 2^64), from piece to piece + kLongChunks - 1 of the bytes
// from at.
std::uint64_t LongSum(const std::uint8_t* at) {
  std::uint64_t sum = 0;
  for (std::uint32_t piece = 0; piece < kLongChunks; ++piece) {
    sum = sum * kLongBase + ChunkKey(at + std::size_t{piece} * kWindowStep);
  }
  return sum;
}

// The long window's bucket from its sum, in a table of 2^(64 - shift) buckets.
std::uint32_t LongBucketOf(std::uint64_t sum, int shift) {
  sum ^= sum >> 31;
  sum *= kTileHashMultiplier;
  sum ^= sum >> 29;
  return static_cast<std::uint32_t>((sum * kTileHashMultiplier) >> shift);
}

}  // namespace

// A hash of the kWindow bytes from at, in four independent lanes.
std::uint64_t WindowKey(const std::uint8_t* at) { return LaneHash<kWindow>(at, 1); }

OverlapSearch::OverlapSearch()
    : window_trigger_(kDefaultWindowTrigger),
      parallel_from_(kDefaultParallelFrom),
      shared_index_from_(kDefaultSharedIndexFrom),
      bottom_from_(kBottomFrom),
      most_kept_(kMostKept),
      long_trigger_(kDefaultLongTrigger),
      long_from_(kLongFrom),
      sorted_trigger_(kDefaultSortedTrigger),
      sorted_from_(kSortedFrom) {}

void OverlapSearch::set_long_window_trigger(std::uint64_t candidates) {
  long_trigger_ = candidates;
  long_from_ = std::min<std::uint64_t>(candidates, kLongFrom);
}

void OverlapSearch::set_sorted_window_trigger(std::uint64_t links) {
  sorted_trigger_ = links;
  sorted_from_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(links, kSortedFrom));
}

OverlapSearch::~OverlapSearch() { StopHelper(); }

void OverlapSearch::StopHelper() {
  if (helper_ == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(helper_->mutex);
    helper_->stop = true;
    helper_->posts.fetch_add(1, std::memory_order_release);
  }
  helper_->wake.notify_all();
  helper_->thread.Join();
  helper_.reset();
  needles_on_helper_ = false;
}

std::vector<ReleasableBlock> OverlapSearch::LargeBlocks() {
  std::vector<ReleasableBlock> blocks;
  for (HeapArray<std::uint32_t>* links :
       {&next_, &windows_.next, &long_windows_.next, &windows_.sorted, &long_windows_.sorted}) {
    if (!links->empty()) {
      blocks.push_back({reinterpret_cast<std::uint8_t*>(links->data()), links->size_bytes()});
    }
  }
  if (!neighbours_.empty()) blocks.push_back({neighbours_.data(), neighbours_.size_bytes()});
  if (!signatures_.empty()) blocks.push_back({signatures_.data(), signatures_.size_bytes()});
  return blocks;
}

// Allocates the links for every tile of capacity bytes and a bucket table sized to
// them. False (and nothing allocated) when either cannot be allocated.
template <typename BucketType>
bool OverlapSearch::SizeTable(std::uint32_t capacity, std::uint32_t step, std::size_t per_bucket,
                              HeapArray<std::uint32_t>* next, HeapArray<BucketType>* buckets,
                              int* hash_shift) const {
  const std::size_t tiles = capacity / step + 1;
  int bits = kMinBucketBits;
  while (bits < kMaxBucketBits && (std::size_t{1} << (bits + 1)) <= tiles / per_bucket) ++bits;
  const std::size_t bucket_count = std::size_t{1} << bits;
  // Only the buckets need zeros: a link is written before it is read, and untouched
  // pages of the links are never committed by the host. The buckets are zeroed by
  // writing: pages that calloc leaves to the host would first be read as shared
  // zero pages, and each first write then costs a second fault and a flush of
  // every thread's address cache.
  if (!next->Allocate(tiles) || !buckets->Allocate(bucket_count)) {
    next->Reset();
    buckets->Reset();
    return false;
  }
  // Small pages throughout, the buckets' too (at most 16 MiB, read all over):
  // a host that hands free memory back gives large pages slowly after a pause,
  // several times the cost of small ones, and more than the fewer misses of the
  // address cache save.
  ZeroLargeBlock(buckets->data(), buckets->size_bytes());
  *hash_shift = 64 - bits;
  return true;
}

bool OverlapSearch::Init(std::uint8_t* area, std::uint32_t capacity, MemoryHints hints) {
  area_ = area;
  capacity_ = capacity;
  hints_ = hints;
  return SizeTable(capacity, kStep, kTilesPerBucket, &next_, &buckets_, &hash_shift_);
}

void OverlapSearch::CommitIndex(std::uint32_t from, std::uint32_t to) {
  if (to <= from) return;
  const std::size_t first = from / kStep;
  const std::size_t last = to / kStep + 1;
  hints_.CommitBlock(next_.data() + first, (last - first) * sizeof(std::uint32_t));
}

void OverlapSearch::Settle() {
  IndexLastAppend();
  WaitForNeedles();
}

bool OverlapSearch::Grow(std::uint8_t* area, std::uint32_t capacity) {
  Settle();
  // Both indexes are made again for the new capacity, from the bytes laid out so
  // far: each holds exactly what indexing those bytes in order gives, whatever the
  // table's size, so the results stay the same.
  HeapArray<std::uint32_t> next;
  HeapArray<TileBucket> buckets;
  int shift = 0;
  if (!SizeTable(capacity, kStep, kTilesPerBucket, &next, &buckets, &shift)) return false;
  WindowIndex windows;
  if (!windows_.buckets.empty() &&
      !SizeTable(capacity, kWindowStep, kWindowsPerBucket, &windows.next, &windows.buckets,
                 &windows.hash_shift)) {
    return false;
  }
  WindowIndex long_windows;
  if (!long_windows_.buckets.empty() &&
      !SizeTable(capacity, kWindowStep, kWindowsPerBucket, &long_windows.next,
                 &long_windows.buckets, &long_windows.hash_shift)) {
    return false;
  }
  {
    // The early searches wait; from here on they see an empty index that fills up.
    early_paused_.store(true, std::memory_order_release);
    std::unique_lock<std::shared_mutex> lock(early_mutex_);
    next_ = std::move(next);
    buckets_ = std::move(buckets);
    hash_shift_ = shift;
    area_ = area;
    indexed_tiles_ = 0;
    published_tiles_.store(0, std::memory_order_release);
    early_paused_.store(false, std::memory_order_release);
  }
  windows_ = std::move(windows);
  long_windows_ = std::move(long_windows);
  capacity_ = capacity;
  bottoms_.clear();
  // The neighbour bits are made again with the tiles; should they not fit, the search
  // goes on without them.
  if (!neighbours_.empty() &&
      (next_.size() > kMostNeighbourBytes || !neighbours_.Allocate(next_.size()))) {
    neighbours_.Reset();
    neighbours_failed_ = true;
  }
  IndexNewTiles();
  if (!windows_.buckets.empty()) IndexNewWindows();
  if (!long_windows_.buckets.empty()) IndexNewLongWindows();
  return true;
}

void OverlapSearch::Expect(const std::uint8_t* bytes, std::uint32_t size) {
  if (size >= ShortNeedles::kMinSize && size <= ShortNeedles::kMaxSize) {
    short_needles_.Declare(bytes, size);
  }
}

std::uint64_t OverlapSearch::ContentHash(const std::uint8_t* bytes, std::uint32_t size) {
  return HashContent(bytes, size);
}

std::uint32_t OverlapSearch::AddFile(const std::uint8_t* bytes, std::uint32_t size) {
  return AddFile(bytes, size, HashContent(bytes, size));
}

std::uint32_t OverlapSearch::AddFile(const std::uint8_t* bytes, std::uint32_t size,
                                     std::uint64_t hash) {
  return AddFile(bytes, size, hash, nullptr);
}

std::uint32_t OverlapSearch::AddFile(const std::uint8_t* bytes, std::uint32_t size,
                                     std::uint64_t hash, const EarlySearch* early) {
  // Even a few declared short files are tracked rather than each scanned for: the
  // check of every start position reads the area once for all of them, and a scan
  // that meets the needle's first byte often (text) is slower than that for one.
  if (end_ == 0) {
    needles_on_helper_ = short_needles_.count() > 0 &&
                         (capacity_ >= kNeedlesOnHelperFrom || parallel_from_ == 0) &&
                         StartHelper();
  }
  IndexLastAppend();
  std::uint32_t position = Find(bytes, size, hash, early);
  const bool appended = position == kNotFound;
  if (appended) {
    position = end_;
    // Bytes that the caller put at the end already (ContentLayout::RoomAtEnd) stay.
    if (bytes != area_ + end_) std::memcpy(area_ + end_, bytes, size);
    end_ += size;
    unindexed_ = size;
  }
  placed_.Set(hash, PlacedFiles::Record{position, size, appended});
  return position;
}

std::uint32_t OverlapSearch::Find(const std::uint8_t* needle, std::uint32_t size,
                                  std::uint64_t hash, const EarlySearch* early) {
  if (size > end_) return kNotFound;
  PlacedFiles::Record copy;
  if (placed_.Find(hash, &copy) && copy.size == size &&
      std::memcmp(area_ + copy.position, needle, size) == 0) {
    // The lowest occurrence then is still the lowest now: a lower one would lie
    // wholly inside the area of that time.
    if (!copy.appended) return copy.position;
    // The copy went to the end of that time, so no occurrence lay wholly below it;
    // a lower one now overlaps the copy and starts above copy.position - size.
    const std::uint32_t low = copy.position >= size - 1 ? copy.position - (size - 1) : 0;
    const std::uint32_t lower = Search(needle, size, low, copy.position);
    return lower != kNotFound ? lower : copy.position;
  }
  // No occurrence starts below this.
  std::uint32_t low = 0;
  if (early != nullptr && early->searched) {
    // The lowest occurrence ending at or below the bound is the lowest of all: any
    // other ends above it, and so starts above bound - size.
    if (early->position != kNoOccurrence) return early->position;
    low = early->bound >= size ? early->bound - size + 1 : 0;
    if (low > end_ - size) return kNotFound;
    // The walks pass the tiles linked into the early search's buckets since: their
    // counts now less those of its time (a full count reads as the largest). Only
    // an estimate: a growth in between renumbers the buckets.
    std::uint64_t now = 0;
    for (const std::uint32_t offset : early->offsets) {
      __builtin_prefetch(&buckets_[BucketOf(LoadUnaligned64(needle + offset))]);
    }
    for (const std::uint32_t offset : early->offsets) {
      now += CountOf(buckets_[BucketOf(LoadUnaligned64(needle + offset))].tiles);
    }
    const std::uint64_t expected = now > early->tiles ? now - early->tiles : 0;
    std::uint32_t found = kNotFound;
    if (expected <= kMostAboveExpected && FindAbove(needle, size, low, early->offsets, &found)) {
      return found;
    }
    // Else the chains above low are long (the bytes placed since hold the needle's
    // words many times over, or the early search predates a large append): the
    // search from scratch, with its filters and its own anchors, is the cheaper
    // way, and its walks too end at low.
  }
  return Search(needle, size, low, end_ - size + 1);
}

// Requests from memory the buckets that the probes of each residue read, up to most
// of them, probe_at giving their needle offsets, so that their cache misses overlap.
template <typename ProbeAt>
void OverlapSearch::PrefetchProbes(const std::uint8_t* needle, std::uint32_t size,
                                   std::uint32_t most, ProbeAt probe_at) const {
  for (std::uint32_t residue = 0; residue < kStep; ++residue) {
    const std::uint32_t offsets = (size - kTile - residue) / kStep + 1;
    const std::uint32_t probes = std::min(offsets, most);
    for (std::uint32_t probe = 0; probe < probes; ++probe) {
      __builtin_prefetch(
          &buckets_[BucketOf(LoadUnaligned64(needle + probe_at(residue, offsets, probes, probe)))]);
    }
  }
}

OverlapSearch::ChainSet OverlapSearch::TileChains() {
  return ChainSet{next_.data(), kStep, kLinkMask, kStep, chain_tiles_};
}

// Walks the chains of set from links[c] down, a link of each in turn, so that the
// misses of the walks overlap instead of following one another, and keeps in
// set.kept[c] the positions from lowest[c] on (in bytes) that keep(c, link,
// position) accepts, newest first. A walk whose kept positions number most_kept
// pauses, links[c] its next link. False, with the walks cut short, past most links
// in all.
template <typename Keep>
bool OverlapSearch::WalkChains(const ChainSet& set, std::uint32_t* links,
                               const std::uint64_t* lowest, std::uint32_t most,
                               std::size_t most_kept, Keep keep) {
  std::uint32_t walked = 0;
  for (bool walking = true; walking;) {
    walking = false;
    for (std::uint32_t c = 0; c < set.chains; ++c) {
      const std::uint32_t link = links[c];
      if (link == kEndOfChain || set.kept[c].size() >= most_kept) continue;
      const std::uint32_t position = link & set.position_mask;
      if (std::uint64_t{position} * set.step < lowest[c]) {
        links[c] = kEndOfChain;
        continue;
      }
      if (++walked > most) return false;
      if (keep(c, link, position)) set.kept[c].push_back(position);
      links[c] = set.next[position];
      walking = true;
    }
  }
  return true;
}

// Finds the lowest occurrence from low on into *found (kNotFound: none), looked up
// at the given needle offset of each residue (each breaks period 8, so the tile
// there is indexed wherever the needle occurs). The chains run from the newest
// tile down, so each walk ends at the first tile below low: the occurrences above
// low lie in the bytes added since the early search, mostly a short stretch.
// False, with nothing found out, once the walks pass kMostAboveLinks links.
bool OverlapSearch::FindAbove(const std::uint8_t* needle, std::uint32_t size, std::uint32_t low,
                              const std::uint32_t* offsets, std::uint32_t* found) {
  static_assert(sizeof(EarlySearch{}.offsets) / sizeof(std::uint32_t) == kStep,
                "one offset per residue");
  const std::uint32_t limit = end_ - size + 1;
  std::uint32_t links[kStep];
  std::uint32_t tags[kStep];
  std::uint64_t words[kStep];
  std::uint64_t froms[kStep];
  for (std::uint32_t r = 0; r < kStep; ++r) {
    words[r] = LoadUnaligned64(needle + offsets[r]);
    __builtin_prefetch(&buckets_[BucketOf(words[r])]);
  }
  for (std::uint32_t r = 0; r < kStep; ++r) {
    tags[r] = TagOf(words[r]);
    links[r] = NewestTile(BucketOf(words[r]), tags[r]);
    froms[r] = std::uint64_t{low} + offsets[r];
    chain_tiles_[r].clear();
  }
  // The sixteen walks a link each in turn, so that their misses overlap; each keeps
  // the tiles from low on whose tag agrees, newest first. Past kMostAboveLinks
  // links in all the caller searches from scratch instead.
  if (!WalkChains(TileChains(), links, froms, kMostAboveLinks,
                  std::numeric_limits<std::size_t>::max(),
                  [&tags](std::uint32_t r, std::uint32_t link, std::uint32_t) {
                    return (link & ~kLinkMask) == tags[r];
                  })) {
    return false;
  }
  const std::uint32_t pending = PendingTile();
  const BreakCheck check(needle, size);
  std::uint32_t best = limit;
  for (std::uint32_t r = 0; r < kStep; ++r) {
    // Lowest first: the first match is the residue's answer.
    for (auto tile = chain_tiles_[r].rbegin(); tile != chain_tiles_[r].rend(); ++tile) {
      const std::uint32_t at = *tile * kStep;
      const std::uint32_t candidate = at - offsets[r];
      if (candidate >= best) break;
      if (LoadUnaligned64(area_ + at) == words[r] && check.Passes(area_ + candidate) &&
          Matches(needle, size, candidate)) {
        best = candidate;
        break;
      }
    }
    if (pending != kEndOfChain) {
      const std::uint64_t at = std::uint64_t{pending} * kStep;
      if (at >= froms[r] && at - offsets[r] < best && LoadUnaligned64(area_ + at) == words[r] &&
          check.Passes(area_ + (at - offsets[r])) &&
          Matches(needle, size, static_cast<std::uint32_t>(at - offsets[r]))) {
        best = static_cast<std::uint32_t>(at - offsets[r]);
      }
    }
  }
  *found = best < limit ? best : kNotFound;
  return true;
}

void OverlapSearch::SearchEarly(const std::uint8_t* needle, std::uint32_t size,
                                EarlySearch* out) const {
  out->searched = false;
  if (size < kMinIndexed || std::memcmp(needle, needle + kTile, size - kTile) == 0) return;
  if (early_paused_.load(std::memory_order_acquire)) return;
  std::shared_lock<std::shared_mutex> lock(early_mutex_, std::try_to_lock);
  if (!lock.owns_lock() || early_paused_.load(std::memory_order_acquire) || buckets_.empty()) {
    return;
  }
  const std::uint32_t tiles = published_tiles_.load(std::memory_order_acquire);
  const std::uint64_t bound = std::uint64_t{tiles} * kStep;
  // The owner stores these while it links tiles; the loads here only read.
  auto tiles_of = [this](std::uint32_t bucket) {
    return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(buckets_[bucket].tiles))
        .load(std::memory_order_acquire);
  };
  auto count_of = [&tiles_of](std::uint32_t bucket) { return CountOf(tiles_of(bucket)); };
  auto newest_of = [this](std::uint32_t bucket) {
    return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(buckets_[bucket].last))
        .load(std::memory_order_acquire);
  };

  struct Choice {
    std::uint32_t offset;
    std::uint64_t word;
    std::uint32_t bucket;
    std::uint32_t count;
  };
  Choice choices[kStep];
  PrefetchProbes(needle, size, kEarlyProbes, InnerProbeOffset);
  // As ChooseAnchor: the offset of the shortest bucket among the probes, else the
  // one whose window holds the needle's first break of period 8.
  std::uint64_t total = 0;
  for (std::uint32_t residue = 0; residue < kStep; ++residue) {
    const std::uint32_t offsets = (size - kTile - residue) / kStep + 1;
    const std::uint32_t probes = std::min(offsets, kEarlyProbes);
    Choice& choice = choices[residue];
    bool chosen = false;
    auto consider = [&](std::uint32_t offset) {
      if (!BreaksPeriod(needle, size, offset)) return;
      const std::uint64_t word = LoadUnaligned64(needle + offset);
      const std::uint32_t bucket = BucketOf(word);
      const std::uint32_t count = count_of(bucket);
      if (!chosen || count < choice.count) {
        choice = Choice{offset, word, bucket, count};
        chosen = true;
      }
    };
    for (std::uint32_t probe = 0; probe < probes && !(chosen && choice.count == 0); ++probe) {
      consider(InnerProbeOffset(residue, offsets, probes, probe));
    }
    if (!chosen) {
      const std::uint32_t first_break = FirstBreak(needle, size);
      if (first_break == kNotFound) return;
      std::uint32_t offset = residue;
      if (first_break + 1 > kStep + offset) {
        offset += (first_break + 1 - kStep - offset + kStep - 1) / kStep * kStep;
      }
      if (offset + kTile <= size) consider(offset);
    }
    if (!chosen) return;
    total += choice.count;
    if (total > kMostEarlyTiles) return;
    out->offsets[residue] = choice.offset;
  }
  out->bound = static_cast<std::uint32_t>(bound);
  out->tiles = static_cast<std::uint32_t>(total);
  out->position = kNoOccurrence;
  if (bound < size) {
    out->searched = true;
    return;
  }
  std::sort(choices, choices + kStep,
            [](const Choice& a, const Choice& b) { return a.count < b.count; });
  const auto limit = static_cast<std::uint32_t>(bound - size + 1);
  const BreakCheck check(needle, size);
  std::uint32_t best = limit;
  std::uint32_t walked = 0;
  std::uint32_t found[kMostEarlyCandidates];
  for (const Choice& choice : choices) {
    const std::uint32_t tag = TagOf(choice.word);
    // Every tile below the moment above is in the bucket's tag bits already.
    std::uint32_t link = kEndOfChain;
    if (CountWithTag(tiles_of(choice.bucket), tag) != 0) link = newest_of(choice.bucket);
    std::uint32_t n = 0;
    while (link != kEndOfChain) {
      if (++walked > kMostEarlyLinks) return;
      const std::uint32_t tile = link & kLinkMask;
      const std::uint64_t at = std::uint64_t{tile} * kStep;
      if (at < choice.offset) break;
      // Tiles linked since the moment above are passed over unread.
      const auto candidate = static_cast<std::uint32_t>(at - choice.offset);
      if (tile < tiles && (link & ~kLinkMask) == tag && candidate < best &&
          LoadUnaligned64(area_ + at) == choice.word) {
        if (n == kMostEarlyCandidates) return;
        found[n++] = candidate;
      }
      link = next_[tile];
    }
    while (n > 0 && found[n - 1] < best) {
      const std::uint32_t candidate = found[--n];
      if (check.Passes(area_ + candidate) && Matches(needle, size, candidate)) {
        best = candidate;
        break;
      }
    }
  }
  out->position = best < limit ? best : kNoOccurrence;
  out->searched = true;
}

// The lowest occurrence below limit, or kNotFound. REQUIRES: limit <= end_ - size + 1,
// and no occurrence starts below low.
std::uint32_t OverlapSearch::Search(const std::uint8_t* needle, std::uint32_t size,
                                    std::uint32_t low, std::uint32_t limit) {
  if (limit == 0) return kNotFound;
  if (size <= kLongestGram) return FindGram(needle, size, limit);
  if (size < kMinIndexed) {
    std::uint32_t first = kNotFound;
    if (low == 0) WaitForNeedles();
    if (low == 0 && short_needles_.Lookup(needle, size, &first)) {
      return first < limit ? first : kNotFound;
    }
    return ScanShort(needle, size, low, limit);
  }
  if (std::memcmp(needle, needle + kTile, size - kTile) == 0) {
    return FindPeriodic(needle, size, limit);
  }
  return FindIndexed(needle, size, low, limit);
}

std::uint32_t OverlapSearch::FindGram(const std::uint8_t* needle, std::uint32_t width,
                                      std::uint32_t limit) {
  GramTable& table = grams_[width - 1];
  if (table.pages.empty() && !table.abandoned) {
    try {
      table.pages.resize(GramPageCount(width));
    } catch (const std::bad_alloc&) {
      table.abandoned = true;
    }
  }
  if (table.abandoned) return ScanShort(needle, width, 0, limit);

  const std::uint32_t wanted = GramValue(needle, width);
  const std::uint32_t* wanted_page = table.pages[wanted >> kGramPageBits].data();
  std::uint32_t found = wanted_page != nullptr ? wanted_page[wanted & kGramPageMask] : 0;
  // The table is complete below its frontier, so an unknown value is looked for
  // only in the part not yet scanned, and the scan stops where it first appears.
  const std::uint32_t last_start = end_ - width;
  if (found == 0 && table.frontier <= last_start &&
      table.scanned <= kGramScanAreas * std::uint64_t{end_} + kGramScanSlack) {
    auto absent = table.absent_below.find(wanted);
    const std::uint32_t from =
        std::max(table.frontier, absent != table.absent_below.end() ? absent->second : 0u);
    const std::uint32_t at = FirstGramFrom(area_, end_, from, needle, width);
    table.scanned += end_ - from;
    if (at == kNotFound) {
      if (absent != table.absent_below.end()) {
        absent->second = last_start + 1;
      } else {
        table.absent_below.emplace(wanted, last_start + 1);
      }
      // No occurrence: the frontier fill below would end where this scan did.
      return kNotFound;
    }
    if (absent != table.absent_below.end()) table.absent_below.erase(absent);
    if (!NoteGram(table, wanted, at)) return ScanShort(needle, width, 0, limit);
    found = at + 1;
  }
  while (found == 0 && table.frontier <= last_start) {
    const std::uint32_t at = table.frontier++;
    const std::uint32_t value = GramValue(area_ + at, width);
    const std::uint32_t* page = table.pages[value >> kGramPageBits].data();
    if (page != nullptr && page[value & kGramPageMask] != 0) continue;
    if (!NoteGram(table, value, at)) return ScanShort(needle, width, 0, limit);
    if (value == wanted) found = at + 1;
  }
  if (found == 0 || found - 1 >= limit) return kNotFound;
  return found - 1;
}

// Records at as the first occurrence of value, whose entry is still empty. False
// when a page cannot be allocated; the table is then abandoned.
bool OverlapSearch::NoteGram(GramTable& table, std::uint32_t value, std::uint32_t at) {
  HeapArray<std::uint32_t>& page = table.pages[value >> kGramPageBits];
  if (page.empty() && !page.AllocateZeroed(kGramPageSize)) {
    table.abandoned = true;
    return false;
  }
  page[value & kGramPageMask] = at + 1;
  return true;
}

std::uint32_t OverlapSearch::ScanShort(const std::uint8_t* needle, std::uint32_t size,
                                       std::uint32_t low, std::uint32_t limit) const {
  std::uint32_t at = low;
  while (at < limit) {
    const void* hit = std::memchr(area_ + at, needle[0], limit - at);
    if (hit == nullptr) return kNotFound;
    at = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(hit) - area_);
    if (std::memcmp(area_ + at + 1, needle + 1, size - 1) == 0) return at;
    ++at;
  }
  return kNotFound;
}

std::uint32_t OverlapSearch::FindIndexed(const std::uint8_t* needle, std::uint32_t size,
                                         std::uint32_t low, std::uint32_t limit) {
  PrefetchProbes(needle, size, kMaxProbes, ProbeOffset);
  Anchor anchors[kStep];
  for (std::uint32_t residue = 0; residue < kStep; ++residue) {
    // Every needle of kMinIndexed bytes or more without period 8 has an anchor in
    // every residue; the scan only keeps the result exact should that ever fail.
    if (!ChooseAnchor(needle, size, residue, &anchors[residue])) {
      return ScanShort(needle, size, 0, limit);
    }
  }
  std::uint64_t tiles = 0;
  for (const Anchor& anchor : anchors) tiles += anchor.count;
  if (neighbours_.empty() && !neighbours_failed_ &&
      tiles >= window_trigger_ / kNeighboursTriggerDivisor) {
    neighbours_failed_ = !StartNeighbours();
  }
  // A second filter before the byte comparison: the 16 bytes from the needle's
  // first break of period 8. In content of long runs the anchors of half the
  // residues are run tiles next to the break, common all over the area, and this
  // test turns their candidates away without comparing along the run.
  const BreakCheck check(needle, size);
  // And first of all the needle's 8 bytes where the last candidate turned away
  // differed, while that was past the first filter: in content of one block
  // repeated, the candidates of an absent needle agree with it up to where it
  // differs from the block, every one at the same offset.
  std::uint32_t differed = size;  // none yet
  auto matches = [&](std::uint32_t position) {
    const std::uint8_t* at = area_ + position;
    if (differed < size && LoadUnaligned64(at + differed) != LoadUnaligned64(needle + differed)) {
      return false;
    }
    if (!check.Passes(at)) return false;
    if (Matches(needle, size, position)) return true;
    differed = std::min(FirstDifference(at, needle, size), size - kTile);
    return false;
  };
  std::uint32_t best = limit;
  // A residue whose anchor's bucket is very long is first answered from the
  // lowest tiles of the bucket of its first offset that breaks period 8, lowest
  // first: in content made of one block repeated, every tile of a needle lies in
  // such a bucket, and the needle mostly occurs near where the repeats begin
  // (with the first offset, nearly every one of those tiles can stand for an
  // occurrence). Every other tile of the bucket lies above these, so the first
  // candidate that matches is the residue's lowest occurrence, and one at or above
  // the best answer so far rules the residue out.
  for (std::uint32_t residue = 0; residue < kStep; ++residue) {
    Anchor& anchor = anchors[residue];
    if (anchor.count < bottom_from_) continue;
    std::uint32_t first = residue;
    while (first < anchor.offset && !BreaksPeriod(needle, size, first)) first += kStep;
    if (first < anchor.offset) {
      const std::uint64_t word = LoadUnaligned64(needle + first);
      const std::uint32_t bucket = BucketOf(word);
      anchor =
          Anchor{first, word, bucket, CountWithTag(buckets_[bucket].tiles, TagOf(word)), false};
      if (anchor.count < bottom_from_) continue;
    }
    const std::vector<std::uint32_t>* bottom = BottomOf(anchor.bucket);
    if (bottom == nullptr) continue;
    const std::uint32_t tag = TagOf(anchor.word);
    for (const std::uint32_t link : *bottom) {
      const std::uint32_t at = (link & kLinkMask) * kStep;
      if (at < anchor.offset) continue;
      const std::uint32_t candidate = at - anchor.offset;
      if (candidate >= best) {
        anchor.answered = true;
        break;
      }
      if ((link & ~kLinkMask) == tag && LoadUnaligned64(area_ + at) == anchor.word &&
          matches(candidate)) {
        best = candidate;
        anchor.answered = true;
        break;
      }
    }
  }
  if (size >= kMinWindowed) {
    if (!windows_.buckets.empty() || (tiles >= window_trigger_ && StartWindowIndex())) {
      for (std::uint32_t residue = 0; residue < kStep; ++residue) {
        if (!anchors[residue].answered)
          ChooseWindowAnchor(needle, size, residue, &anchors[residue]);
      }
    }
  }
  if (size >= kMinLongWindowed && !windows_.buckets.empty()) {
    if (long_windows_.buckets.empty() && !long_failed_) {
      std::uint64_t walks = 0;
      for (const Anchor& anchor : anchors) {
        if (!anchor.answered && anchor.long_key && anchor.count >= long_from_)
          walks += anchor.count;
      }
      long_walked_ += walks;
      const std::uint64_t trigger = long_trigger_ != kDefaultLongTrigger
                                        ? long_trigger_
                                        : windows_.indexed / kLongTriggerDivisor;
      if (walks > 0 && long_walked_ >= trigger) {
        // Where they do not vary, the walks count again from 0, as the area grows.
        if (!LongWindowsVary()) {
          long_walked_ = 0;
        } else {
          long_failed_ = !StartLongWindowIndex();
        }
      }
    }
    if (!long_windows_.buckets.empty()) {
      IndexNewLongWindows();
      for (std::uint32_t residue = 0; residue < kStep; ++residue) {
        Anchor& anchor = anchors[residue];
        if (!anchor.answered && anchor.count >= long_from_) {
          ChooseLongWindowAnchor(needle, size, residue, &anchor);
        }
      }
    }
  }
  // A residue still left with a very long bucket, tiles' or windows', tries every
  // offset for a shorter one (after the windows: with two 8-byte blocks in random
  // order every tile of a needle lies in one of two buckets, and trying each offset
  // of its files of 1 MiB, where the windows answer, took pack 1.5 x as long).
  for (std::uint32_t residue = 0; residue < kStep; ++residue) {
    Anchor& anchor = anchors[residue];
    if (!anchor.answered && anchor.count >= bottom_from_) {
      ChooseFromEveryOffset(needle, size, residue, &anchor);
    }
  }
  // Short buckets first: an answer found early spares the later residues from
  // verifying any candidate above it.
  std::sort(anchors, anchors + kStep,
            [](const Anchor& a, const Anchor& b) { return a.count < b.count; });
  // A residue whose bucket still holds a large share of the tiles in reach (a
  // needle too short for the windows, in content of a few short blocks in random
  // order, where each of its tiles is one of a few) reads the area instead, from
  // low up, at its anchor's offset of every tile: the first candidate that matches
  // is the residue's lowest occurrence, and reading the area in order costs a
  // fraction of walking a link of the chain (ScanTiles). No occurrence starts below
  // scan_low either, by the first positions of the needle's words.
  const std::uint32_t scan_low = BoundByWords(needle, size, low, best, anchors);
  if (size >= kMinScannedTogether) {
    std::uint32_t offsets[kStep];
    std::uint32_t scanned = 0;
    std::uint64_t tiles_there = 0;
    std::uint32_t least = size;
    std::uint32_t most = 0;
    for (const Anchor& anchor : anchors) {
      if (!ReadsArea(anchor)) continue;
      // The residue's last offset with kScanTiles tiles in the needle from it, where
      // the anchor's has not.
      std::uint32_t offset = anchor.offset;
      while (offset + (kScanTiles - 1) * kStep + kTile > size) offset -= kStep;
      offsets[scanned++] = offset;
      tiles_there += anchor.count;
      least = std::min(least, offset);
      most = std::max(most, offset);
    }
    if (scanned > 0) {
      const std::uint64_t reach = (std::uint64_t{best} + most) / kStep;
      const std::uint64_t from = (std::uint64_t{scan_low} + least + kStep - 1) / kStep;
      if (reach <= from || tiles_there >= (reach - from) / kScanTogetherShare) {
        std::uint32_t residues[kStep];
        for (std::uint32_t i = 0; i < scanned; ++i) residues[i] = offsets[i] % kStep;
        if (size < kMinSigned || !SignSteps() ||
            !ScanSteps(needle, size, residues, scanned, scan_low, &best)) {
          best = ScanResidues(needle, size, offsets, scanned, scan_low, best);
        }
        for (Anchor& anchor : anchors) {
          if (ReadsArea(anchor)) anchor.answered = true;
        }
      }
    }
  }
  for (Anchor& anchor : anchors) {
    if (!ReadsArea(anchor)) continue;
    const std::uint64_t reach = (std::uint64_t{best} + anchor.offset) / kStep;
    const std::uint64_t from = (std::uint64_t{scan_low} + anchor.offset + kStep - 1) / kStep;
    if (reach > from && anchor.count < (reach - from) / kScanShare) continue;
    best = ScanTiles(needle, size, anchor, from, best);
    anchor.answered = true;
  }
  // Walks through long window buckets count towards sorting them (SortWindows).
  for (const bool long_windows : {false, true}) {
    WindowIndex& index = long_windows ? long_windows_ : windows_;
    if (index.buckets.empty()) continue;
    std::uint64_t walks = 0;
    for (const Anchor& anchor : anchors) {
      if (anchor.answered || !anchor.long_key || anchor.long_windows != long_windows) continue;
      for (std::uint32_t part = 0; part < kWindowsPerResidue; ++part) {
        walks += UnsortedWindows(index, anchor.window_buckets[part]);
      }
    }
    index.walked += walks;
    const std::uint64_t trigger = sorted_trigger_ != kDefaultSortedTrigger
                                      ? sorted_trigger_
                                      : index.indexed / kSortedTriggerDivisor;
    if (walks > 0 && index.walked >= trigger) SortWindows(index);
  }

  const std::uint32_t pending = PendingTile();
  // The chains of the tile index, whose links carry tags, are walked all at once,
  // a link of each in turn, so that the misses of the sixteen walks overlap
  // instead of following one another: each keeps the tiles below the best answer
  // so far whose link tag (and neighbour bits, where kept) agree with the needle,
  // newest first. Which of them are candidates is decided residue by residue
  // below, as a walk of one chain at a time would.
  //
  // The window chains of the long keys' residues are walked the same way, all of
  // them at once: chain r * kWindowsPerResidue + part is that of the part'th
  // window offset of residue r. Each keeps the windows below the best answer so
  // far.
  //
  // Each walk keeps at most most_kept_ tiles (a window walk a kWindowsPerResidue'th
  // of that) before they are verified, and goes on below them afterwards, so that
  // the memory held stays small however long the chains are (in content of two
  // short blocks, millions of tiles). A chain's positions are verified from the
  // lowest up, and a batch's first match is the chain's lowest below the best
  // answer so far; a later batch of the chain lies wholly below it.
  constexpr std::uint32_t kWindowChains = kStep * kWindowsPerResidue;
  static_assert(sizeof chain_tiles_ / sizeof chain_tiles_[0] == kStep, "one walk per residue");
  static_assert(sizeof window_tiles_ / sizeof window_tiles_[0] == kWindowChains,
                "one window walk per residue's part");
  std::uint32_t links[kStep];
  std::uint32_t tags[kStep];
  std::uint8_t masks[kStep];
  std::uint8_t expects[kStep];
  std::uint32_t window_links[kWindowChains];
  std::uint32_t long_links[kWindowChains];
  std::uint64_t window_lowest[kWindowChains];
  // A chain whose bucket has sorted positions is walked only down to them, and
  // they are read from its run, lowest first.
  std::uint64_t window_floor[kWindowChains];
  const std::uint32_t* run_from[kWindowChains];
  std::uint32_t run_count[kWindowChains];
  // And a second window of the chain's part, shift windows on, whose bucket's run
  // (filter_from up to filter_end) holds the window there of every candidate of
  // the run whose window there lies below the sorted ones' end.
  const std::uint32_t* filter_from[kWindowChains];
  const std::uint32_t* filter_end[kWindowChains];
  std::int64_t filter_shift[kWindowChains];
  bool walks_long = false;
  for (std::uint32_t r = 0; r < kStep; ++r) {
    const Anchor& anchor = anchors[r];
    chain_tiles_[r].clear();
    // A count of 0 here also stands for a bucket without the anchor's tag.
    links[r] = anchor.long_key || anchor.answered || anchor.count == 0
                   ? kEndOfChain
                   : buckets_[anchor.bucket].last;
    for (std::uint32_t part = 0; part < kWindowsPerResidue; ++part) {
      const std::uint32_t c = r * kWindowsPerResidue + part;
      window_tiles_[c].clear();
      window_links[c] = kEndOfChain;
      long_links[c] = kEndOfChain;
      window_lowest[c] = std::uint64_t{low} + anchor.window_offsets[part];
      window_floor[c] = window_lowest[c];
      run_from[c] = nullptr;
      run_count[c] = 0;
      filter_from[c] = filter_end[c] = nullptr;
      filter_shift[c] = 0;
      if (anchor.long_key && !anchor.answered) {
        const WindowIndex& index = anchor.long_windows ? long_windows_ : windows_;
        const Bucket& bucket = index.buckets[anchor.window_buckets[part]];
        if (bucket.count != 0) (anchor.long_windows ? long_links : window_links)[c] = bucket.last;
        walks_long = walks_long || anchor.long_windows;
        if (const auto run = index.runs.find(anchor.window_buckets[part]);
            run != index.runs.end()) {
          const std::uint32_t* begin = index.sorted.data() + run->second.begin;
          const std::uint32_t* end = begin + run->second.count;
          run_from[c] =
              std::lower_bound(begin, end, (window_lowest[c] + kWindowStep - 1) / kWindowStep);
          run_count[c] = static_cast<std::uint32_t>(end - run_from[c]);
          window_floor[c] =
              std::max(window_floor[c], std::uint64_t{index.sorted_below} * kWindowStep);
          if (!anchor.long_windows)
            ChooseRunFilter(needle, size, anchor.window_offsets[part], &filter_from[c],
                            &filter_end[c], &filter_shift[c]);
        }
      }
    }
    tags[r] = TagOf(anchor.word);
    masks[r] = 0;
    expects[r] = 0;
    if (!neighbours_.empty() && anchor.offset + kStep <= size) {
      masks[r] |= 0xF0;
      expects[r] |= static_cast<std::uint8_t>(
          NeighbourBits(LoadUnaligned64(needle + anchor.offset + kTile)) << 4);
    }
    if (!neighbours_.empty() && anchor.offset >= kTile) {
      masks[r] |= 0x0F;
      expects[r] |= NeighbourBits(LoadUnaligned64(needle + anchor.offset - kTile));
    }
  }
  // Verifies count positions, position_of(i) the i'th lowest, as candidates offset
  // bytes below, whose area word there is word, from the lowest up; true when it
  // stopped at a match or at a candidate no lower than the best answer.
  auto verify_lowest_first = [&](auto position_of, std::size_t count, std::uint32_t step,
                                 std::uint32_t offset, std::uint64_t word) {
    // Each area word is requested from memory kAhead candidates ahead, so that the
    // misses overlap.
    // With the word, the candidate's bytes that the first filters of matches read.
    constexpr std::size_t kAhead = 8;
    auto request = [&](std::size_t i) {
      const std::uint8_t* at = area_ + std::size_t{position_of(i)} * step;
      __builtin_prefetch(at);
      __builtin_prefetch(at - offset + check.at);
      if (differed < size) __builtin_prefetch(at - offset + differed);
    };
    for (std::size_t i = 0; i < kAhead && i < count; ++i) request(i);
    for (std::size_t i = 0; i < count; ++i) {
      if (i + kAhead < count) request(i + kAhead);
      const std::uint32_t at = position_of(i) * step;
      const std::uint32_t candidate = at - offset;
      if (candidate >= best) return true;
      if (LoadUnaligned64(area_ + at) == word && matches(candidate)) {
        best = candidate;
        return true;
      }
    }
    return false;
  };
  // The same for the positions that a walk kept, newest first; true when the walk
  // goes on below them.
  auto verify = [&](std::vector<std::uint32_t>& kept, std::uint32_t step, std::uint32_t offset,
                    std::uint64_t word, std::uint32_t link) {
    const std::size_t count = kept.size();
    verify_lowest_first([&](std::size_t i) { return kept[count - 1 - i]; }, count, step, offset,
                        word);
    kept.clear();
    // (A walk that has not ended stopped with its batch full.)
    return link != kEndOfChain;
  };
  // The sorted runs lie below every position their chains' walks keep, so they are
  // read first: all of them together, a stretch of kRunStretch positions at a
  // time, so that runs whose candidates lie close together (in content of one
  // short block repeated, a residue's parts have theirs in the same lines) find
  // the area in the cache.
  constexpr std::uint64_t kRunStretch = std::uint64_t{1} << 14;
  for (std::uint64_t from = 0; from != kEndOfChain;) {
    const std::uint64_t below = from + kRunStretch;
    from = kEndOfChain;
    for (std::uint32_t c = 0; c < kWindowChains; ++c) {
      if (run_count[c] == 0) continue;
      const Anchor& anchor = anchors[c / kWindowsPerResidue];
      const std::uint32_t part = c % kWindowsPerResidue;
      const std::uint32_t* run = run_from[c];
      const auto count =
          static_cast<std::uint32_t>(std::lower_bound(run, run + run_count[c], below) - run);
      const std::uint32_t* candidates = run;
      std::size_t passed = count;
      if (filter_from[c] != nullptr) {
        run_candidates_.clear();
        const std::uint32_t* filter = filter_from[c];
        for (std::uint32_t i = 0; i < count; ++i) {
          // (Every candidate's window there starts at or above 0.)
          const std::int64_t there = std::int64_t{run[i]} + filter_shift[c];
          if (there < 0) continue;
          if (there >= windows_.sorted_below) {
            run_candidates_.push_back(run[i]);
            continue;
          }
          while (filter != filter_end[c] && *filter < there) ++filter;
          if (filter != filter_end[c] && *filter == there) run_candidates_.push_back(run[i]);
        }
        filter_from[c] = filter;
        candidates = run_candidates_.data();
        passed = run_candidates_.size();
        // A filter that passes most candidates (content of one block repeated) costs
        // more than it spares.
        if (passed * 2 > count) filter_from[c] = nullptr;
      }
      if (verify_lowest_first([candidates](std::size_t i) { return candidates[i]; }, passed,
                              kWindowStep, anchor.window_offsets[part],
                              anchor.window_words[part])) {
        run_count[c] = 0;
        continue;
      }
      run_from[c] += count;
      run_count[c] -= count;
      if (run_count[c] != 0) from = std::min<std::uint64_t>(from, run_from[c][0]);
    }
  }
  // A residue's windows are those of one index, so the two indexes' walks share
  // the kept positions' vectors.
  const ChainSet window_chains{windows_.next.data(), kWindowStep, 0xFFFFFFFFu, kWindowChains,
                               window_tiles_};
  const ChainSet long_chains{long_windows_.next.data(), kWindowStep, 0xFFFFFFFFu, kWindowChains,
                             window_tiles_};
  const std::size_t most_kept_windows = std::max<std::size_t>(most_kept_ / kWindowsPerResidue, 1);
  std::uint64_t lowest_tiles[kStep];
  for (std::uint32_t r = 0; r < kStep; ++r) {
    lowest_tiles[r] = std::uint64_t{low} + anchors[r].offset;
  }
  for (bool more = true; more;) {
    more = false;
    WalkChains(TileChains(), links, lowest_tiles, kEndOfChain, most_kept_,
               [&](std::uint32_t r, std::uint32_t link, std::uint32_t tile) {
                 return tile * kStep - anchors[r].offset < best && (link & ~kLinkMask) == tags[r] &&
                        (masks[r] == 0 || (neighbours_[tile] & masks[r]) == expects[r]);
               });
    auto keep_window = [&](std::uint32_t c, std::uint32_t, std::uint32_t window) {
      return window * kWindowStep -
                 anchors[c / kWindowsPerResidue].window_offsets[c % kWindowsPerResidue] <
             best;
    };
    WalkChains(window_chains, window_links, window_floor, kEndOfChain, most_kept_windows,
               keep_window);
    if (walks_long) {
      WalkChains(long_chains, long_links, window_floor, kEndOfChain, most_kept_windows,
                 keep_window);
    }
    for (std::uint32_t r = 0; r < kStep; ++r) {
      const Anchor& anchor = anchors[r];
      if (anchor.answered) continue;
      if (!anchor.long_key) {
        more = verify(chain_tiles_[r], kStep, anchor.offset, anchor.word, links[r]) || more;
        continue;
      }
      for (std::uint32_t part = 0; part < kWindowsPerResidue; ++part) {
        const std::uint32_t c = r * kWindowsPerResidue + part;
        more = verify(window_tiles_[c], kWindowStep, anchor.window_offsets[part],
                      anchor.window_words[part],
                      anchor.long_windows ? long_links[c] : window_links[c]) ||
               more;
      }
    }
  }
  // (The pending tile lies above every tile of the bucket.) Every window of an
  // occurrence lies wholly inside the area, so the window index has no pending
  // position.
  for (std::uint32_t r = 0; r < kStep && pending != kEndOfChain; ++r) {
    const Anchor& anchor = anchors[r];
    if (anchor.answered || anchor.long_key) continue;
    const std::uint32_t at = pending * kStep;
    if (at >= anchor.offset && at - anchor.offset < best &&
        LoadUnaligned64(area_ + at) == anchor.word && matches(at - anchor.offset)) {
      best = at - anchor.offset;
    }
  }
  return best < limit ? best : kNotFound;
}

// A position, low or above, below which the needle starts nowhere by the first
// positions of its words (WordPresence), for the residues of long tile buckets;
// those residues are marked answered when it rules them out, at best or above.
// Every occurrence ends at or below end_, up to which the table is extended
// first. The table is made once such residues' buckets hold, together, the share
// of the tiles in reach from which the area is read for them: a needle with one
// byte changed, in content of a few short blocks in random order, holds a word
// that occurs nowhere, or only in the files appended lately, and would otherwise
// read the whole area.
std::uint32_t OverlapSearch::BoundByWords(const std::uint8_t* needle, std::uint32_t size,
                                          std::uint32_t low, std::uint32_t best, Anchor* anchors) {
  if (presence_.dropped()) return low;
  std::uint64_t tiles = 0;
  for (std::uint32_t residue = 0; residue < kStep; ++residue) {
    if (ReadsArea(anchors[residue])) tiles += anchors[residue].count;
  }
  if (tiles == 0) return low;
  if (!presence_.usable() && best > low && tiles < (best - low) / kStep / kScanTogetherShare) {
    return low;
  }
  if (!presence_.Extend(area_, end_)) return low;
  const std::uint32_t bound = std::max(low, presence_.Bound(needle, size));
  if (bound >= best) {
    for (std::uint32_t residue = 0; residue < kStep; ++residue) {
      if (ReadsArea(anchors[residue])) anchors[residue].answered = true;
    }
  }
  return bound;
}

// The lowest candidate below best, from tile from on, read from the area at the
// anchor's offset of every tile; best when none matches. A long stretch is read on
// several threads, each a part of it, and each stops past the lowest match found
// so far by any: the lowest part's first match is the answer.
std::uint32_t OverlapSearch::ScanTiles(const std::uint8_t* needle, std::uint32_t size,
                                       const Anchor& anchor, std::uint64_t from,
                                       std::uint32_t best) const {
  // Two more of the needle's words a step or two from the anchor's (after it where
  // the needle has them, else before) turn most candidates away first, without a
  // branch: the area there has just been read. Each lies within the candidate.
  std::int64_t apart[2] = {0, 0};
  std::uint64_t words[2] = {anchor.word, anchor.word};
  for (std::uint32_t k = 1, found = 0; k <= 4 && found < 2; ++k) {
    const std::int64_t d = k <= 2 ? std::int64_t{k} * kStep : -std::int64_t{k - 2} * kStep;
    const std::int64_t at = std::int64_t{anchor.offset} + d;
    if (at >= 0 && at + kTile <= size) {
      apart[found] = d;
      words[found] = LoadUnaligned64(needle + at);
      ++found;
    }
  }
  const BreakCheck check(needle, size);
  const std::uint64_t reach = (std::uint64_t{best} + anchor.offset + kStep - 1) / kStep;
  if (reach <= from) return best;
  std::atomic<std::uint32_t> lowest{best};
  // Tiles between looks at the others' answer.
  constexpr std::uint64_t kLookEvery = 4096;
  auto scan = [&](std::uint64_t first, std::uint64_t last) {
    for (std::uint64_t tile = first; tile < last;) {
      const std::uint64_t stop = std::min(last, tile + kLookEvery);
      const std::uint64_t below =
          std::uint64_t{lowest.load(std::memory_order_relaxed)} + anchor.offset;
      for (; tile < stop && tile * kStep < below; ++tile) {
        const auto at = static_cast<std::uint32_t>(tile * kStep);
        const std::uint8_t* bytes = area_ + at;
        const std::uint64_t differs = (LoadUnaligned64(bytes) ^ anchor.word) |
                                      (LoadUnaligned64(bytes + apart[0]) ^ words[0]) |
                                      (LoadUnaligned64(bytes + apart[1]) ^ words[1]);
        if (differs == 0 && check.Passes(bytes - anchor.offset) &&
            Matches(needle, size, at - anchor.offset)) {
          // A part's first match; a lower part's may still come.
          std::uint32_t seen = lowest.load(std::memory_order_relaxed);
          while (
              at - anchor.offset < seen &&
              !lowest.compare_exchange_weak(seen, at - anchor.offset, std::memory_order_relaxed)) {
          }
          return;
        }
      }
      if (tile < stop) return;  // past the lowest match so far
    }
  };
  ReadInParts(from, reach, scan);
  return lowest.load(std::memory_order_relaxed);
}

// Runs scan(part's first, part's end) over first to last (positions a step
// apart), cut into parts on several threads. Reading the area is bound by memory,
// which more threads share out better than the index's work: up to every core but
// this one's, at most twice the index's share.
void OverlapSearch::ReadInParts(
    std::uint64_t first, std::uint64_t last,
    const std::function<void(std::uint64_t, std::uint64_t)>& scan) const {
  const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(last - first, 0xFFFFFFFFu));
  const std::size_t index_shares = IndexShares(count, false);
  const std::size_t shares =
      std::clamp<std::size_t>(std::max(CoreCount(), 2u) - 1, index_shares, 2 * index_shares);
  const std::uint64_t part = (last - first + shares - 1) / shares;
  RunShares(shares, [&](std::size_t t) {
    scan(std::min(last, first + t * part), std::min(last, first + (t + 1) * part));
  });
}

namespace {

// The keys of up to kStep residues of a needle, by open addressing, each slot
// holding the residues of its key: the area scans' first filter.
class ResidueKeys {
 public:
  void Add(std::uint64_t key, std::uint32_t index) {
    std::uint32_t slot = SlotOf(key);
    while (slots_[slot].residues != 0 && slots_[slot].key != key) slot = (slot + 1) % kSlots;
    slots_[slot].key = key;
    slots_[slot].residues |= 1u << index;
  }
  // The residues (a bit per index given to Add) whose key is key.
  std::uint32_t Find(std::uint64_t key) const {
    std::uint32_t slot = SlotOf(key);
    for (; slots_[slot].residues != 0 && slots_[slot].key != key; slot = (slot + 1) % kSlots) {
    }
    return slots_[slot].residues;
  }

 private:
  static constexpr std::uint32_t kSlotBits = 6;
  static constexpr std::uint32_t kSlots = 1u << kSlotBits;
  static_assert(kSlots >= 4 * kStep, "a table at most a quarter full");
  static std::uint32_t SlotOf(std::uint64_t key) {
    constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;
    return static_cast<std::uint32_t>((key * kMix) >> (64 - kSlotBits));
  }
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t residues = 0;  // 0: empty
  };
  Slot slots_[kSlots];
};

// A tile's word, mixed, as the keys of ScanResidues take it.
std::uint64_t TileKey(const std::uint8_t* at) {
  constexpr std::uint64_t kTileKey = 0xC2B2AE3D27D4EB4Full;
  return LoadUnaligned64(at) * kTileKey;
}

// The key of kScanTiles tiles' mixed words, in order.
std::uint64_t ScanKey(std::uint64_t first, std::uint64_t second, std::uint64_t third) {
  static_assert(kScanTiles == 3, "a key of three tiles");
  return first ^ Rotate(second, 21) ^ Rotate(third, 42);
}

}  // namespace

// Reads the positions first to last (in steps of the area) for candidates of the
// residues at the given offsets, on several threads, each a part of them:
// make_passes(from) gives a part's first filter, asked for from, from + 1, ... in
// turn, which answers of which offsets' candidates a position may be (a bit per
// index); a candidate, at the position's step less the offset, is then compared
// whole. Any candidate from position p on lies at p * kStep less most (the
// largest offset) or above, so each part stops past the lowest match any has
// found: the lowest is the answer, or best when none matches.
template <typename MakePasses>
std::uint32_t OverlapSearch::ScanParts(const std::uint8_t* needle, std::uint32_t size,
                                       const std::uint32_t* offsets, std::uint32_t most,
                                       std::uint64_t first, std::uint64_t last, std::uint32_t low,
                                       std::uint32_t best, MakePasses make_passes) const {
  const BreakCheck check(needle, size);
  std::atomic<std::uint32_t> lowest{best};
  // Positions between looks at the others' answer.
  constexpr std::uint64_t kLookEvery = 4096;
  auto scan = [&](std::uint64_t from, std::uint64_t to) {
    auto passes = make_passes(from);
    std::uint64_t below = std::uint64_t{lowest.load(std::memory_order_relaxed)} + most;
    for (std::uint64_t at = from; at < to && at * kStep < below;) {
      const std::uint64_t stop = std::min(to, at + kLookEvery);
      for (; at < stop && at * kStep < below; ++at) {
        for (std::uint32_t found = passes(at); found != 0; found &= found - 1) {
          const std::uint32_t offset = offsets[std::countr_zero(found)];
          if (at * kStep < std::uint64_t{low} + offset) continue;
          const auto candidate = static_cast<std::uint32_t>(at * kStep - offset);
          if (std::uint64_t{candidate} + most >= below) continue;
          if (!check.Passes(area_ + candidate) || !Matches(needle, size, candidate)) continue;
          below = std::uint64_t{candidate} + most;
          std::uint32_t seen = lowest.load(std::memory_order_relaxed);
          while (candidate < seen &&
                 !lowest.compare_exchange_weak(seen, candidate, std::memory_order_relaxed)) {
          }
        }
      }
      below = std::min(below, std::uint64_t{lowest.load(std::memory_order_relaxed)} + most);
    }
  };
  ReadInParts(first, last, scan);
  return lowest.load(std::memory_order_relaxed);
}

// The lowest candidate below best, from low on, of the residues whose scan offsets
// are given (count of them, each with kScanTiles of the needle's tiles a step apart
// from it); best when none matches. The area is read once for all: a tile whose
// word and the next kScanTiles - 1 tiles' words key as a residue's do in the
// needle is that residue's candidate (ScanParts).
std::uint32_t OverlapSearch::ScanResidues(const std::uint8_t* needle, std::uint32_t size,
                                          const std::uint32_t* offsets, std::uint32_t count,
                                          std::uint32_t low, std::uint32_t best) const {
  ResidueKeys keys;
  std::uint32_t most = 0;
  std::uint32_t least = size;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* at = needle + offsets[i];
    keys.Add(ScanKey(TileKey(at), TileKey(at + kStep), TileKey(at + std::size_t{2} * kStep)), i);
    most = std::max(most, offsets[i]);
    least = std::min(least, offsets[i]);
  }
  // A tile whose kScanTiles tiles lie in the area, and whose candidates may lie
  // below best.
  const std::uint64_t span = (kScanTiles - 1) * kStep + kTile;
  if (end_ < span) return best;
  const std::uint64_t last =
      std::min<std::uint64_t>((std::uint64_t{best} + most) / kStep + 1, (end_ - span) / kStep + 1);
  const std::uint64_t first = (std::uint64_t{low} + least + kStep - 1) / kStep;
  if (last <= first) return best;
  // Each part rolls its key a tile at a time: one hash of a word per tile.
  return ScanParts(needle, size, offsets, most, first, last, low, best, [&](std::uint64_t from) {
    return [this, &keys, one = TileKey(area_ + from * kStep),
            two = TileKey(area_ + (from + 1) * kStep)](std::uint64_t tile) mutable {
      const std::uint64_t three = TileKey(area_ + (tile + 2) * kStep);
      const std::uint64_t key = ScanKey(one, two, three);
      one = two;
      two = three;
      return keys.Find(key);
    };
  });
}

namespace {

// The byte that stands for the kStep bytes from at in ScanSteps.
std::uint8_t StepSignature(const std::uint8_t* at) {
  constexpr std::uint64_t kMix = 0xD6E8FEB86659FD93ull;
  return static_cast<std::uint8_t>(
      ((LoadUnaligned64(at) ^ Rotate(LoadUnaligned64(at + kTile), 29)) * kMix) >> 56);
}

}  // namespace

// Makes the steps' signatures up to the area's end, for the whole capacity's room
// once first asked; false when they cannot be had (the search then reads the area).
bool OverlapSearch::SignSteps() {
  if (signatures_failed_) return false;
  if (signatures_.empty() && !SixteenthFits(std::size_t{capacity_} / kStep)) {
    DropSignatures();
    return false;
  }
  const std::uint32_t steps = end_ / kStep;
  // (Eight bytes of room past the last step's, for a load of eight.)
  if (signatures_.size() < std::size_t{steps} + kMostSignedSteps &&
      !signatures_.Resize(std::size_t{capacity_} / kStep + kMostSignedSteps + 1)) {
    DropSignatures();
    return false;
  }
  if (steps > signed_steps_) {
    const std::uint32_t first = signed_steps_;
    const std::uint32_t count = steps - first;
    const std::size_t shares = IndexShares(count, false);
    const std::uint64_t part = (std::uint64_t{count} + shares - 1) / shares;
    RunShares(shares, [&](std::size_t t) {
      const std::uint64_t from = std::min<std::uint64_t>(count, t * part);
      const std::uint64_t to = std::min<std::uint64_t>(count, from + part);
      for (std::uint64_t i = first + from; i < first + to; ++i) {
        signatures_[i] = StepSignature(area_ + i * kStep);
      }
    });
    signed_steps_ = steps;
    // The bytes past the last step's, which a load of eight may read (and masks
    // off), are set until their steps are made.
    std::memset(signatures_.data() + steps, 0, kMostSignedSteps);
  }
  return true;
}

// The bytes that the index's optional sixteenths of the capacity take: the long
// windows' links, the sorted positions and the steps' signatures.
std::size_t OverlapSearch::SixteenthsBytes() const {
  return long_windows_.next.size_bytes() + windows_.sorted.size_bytes() +
         long_windows_.sorted.size_bytes() + signatures_.size_bytes();
}

// Whether bytes more of them fit: a sixteenth of the capacity in all, and
// kSixteenthsSlack more, so that content that would want several (two 16-byte
// blocks in random order: the long windows and the sorted positions) keeps pack
// within the memory it promises. The signatures, the least of them, give way to
// the others.
bool OverlapSearch::SixteenthFits(std::size_t bytes) const {
  return SixteenthsBytes() + bytes <= std::size_t{capacity_} / 16 + kSixteenthsSlack;
}

// Gives the steps' signatures back, for good.
void OverlapSearch::DropSignatures() {
  signatures_.Reset();
  signed_steps_ = 0;
  signatures_failed_ = true;
}

// As ScanResidues, for the given residues (count of them), by the steps'
// signatures: a step of the area is a residue's candidate when the signatures of
// it and of the steps after it (up to kMostSignedSteps, as many as every residue's
// whole steps in the needle) are those of the residue's steps of the needle, all
// compared in one load. Content whose steps differ little (two blocks of 24
// bytes) passes many candidates, each a miss in the area: false, with *best
// unchanged, when more than one in kMostSignedPassing of kSignedSamples steps
// spread over the stretch pass, as reading the area serves better then.
// REQUIRES: size >= kMinSigned and SignSteps() true.
bool OverlapSearch::ScanSteps(const std::uint8_t* needle, std::uint32_t size,
                              const std::uint32_t* residues, std::uint32_t count, std::uint32_t low,
                              std::uint32_t* best_so_far) const {
  const std::uint32_t best = *best_so_far;
  const std::uint32_t steps = std::min(kMostSignedSteps, (size - (kStep - 1)) / kStep);
  const std::uint64_t mask =
      steps == kMostSignedSteps ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * steps)) - 1;
  ResidueKeys keys;
  std::uint32_t most = 0;
  std::uint32_t least = kStep;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t key = 0;
    for (std::uint32_t j = 0; j < steps; ++j) {
      key |= std::uint64_t{StepSignature(needle + residues[i] + std::size_t{j} * kStep)} << (8 * j);
    }
    keys.Add(key, i);
    most = std::max(most, residues[i]);
    least = std::min(least, residues[i]);
  }
  // Steps whose signatures from them on are all made, and whose candidates may lie
  // below best.
  const std::uint32_t signed_steps = end_ / kStep;
  if (signed_steps < steps) return true;
  const std::uint64_t last =
      std::min<std::uint64_t>((std::uint64_t{best} + most) / kStep + 1, signed_steps - steps + 1);
  const std::uint64_t first = (std::uint64_t{low} + least + kStep - 1) / kStep;
  if (last <= first) return true;
  const std::uint8_t* const signatures = signatures_.data();
  // The residues whose key the signatures from step on give.
  auto passes = [&keys, signatures, mask](std::uint64_t step) {
    return keys.Find(LoadUnaligned64(signatures + step) & mask);
  };
  if (last - first >= kSignedSamples * kMostSignedPassing) {
    std::uint64_t passing = 0;
    for (std::uint64_t i = 0; i < kSignedSamples; ++i) {
      passing += passes(first + (last - first) * i / kSignedSamples) != 0 ? 1 : 0;
    }
    if (passing * kMostSignedPassing > kSignedSamples) return false;
  }
  *best_so_far = ScanParts(needle, size, residues, most, first, last, low, best,
                           [&passes](std::uint64_t) { return passes; });
  return true;
}

// A needle with period 8 (a run of one byte value, or a repeated pattern of 2, 4 or
// 8 bytes) lies inside a stretch of the area with period 8. Its lowest occurrence
// begins within 8 bytes of that stretch's start. Unless the stretch begins at 0,
// the first tile at or after the start (less than kStep on) is indexed, or is the
// pending tile: its window holds the byte before the start, which breaks the
// period. The stretch, at least as long as the needle and so kMinIndexed bytes,
// holds that tile whole, so the tile shows one of the needle's rotations.
std::uint32_t OverlapSearch::FindPeriodic(const std::uint8_t* needle, std::uint32_t size,
                                          std::uint32_t limit) {
  for (std::uint32_t candidate = 0; candidate < kTile && candidate < limit; ++candidate) {
    if (Matches(needle, size, candidate)) return candidate;
  }
  // rotations[k] is the tile found k, or k + 8, bytes into an occurrence, or, for a
  // tile lying 8 - k bytes before the occurrence inside the same stretch.
  std::uint64_t rotations[kTile];
  for (std::uint32_t k = 0; k < kTile; ++k) rotations[k] = LoadUnaligned64(needle + k);

  std::uint32_t best = limit;
  // Tries the candidates that an area tile can stand for, lowest first.
  auto try_tile = [&](std::uint32_t tile) {
    const std::int64_t at = std::int64_t{tile} * kStep;
    const std::uint64_t word = LoadUnaligned64(area_ + at);
    for (std::int64_t candidate = std::max<std::int64_t>(at - (kStep - 1), 0);
         candidate <= at + (kTile - 1) && candidate < best; ++candidate) {
      const std::int64_t into = (at - candidate + kTile) % kTile;
      if (rotations[into] == word && Matches(needle, size, static_cast<std::uint32_t>(candidate))) {
        best = static_cast<std::uint32_t>(candidate);
        return;
      }
    }
  };
  auto worth_trying = [&](std::uint32_t tile) {
    return std::uint64_t{tile} * kStep < std::uint64_t{best} + kStep - 1;
  };

  for (std::uint32_t k = 0; k < kTile; ++k) {
    if (std::find(rotations, rotations + k, rotations[k]) != rotations + k) continue;
    const std::uint32_t tag = TagOf(rotations[k]);
    const std::uint32_t bucket = BucketOf(rotations[k]);
    // A very long bucket (content of many stretches of the needle's period, each
    // with its tiles at the edge) is first tried from its lowest tiles: once one is
    // no longer worth trying, neither is any tile above it.
    if (CountWithTag(buckets_[bucket].tiles, tag) >= bottom_from_) {
      bool done = false;
      if (const std::vector<std::uint32_t>* bottom = BottomOf(bucket); bottom != nullptr) {
        for (const std::uint32_t link : *bottom) {
          const std::uint32_t tile = link & kLinkMask;
          if (!worth_trying(tile)) {
            done = true;
            break;
          }
          if ((link & ~kLinkMask) == tag &&
              LoadUnaligned64(area_ + std::size_t{tile} * kStep) == rotations[k]) {
            try_tile(tile);
          }
        }
      }
      if (done) continue;
    }
    // The chain runs from the newest tile down; its tiles are tried from the lowest
    // up, a batch of at most most_kept_ at a time (each batch lies wholly below the
    // one before), so that the memory held stays small on chains of millions.
    for (std::uint32_t link = NewestTile(bucket, tag); link != kEndOfChain;) {
      candidates_.clear();
      while (link != kEndOfChain && candidates_.size() < most_kept_) {
        const std::uint32_t tile = link & kLinkMask;
        if ((link & ~kLinkMask) == tag && worth_trying(tile) &&
            LoadUnaligned64(area_ + std::size_t{tile} * kStep) == rotations[k]) {
          candidates_.push_back(tile);
        }
        link = next_[tile];
      }
      for (auto lowest = candidates_.rbegin(); lowest != candidates_.rend(); ++lowest) {
        if (!worth_trying(*lowest)) break;
        try_tile(*lowest);
      }
    }
  }
  const std::uint32_t pending = PendingTile();
  if (pending != kEndOfChain && worth_trying(pending)) try_tile(pending);
  return best < limit ? best : kNotFound;
}

// Makes the tile at the needle's offset the anchor, unless chosen says there is one
// already whose bucket is no longer; true when it did. Only an offset whose window
// breaks period 8 can be an anchor: the tile there is indexed wherever the needle
// occurs.
bool OverlapSearch::ConsiderAnchor(const std::uint8_t* needle, std::uint32_t size,
                                   std::uint32_t offset, bool chosen, Anchor* anchor) const {
  if (!BreaksPeriod(needle, size, offset)) return false;
  const std::uint64_t word = LoadUnaligned64(needle + offset);
  const std::uint32_t bucket = BucketOf(word);
  // Only the bucket's tiles that may carry the word's tag count.
  const std::uint32_t count = CountWithTag(buckets_[bucket].tiles, TagOf(word));
  if (chosen && count >= anchor->count) return false;
  *anchor = Anchor{offset, word, bucket, count, false};
  return true;
}

bool OverlapSearch::ChooseAnchor(const std::uint8_t* needle, std::uint32_t size,
                                 std::uint32_t residue, Anchor* anchor) const {
  const std::uint32_t offsets = (size - kTile - residue) / kStep + 1;
  const std::uint32_t probes = std::min(offsets, kMaxProbes);
  bool chosen = false;
  auto consider = [&](std::uint32_t offset) {
    chosen = ConsiderAnchor(needle, size, offset, chosen, anchor) || chosen;
  };
  // The probes spread over the whole needle: files often share their first part
  // (licence headers) and differ further on.
  for (std::uint32_t probe = 0; probe < probes && !(chosen && anchor->count == 0); ++probe) {
    consider(ProbeOffset(residue, offsets, probes, probe));
  }
  // Else the offset of this residue whose window holds the needle's first break of
  // period 8, found without trying every offset in between.
  if (!chosen) {
    const std::uint32_t first_break = FirstBreak(needle, size);
    if (first_break == kNotFound) return false;
    std::uint32_t offset = residue;
    if (first_break + 1 > kStep + offset) {
      offset += (first_break + 1 - kStep - offset + kStep - 1) / kStep * kStep;
    }
    if (offset + kTile <= size) consider(offset);
  }
  return chosen;
}

// Tries every offset of the residue for a shorter bucket than the anchor's, which
// it replaces: in content made of one block repeated, every probe of a needle that
// differs from the block somewhere lands in a bucket of the whole content, and the
// tile where it differs is found only where it is.
void OverlapSearch::ChooseFromEveryOffset(const std::uint8_t* needle, std::uint32_t size,
                                          std::uint32_t residue, Anchor* anchor) const {
  constexpr std::uint32_t kAhead = 8;
  const std::uint32_t offsets = (size - kTile - residue) / kStep + 1;
  auto bucket_at = [&](std::uint32_t k) {
    return &buckets_[BucketOf(LoadUnaligned64(needle + residue + std::size_t{k} * kStep))];
  };
  for (std::uint32_t k = 0; k < offsets && k < kAhead; ++k) __builtin_prefetch(bucket_at(k));
  for (std::uint32_t k = 0; k < offsets && anchor->count > 0; ++k) {
    if (k + kAhead < offsets) __builtin_prefetch(bucket_at(k + kAhead));
    ConsiderAnchor(needle, size, residue + k * kStep, true, anchor);
  }
}

// Replaces the residue's anchor by kWindowsPerResidue windows of the needle, one
// for each residue of the window step that it stands for, when their buckets in
// the window index are shorter together. Any window will do: the index leaves no
// position out.
void OverlapSearch::ChooseWindowAnchor(const std::uint8_t* needle, std::uint32_t size,
                                       std::uint32_t residue, Anchor* anchor) const {
  ChooseWindows(needle, size, residue, kWindow, windows_, false, anchor,
                [this](const std::uint8_t* at) {
                  return static_cast<std::uint32_t>(WindowKey(at) >> windows_.hash_shift);
                });
}

// The same in the long-window index.
void OverlapSearch::ChooseLongWindowAnchor(const std::uint8_t* needle, std::uint32_t size,
                                           std::uint32_t residue, Anchor* anchor) const {
  ChooseWindows(needle, size, residue, kLongWindow, long_windows_, true, anchor,
                [this](const std::uint8_t* at) {
                  return LongBucketOf(LongSum(at), long_windows_.hash_shift);
                });
}

// For each residue of the window step that the residue stands for, the window of
// the needle (window bytes, at that residue) whose bucket of index, bucket_of the
// window's bytes, is shortest; they replace the anchor when shorter together.
template <typename BucketOfWindow>
void OverlapSearch::ChooseWindows(const std::uint8_t* needle, std::uint32_t size,
                                  std::uint32_t residue, std::uint32_t window,
                                  const WindowIndex& index, bool long_windows, Anchor* anchor,
                                  BucketOfWindow bucket_of) const {
  static_assert(kWindowStep == kWindowsPerResidue * kStep,
                "each residue of the tiles' step stands for kWindowsPerResidue of the windows'");
  if (anchor->count == 0) return;
  std::uint32_t offsets_of[kWindowsPerResidue];
  std::uint32_t buckets_of[kWindowsPerResidue];
  std::uint64_t count = 0;
  for (std::uint32_t part = 0; part < kWindowsPerResidue; ++part) {
    const std::uint32_t first = residue + part * kStep;
    const std::uint32_t offsets = (size - window - first) / kWindowStep + 1;
    const std::uint32_t probes = std::min(offsets, kMaxProbes);
    std::uint32_t least = 0xFFFFFFFFu;
    auto consider = [&](std::uint32_t k) {
      const std::uint32_t offset = first + k * kWindowStep;
      const std::uint32_t bucket = bucket_of(needle + offset);
      const std::uint32_t bucket_count = index.buckets[bucket].count;
      if (bucket_count < least) {
        offsets_of[part] = offset;
        buckets_of[part] = bucket;
        least = bucket_count;
      }
    };
    for (std::uint32_t probe = 0; probe < probes && least > 0; ++probe) {
      consider(SpreadProbe(offsets, probes, probe));
    }
    // As in ChooseAnchor, every window is tried when the probes found only long
    // buckets.
    if (probes < offsets && least / kProbeEveryFactor >= offsets) {
      for (std::uint32_t k = 0; k < offsets && least > 0; ++k) consider(k);
    }
    count += least;
    if (count >= anchor->count) return;
  }
  Anchor windows{offsets_of[0], LoadUnaligned64(needle + offsets_of[0]), buckets_of[0],
                 static_cast<std::uint32_t>(count), true};
  windows.long_windows = long_windows;
  for (std::uint32_t part = 0; part < kWindowsPerResidue; ++part) {
    windows.window_offsets[part] = offsets_of[part];
    windows.window_words[part] = LoadUnaligned64(needle + offsets_of[part]);
    windows.window_buckets[part] = buckets_of[part];
  }
  *anchor = windows;
}

// Whether the long windows of the area so far differ enough for their index to
// serve: in content of one block repeated they are as few as the windows, and the
// index would only cost its memory. Looks at up to kLongSamples of them spread
// evenly, of which three quarters must differ.
bool OverlapSearch::LongWindowsVary() const {
  if (end_ < kLongWindow) return false;
  const std::uint32_t windows = (end_ - kLongWindow) / kWindowStep + 1;
  const std::uint32_t samples = std::min(windows, kLongSamples);
  std::uint64_t sums[kLongSamples];
  for (std::uint32_t i = 0; i < samples; ++i) {
    const std::uint32_t window =
        samples == 1 ? 0
                     : static_cast<std::uint32_t>(std::uint64_t{windows - 1} * i / (samples - 1));
    sums[i] = LongSum(area_ + std::size_t{window} * kWindowStep);
  }
  std::sort(sums, sums + samples);
  const auto distinct = static_cast<std::uint32_t>(std::unique(sums, sums + samples) - sums);
  return distinct * 4 >= samples * 3;
}

// Makes the long-window index and indexes the area so far. False when it cannot
// be allocated, or would not fit beside the other sixteenths (SixteenthFits); the
// other indexes then serve, as exactly.
bool OverlapSearch::StartLongWindowIndex() {
  DropSignatures();
  if (!SixteenthFits((std::size_t{capacity_} / kWindowStep + 1) * sizeof(std::uint32_t)) ||
      !SizeTable(capacity_, kWindowStep, kWindowsPerBucket, &long_windows_.next,
                 &long_windows_.buckets, &long_windows_.hash_shift)) {
    long_windows_ = WindowIndex{};
    return false;
  }
  IndexNewLongWindows();
  return true;
}

// The windows of the bucket that a walk of its chain passes: those linked since
// its positions were sorted, or all of them when they are not; 0 for a bucket too
// short to be sorted.
std::uint64_t OverlapSearch::UnsortedWindows(const WindowIndex& index, std::uint32_t bucket) const {
  const std::uint32_t count = index.buckets[bucket].count;
  if (count == 0 || count < sorted_from_) return 0;
  const auto run = index.runs.find(bucket);
  return run == index.runs.end() ? count : count - run->second.count;
}

// For the needle's window at offset, another of the same residue of the window
// step whose bucket has sorted positions, the shortest run among up to kMaxProbes
// spread over the needle: its run, and how many windows on from offset it lies.
// Leaves *from null when there is none.
void OverlapSearch::ChooseRunFilter(const std::uint8_t* needle, std::uint32_t size,
                                    std::uint32_t offset, const std::uint32_t** from,
                                    const std::uint32_t** end, std::int64_t* shift) const {
  const std::uint32_t first = offset % kWindowStep;
  const std::uint32_t offsets = (size - kWindow - first) / kWindowStep + 1;
  const std::uint32_t probes = std::min(offsets, kMaxProbes);
  std::uint32_t least = 0xFFFFFFFFu;
  for (std::uint32_t probe = 0; probe < probes; ++probe) {
    const std::uint32_t at = first + SpreadProbe(offsets, probes, probe) * kWindowStep;
    if (at == offset) continue;
    const auto run = windows_.runs.find(
        static_cast<std::uint32_t>(WindowKey(needle + at) >> windows_.hash_shift));
    if (run == windows_.runs.end() || run->second.count >= least) continue;
    least = run->second.count;
    *from = windows_.sorted.data() + run->second.begin;
    *end = *from + run->second.count;
    *shift = (std::int64_t{at} - offset) / kWindowStep;
  }
}

// Sorts the positions of each bucket of index of sorted_from_ windows or more: its
// chain, newest first, is walked once and written from the end of the bucket's
// run down. The chains are walked on several threads, each walking kSideBySide of
// them at a time, a link of each in turn, so that their misses overlap. Without
// the memory for it, the walks go on through the chains as before.
void OverlapSearch::SortWindows(WindowIndex& index) {
  DropSignatures();
  index.walked = 0;
  index.sorted.Reset();
  index.runs.clear();
  index.sorted_below = 0;
  std::vector<std::uint32_t> chosen;
  std::vector<SortedRun> runs;
  std::uint32_t total = 0;
  for (std::uint32_t bucket = 0; bucket < index.buckets.size(); ++bucket) {
    const std::uint32_t count = index.buckets[bucket].count;
    if (count == 0 || count < sorted_from_) continue;
    chosen.push_back(bucket);
    runs.push_back({total, count});
    total += count;  // at most the windows indexed
  }
  if (chosen.empty() || !SixteenthFits(std::size_t{total} * sizeof(std::uint32_t)) ||
      !index.sorted.Allocate(total)) {
    return;
  }
  constexpr std::size_t kSideBySide = 8;
  const std::size_t groups = (chosen.size() + kSideBySide - 1) / kSideBySide;
  const std::size_t shares = std::min(IndexShares(total, true), groups);
  std::uint32_t* const sorted = index.sorted.data();
  const std::uint32_t* const next = index.next.data();
  std::atomic<bool> overfull{false};
  RunShares(shares, [&](std::size_t t) {
    for (std::size_t group = t; group < groups; group += shares) {
      const std::size_t first = group * kSideBySide;
      const std::size_t chains = std::min(kSideBySide, chosen.size() - first);
      std::uint32_t links[kSideBySide];
      std::uint32_t* into[kSideBySide];
      std::uint32_t* floor[kSideBySide];
      for (std::size_t k = 0; k < chains; ++k) {
        const SortedRun& run = runs[first + k];
        links[k] = index.buckets[chosen[first + k]].last;
        floor[k] = sorted + run.begin;
        into[k] = floor[k] + run.count;
      }
      for (bool walking = true; walking;) {
        walking = false;
        for (std::size_t k = 0; k < chains; ++k) {
          if (links[k] == kEndOfChain || into[k] == floor[k]) continue;
          *--into[k] = links[k];
          links[k] = next[links[k]];
          walking = true;
        }
      }
      // A chain holds its bucket's count of windows, so each run is full; should
      // one ever hold more, the sort is given up rather than miss them.
      for (std::size_t k = 0; k < chains; ++k) {
        if (links[k] != kEndOfChain) overfull.store(true, std::memory_order_relaxed);
        SortedRun& run = runs[first + k];
        run.count = static_cast<std::uint32_t>(floor[k] + run.count - into[k]);
        run.begin = static_cast<std::uint32_t>(into[k] - sorted);
      }
    }
  });
  if (overfull.load(std::memory_order_relaxed)) {
    index.sorted.Reset();
    return;
  }
  index.runs.reserve(chosen.size());
  for (std::size_t i = 0; i < chosen.size(); ++i) index.runs.emplace(chosen[i], runs[i]);
  index.sorted_below = index.indexed;
}

namespace {

// Links count windows from first into their buckets, in order: bucket_of(i) gives
// the i'th one's bucket, and is asked kAhead windows ahead, before the i'th link is
// written (so it may read the link's place), that bucket then requested from
// memory, as for the tiles.
template <typename BucketType, typename BucketOf>
void LinkInOrder(BucketType* buckets, std::uint32_t* next, std::uint32_t first, std::uint32_t count,
                 BucketOf bucket_of) {
  constexpr std::uint32_t kAhead = 64;
  std::uint32_t ring[kAhead];
  auto request = [&](std::uint32_t i) {
    ring[i % kAhead] = bucket_of(i);
    PrefetchForWrite(&buckets[ring[i % kAhead]]);
  };
  for (std::uint32_t i = 0; i < count && i < kAhead; ++i) request(i);
  for (std::uint32_t i = 0; i < count; ++i) {
    BucketType& bucket = buckets[ring[i % kAhead]];
    if (i + kAhead < count) request(i + kAhead);
    next[first + i] = bucket.count == 0 ? kEndOfChain : bucket.last;
    bucket.last = first + i;
    ++bucket.count;
  }
}

}  // namespace

// Indexes every sampled position whose whole long window is in the area. The
// buckets are found on several threads first, each rolling its long windows' key
// along a stretch of the positions; then they are linked in order.
void OverlapSearch::IndexNewLongWindows() {
  WindowIndex& index = long_windows_;
  const std::uint32_t ready = end_ >= kLongWindow ? (end_ - kLongWindow) / kWindowStep + 1 : 0;
  if (ready <= index.indexed) return;
  const std::uint32_t first = index.indexed;
  const std::uint32_t count = ready - first;
  std::uint32_t* const links = index.next.data();
  const int shift = index.hash_shift;
  const std::size_t shares = IndexShares(count, true);
  const auto share = static_cast<std::uint32_t>((count + shares - 1) / shares);
  RunShares(shares, [&](std::size_t t) {
    const auto from = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, t * share));
    const auto to =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::uint64_t{from} + share));
    if (from >= to) return;
    const std::uint8_t* at = area_ + std::size_t{first + from} * kWindowStep;
    // The keys of the current window's pieces, its first at pieces[i % kLongChunks].
    std::uint64_t pieces[kLongChunks];
    std::uint64_t sum = 0;
    for (std::uint32_t piece = 0; piece < kLongChunks; ++piece) {
      pieces[piece] = ChunkKey(at + std::size_t{piece} * kWindowStep);
      sum = sum * kLongBase + pieces[piece];
    }
    for (std::uint32_t i = 0;; ++i) {
      links[first + from + i] = LongBucketOf(sum, shift);
      if (from + i + 1 == to) break;
      // The next position's window: less this one's first piece, plus the piece
      // after this one's last.
      std::uint64_t& piece = pieces[i % kLongChunks];
      const std::uint64_t next = ChunkKey(at + std::size_t{i + kLongChunks} * kWindowStep);
      sum = (sum - piece * LongTopWeight()) * kLongBase + next;
      piece = next;
    }
  });
  LinkInOrder(index.buckets.data(), links, first, count,
              [links, first](std::uint32_t i) { return links[first + i]; });
  index.indexed = ready;
}

// Makes the neighbour bits of the tiles indexed so far. False when they cannot be
// allocated; the search then goes on without them, as exactly.
bool OverlapSearch::StartNeighbours() {
  if (next_.size() > kMostNeighbourBytes || !neighbours_.Allocate(next_.size())) return false;
  NoteNeighbours(0, indexed_tiles_);
  return true;
}

// Notes the neighbours of the tiles first to last, just indexed: each tile's
// window reaches the words kTile bytes on and back, so they lie in the area (tile 0
// has none before it, and no occurrence needs one).
void OverlapSearch::NoteNeighbours(std::uint32_t first, std::uint32_t last) {
  for (std::uint32_t tile = first; tile < last; ++tile) {
    const std::uint8_t* at = area_ + std::size_t{tile} * kStep;
    const std::uint8_t before = tile == 0 ? 0 : NeighbourBits(LoadUnaligned64(at - kTile));
    neighbours_[tile] =
        static_cast<std::uint8_t>(NeighbourBits(LoadUnaligned64(at + kTile)) << 4 | before);
  }
}

// Makes the window index and indexes the area so far. False when it cannot be
// allocated; the tile index alone then serves, as exactly.
bool OverlapSearch::StartWindowIndex() {
  if (!SizeTable(capacity_, kWindowStep, kWindowsPerBucket, &windows_.next, &windows_.buckets,
                 &windows_.hash_shift)) {
    windows_ = WindowIndex{};
    return false;
  }
  IndexNewWindows();
  return true;
}

std::uint32_t OverlapSearch::WindowBucket(std::uint32_t position) const {
  return static_cast<std::uint32_t>(WindowKey(area_ + std::size_t{position} * kWindowStep) >>
                                    windows_.hash_shift);
}

// Indexes every sampled position whose whole window is in the area; as for the
// tiles, a large growth has its buckets found on several threads first.
void OverlapSearch::IndexNewWindows() {
  const std::uint32_t ready = end_ >= kWindow ? (end_ - kWindow) / kWindowStep + 1 : 0;
  if (ready <= windows_.indexed) return;
  const bool coded = std::uint64_t{ready - windows_.indexed} * kWindowStep >= shared_index_from_;
  if (coded) {
    const std::size_t shares = IndexShares(ready - windows_.indexed, true);
    if (shares > 1 && IndexOnThreads(windows_.indexed, ready - windows_.indexed, shares, true)) {
      windows_.indexed = ready;
      return;
    }
    CodeOnThreads(windows_.indexed, ready - windows_.indexed, windows_.next.data(), true);
  }
  const std::uint32_t first = windows_.indexed;
  LinkInOrder(
      windows_.buckets.data(), windows_.next.data(), first, ready - first,
      [&](std::uint32_t i) { return coded ? windows_.next[first + i] : WindowBucket(first + i); });
  windows_.indexed = ready;
}

// REQUIRES: size >= kTile and position + size <= end_.
bool OverlapSearch::Matches(const std::uint8_t* needle, std::uint32_t size,
                            std::uint32_t position) const {
  const std::uint8_t* at = area_ + position;
  return LoadUnaligned64(at + size - kTile) == LoadUnaligned64(needle + size - kTile) &&
         std::memcmp(at, needle, size) == 0;
}

std::uint32_t OverlapSearch::BucketOf(std::uint64_t word) const {
  return static_cast<std::uint32_t>((word * kTileHashMultiplier) >> hash_shift_);
}

std::uint32_t OverlapSearch::TagOf(std::uint64_t word) const {
  return static_cast<std::uint32_t>(((word * kTileHashMultiplier) >> (hash_shift_ - kTagBits)) &
                                    ((1u << kTagBits) - 1))
         << kLinkBits;
}

std::uint32_t OverlapSearch::NewestTile(std::uint32_t bucket, std::uint32_t tag) const {
  return CountWithTag(buckets_[bucket].tiles, tag) == 0 ? kEndOfChain : buckets_[bucket].last;
}

// The links of the bucket's lowest kBottomTiles tiles, lowest first, made once:
// tiles join a bucket only above its others, so they stay its lowest. Found by
// coding the area's tiles from the start, as far as the bucket has tiles (in
// content of few distinct tiles they come soon), else by walking the whole
// chain: over a run, no more than twice the tiles indexed. Null past kMostBottoms
// buckets, or without memory.
const std::vector<std::uint32_t>* OverlapSearch::BottomOf(std::uint32_t bucket) {
  if (const auto kept = bottoms_.find(bucket); kept != bottoms_.end()) return &kept->second;
  if (bottoms_.size() >= kMostBottoms) return nullptr;
  const TileBucket& chain = buckets_[bucket];
  const std::uint32_t count = CountOf(chain.tiles);
  if (count < kBottomTiles) return nullptr;
  const int bucket_shift = hash_shift_ - 32;
  const int tag_shift = bucket_shift - kTagBits;
  std::vector<std::uint32_t> links;
  try {
    links.reserve(kBottomTiles);
    const std::uint32_t scan_to = std::min({indexed_tiles_, count, kCountFull});
    for (std::uint32_t tile = 0; tile < scan_to && links.size() < kBottomTiles; ++tile) {
      const std::uint32_t code = TileCode(tile);
      if (code != kEndOfChain && code >> bucket_shift == bucket) {
        links.push_back(LinkTag(code, tag_shift) | tile);
      }
    }
    if (links.size() < kBottomTiles) {
      // The chain runs from the newest tile down: its last kBottomTiles links.
      std::uint32_t ring[kBottomTiles];
      std::size_t walked = 0;
      for (std::uint32_t link = chain.last; link != kEndOfChain; link = next_[link & kLinkMask]) {
        ring[walked++ % kBottomTiles] = link;
      }
      if (walked < kBottomTiles) return nullptr;
      links.clear();
      for (std::size_t k = 0; k < kBottomTiles; ++k) {
        links.push_back(ring[(walked - 1 - k) % kBottomTiles]);
      }
    }
    return &bottoms_.emplace(bucket, std::move(links)).first->second;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The last whole tile of the area, which waits for the rest of its window before it
// is indexed or left out; kEndOfChain when there is none.
std::uint32_t OverlapSearch::PendingTile() const {
  return std::uint64_t{indexed_tiles_} * kStep + kTile <= end_ ? indexed_tiles_ : kEndOfChain;
}

// Starts the helper thread unless it runs; false when it cannot be started.
bool OverlapSearch::StartHelper() {
  if (helper_ != nullptr) return true;
  auto helper = std::make_unique<Helper>();
  helper->spins = CoreCount() >= kCoresForSpinningHelper;
  if (!helper->thread.Start([this, side = helper.get()] { HelperLoop(side); })) return false;
  helper_ = std::move(helper);
  return true;
}

// Hands the helper the windows of the bytes appended and, with needles_due, the
// short needles' check up to end_.
void OverlapSearch::PostToHelper(bool windows_due, bool needles_due) {
  bool sleeping = false;
  {
    std::lock_guard<std::mutex> lock(helper_->mutex);
    if (windows_due) helper_->windows_due = true;
    if (needles_due) helper_->needles_goal = end_;
    helper_->posts.fetch_add(1, std::memory_order_release);
    sleeping = helper_->sleeping;
  }
  if (sleeping) helper_->wake.notify_one();
}

void OverlapSearch::HelperLoop(Helper* helper) {
  Helper& side = *helper;
  auto due = [&side] {
    return side.stop || side.windows_due || side.needles_done < side.needles_goal;
  };
  std::unique_lock<std::mutex> lock(side.mutex);
  for (;;) {
    if (side.spins && !due()) {
      const std::uint32_t seen = side.posts.load(std::memory_order_acquire);
      lock.unlock();
      const auto until = std::chrono::steady_clock::now() + kHelperSpin;
      for (std::uint32_t i = 1; side.posts.load(std::memory_order_acquire) == seen; ++i) {
        CpuRelax();
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
      }
      lock.lock();
    }
    side.sleeping = true;
    side.wake.wait(lock, due);
    side.sleeping = false;
    if (side.stop) return;
    const bool windows = side.windows_due;
    const std::uint32_t goal = side.needles_goal;
    const bool needles = side.needles_done < goal;
    if (needles) side.needles_taken = goal;
    lock.unlock();
    if (windows) IndexNewWindows();
    if (needles) short_needles_.Grow(area_, goal);
    lock.lock();
    side.windows_due = false;
    // Only with needles due here: else the owner may have checked them itself.
    if (needles) side.needles_done = goal;
    side.done.notify_all();
  }
}

// Waits until the short needles are checked against the whole area, handing the
// rest over first.
void OverlapSearch::WaitForNeedles() {
  if (!needles_on_helper_) return;
  std::unique_lock<std::mutex> lock(helper_->mutex);
  if (helper_->needles_taken == helper_->needles_done) {
    // The helper is not checking any now: what was handed over and not yet taken
    // is taken back, and the rest is checked here, which spares the wait for the
    // helper to wake (on a virtual machine a good part of a millisecond). While
    // the goal equals what is done the helper takes on no needles, and only this
    // thread raises the goal.
    helper_->needles_goal = helper_->needles_done;
    if (helper_->needles_done < end_) {
      lock.unlock();
      short_needles_.Grow(area_, end_);
      lock.lock();
      helper_->needles_goal = end_;
      helper_->needles_taken = end_;
      helper_->needles_done = end_;
    }
    needles_asked_ = end_;
    return;
  }
  if (helper_->needles_goal < end_) {
    helper_->needles_goal = end_;
    needles_asked_ = end_;
    helper_->posts.fetch_add(1, std::memory_order_release);
    if (helper_->sleeping) helper_->wake.notify_one();
  }
  helper_->done.wait(lock, [this] { return helper_->needles_done == helper_->needles_goal; });
}

// Indexes the file appended last, unless that is done. It waits until the index is
// next needed, so that the caller hands the file's bytes on (to be written out)
// while they are indexed, and the last file's are never indexed.
void OverlapSearch::IndexLastAppend() {
  if (unindexed_ == 0) return;
  IndexAppended(unindexed_);
  unindexed_ = 0;
}

// Indexes the size bytes just appended; see Helper for what the helper thread
// takes on.
void OverlapSearch::IndexAppended(std::uint32_t size) {
  const bool windows = !windows_.buckets.empty();
  if (needles_on_helper_ && end_ - needles_asked_ >= kNeedlesBatch) {
    PostToHelper(false, true);
    needles_asked_ = end_;
  }
  const bool needles_here = !needles_on_helper_ && !short_needles_.all_found();
  if (size < parallel_from_ || !(windows || needles_here) || !StartHelper()) {
    IndexNewTiles();
    if (windows) IndexNewWindows();
    if (needles_here) short_needles_.Grow(area_, end_);
    return;
  }
  PostToHelper(windows, needles_here);
  IndexNewTiles();
  std::unique_lock<std::mutex> lock(helper_->mutex);
  helper_->done.wait(lock, [this, needles_here] {
    return !helper_->windows_due && (!needles_here || helper_->needles_done == end_);
  });
}

// A tile is left out when the words of its window (kStep before it, cut at the
// start of the area, to kWindowAfter after it) are all equal; else its code is
// the top half of its word's hash, the lowest bit cleared, which holds its bucket
// and tag (every bucket number and tag lies in the bits above that one, and no
// code equals kEndOfChain, the code of a tile left out).
std::uint32_t OverlapSearch::TileCode(std::uint32_t tile) const {
  const std::uint8_t* at = area_ + std::size_t{tile} * kStep;
  const std::uint64_t word = LoadUnaligned64(at);
  bool inside_stretch = true;
  for (std::uint32_t from = kTile; inside_stretch && from < kWindowAfter; from += kTile) {
    inside_stretch = LoadUnaligned64(at + from) == word;
  }
  if (tile != 0) {
    for (std::uint32_t back = kTile; inside_stretch && back <= kWindowBefore; back += kTile) {
      inside_stretch = LoadUnaligned64(at - back) == word;
    }
  }
  if (inside_stretch) return kEndOfChain;
  return static_cast<std::uint32_t>((word * kTileHashMultiplier) >> 32) & ~1u;
}

// Writes the codes of count tiles from first (TileCode or a window's bucket) into
// links, on several threads when they are many: each thread fills a stretch of its
// own, and a code depends on nothing but the area's bytes, so the codes are the
// same however they are shared out.
void OverlapSearch::CodeOnThreads(std::uint32_t first, std::uint32_t count, std::uint32_t* links,
                                  bool windows) const {
  const std::size_t shares = IndexShares(count, windows);
  const std::uint32_t share = static_cast<std::uint32_t>((count + shares - 1) / shares);
  RunShares(shares, [&](std::size_t t) {
    const std::uint32_t from =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(count, t * share));
    const std::uint32_t to =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::uint64_t{from} + share));
    for (std::uint32_t i = from; i < to; ++i) {
      links[first + i] = windows ? WindowBucket(first + i) : TileCode(first + i);
    }
  });
}

namespace {

bool IsMarked(const std::uint64_t* marks, std::uint32_t i) {
  return ((marks[i / 64] >> (i % 64)) & 1) != 0;
}

// The buckets that take a large share of a step's tiles (or windows), found from
// kHotSamples of them spread over it: at least a kHotShare'th. With a few distinct
// tiles (two blocks in random order, one block repeated) linking them would fall
// to their owners alone.
constexpr std::uint32_t kHotSamples = 256;
constexpr std::uint32_t kHotShare = 32;
constexpr std::uint32_t kMostHot = kHotShare;
struct HotBuckets {
  static constexpr std::uint32_t kSlots = 2 * kMostHot;
  static constexpr std::uint8_t kEmpty = 0xFF;
  std::uint32_t count = 0;
  std::uint32_t buckets[kMostHot] = {};
  std::uint8_t slots[kSlots];  // open addressing into buckets

  HotBuckets() { std::fill(slots, slots + kSlots, kEmpty); }
  static std::uint32_t SlotOf(std::uint32_t bucket) {
    return static_cast<std::uint32_t>((bucket * 0x9E3779B1u) >> 26) % kSlots;
  }
  void Add(std::uint32_t bucket) {
    std::uint32_t slot = SlotOf(bucket);
    while (slots[slot] != kEmpty) slot = (slot + 1) % kSlots;
    slots[slot] = static_cast<std::uint8_t>(count);
    buckets[count++] = bucket;
  }
  // The bucket's number among the hot ones, or -1.
  int Find(std::uint32_t bucket) const {
    for (std::uint32_t slot = SlotOf(bucket);; slot = (slot + 1) % kSlots) {
      const std::uint8_t h = slots[slot];
      if (h == kEmpty) return -1;
      if (buckets[h] == bucket) return h;
    }
  }
};

// What one stretch of a step linked of each hot bucket: its first tile there
// (whose link waits for the stretches before), the link value of its last, how
// many, and (tiles) the tag groups among them.
struct HotStretch {
  std::uint32_t first[kMostHot];
  std::uint32_t last[kMostHot];
  std::uint32_t count[kMostHot];
  std::uint32_t groups[kMostHot];
};

// Links the tiles (or windows) of codes[first, first + count) whose buckets the
// owner owns (those of the owner's stretch of the table), in order, writing each
// one's link to the next of out. Each bucket is requested from memory kAhead of
// the owner's tiles before it is written, as in the walk on one thread.
template <bool kWindows, typename BucketType>
void LinkOwned(const std::uint32_t* codes, std::uint32_t first, std::uint32_t count,
               BucketType* buckets, int bucket_shift, int tag_shift, int bits, std::size_t shares,
               std::size_t owner, const std::uint64_t* marks, std::uint32_t* out) {
  constexpr std::uint32_t kAhead = 32;
  std::uint32_t ring_tile[kAhead];
  std::uint32_t ring_bucket[kAhead];
  std::uint32_t ring_tag[kAhead];
  std::uint32_t queued = 0;
  auto link = [&](std::uint32_t slot) {
    BucketType& bucket = buckets[ring_bucket[slot]];
    if constexpr (kWindows) {
      *out++ = bucket.count == 0 ? kEndOfChain : bucket.last;
      ++bucket.count;
    } else {
      *out++ = (bucket.tiles & kCountFull) == 0 ? kEndOfChain : bucket.last;
      bucket.tiles = WithTile(bucket.tiles, ring_tag[slot]);
    }
    bucket.last = ring_tag[slot] | ring_tile[slot];
  };
  const std::uint64_t owners = shares;
  for (std::uint32_t i = first; i < first + count; ++i) {
    if (marks != nullptr && IsMarked(marks, i - first)) continue;
    const std::uint32_t code = codes[i];
    std::uint32_t bucket_number = code;
    if constexpr (!kWindows) {
      if (code == kEndOfChain) continue;
      bucket_number = code >> bucket_shift;
    }
    if (((bucket_number * owners) >> bits) != owner) continue;
    const std::uint32_t slot = queued % kAhead;
    if (queued >= kAhead) link(slot);
    ring_tile[slot] = i;
    ring_bucket[slot] = bucket_number;
    ring_tag[slot] = kWindows ? 0 : LinkTag(code, tag_shift);
    PrefetchForWrite(&buckets[bucket_number]);
    ++queued;
  }
  for (std::uint32_t k = queued > kAhead ? queued - kAhead : 0; k < queued; ++k) link(k % kAhead);
}

}  // namespace

// How many threads share the coding and linking of count tiles (or windows).
std::size_t OverlapSearch::IndexShares(std::uint32_t count, bool windows) const {
  const std::uint32_t per_share = std::max<std::uint32_t>(
      1, shared_index_from_ / (windows ? kWindowStep : kStep) / kMaxIndexThreads);
  return std::min<std::size_t>({std::size_t{kMaxIndexThreads}, std::max(1u, CoreCount() / 2),
                                (std::size_t{count} + per_share - 1) / per_share});
}

// Indexes count tiles (or windows) from first on shares threads, a step of
// kLinkStep at a time, into the same chains that linking them one after another
// makes. Each thread owns a stretch of the bucket table and links the tiles of its
// buckets in order, so every chain gets its tiles in the order of the area:
// (1) each thread codes a stretch of the step's tiles into their links and counts
// them by owner; (2) each owner walks all the codes, links its own tiles into its
// buckets and writes their links, in order, to a region of a scratch block of its
// own; (3) each thread moves the links of its stretch from the owners' regions
// into place, where the counts of (1) say they are. False, and nothing indexed,
// when the scratch block cannot be had.
bool OverlapSearch::IndexOnThreads(std::uint32_t first, std::uint32_t count, std::size_t shares,
                                   bool windows) {
  constexpr std::uint32_t kLinkStep = 1u << 20;
  HeapArray<std::uint32_t> scratch;
  if (!scratch.Allocate(std::min(count, kLinkStep))) return false;
  std::uint32_t* const links = windows ? windows_.next.data() : next_.data();
  const int bits = 64 - (windows ? windows_.hash_shift : hash_shift_);
  const int bucket_shift = hash_shift_ - 32;
  const int tag_shift = bucket_shift - kTagBits;
  // A code's bucket, or kEndOfChain for a tile left out.
  auto bucket_of = [&](std::uint32_t code) {
    if (windows) return code;
    return code == kEndOfChain ? kEndOfChain : code >> bucket_shift;
  };
  auto owner_of = [&](std::uint32_t bucket) {
    return static_cast<std::size_t>((std::uint64_t{bucket} * shares) >> bits);
  };
  // counts[t * shares + o]: stretch t's tiles owned by o; then where o's region
  // holds stretch t's first one.
  std::vector<std::uint32_t> counts(shares * shares);
  std::vector<std::uint32_t> region(shares);
  // The tiles of hot buckets are linked by their stretches, each chaining its own,
  // and marked so that the owners and the moves pass them by; then the stretches'
  // chains are joined, in order, onto their buckets.
  HeapArray<std::uint64_t> marks;
  std::vector<HotStretch> hot_stretches(shares);
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t step_first = first + done;
    const std::uint32_t step = std::min(count - done, kLinkStep);
    // Whole words of marks to each stretch.
    const auto stretch = static_cast<std::uint32_t>(((step + shares - 1) / shares + 63) / 64 * 64);
    HotBuckets hot;
    {
      std::uint32_t sampled[kHotSamples];
      std::uint32_t samples = 0;
      for (std::uint32_t k = 0; k < kHotSamples && k < step; ++k) {
        const std::uint32_t i =
            step_first + static_cast<std::uint32_t>(std::uint64_t{step} * k / kHotSamples);
        const std::uint32_t bucket = bucket_of(windows ? WindowBucket(i) : TileCode(i));
        if (bucket != kEndOfChain) sampled[samples++] = bucket;
      }
      std::sort(sampled, sampled + samples);
      for (std::uint32_t k = 0; k < samples;) {
        std::uint32_t run = k + 1;
        while (run < samples && sampled[run] == sampled[k]) ++run;
        if ((run - k) * kHotShare >= kHotSamples && hot.count < kMostHot) hot.Add(sampled[k]);
        k = run;
      }
    }
    if (hot.count > 0 && marks.empty() && !marks.Allocate(std::size_t{kLinkStep} / 64)) {
      hot = HotBuckets{};
    }
    const std::uint64_t* const step_marks = hot.count > 0 ? marks.data() : nullptr;
    auto stretch_of = [&](std::size_t t, std::uint32_t* from, std::uint32_t* to) {
      *from = step_first + static_cast<std::uint32_t>(std::min<std::uint64_t>(step, t * stretch));
      *to =
          step_first + static_cast<std::uint32_t>(std::min<std::uint64_t>(step, (t + 1) * stretch));
    };
    std::fill(counts.begin(), counts.end(), 0);
    RunShares(shares, [&](std::size_t t) {
      std::uint32_t from = 0;
      std::uint32_t to = 0;
      stretch_of(t, &from, &to);
      // Counted here, apart from the other threads' counts, and stored once.
      std::uint32_t own[kMaxIndexThreads] = {};
      if (hot.count == 0) {
        for (std::uint32_t i = from; i < to; ++i) {
          const std::uint32_t code = windows ? WindowBucket(i) : TileCode(i);
          links[i] = code;
          const std::uint32_t bucket = bucket_of(code);
          if (bucket != kEndOfChain) ++own[owner_of(bucket)];
        }
      } else {
        HotStretch& mine = hot_stretches[t];
        std::fill(mine.count, mine.count + hot.count, 0);
        std::fill(mine.groups, mine.groups + hot.count, 0);
        std::uint64_t* const words = marks.data();
        for (std::uint32_t i = from; i < to; i += 64) words[(i - step_first) / 64] = 0;
        for (std::uint32_t i = from; i < to; ++i) {
          const std::uint32_t code = windows ? WindowBucket(i) : TileCode(i);
          const std::uint32_t bucket = bucket_of(code);
          if (bucket == kEndOfChain) {
            links[i] = code;
            continue;
          }
          const int h = hot.Find(bucket);
          if (h < 0) {
            links[i] = code;
            ++own[owner_of(bucket)];
            continue;
          }
          const std::uint32_t value = windows ? i : LinkTag(code, tag_shift) | i;
          if (mine.count[h] == 0) {
            mine.first[h] = i;
          } else {
            links[i] = mine.last[h];
          }
          mine.last[h] = value;
          ++mine.count[h];
          if (!windows) mine.groups[h] |= TagGroupBit(value & ~kLinkMask);
          words[(i - step_first) / 64] |= std::uint64_t{1} << ((i - step_first) % 64);
        }
      }
      std::copy(own, own + shares, counts.data() + t * shares);
    });
    // Each hot bucket's stretches joined in order: a stretch's first tile links to
    // the last one before it.
    for (std::uint32_t h = 0; h < hot.count; ++h) {
      const std::uint32_t bucket = hot.buckets[h];
      for (std::size_t t = 0; t < shares; ++t) {
        const HotStretch& part = hot_stretches[t];
        if (part.count[h] == 0) continue;
        if (windows) {
          Bucket& into = windows_.buckets[bucket];
          links[part.first[h]] = into.count == 0 ? kEndOfChain : into.last;
          into.last = part.last[h];
          into.count += part.count[h];
        } else {
          TileBucket& into = buckets_[bucket];
          const std::uint32_t tiles = into.tiles & kCountFull;
          links[part.first[h]] = tiles == 0 ? kEndOfChain : into.last;
          into.last = part.last[h];
          const std::uint32_t counted = static_cast<std::uint32_t>(
              std::min<std::uint64_t>(std::uint64_t{tiles} + part.count[h], kCountFull));
          into.tiles = (into.tiles & ~kCountFull) | counted | part.groups[h];
        }
      }
    }
    std::uint32_t at = 0;
    for (std::size_t o = 0; o < shares; ++o) {
      region[o] = at;
      for (std::size_t t = 0; t < shares; ++t) {
        const std::uint32_t n = counts[t * shares + o];
        counts[t * shares + o] = at;
        at += n;
      }
    }
    std::uint32_t* const moved = scratch.data();
    RunShares(shares, [&, step_first, step](std::size_t o) {
      if (windows) {
        LinkOwned<true>(links, step_first, step, windows_.buckets.data(), 0, 0, bits, shares, o,
                        step_marks, moved + region[o]);
      } else {
        LinkOwned<false>(links, step_first, step, buckets_.data(), bucket_shift, tag_shift, bits,
                         shares, o, step_marks, moved + region[o]);
      }
    });
    RunShares(shares, [&](std::size_t t) {
      std::uint32_t from = 0;
      std::uint32_t to = 0;
      stretch_of(t, &from, &to);
      std::uint32_t next_out[kMaxIndexThreads];
      std::copy(counts.data() + t * shares, counts.data() + (t + 1) * shares, next_out);
      for (std::uint32_t i = from; i < to; ++i) {
        if (step_marks != nullptr && IsMarked(step_marks, i - step_first)) continue;
        const std::uint32_t bucket = bucket_of(links[i]);
        if (bucket != kEndOfChain) links[i] = moved[next_out[owner_of(bucket)]++];
      }
    });
    done += step;
  }
  return true;
}

// Indexes every tile whose window is whole in the area. Deciding needs the whole
// window, so the last whole tile stays pending until more bytes arrive. A large
// growth has its codes made on several threads first, into the links that the
// tiles get; adding the tiles to their buckets stays on this thread, in order.
void OverlapSearch::IndexNewTiles() {
  const std::uint32_t ready = end_ >= kWindowAfter ? (end_ - kWindowAfter) / kStep + 1 : 0;
  if (ready <= indexed_tiles_) return;
  if (!neighbours_.empty()) NoteNeighbours(indexed_tiles_, ready);
  const bool coded = std::uint64_t{ready - indexed_tiles_} * kStep >= shared_index_from_;
  if (coded) {
    const std::size_t shares = IndexShares(ready - indexed_tiles_, false);
    if (shares > 1) {
      // The buckets take the new tiles before their links are final: no early search
      // may walk them meanwhile.
      early_paused_.store(true, std::memory_order_release);
      std::unique_lock<std::shared_mutex> lock(early_mutex_);
      const bool linked = IndexOnThreads(indexed_tiles_, ready - indexed_tiles_, shares, false);
      early_paused_.store(false, std::memory_order_release);
      if (linked) {
        indexed_tiles_ = ready;
        published_tiles_.store(ready, std::memory_order_release);
        return;
      }
    }
    CodeOnThreads(indexed_tiles_, ready - indexed_tiles_, next_.data(), false);
  }
  // A tile's bucket is requested from memory kAhead tiles before it is written, so
  // that the cache misses of many tiles overlap instead of following one another.
  // A tile's own link is written in order and costs no miss.
  constexpr std::uint32_t kAhead = 64;
  std::uint32_t buckets[kAhead];
  std::uint32_t tags[kAhead];
  const int bucket_shift = hash_shift_ - 32;
  const int tag_shift = bucket_shift - kTagBits;
  const std::uint32_t first = indexed_tiles_;
  const std::uint32_t count = ready - first;
  auto request = [&](std::uint32_t i) {
    const std::uint32_t code = coded ? next_[first + i] : TileCode(first + i);
    const std::uint32_t slot = i % kAhead;
    buckets[slot] = code == kEndOfChain ? kEndOfChain : code >> bucket_shift;
    tags[slot] = code == kEndOfChain ? 0 : LinkTag(code, tag_shift);
    if (buckets[slot] != kEndOfChain) PrefetchForWrite(&buckets_[buckets[slot]]);
  };
  for (std::uint32_t i = 0; i < count && i < kAhead; ++i) request(i);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t slot = i % kAhead;
    const std::uint32_t bucket_number = buckets[slot];
    const std::uint32_t tag = tags[slot];
    if (i + kAhead < count) request(i + kAhead);
    if (bucket_number == kEndOfChain) continue;
    TileBucket& bucket = buckets_[bucket_number];
    const std::uint32_t tile = first + i;
    next_[tile] = (bucket.tiles & kCountFull) == 0 ? kEndOfChain : bucket.last;
    // After the link, for SearchEarly (plain stores on x86).
    std::atomic_ref<std::uint32_t>(bucket.last).store(tag | tile, std::memory_order_release);
    std::atomic_ref<std::uint32_t>(bucket.tiles)
        .store(WithTile(bucket.tiles, tag), std::memory_order_release);
  }
  indexed_tiles_ = ready;
  published_tiles_.store(ready, std::memory_order_release);
}

}  // namespace zzd
