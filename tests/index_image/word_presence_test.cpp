// The first positions of an area's words, against a plain map of them: a
// needle's bound is the one its words give, never above an occurrence.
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

// The first position of every word of the area below end.
std::unordered_map<std::uint64_t, std::uint32_t> FirstWords(const Bytes& area, std::uint32_t end) {
  std::unordered_map<std::uint64_t, std::uint32_t> firsts;
  for (std::uint32_t at = 0; at + kWord <= end; ++at) {
    firsts.emplace(LoadUnaligned64(area.data() + at), at);
  }
  return firsts;
}

// The bound as the plain rule gives it: the largest of (first position of the
// word at offset i) - i over the needle's offsets i, or kNowhere when one of
// those words starts nowhere.
std::uint32_t PlainBound(const std::unordered_map<std::uint64_t, std::uint32_t>& firsts,
                         const Bytes& needle) {
  std::uint32_t low = 0;
  for (std::uint32_t offset = 0; offset + kWord <= needle.size(); ++offset) {
    const auto first = firsts.find(LoadUnaligned64(needle.data() + offset));
    if (first == firsts.end()) return kNowhere;
    if (first->second > offset) low = std::max(low, first->second - offset);
  }
  return low;
}

std::uint32_t BoundOf(const WordPresence& presence, const Bytes& needle) {
  return presence.Bound(needle.data(), static_cast<std::uint32_t>(needle.size()));
}

Bytes SliceOf(const Bytes& bytes, std::size_t from, std::size_t size) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(from + size));
}

// Content of two 8-byte blocks, then slices of it with a byte changed appended,
// then a few bytes more: needles that are slices (some changed, some from the
// appended part) get the plain bound, which lies at or below every occurrence.
// (The filter knows words by a hash; with about a thousand words among a million
// entries, no two of this set's words share one.) The area is taken in up to
// several ends, most of them within a pair of words, each with bytes past it that
// the area does not hold there: none of them is taken in, nor found in a needle
// across the end.
TEST(WordPresenceTest, BoundsAreThoseOfTheFirstWordsAndBelowEveryOccurrence) {
  Rng rng(5);
  const Bytes a = RandomBytes(rng, 8);
  const Bytes b = RandomBytes(rng, 8);
  Bytes area = Blocks(rng, a, b, 4096);
  const std::size_t blocks_end = area.size();
  for (int i = 0; i < 30; ++i) {
    const std::size_t size = rng.Between(12, 60);
    Bytes slice = SliceOf(area, rng.Between(0, blocks_end - size), size);
    slice[rng.Between(0, size - 1)] ^= static_cast<std::uint8_t>(rng.Between(1, 255));
    area.insert(area.end(), slice.begin(), slice.end());
  }
  for (int i = 0; i < 5; ++i) area.push_back(rng.Byte());
  const auto total = static_cast<std::uint32_t>(area.size());

  WordPresence presence;
  std::size_t ruled_out = 0;
  std::size_t raised = 0;
  for (const std::uint32_t end : {std::uint32_t{12}, std::uint32_t{1003},
                                  static_cast<std::uint32_t>(blocks_end + 13), total - 3, total}) {
    Bytes seen = SliceOf(area, 0, end);
    const Bytes past = RandomBytes(rng, std::size_t{2} * kWord);
    seen.insert(seen.end(), past.begin(), past.end());
    ASSERT_TRUE(presence.Extend(seen.data(), end));
    ASSERT_TRUE(presence.usable());
    EXPECT_EQ(presence.covered(), end);
    const auto firsts = FirstWords(area, end);
    for (std::uint32_t at = end >= 2 * kWord ? end - 2 * kWord + 1 : 0; at < end; ++at) {
      const Bytes across = SliceOf(seen, at, kWord);
      EXPECT_EQ(BoundOf(presence, across), PlainBound(firsts, across)) << "word at " << at;
    }
    for (int n = 0; n < 300; ++n) {
      const std::size_t size = rng.Between(kWord, std::min<std::size_t>(120, end));
      // Half of them from the appended part, once there is one.
      const std::size_t lowest =
          end >= blocks_end + 120 && rng.OneIn(2) ? blocks_end - size / 2 : 0;
      const std::size_t from = rng.Between(lowest, end - size);
      Bytes needle = SliceOf(area, from, size);
      if (rng.OneIn(2)) needle[rng.Between(0, size - 1)] ^= 1;
      const std::uint32_t low = BoundOf(presence, needle);
      ASSERT_EQ(low, PlainBound(firsts, needle)) << "needle of " << size << " from " << from;
      for (std::uint32_t p = 0; p + size <= end; ++p) {
        if (std::memcmp(area.data() + p, needle.data(), size) != 0) continue;
        ASSERT_LE(low, p) << "occurrence at " << p;
      }
      ruled_out += low == kNowhere;
      raised += low != kNowhere && low + 120 >= blocks_end;
    }
  }
  // The set reaches both kinds of answer that matter: needles ruled out, and
  // bounds into the appended part.
  EXPECT_GT(ruled_out, 300u);
  EXPECT_GT(raised, 50u);
}

// Words of 100 kinds in random order: about 10,000 distinct pairs, many of them
// with the same first or second word, in probes that meet other pairs. Every
// needle's bound lies at or below the plain one (words of one hash are one word
// to the filter, so it may lie lower), and only a needle that occurs nowhere is
// ruled out.
TEST(WordPresenceTest, PairsOfSharedWordsAreToldApart) {
  Rng rng(12);
  std::vector<Bytes> words;
  for (int i = 0; i < 100; ++i) words.push_back(RandomBytes(rng, kWord));
  Bytes area;
  for (int i = 0; i < 60000; ++i) {
    const Bytes& word = words[rng.Between(0, words.size() - 1)];
    area.insert(area.end(), word.begin(), word.end());
  }
  const auto end = static_cast<std::uint32_t>(area.size());
  WordPresence presence;
  ASSERT_TRUE(presence.Extend(area.data(), end));
  const auto firsts = FirstWords(area, end);
  std::size_t exact = 0;
  constexpr int kNeedles = 2000;
  for (int n = 0; n < kNeedles; ++n) {
    const std::size_t size = rng.Between(kWord, 64);
    const Bytes needle = SliceOf(area, rng.Between(0, end - size), size);
    const std::uint32_t plain = PlainBound(firsts, needle);
    const std::uint32_t low = BoundOf(presence, needle);
    ASSERT_NE(low, kNowhere) << "a needle that occurs, of " << size << " bytes";
    ASSERT_LE(low, plain);
    exact += low == plain;
  }
  EXPECT_GT(exact, kNeedles * 9 / 10);
}

// A stretch long enough to be read on several threads gives the bounds that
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
    needles.push_back(SliceOf(area, rng.Between(0, end - size), size));
    if (rng.OneIn(2)) needles.back()[rng.Between(0, size - 1)] ^= 0x40;
  }
  for (const Bytes& needle : needles) {
    ASSERT_EQ(BoundOf(whole, needle), BoundOf(in_steps, needle));
  }
  // The rare words first occur at the end of the first quarter.
  EXPECT_EQ(BoundOf(whole, rare), kQuarter - 32);
  EXPECT_EQ(BoundOf(whole, needles[1]), kQuarter - 29);
}

// Random content fills the tables past use: it is dropped, and stays so.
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
