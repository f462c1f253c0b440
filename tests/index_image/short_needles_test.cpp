// ShortNeedles against a plain search for the lowest start of every needle, with
// the scan on one thread and shared among several.

#include "index_image/short_needles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "support/rng.h"

namespace zzd {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The lowest start of needle wholly inside the first end bytes of area.
std::uint32_t PlainFirst(const Bytes& area, std::uint32_t end, const Bytes& needle) {
  const auto last = area.begin() + end;
  const auto found = std::search(area.begin(), last, needle.begin(), needle.end());
  return found == last ? ShortNeedles::kNotFound : static_cast<std::uint32_t>(found - area.begin());
}

// An area of random bytes, then a stretch of two 8-byte blocks in random order (so
// that needles made of them occur again and again, in every thread's stretch),
// then random bytes again.
Bytes MakeArea(test_support::Rng& rng) {
  Bytes area;
  for (int i = 0; i < 60000; ++i) area.push_back(static_cast<std::uint8_t>(rng.Next()));
  const std::uint64_t blocks[2] = {rng.Next(), rng.Next()};
  for (int i = 0; i < 12000; ++i) {
    const std::uint64_t block = blocks[rng.Next() & 1];
    for (int k = 0; k < 8; ++k) area.push_back(static_cast<std::uint8_t>(block >> (8 * k)));
  }
  for (int i = 0; i < 60000; ++i) area.push_back(static_cast<std::uint8_t>(rng.Next()));
  return area;
}

// Slices of the area (found, often far from where they were taken), random
// needles (found nowhere) and needles of the two blocks (found many times).
std::vector<Bytes> MakeNeedles(test_support::Rng& rng, const Bytes& area) {
  std::vector<Bytes> needles;
  for (int i = 0; i < 900; ++i) {
    const std::size_t size = rng.Between(ShortNeedles::kMinSize, ShortNeedles::kMaxSize);
    Bytes needle;
    if (i % 3 == 0) {
      const std::size_t start = rng.Between(0, area.size() - size);
      needle.assign(area.begin() + static_cast<std::ptrdiff_t>(start),
                    area.begin() + static_cast<std::ptrdiff_t>(start + size));
    } else if (i % 3 == 1) {
      for (std::size_t k = 0; k < size; ++k)
        needle.push_back(static_cast<std::uint8_t>(rng.Next()));
    } else {
      const std::size_t start = 60000 + rng.Between(0, std::size_t{12000} * 8 - size);
      needle.assign(area.begin() + static_cast<std::ptrdiff_t>(start),
                    area.begin() + static_cast<std::ptrdiff_t>(start + size));
    }
    needles.push_back(needle);
  }
  // Slices that start just before the end of a growth, where the bulk of a scan
  // meets the positions checked one at a time.
  for (const std::size_t end : {std::size_t{1017}, std::size_t{40000}, area.size()}) {
    for (std::size_t start = end - 40; start + ShortNeedles::kMinSize <= end; ++start) {
      const std::size_t size = std::min<std::size_t>(ShortNeedles::kMaxSize, end - start);
      needles.emplace_back(area.begin() + static_cast<std::ptrdiff_t>(start),
                           area.begin() + static_cast<std::ptrdiff_t>(start + size));
    }
  }
  return needles;
}

// Declares every needle, grows the area to each end in turn, and after each growth
// checks every needle's lowest start against a plain search.
void CheckLowestStarts(const Bytes& area, const std::vector<Bytes>& needles,
                       const std::vector<std::uint32_t>& ends, std::uint32_t threads_from) {
  SCOPED_TRACE(testing::Message() << "threads from " << threads_from);
  ShortNeedles short_needles;
  short_needles.set_threads_from(threads_from);
  for (const Bytes& needle : needles) {
    short_needles.Declare(needle.data(), static_cast<std::uint32_t>(needle.size()));
  }
  for (const std::uint32_t end : ends) {
    short_needles.Grow(area.data(), end);
    for (std::size_t i = 0; i < needles.size(); ++i) {
      std::uint32_t position = 0;
      ASSERT_TRUE(short_needles.Lookup(needles[i].data(),
                                       static_cast<std::uint32_t>(needles[i].size()), &position));
      ASSERT_EQ(position, PlainFirst(area, end, needles[i])) << "needle " << i << ", end " << end;
    }
  }
}

TEST(ShortNeedlesTest, LowestStartsEqualAPlainSearchOnOneThreadAndOnSeveral) {
  test_support::Rng rng(20261221);
  const Bytes area = MakeArea(rng);
  const std::vector<Bytes> needles = MakeNeedles(rng, area);
  // Growths of every kind: a few bytes, a word's worth, a block's, and large ones
  // that a shared scan cuts into stretches.
  const std::vector<std::uint32_t> ends = {
      3, 5, 30, 1000, 1017, 40000, 70001, 90000, static_cast<std::uint32_t>(area.size())};
  for (const std::uint32_t threads_from : {std::numeric_limits<std::uint32_t>::max(), 0u, 4096u}) {
    CheckLowestStarts(area, needles, ends, threads_from);
  }
}

// Text of a few letters, where many positions start like some needle: few
// needles (up to the count checked sixteen positions at a time, and past it),
// slices of the text (found early and late) and words found nowhere.
TEST(ShortNeedlesTest, FewNeedlesInTextEqualAPlainSearch) {
  test_support::Rng rng(20270104);
  Bytes area;
  const char letters[] = "etaoin shrdlu";
  for (int i = 0; i < 200000; ++i) {
    area.push_back(static_cast<std::uint8_t>(letters[rng.Between(0, sizeof letters - 2)]));
  }
  const std::vector<std::uint32_t> ends = {20,    4000,   4019,
                                           70000, 100003, static_cast<std::uint32_t>(area.size())};
  for (const std::size_t count : {1u, 7u, 16u, 63u, 64u, 65u, 130u}) {
    SCOPED_TRACE(testing::Message() << count << " needles");
    std::vector<Bytes> needles;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t size = rng.Between(ShortNeedles::kMinSize, ShortNeedles::kMaxSize);
      Bytes needle;
      if (i % 4 == 3) {
        // Letters of the text and one byte it never holds: found nowhere.
        for (std::size_t k = 0; k + 1 < size; ++k) needle.push_back('e');
        needle.push_back('z');
      } else {
        const std::size_t start = rng.Between(0, area.size() - size);
        needle.assign(area.begin() + static_cast<std::ptrdiff_t>(start),
                      area.begin() + static_cast<std::ptrdiff_t>(start + size));
      }
      needles.push_back(needle);
    }
    for (const std::uint32_t threads_from : {std::numeric_limits<std::uint32_t>::max(), 0u}) {
      CheckLowestStarts(area, needles, ends, threads_from);
    }
  }
}

}  // namespace
}  // namespace zzd
