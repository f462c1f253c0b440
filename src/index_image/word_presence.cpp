#include "index_image/word_presence.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "base/coding.h"
#include "base/threads.h"

namespace zzd {
namespace {

// Words from which a stretch is taken in on several threads, each at least this
// many. Each thread lowers the entries that its words come before; in content of
// few words the table is soon read only.
constexpr std::uint32_t kWordsPerShare = 1u << 19;
// Words a thread takes in between looks at whether another has given up.
constexpr std::uint32_t kLookEvery = 4096;

}  // namespace

bool WordPresence::Extend(const std::uint8_t* area, std::uint32_t end) {
  if (dropped_) return false;
  const std::uint32_t target = end / kWord;
  if (target <= words_) return true;
  if (firsts_.empty() && !firsts_.AllocateZeroed(kEntries)) {
    Drop();
    return false;
  }
  const std::uint32_t count = target - words_;
  const std::size_t shares =
      std::clamp<std::size_t>(count / kWordsPerShare, 1, std::max(CoreCount(), 1u));
  if (shares == 1) {
    for (std::uint32_t word = words_; word < target; ++word) {
      std::uint32_t& first = firsts_[EntryOf(LoadUnaligned64(area + std::size_t{word} * kWord))];
      if (first != 0) continue;  // an earlier word: words only grow
      first = word + 1;
      if (++seen_ > kMostSeen) {
        Drop();
        return false;
      }
    }
    words_ = target;
    return true;
  }
  // The shares' stretches follow one another, so a share may find an entry set by
  // a later one, and lowers it.
  std::atomic<std::uint32_t> seen{seen_};
  std::atomic<bool> full{false};
  const std::uint32_t part = static_cast<std::uint32_t>((count + shares - 1) / shares);
  std::uint32_t* firsts = firsts_.data();
  const std::uint32_t begin = words_;
  RunShares(shares, [&](std::size_t t) {
    const std::uint32_t first =
        begin + std::min<std::uint32_t>(static_cast<std::uint32_t>(t) * part, count);
    const std::uint32_t last =
        begin + std::min<std::uint32_t>(static_cast<std::uint32_t>(t + 1) * part, count);
    for (std::uint32_t word = first; word < last;) {
      if (full.load(std::memory_order_relaxed)) return;
      const std::uint32_t stop = std::min(last, word + kLookEvery);
      for (; word < stop; ++word) {
        std::atomic_ref<std::uint32_t> entry(
            firsts[EntryOf(LoadUnaligned64(area + std::size_t{word} * kWord))]);
        std::uint32_t now = entry.load(std::memory_order_relaxed);
        while ((now == 0 || now > word + 1) &&
               !entry.compare_exchange_weak(now, word + 1, std::memory_order_relaxed)) {
        }
        if (now == 0 && seen.fetch_add(1, std::memory_order_relaxed) + 1 > kMostSeen) {
          full.store(true, std::memory_order_relaxed);
          return;
        }
      }
    }
  });
  if (full.load(std::memory_order_relaxed)) {
    Drop();
    return false;
  }
  seen_ = seen.load(std::memory_order_relaxed);
  words_ = target;
  return true;
}

void WordPresence::Bounds(const std::uint8_t* needle, std::uint32_t size,
                          std::uint32_t lows[kWord]) const {
  std::fill(lows, lows + kWord, 0u);
  std::uint32_t nowhere = 0;  // classes ruled out
  for (std::uint32_t offset = 0; offset + kWord <= size && nowhere < kWord; ++offset) {
    std::uint32_t& low = lows[offset % kWord];
    if (low == kNowhere) continue;
    const std::uint32_t first = firsts_[EntryOf(LoadUnaligned64(needle + offset))];
    if (first == 0) {
      low = kNowhere;
      ++nowhere;
      continue;
    }
    const std::uint64_t at = std::uint64_t{first - 1} * kWord;
    if (at > offset) low = std::max<std::uint32_t>(low, static_cast<std::uint32_t>(at - offset));
  }
}

void WordPresence::Drop() {
  firsts_.Reset();
  dropped_ = true;
}

}  // namespace zzd
