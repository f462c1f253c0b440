#include "index_image/word_presence.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

#include "base/coding.h"
#include "base/threads.h"

namespace zzd {
namespace {

// Pairs from which a stretch is read on several threads, each at least this many:
// each finds the distinct pairs of its part, in their order there, which are then
// noted part after part, so that the first occurrence of each is noted first.
constexpr std::uint32_t kPairsPerShare = 1u << 19;

std::uint32_t WordEntry(std::uint64_t word, int bits) {
  constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;
  return static_cast<std::uint32_t>((word * kMix) >> (64 - bits));
}

}  // namespace

std::uint32_t* WordPresence::SlotOf(const std::uint8_t* area, std::uint32_t at,
                                    std::uint32_t* slots) {
  constexpr std::uint64_t kSecond = 0xC2B2AE3D27D4EB4Full;
  const std::uint64_t first = LoadUnaligned64(area + at);
  const std::uint64_t second = LoadUnaligned64(area + at + kWord);
  std::uint32_t slot = WordEntry(first ^ (second * kSecond), kPairBits);
  for (;; slot = (slot + 1) & (kPairSlots - 1)) {
    const std::uint32_t pair = slots[slot];
    if (pair == 0) return &slots[slot];
    const std::uint8_t* met = area + std::size_t{pair - 1} * kWord;
    if (LoadUnaligned64(met) == first && LoadUnaligned64(met + kWord) == second) {
      return &slots[slot];
    }
  }
}

// Words are noted at rising positions, but for the words past the last whole
// pair, which its eight words note again once it is whole: a word noted first is
// at its lowest position.
void WordPresence::NoteWord(std::uint64_t word, std::uint32_t at) {
  std::uint32_t& first = firsts_[WordEntry(word, kWordBits)];
  if (first == 0) first = at + 1;
}

bool WordPresence::NotePair(const std::uint8_t* area, std::uint32_t at) {
  std::uint32_t* slot = SlotOf(area, at, pairs_.data());
  if (*slot != 0) return true;
  if (++pair_count_ > kMostPairs) return false;
  *slot = at / kWord + 1;
  for (std::uint32_t k = 0; k < kWord; ++k) NoteWord(LoadUnaligned64(area + at + k), at + k);
  return true;
}

bool WordPresence::Extend(const std::uint8_t* area, std::uint32_t end) {
  if (dropped_) return false;
  if (end <= covered_) return true;
  if (firsts_.empty() &&
      (!firsts_.AllocateZeroed(kWordEntries) || !pairs_.AllocateZeroed(kPairSlots))) {
    Drop();
    return false;
  }
  // The pairs whose 16 bytes end at or below end.
  const std::uint32_t target = end >= 2 * kWord ? (end - 2 * kWord) / kWord + 1 : 0;
  const std::uint32_t count = target > pairs_taken_ ? target - pairs_taken_ : 0;
  const std::size_t shares =
      std::clamp<std::size_t>(count / kPairsPerShare, 1, std::max(CoreCount(), 1u));
  if (shares == 1) {
    for (std::uint32_t pair = pairs_taken_; pair < target; ++pair) {
      if (!NotePair(area, pair * kWord)) {
        Drop();
        return false;
      }
    }
  } else {
    struct Part {
      HeapArray<std::uint32_t> slots;
      std::vector<std::uint32_t> met;  // positions of the part's distinct pairs, in order
    };
    std::vector<Part> parts(shares);
    std::atomic<bool> full{false};
    const std::uint32_t per_share = static_cast<std::uint32_t>((count + shares - 1) / shares);
    const std::uint32_t begin = pairs_taken_;
    RunShares(shares, [&](std::size_t t) {
      Part& part = parts[t];
      const std::uint32_t first =
          begin + std::min<std::uint32_t>(static_cast<std::uint32_t>(t) * per_share, count);
      const std::uint32_t last =
          begin + std::min<std::uint32_t>(static_cast<std::uint32_t>(t + 1) * per_share, count);
      if (!part.slots.AllocateZeroed(kPairSlots)) {
        full.store(true, std::memory_order_relaxed);
        return;
      }
      for (std::uint32_t pair = first; pair < last; ++pair) {
        std::uint32_t* slot = SlotOf(area, pair * kWord, part.slots.data());
        if (*slot != 0) continue;
        if (part.met.size() == kMostPairs || full.load(std::memory_order_relaxed)) {
          full.store(true, std::memory_order_relaxed);
          return;
        }
        *slot = pair + 1;
        part.met.push_back(pair * kWord);
      }
    });
    if (full.load(std::memory_order_relaxed)) {
      Drop();
      return false;
    }
    for (const Part& part : parts) {
      for (const std::uint32_t at : part.met) {
        if (!NotePair(area, at)) {
          Drop();
          return false;
        }
      }
    }
  }
  pairs_taken_ = std::max(pairs_taken_, target);
  // The words past the last whole pair, noted at their own positions; their pair
  // notes them again once it is whole.
  for (std::uint32_t at = target * kWord; at + kWord <= end; ++at) {
    NoteWord(LoadUnaligned64(area + at), at);
  }
  covered_ = end;
  return true;
}

std::uint32_t WordPresence::Bound(const std::uint8_t* needle, std::uint32_t size) const {
  std::uint32_t low = 0;
  for (std::uint32_t offset = 0; offset + kWord <= size; ++offset) {
    const std::uint32_t first = firsts_[WordEntry(LoadUnaligned64(needle + offset), kWordBits)];
    if (first == 0) return kNowhere;
    if (first - 1 > offset) low = std::max(low, first - 1 - offset);
  }
  return low;
}

void WordPresence::Drop() {
  firsts_.Reset();
  pairs_.Reset();
  dropped_ = true;
}

}  // namespace zzd
