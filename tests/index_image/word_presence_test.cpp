// The first positions of the words at multiples of 8, against a plain map of
// them: each class's bound is the one the words give, never above an occurrence.
#include "index_image/word_presence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/coding.h"
#include "base/threads.h"
#include "support/rng.h"

namespace zzd {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::Rng;
constexpr std::uint32_t kWord = WordPresence::kWord;
constexpr std::uint32_t kNowhere = WordPresence::kNowhere;

// count blocks, each a or b at random.
Bytes Blocks(Rng& rng, const Bytes& a, const Bytes& b, std::size_t count) {
  Bytes out;
  for (std::size_t i = 0; i < count; ++i) {
    const Bytes& block = rng.OneIn(2) ? a : b;
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

Bytes RandomBytes(Rng& rng, std::size_t size) {
  Bytes out(size);
  for (std::uint8_t& byte : out) byte = rng.Byte();
  return out;
}

// The bounds as the plain rule gives them for the area below end: per class c,
// the largest of (first multiple of 8 holding the word at offset i) - i over the
// needle's offsets i of class c, or kNowhere when one of those words is at none.
// (The filter knows words by a hash; with a few hundred words among a million
// entries, no two of these sets' words share one.)
std::vector<std::uint32_t> PlainBounds(const Bytes& area, std::uint32_t end, const Bytes& needle) {
  std::unordered_map<std::uint64_t, std::uint32_t> firsts;
  for (std::uint32_t at = 0; at + kWord <= end; at += kWord) {
    firsts.emplace(LoadUnaligned64(area.data() + at), at);
  }
  std::vector<std::uint32_t> lows(kWord, 0);
  for (std::uint32_t offset = 0; offset + kWord <= needle.size(); ++offset) {
    std::uint32_t& low = lows[offset % kWord];
    if (low == kNowhere) continue;
    const auto first = firsts.find(LoadUnaligned64(needle.data() + offset));
    if (first == firsts.end()) {
      low = kNowhere;
    } else if (first->second > offset) {
      low = std::max(low, first->second - offset);
    }
  }
  return lows;
}

std::vector<std::uint32_t> BoundsOf(const WordPresence& presence, const Bytes& needle) {
  std::vector<std::uint32_t> lows(kWord);
  presence.Bounds(needle.data(), static_cast<std::uint32_t>(needle.size()), lows.data());
  return lows;
}

// Content of two 8-byte blocks, then slices of it with a byte changed appended,
// then a few bytes more: needles that are slices (some changed, some across the
// appended part) get the plain bounds, and none lies above an occurrence of its
// class that ends at or below the end taken in. The area is taken in at several
// ends, a word's last byte among them.
TEST(WordPresenceTest, BoundsAreThoseOfTheFirstWordsAndBelowEveryOccurrence) {
  Rng rng(5);
  const Bytes a = RandomBytes(rng, 8);
  const Bytes b = RandomBytes(rng, 8);
  Bytes area = Blocks(rng, a, b, 4096);
  const std::size_t blocks_end = area.size();
  for (int i = 0; i < 30; ++i) {
    const std::size_t size = rng.Between(12, 60);
    Bytes slice(area.begin() + static_cast<std::ptrdiff_t>(rng.Between(0, blocks_end - size)),
                area.begin() + static_cast<std::ptrdiff_t>(blocks_end));
    slice.resize(size);
    slice[rng.Between(0, size - 1)] ^= static_cast<std::uint8_t>(rng.Between(1, 255));
    area.insert(area.end(), slice.begin(), slice.end());
  }
  for (int i = 0; i < 5; ++i) area.push_back(rng.Byte());
  const auto total = static_cast<std::uint32_t>(area.size());

  WordPresence presence;
  std::size_t ruled_out = 0;
  std::size_t raised = 0;
  for (const std::uint32_t end :
       {std::uint32_t{1000}, static_cast<std::uint32_t>(blocks_end + 13), total - 3, total}) {
    ASSERT_TRUE(presence.Extend(area.data(), end));
    ASSERT_TRUE(presence.usable());
    EXPECT_EQ(presence.covered(), end / kWord * kWord);
    for (int n = 0; n < 300; ++n) {
      const std::size_t size = rng.Between(kWord, 120);
      const std::size_t from = rng.Between(0, end - size);
      Bytes needle(area.begin() + static_cast<std::ptrdiff_t>(from),
                   area.begin() + static_cast<std::ptrdiff_t>(from + size));
      if (rng.OneIn(2)) needle[rng.Between(0, size - 1)] ^= 1;
      const std::vector<std::uint32_t> lows = BoundsOf(presence, needle);
      ASSERT_EQ(lows, PlainBounds(area, end, needle)) << "needle of " << size << " from " << from;
      for (std::uint32_t p = 0; p + size <= end; ++p) {
        if (std::memcmp(area.data() + p, needle.data(), size) != 0) continue;
        ASSERT_LE(lows[(kWord - p % kWord) % kWord], p) << "occurrence at " << p;
      }
      for (const std::uint32_t low : lows) {
        ruled_out += low == kNowhere;
        raised += low != kNowhere && low + 120 >= blocks_end;
      }
    }
  }
  // The set reaches both kinds of answer that matter: classes ruled out, and
  // bounds into the appended part.
  EXPECT_GT(ruled_out, 1000u);
  EXPECT_GT(raised, 100u);
}

// A stretch long enough to be taken in on several threads gives the bounds that
// taking it in a little at a time does. A word that first occurs at the end of
// the first thread's stretch also occurs in the later ones, sooner into their
// stretches, so that their threads most likely reach it first.
TEST(WordPresenceTest, TakenInOnThreadsAsInSteps) {
  Rng rng(8);
  const Bytes a = RandomBytes(rng, 16);
  const Bytes b = RandomBytes(rng, 16);
  const Bytes rare = RandomBytes(rng, 24);
  constexpr std::size_t kQuarter = 4u << 20;
  Bytes area;
  for (int quarter = 0; quarter < 4; ++quarter) {
    Bytes part = quarter == 0 ? Blocks(rng, a, b, kQuarter / 16 - 2) : rare;
    if (quarter != 0) {
      const Bytes rest = Blocks(rng, a, b, (kQuarter - rare.size()) / 16);
      part.insert(part.end(), rest.begin(), rest.end());
    } else {
      part.insert(part.end(), rare.begin(), rare.end());
    }
    area.insert(area.end(), part.begin(), part.end());
  }
  const auto end = static_cast<std::uint32_t>(area.size());

  WordPresence whole;
  WordPresence in_steps;
  SetCoreCount(8);
  const bool taken = whole.Extend(area.data(), end);
  SetCoreCount(0);
  ASSERT_TRUE(taken);
  for (std::uint32_t at = 0; at < end;) {
    at = std::min(end, at + 100003);
    ASSERT_TRUE(in_steps.Extend(area.data(), at));
  }
  std::vector<Bytes> needles = {rare, Bytes(rare.begin() + 3, rare.end())};
  for (int n = 0; n < 200; ++n) {
    const std::size_t size = rng.Between(kWord, 200);
    const std::size_t from = rng.Between(0, end - size);
    needles.emplace_back(area.begin() + static_cast<std::ptrdiff_t>(from),
                         area.begin() + static_cast<std::ptrdiff_t>(from + size));
    if (rng.OneIn(2)) needles.back()[rng.Between(0, size - 1)] ^= 0x40;
  }
  for (const Bytes& needle : needles) {
    ASSERT_EQ(BoundsOf(whole, needle), BoundsOf(in_steps, needle));
  }
  // The rare words' first positions are those at the end of the first quarter.
  const std::vector<std::uint32_t> lows = BoundsOf(whole, rare);
  EXPECT_EQ(lows[0], kQuarter - 32);
}

// Random content fills the table past use: it is dropped, and stays so.
TEST(WordPresenceTest, DroppedOnceTooFull) {
  Rng rng(3);
  const Bytes area = RandomBytes(rng, 2u << 20);
  WordPresence presence;
  EXPECT_FALSE(presence.Extend(area.data(), static_cast<std::uint32_t>(area.size())));
  EXPECT_TRUE(presence.dropped());
  EXPECT_FALSE(presence.usable());
  EXPECT_FALSE(presence.Extend(area.data(), static_cast<std::uint32_t>(area.size())));
}

}  // namespace
}  // namespace zzd
