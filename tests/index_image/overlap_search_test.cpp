// The fast overlap search against the layout rule written plainly: on every
// generated set of files the content area and every offset must be identical.
#include "index_image/overlap_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/threads.h"
#include "index_image/exhaustive_layout.h"
#include "index_image/image_format.h"
#include "support/rng.h"

namespace zzd {
namespace {

using Bytes = std::vector<std::uint8_t>;

using Layout = LayoutResult;

// Declaring the files first, as the builder does, changes how short files are
// answered but never the result; nor does making the window index from the start
// (and the long-window index at the first search that it could serve), which here also shares the
// indexing of every append with the helper thread and links every growth's tiles and windows on
// several threads, as on a machine of many cores. kAllSearchedEarly: declared, and each file also
// searched early (SearchEarly), up to six files before its turn, as pack's readers do while files
// are placed.
// kAllWithSortedWindows: declared, the window indexes made from the start, and the
// positions of every window bucket of 4 or more sorted once walks pass 4 links
// (later walks read the sorted runs and walk down to them through the windows
// linked since), indexing shared as in kAllWithWindows but the other thresholds as
// by default, so that the windows answer what the lowest tiles of long buckets do
// there.
enum class Declared { kAll, kNone, kAllWithWindows, kAllSearchedEarly, kAllWithSortedWindows };

// Plans threads for cores for the life of the object, whatever the machine has.
class CoresAssumed {
 public:
  explicit CoresAssumed(unsigned cores) { SetCoreCount(cores); }
  ~CoresAssumed() { SetCoreCount(0); }
  CoresAssumed(const CoresAssumed&) = delete;
  CoresAssumed& operator=(const CoresAssumed&) = delete;
};

// The area is given whole from the start, or starts at a few bytes and moves to a
// larger block (a new one, the old one freed) before any file that might not fit,
// as for a caller that does not know the total in advance; neither changes the
// result.
enum class Area { kFullSize, kGrowing };

Layout LayOutFast(const std::vector<Bytes>& files, Declared declared = Declared::kAll,
                  Area area = Area::kFullSize) {
  std::uint64_t total = 0;
  for (const Bytes& file : files) total += file.size();
  std::uint32_t capacity =
      area == Area::kFullSize ? static_cast<std::uint32_t>(total) : std::uint32_t{16};
  Bytes block(capacity + 1);
  const CoresAssumed cores(
      declared == Declared::kAllWithWindows || declared == Declared::kAllWithSortedWindows ? 16
                                                                                           : 0);
  OverlapSearch search;
  EXPECT_TRUE(search.Init(block.data(), capacity));
  if (declared == Declared::kAllWithWindows) {
    search.set_window_trigger(0);
    search.set_long_window_trigger(0);
    search.set_sorted_window_trigger(0);
    search.set_parallel_from(0);
    search.set_bottom_from(0);
    // Candidates verified two at a time: every walk goes on in batches.
    search.set_most_kept(2);
  }
  if (declared == Declared::kAllWithSortedWindows) {
    search.set_window_trigger(0);
    search.set_long_window_trigger(0);
    search.set_sorted_window_trigger(64);
    search.set_parallel_from(0);
  }
  if (declared != Declared::kNone) {
    for (const Bytes& file : files) {
      search.Expect(file.data(), static_cast<std::uint32_t>(file.size()));
    }
  }
  Layout layout;
  std::vector<OverlapSearch::EarlySearch> early(files.size());
  std::size_t searched = declared == Declared::kAllSearchedEarly ? 0 : files.size();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Bytes& file = files[i];
    const auto size = static_cast<std::uint32_t>(file.size());
    // File j is searched once no more than j % 7 files before it wait.
    for (; searched < files.size() && searched - searched % 7 <= i; ++searched) {
      const Bytes& ahead = files[searched];
      search.SearchEarly(ahead.data(), static_cast<std::uint32_t>(ahead.size()), &early[searched]);
    }
    if (size > capacity - search.end()) {
      // Half as much again, or just enough: many moves, some of them tight.
      const std::uint32_t needed = search.end() + size;
      const std::uint32_t grown = needed % 3 == 0 ? needed : std::max(needed, capacity / 2 * 3);
      Bytes larger(grown + 1);
      std::memcpy(larger.data(), block.data(), search.end());
      EXPECT_TRUE(search.Grow(larger.data(), grown));
      block.swap(larger);
      capacity = grown;
    }
    if (file.empty()) {
      layout.offsets.push_back(kNoContent);
    } else if (declared == Declared::kAllSearchedEarly) {
      layout.offsets.push_back(search.AddFile(
          file.data(), size, OverlapSearch::ContentHash(file.data(), size), &early[i]));
    } else {
      layout.offsets.push_back(search.AddFile(file.data(), size));
    }
  }
  block.resize(search.end());
  layout.area = std::move(block);
  return layout;
}

void ExpectSameLayout(const std::vector<Bytes>& files, const Layout& expected,
                      Declared declared = Declared::kAll, Area area = Area::kFullSize) {
  const Layout actual = LayOutFast(files, declared, area);
  ASSERT_EQ(actual.offsets.size(), expected.offsets.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_EQ(actual.offsets[i], expected.offsets[i])
        << "file " << i << " of " << files.size() << ", " << files[i].size() << " bytes"
        << (area == Area::kGrowing ? ", growing area" : "");
  }
  ASSERT_EQ(actual.area.size(), expected.area.size());
  EXPECT_TRUE(actual.area == expected.area);
}

using test_support::Rng;

Bytes RandomBytes(Rng& rng, std::size_t size, std::size_t alphabet) {
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(rng.Between(0, alphabet - 1));
  return bytes;
}

Bytes Slice(const Bytes& from, std::size_t at, std::size_t size) {
  return Bytes(from.begin() + static_cast<std::ptrdiff_t>(at),
               from.begin() + static_cast<std::ptrdiff_t>(at + size));
}

Bytes RandomSlice(Rng& rng, const Bytes& from, std::size_t max_size) {
  if (from.empty()) return RandomBytes(rng, 1 + rng.Between(0, max_size), 256);
  const std::size_t size = rng.Between(1, std::min(from.size(), max_size));
  return Slice(from, rng.Between(0, from.size() - size), size);
}

Bytes Repeat(const Bytes& pattern, std::size_t size, std::size_t rotation) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = pattern[(i + rotation) % pattern.size()];
  return bytes;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Builds a set file by file; each maker sees the files so far and the area that
// the reference has laid out from them, so it can aim at existing bytes.
class SetMaker {
 public:
  using Maker = std::function<Bytes(Rng&, const std::vector<Bytes>&, const Bytes&)>;

  explicit SetMaker(std::uint64_t seed) : rng_(seed) {}

  void Add(Bytes file) {
    offsets_.push_back(reference_.AddFile(file));
    files_.push_back(std::move(file));
  }
  void AddFrom(const std::vector<Maker>& makers, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      Add(makers[rng_.Between(0, makers.size() - 1)](rng_, files_, reference_.area()));
    }
  }
  Rng& rng() { return rng_; }
  const Bytes& area() const { return reference_.area(); }
  const std::vector<Bytes>& files() const { return files_; }
  // The reference's layout of the files so far.
  Layout expected() const { return Layout{reference_.area(), offsets_}; }

 private:
  Rng rng_;
  ExhaustiveLayout reference_;
  std::vector<Bytes> files_;
  std::vector<std::uint32_t> offsets_;
};

// Without a mode given, both ways the builder can run: the window index made on
// demand, and from the start; each into the whole area and into one that grows.
void ExpectSameLayout(const SetMaker& set) {
  for (const Area area : {Area::kFullSize, Area::kGrowing}) {
    ExpectSameLayout(set.files(), set.expected(), Declared::kAll, area);
    ExpectSameLayout(set.files(), set.expected(), Declared::kAllWithWindows, area);
    ExpectSameLayout(set.files(), set.expected(), Declared::kAllSearchedEarly, area);
    ExpectSameLayout(set.files(), set.expected(), Declared::kAllWithSortedWindows, area);
  }
}

void ExpectSameLayout(const SetMaker& set, Declared declared, Area area = Area::kFullSize) {
  ExpectSameLayout(set.files(), set.expected(), declared, area);
}

SetMaker::Maker Fresh(std::size_t max_size, std::size_t alphabet) {
  return [=](Rng& rng, const std::vector<Bytes>&, const Bytes&) {
    return RandomBytes(rng, rng.Between(1, max_size), alphabet);
  };
}

SetMaker::Maker CopyOfEarlierFile() {
  return [](Rng& rng, const std::vector<Bytes>& files, const Bytes&) {
    if (files.empty()) return RandomBytes(rng, 40, 256);
    return files[rng.Between(0, files.size() - 1)];
  };
}

SetMaker::Maker PartOfEarlierFile(std::size_t max_size) {
  return [=](Rng& rng, const std::vector<Bytes>& files, const Bytes&) {
    if (files.empty()) return RandomBytes(rng, 40, 256);
    return RandomSlice(rng, files[rng.Between(0, files.size() - 1)], max_size);
  };
}

SetMaker::Maker PartOfArea(std::size_t max_size) {
  return [=](Rng& rng, const std::vector<Bytes>&, const Bytes& area) {
    return RandomSlice(rng, area, max_size);
  };
}

// A part of the area with one byte changed: candidates that verify almost to the end.
SetMaker::Maker NearMissOfArea(std::size_t max_size) {
  return [=](Rng& rng, const std::vector<Bytes>&, const Bytes& area) {
    Bytes file = RandomSlice(rng, area, max_size);
    file[rng.Between(0, file.size() - 1)] ^= static_cast<std::uint8_t>(rng.Between(1, 255));
    return file;
  };
}

// The end of the area followed by new bytes: matches that would run past the end.
SetMaker::Maker TailOfAreaAndMore(std::size_t max_size) {
  return [=](Rng& rng, const std::vector<Bytes>&, const Bytes& area) {
    const std::size_t kept = std::min(area.size(), rng.Between(1, max_size));
    return Concat(Slice(area, area.size() - kept, kept), RandomBytes(rng, rng.Between(1, 9), 4));
  };
}

std::string Text(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

TEST(OverlapSearchTest, HandPickedLayouts) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::uint32_t> offsets;
  };
  const Case cases[] = {
      {"lowest position wins", {"abab", "ab", "ba"}, {0, 0, 1}},
      {"match across a boundary", {"hello ", "world", "o wor"}, {0, 6, 4}},
      {"contained file", {"the quick brown fox jumps", "brown fox"}, {0, 10}},
      {"containing file comes first in order", {"brown fox", "the quick brown fox"}, {0, 9}},
      {"never past the end", {"abc", "bcd"}, {0, 3}},
      {"duplicate of an appended run lands inside the run before it",
       {"xa", "aaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaa"},
       {0, 2, 1}},
      {"duplicate of an appended pattern overlaps its own copy",
       {"zab", "abababababababababab", "abababababababababab"},
       {0, 3, 1}},
      {"duplicate of a short appended file starting a byte into the area's tail",
       {"zabc", "abca", "abca"},
       {0, 4, 1}},
      {"whole area",
       {"0123456789abcdef", "fedcba9876543210", "0123456789abcdeffedcba9876543210"},
       {0, 16, 0}},
      // Stretches of period 8 keep only their edge tiles in the index.
      {"run at the very start of the area", {std::string(40, 'a'), std::string(20, 'a')}, {0, 0}},
      {"pattern at the very start of the area", {Text("ab", 40), Text("ba", 10)}, {0, 1}},
      {"run whose first tile is the last whole tile",
       {"0123456789ABCDEFG" + std::string(20, 'a'), std::string(15, 'a')},
       {0, 17}},
      {"pattern whose first tile is the last whole tile",
       {"0123456789ABCDEFG" + Text("xyz", 7), Text("zxy", 5)},
       {0, 19}},
      {"run beginning more than a tile before the next sampled tile",
       {"0123456789ABCDEFGHIJ" + std::string(40, 'a'), std::string(23, 'a')},
       {0, 20}},
  };
  for (const Case& c : cases) {
    std::vector<Bytes> files;
    for (const std::string& text : c.files) files.emplace_back(text.begin(), text.end());
    ASSERT_EQ(files.size(), c.offsets.size()) << c.what;
    EXPECT_EQ(LayOutFast(files).offsets, c.offsets) << c.what;
    EXPECT_EQ(LayOutFast(files, Declared::kAllSearchedEarly).offsets, c.offsets) << c.what;
    EXPECT_EQ(LayOutExhaustively(files).offsets, c.offsets) << c.what;
  }
}

TEST(OverlapSearchTest, RandomSizesOverSmallAlphabets) {
  for (std::size_t alphabet : {2, 3, 4, 16, 256}) {
    SetMaker set(alphabet);
    set.AddFrom({Fresh(120, alphabet), Fresh(12, alphabet), PartOfArea(200), NearMissOfArea(200),
                 TailOfAreaAndMore(40)},
                400);
    ExpectSameLayout(set);
  }
}

TEST(OverlapSearchTest, ManyDuplicates) {
  SetMaker set(11);
  set.AddFrom({Fresh(3000, 256), Fresh(60, 3)}, 20);
  set.AddFrom({CopyOfEarlierFile()}, 600);
  ExpectSameLayout(set);
}

TEST(OverlapSearchTest, FilesContainedInEarlierFiles) {
  SetMaker set(12);
  set.AddFrom({Fresh(5000, 256), Fresh(5000, 5)}, 10);
  set.AddFrom({PartOfEarlierFile(3000), PartOfEarlierFile(20), Fresh(400, 256)}, 500);
  ExpectSameLayout(set);
}

TEST(OverlapSearchTest, MatchesAcrossEntryBoundaries) {
  SetMaker set(13);
  set.AddFrom({Fresh(30, 256), Fresh(30, 4)}, 100);
  set.AddFrom({PartOfArea(100), TailOfAreaAndMore(30), Fresh(30, 4)}, 500);
  ExpectSameLayout(set);
}

TEST(OverlapSearchTest, FilesOfOneToFourteenBytes) {
  for (std::size_t alphabet : {2, 7, 256}) {
    SetMaker set(20 + alphabet);
    set.AddFrom({Fresh(3, alphabet), Fresh(14, alphabet), Fresh(200, 256), PartOfArea(3),
                 PartOfArea(14), NearMissOfArea(14)},
                800);
    ExpectSameLayout(set);
    ExpectSameLayout(set, Declared::kNone);
  }
}

// Files of 1 to 3 bytes whose values the area mostly lacks: each is looked for on
// its own at first, from where its last search ended, until those searches have
// read the area many times over and the tables of first occurrences fill instead.
// Their occurrences lie anywhere, across the ends of files and the area's end too.
TEST(OverlapSearchTest, OneToThreeByteValuesMostlyMissing) {
  SetMaker set(41);
  set.AddFrom({Fresh(3000, 40)}, 20);
  set.AddFrom(
      {Fresh(3, 256), Fresh(3, 256), Fresh(3, 256), Fresh(3000, 40), Fresh(3, 41), PartOfArea(3)},
      3000);
  ExpectSameLayout(set);
  ExpectSameLayout(set, Declared::kNone);
}

TEST(OverlapSearchTest, LongRunsOfOneByteValue) {
  SetMaker set(30);
  auto run = [](Rng& rng, const std::vector<Bytes>&, const Bytes&) {
    const auto value = static_cast<std::uint8_t>(rng.OneIn(4) ? rng.Between(0, 255) : 0);
    Bytes file(rng.OneIn(3) ? rng.Between(1, 30) : rng.Between(1, 5000), value);
    if (rng.OneIn(3)) file = Concat(RandomBytes(rng, rng.Between(1, 12), 256), file);
    if (rng.OneIn(3)) file = Concat(file, RandomBytes(rng, rng.Between(1, 12), 256));
    return file;
  };
  set.AddFrom({run, PartOfArea(3000), CopyOfEarlierFile(), Fresh(50, 256)}, 500);
  ExpectSameLayout(set);
}

// Files whose long runs sit between parts that many files share: the run's tiles
// then have the shortest buckets, yet inside the area's runs those tiles are not
// indexed, so only anchors next to the run's edges may be used.
TEST(OverlapSearchTest, LongRunsBetweenSharedParts) {
  SetMaker set(32);
  const Bytes head = RandomBytes(set.rng(), 40, 256);
  const Bytes tail = RandomBytes(set.rng(), 40, 256);
  auto shared = [&](Rng& rng, const std::vector<Bytes>&, const Bytes&) {
    Bytes file = Concat(head, RandomBytes(rng, rng.Between(1, 30), 256));
    if (rng.OneIn(2)) file = Concat(file, Bytes(rng.Between(16, 400), 0));
    return Concat(rng.OneIn(2) ? file : Concat(RandomBytes(rng, 5, 256), head), tail);
  };
  set.AddFrom({shared}, 30);
  set.AddFrom({shared, PartOfEarlierFile(600), PartOfArea(600)}, 300);
  ExpectSameLayout(set);
}

// A stretch of period 8 may begin anywhere relative to the sampled tiles, and a
// needle may take its first or last bytes from either edge of the stretch: every
// start offset, with needles from just below the indexed length upwards, in and
// around runs and 2-byte patterns.
TEST(OverlapSearchTest, StretchEdgesAtEveryOffset) {
  const Bytes units[] = {Bytes{'a'}, Bytes{'x', 'y'}};
  for (const Bytes& unit : units) {
    for (std::size_t start = 0; start < 48; ++start) {
      Rng rng(start);
      const Bytes head = RandomBytes(rng, start, 256);
      const Bytes stretch = Repeat(unit, 64, 0);
      const Bytes tail = RandomBytes(rng, 12, 256);
      const Bytes first = Concat(Concat(head, stretch), tail);
      std::vector<Bytes> files = {first};
      for (std::size_t size = 14; size <= 40; ++size) {
        files.push_back(Repeat(unit, size, 1));
        // Ends with the stretch's last bytes and the tail's first one.
        files.push_back(Slice(first, start + stretch.size() + 1 - size, size));
        // Begins with the head's last byte (or the stretch's first, with no head).
        files.push_back(Slice(first, start == 0 ? 0 : start - 1, size));
      }
      ExpectSameLayout(files, LayOutExhaustively(files));
      if (HasFatalFailure()) {
        ADD_FAILURE() << "stretch of period " << unit.size() << " at " << start;
        return;
      }
    }
  }
}

TEST(OverlapSearchTest, RepeatedPatterns) {
  SetMaker set(31);
  auto pattern = [](Rng& rng, const std::vector<Bytes>&, const Bytes&) {
    static const std::size_t kPeriods[] = {2, 3, 4, 5, 7, 8, 9, 16};
    const std::size_t period = kPeriods[rng.Between(0, 7)];
    const Bytes unit = RandomBytes(rng, period, rng.OneIn(2) ? 2 : 256);
    Bytes file = Repeat(unit, rng.Between(1, 600), rng.Between(0, period - 1));
    if (rng.OneIn(3)) file = Concat(file, RandomBytes(rng, rng.Between(1, 9), 256));
    if (rng.OneIn(4)) file = Concat(RandomBytes(rng, rng.Between(1, 9), 256), file);
    return file;
  };
  auto same_pattern_again = [](Rng& rng, const std::vector<Bytes>& files, const Bytes&) {
    if (files.empty()) return Bytes(20, 1);
    const Bytes& earlier = files[rng.Between(0, files.size() - 1)];
    const std::size_t unit = std::min<std::size_t>(earlier.size(), 16);
    return Repeat(Slice(earlier, 0, unit), rng.Between(1, 1200), rng.Between(0, unit - 1));
  };
  set.AddFrom({pattern, same_pattern_again, PartOfArea(800), Fresh(40, 256)}, 500);
  ExpectSameLayout(set);
}

// Large files of one block repeated (period 16, 24 and 32 bytes), so that every
// tile of a slice lies in a bucket of tens of thousands: slices of them, slices
// with one byte changed (on a tile, or between two), and slices running on into
// new bytes. Also copies of the repeats placed so that their tiles are the
// repeats' own, with one byte changed between two tiles: each occurs only where
// it is placed, far above the repeats' start, and so do slices of it across that
// byte, though each of their tiles lies in a bucket of the whole repeats. In the
// first set the repeats begin at the area's start; in the second a random part
// lies before them, longer than their buckets, so that the buckets' lowest tiles
// are found by walking their chains.
TEST(OverlapSearchTest, SlicesOfOneBlockRepeated) {
  constexpr std::size_t kTileStep = 16;  // the index's tiles start every 16 bytes
  for (const std::size_t before : {std::size_t{0}, std::size_t{700} << 10}) {
    SetMaker set(before == 0 ? 43 : 44);
    Rng& rng = set.rng();
    if (before > 0) set.Add(RandomBytes(rng, before, 256));
    for (const std::size_t period : {16, 24, 32}) {
      const Bytes unit = RandomBytes(rng, period, 256);
      const std::size_t start = set.area().size();
      const std::size_t length = (period == 16 ? std::size_t{512} : std::size_t{1024}) << 10;
      set.Add(Repeat(unit, length, 0));
      set.AddFrom({PartOfArea(40), PartOfArea(3000), NearMissOfArea(60), NearMissOfArea(3000),
                   TailOfAreaAndMore(300)},
                  40);
      for (int copy = 0; copy < 6; ++copy) {
        const std::size_t end = set.area().size();
        std::size_t from = start + rng.Between(0, length / 2);
        from += (end - from) % kTileStep;
        Bytes file = Slice(set.area(), from, rng.Between(100, 2000));
        // A byte in the second half of its step, between two tiles.
        std::size_t changed = rng.Between(kTileStep, file.size() - 3 * kTileStep);
        changed += kTileStep + kTileStep / 2 - (end + changed) % kTileStep;
        changed += rng.Between(0, kTileStep / 2 - 1);
        file[changed] ^= 0x40;
        set.Add(file);
        for (int slice = 0; slice < 4; ++slice) {
          const std::size_t first = rng.Between(0, changed);
          set.Add(Slice(file, first, rng.Between(changed - first + 1, file.size() - first)));
        }
      }
    }
    ExpectSameLayout(set);
  }
}

// Zeros with a random byte every 100 to 500 bytes, and now and then after 2,000
// (as sparse disk images hold): every stretch of zeros puts its edge tiles in one
// bucket. Runs of zeros of 23 to 1,900 bytes then occur first in the first stretch
// long enough, often far above the bucket's lowest tiles, and near misses of them.
TEST(OverlapSearchTest, RunsOfZerosBetweenSparseBytes) {
  SetMaker set(45);
  Bytes sparse;
  for (int stretch = 0; stretch < 3000; ++stretch) {
    Rng& rng = set.rng();
    sparse.resize(sparse.size() + (rng.OneIn(200) ? 2000 : rng.Between(100, 500)));
    sparse.push_back(static_cast<std::uint8_t>(rng.Between(1, 255)));
  }
  set.Add(sparse);
  auto zeros = [](Rng& rng, const std::vector<Bytes>&, const Bytes&) {
    Bytes file(rng.OneIn(2) ? rng.Between(23, 600) : rng.Between(600, 1900));
    if (rng.OneIn(4)) file[rng.Between(0, file.size() - 1)] = 1;
    return file;
  };
  set.AddFrom({zeros, zeros, PartOfArea(2500)}, 150);
  ExpectSameLayout(set);
}

// Files of one to eight copies of a numbered line, as logs and counters make: no
// file occurs in the area, yet every 8-byte word of each recurs in many others, so
// the chains are long and nearly every candidate is turned away by its
// neighbours' bits; slices of the area and near misses among them.
TEST(OverlapSearchTest, RepeatedNumberedLines) {
  SetMaker set(37);
  auto lines = [](Rng& rng, const std::vector<Bytes>& files, const Bytes&) {
    const std::string line = "line " + std::to_string(files.size() / 50) + " " +
                             std::to_string(files.size() % 50 + rng.Between(0, 2)) + "\n";
    Bytes file;
    for (std::size_t i = rng.Between(1, 8); i > 0; --i)
      file.insert(file.end(), line.begin(), line.end());
    return file;
  };
  set.AddFrom({lines, lines, lines, PartOfArea(120), NearMissOfArea(120)}, 3000);
  ExpectSameLayout(set);
}

TEST(OverlapSearchTest, NeedleEqualToWholeAreaSoFar) {
  SetMaker set(40);
  auto whole = [](Rng& rng, const std::vector<Bytes>&, const Bytes& area) {
    if (area.empty()) return RandomBytes(rng, 20, 256);
    Bytes file = area;
    if (rng.OneIn(2)) file.push_back(static_cast<std::uint8_t>(rng.Between(0, 255)));
    return file;
  };
  // Each whole-area file either matches at 0 or doubles the area, so few are needed.
  set.AddFrom({Fresh(40, 256), Fresh(40, 2)}, 3);
  for (int i = 0; i < 10; ++i) set.AddFrom({whole, Fresh(30, 2), PartOfArea(50)}, 3);
  ExpectSameLayout(set);
}

// Text-like files: lines drawn from a shared vocabulary, so 8-byte tiles repeat
// across files as they do in real source trees, with copies and excerpts.
TEST(OverlapSearchTest, SeveralMegabytesOfText) {
  SetMaker set(50);
  std::vector<Bytes> lines;
  for (int i = 0; i < 400; ++i) {
    Bytes line = RandomBytes(set.rng(), set.rng().Between(4, 70), 26);
    for (auto& byte : line) byte = static_cast<std::uint8_t>(byte + 'a');
    line.push_back('\n');
    lines.push_back(std::move(line));
  }
  const Bytes licence = Concat(Concat(lines[0], lines[1]), Concat(lines[2], lines[3]));
  auto text_file = [&](Rng& rng, const std::vector<Bytes>&, const Bytes&) {
    Bytes file = rng.OneIn(2) ? licence : Bytes();
    const std::size_t line_count = rng.OneIn(4) ? rng.Between(2000, 4000) : rng.Between(1, 300);
    for (std::size_t i = 0; i < line_count; ++i) {
      file = Concat(std::move(file), lines[rng.Between(0, lines.size() - 1)]);
    }
    return file;
  };
  set.AddFrom({text_file}, 80);
  set.AddFrom({text_file, CopyOfEarlierFile(), PartOfArea(20000), NearMissOfArea(5000)}, 150);
  ASSERT_GT(set.area().size(), 3u << 20);
  ExpectSameLayout(set);
}

// Many small mixed sets, each drawing on every kind of file above.
TEST(OverlapSearchTest, MixedSmallSets) {
  for (std::uint64_t seed = 100; seed < 260; ++seed) {
    SetMaker set(seed);
    const std::size_t alphabet = set.rng().OneIn(2) ? 2 : 256;
    auto run = [](Rng& rng, const std::vector<Bytes>&, const Bytes&) {
      return Bytes(rng.Between(1, 64), static_cast<std::uint8_t>(rng.Between(0, 1)));
    };
    set.AddFrom({Fresh(40, alphabet), Fresh(4, alphabet), run, CopyOfEarlierFile(), PartOfArea(60),
                 NearMissOfArea(60), TailOfAreaAndMore(24)},
                set.rng().Between(5, 60));
    const Declared modes[] = {Declared::kAll, Declared::kNone, Declared::kAllWithWindows};
    ExpectSameLayout(set, modes[seed % 3], seed / 3 % 2 == 0 ? Area::kFullSize : Area::kGrowing);
    if (HasFatalFailure()) {
      ADD_FAILURE() << "seed " << seed;
      return;
    }
  }
}

// Files made of two blocks of one size (8 or 16 bytes) in random order: every tile
// of the area is one of a few words, so every bucket is long and most candidates
// fail late.
SetMaker::Maker TwoBlocks(const Bytes& a, const Bytes& b, std::size_t max_blocks) {
  return [=](Rng& rng, const std::vector<Bytes>&, const Bytes&) {
    Bytes file;
    const std::size_t blocks = rng.Between(1, max_blocks);
    for (std::size_t i = 0; i < blocks; ++i) file = Concat(std::move(file), rng.OneIn(2) ? a : b);
    // Some files end mid-block, so later files start at every offset of a block.
    if (rng.OneIn(3)) file.resize(file.size() - rng.Between(0, a.size() - 1));
    return file;
  };
}

// A run of one byte value with one byte changed: candidates agree to the end but
// for one byte.
SetMaker::Maker RunWithOneDifference(std::size_t max_size) {
  return [=](Rng& rng, const std::vector<Bytes>&, const Bytes&) {
    Bytes file(rng.Between(2, max_size), static_cast<std::uint8_t>(rng.OneIn(3) ? 0xFF : 0));
    file[rng.Between(0, file.size() - 1)] ^= static_cast<std::uint8_t>(rng.Between(1, 255));
    return file;
  };
}

// Generated sets for the paths that answer short files from declared needles and
// for content in which every tile is common. Each row names what it stands for.
TEST(OverlapSearchTest, GeneratedSetsForEachPath) {
  Rng blocks(77);
  const Bytes a = RandomBytes(blocks, 8, 256);
  const Bytes b = RandomBytes(blocks, 8, 256);
  const Bytes wide_a = RandomBytes(blocks, 16, 256);
  const Bytes wide_b = RandomBytes(blocks, 16, 256);
  const Bytes wider_a = RandomBytes(blocks, 32, 256);
  const Bytes wider_b = RandomBytes(blocks, 32, 256);
  struct Row {
    const char* what;
    std::uint64_t seed;
    std::vector<SetMaker::Maker> first;  // makes the first files
    std::size_t first_count;
    std::vector<SetMaker::Maker> then;  // makes the rest, aiming at what is there
    std::size_t then_count;
  };
  const Row rows[] = {
      {"short unique needles over a random area",
       1,
       {Fresh(20000, 256), Fresh(22, 256)},
       40,
       {Fresh(22, 256), PartOfArea(22), NearMissOfArea(22)},
       600},
      {"short needles across the junctions of tiny appended files",
       2,
       {Fresh(6, 256), Fresh(3, 4)},
       300,
       {PartOfArea(22), TailOfAreaAndMore(20), Fresh(8, 4), NearMissOfArea(22)},
       800},
      {"short needles over a two-letter alphabet",
       3,
       {Fresh(200, 2)},
       30,
       {Fresh(22, 2), PartOfArea(22), Fresh(5, 2)},
       800},
      {"two-block low-entropy data",
       4,
       {TwoBlocks(a, b, 600)},
       40,
       {TwoBlocks(a, b, 64), PartOfArea(600), PartOfArea(22), NearMissOfArea(600)},
       400},
      // The windows of 128 bytes hold 8 blocks: only 256 distinct windows at a
      // block's start. Needles of 575 bytes or more reach the long windows;
      // shorter ones have tiles of a few words only, and read the area instead.
      {"two-block low-entropy data of 16-byte blocks",
       8,
       {TwoBlocks(wide_a, wide_b, 800)},
       40,
       {TwoBlocks(wide_a, wide_b, 100), PartOfArea(3000), PartOfArea(190), NearMissOfArea(3000),
        NearMissOfArea(190)},
       300},
      // With 32-byte blocks a window is one of 16, and its bucket holds hundreds:
      // needles of 191 to 574 bytes mostly occur, low in the area, and read their
      // candidates from the buckets' sorted runs, then from the windows linked
      // since, above them.
      {"two-block low-entropy data of 32-byte blocks",
       9,
       {TwoBlocks(wider_a, wider_b, 300)},
       40,
       {TwoBlocks(wider_a, wider_b, 40), PartOfArea(574), NearMissOfArea(574)},
       300},
      {"long runs with one-byte differences",
       5,
       {RunWithOneDifference(6000)},
       20,
       {RunWithOneDifference(3000), RunWithOneDifference(22), PartOfArea(4000),
        NearMissOfArea(4000)},
       300},
      {"many tiny files",
       6,
       {Fresh(22, 3), Fresh(12, 256)},
       2000,
       {Fresh(22, 3), PartOfArea(22), CopyOfEarlierFile()},
       3000},
      {"many duplicates of short and long files",
       7,
       {Fresh(22, 256), Fresh(22, 2), Fresh(2000, 256)},
       60,
       {CopyOfEarlierFile(), PartOfEarlierFile(22)},
       1500},
  };
  for (const Row& row : rows) {
    SetMaker set(row.seed);
    set.AddFrom(row.first, row.first_count);
    set.AddFrom(row.then, row.then_count);
    ExpectSameLayout(set);
    if (HasFatalFailure()) {
      ADD_FAILURE() << row.what;
      return;
    }
  }
}

// Content of two 32-byte blocks in whole blocks, where a 128-byte window is one of
// 16 and every bucket holds hundreds. Once they are sorted, a few files more are
// linked above the sorted windows, and slices across that boundary occur first
// there: a candidate's window in its run may have the other window of its part,
// or its own, among the windows linked since. Slices of the first bytes occur
// at their buckets' lowest windows.
TEST(OverlapSearchTest, SortedWindowsAndTheWindowsLinkedSince) {
  SetMaker set(91);
  Rng& rng = set.rng();
  const Bytes a = RandomBytes(rng, 32, 256);
  const Bytes b = RandomBytes(rng, 32, 256);
  auto blocks = [&](std::size_t count) {
    Bytes file;
    for (std::size_t i = 0; i < count; ++i) file = Concat(std::move(file), rng.OneIn(2) ? a : b);
    return file;
  };
  for (int i = 0; i < 40; ++i) set.Add(blocks(256));
  for (int round = 0; round < 12; ++round) {
    // Slices that occur, so that no window is linked meanwhile: their walks
    // through the windows linked since the last sort (the file before) pass the
    // sorting's threshold, and the sorted windows end where the next file starts.
    set.AddFrom({PartOfArea(574)}, 20);
    // At least 640 bytes, longer than any slice below.
    set.Add(blocks(rng.Between(20, 64)));
    const std::size_t boundary = set.area().size() - set.files().back().size();
    for (int slice = 0; slice < 3; ++slice) {
      // 17 blocks or more: most such slices occur nowhere before.
      const std::size_t size = rng.Between(544, 574);
      set.Add(Slice(set.area(), boundary - rng.Between(size / 4, size * 3 / 4), size));
    }
    // And slices of the first bytes, whose windows are among their buckets' lowest.
    set.Add(Slice(set.area(), rng.Between(0, 200), rng.Between(544, 574)));
  }
  ExpectSameLayout(set, Declared::kAllWithSortedWindows);
}

// A file searched early, when only the first file was laid out, then placed after
// a second one: found in the first, across the two, or in the second only, it gets
// the rule's offset, and the early search tells which it could answer itself (the
// first file's last tiles wait for the bytes after them, so its end lies past the
// bound).
TEST(OverlapSearchTest, EarlySearchesAnswerWhatEndsBelowTheirBound) {
  Rng rng(31);
  const Bytes first = RandomBytes(rng, 96, 256);
  const Bytes second = RandomBytes(rng, 96, 256);
  const Bytes both = Concat(first, second);
  struct Case {
    const char* what;
    Bytes needle;
    bool answered_early;  // the lowest occurrence ends at or below the early bound
  };
  const Case cases[] = {
      {"inside the first file", Slice(first, 3, 40), true},
      {"the first file's start", Slice(first, 0, 70), true},
      {"across the two files", Slice(both, 70, 50), false},
      {"the first file's end, past its bound", Slice(first, 60, 36), false},
      {"inside the second file", Slice(second, 5, 60), false},
      {"nowhere", RandomBytes(rng, 70, 256), false},
  };
  for (const Case& c : cases) {
    const std::vector<Bytes> files = {first, second, c.needle};
    Bytes block(both.size() + c.needle.size());
    OverlapSearch search;
    ASSERT_TRUE(search.Init(block.data(), static_cast<std::uint32_t>(block.size())));
    std::vector<std::uint32_t> offsets;
    offsets.push_back(search.AddFile(first.data(), 96));
    // Indexed now rather than with the next file, so that the early search sees it.
    search.Settle();
    OverlapSearch::EarlySearch early;
    search.SearchEarly(c.needle.data(), static_cast<std::uint32_t>(c.needle.size()), &early);
    ASSERT_TRUE(early.searched) << c.what;
    EXPECT_GE(early.bound, 70u) << c.what;
    EXPECT_LE(early.bound, 96u) << c.what;
    EXPECT_EQ(early.position != OverlapSearch::kNoOccurrence, c.answered_early) << c.what;
    offsets.push_back(search.AddFile(second.data(), 96));
    const auto size = static_cast<std::uint32_t>(c.needle.size());
    offsets.push_back(search.AddFile(c.needle.data(), size,
                                     OverlapSearch::ContentHash(c.needle.data(), size), &early));
    EXPECT_EQ(offsets, LayOutExhaustively(files).offsets) << c.what;
  }
  // At the bound's edge: ending on it, answered early; one byte past it, found after.
  for (const std::uint32_t past : {0u, 1u}) {
    Bytes block(both.size() + 40);
    OverlapSearch search;
    ASSERT_TRUE(search.Init(block.data(), static_cast<std::uint32_t>(block.size())));
    search.AddFile(first.data(), 96);
    search.Settle();
    OverlapSearch::EarlySearch early;
    search.SearchEarly(second.data(), 96, &early);
    const Bytes needle = Slice(first, early.bound + past - 40, 40);
    search.SearchEarly(needle.data(), 40, &early);
    ASSERT_TRUE(early.searched);
    EXPECT_EQ(early.position, past == 0 ? early.bound - 40 : OverlapSearch::kNoOccurrence);
    search.AddFile(second.data(), 96);
    EXPECT_EQ(
        search.AddFile(needle.data(), 40, OverlapSearch::ContentHash(needle.data(), 40), &early),
        early.bound + past - 40);
  }
  // Searched early before anything was placed, then placed after a block of period 16
  // repeated: every tile of the area lies in one chain, which the walk above the
  // bound follows to its end, however many of its tiles it keeps.
  Bytes period(16, 0x86);
  std::fill(period.begin(), period.begin() + 4, 0xFF);
  for (const std::size_t repeats : {500u, 512u, 513u, 526u, 600u}) {
    Bytes repeated;
    for (std::size_t i = 0; i < repeats; ++i)
      repeated.insert(repeated.end(), period.begin(), period.end());
    const Bytes needle = Slice(repeated, 4, 540);
    Bytes block(repeated.size() + needle.size());
    OverlapSearch search;
    ASSERT_TRUE(search.Init(block.data(), static_cast<std::uint32_t>(block.size())));
    OverlapSearch::EarlySearch early;
    search.SearchEarly(needle.data(), 540, &early);
    ASSERT_TRUE(early.searched);
    search.AddFile(repeated.data(), static_cast<std::uint32_t>(repeated.size()));
    EXPECT_EQ(
        search.AddFile(needle.data(), 540, OverlapSearch::ContentHash(needle.data(), 540), &early),
        4u)
        << repeats << " repeats";
  }
}

// An early search that found nothing below its bound leaves the rest to the
// placing thread, which, the bytes placed since holding the needle's words many
// times over, searches from scratch: its walks end where an occurrence could first
// start, just below the bound, and still meet one that starts one byte above that.
TEST(OverlapSearchTest, SearchAfterAnEarlySearchReachesDownToItsBound) {
  Rng rng(47);
  for (const std::uint32_t size : {76u, 296u}) {
    for (const bool windows : {false, true}) {
      const Bytes first = RandomBytes(rng, 400, 256);
      // Room for far more, so that few windows share a bucket.
      Bytes block(std::size_t{16} << 20);
      OverlapSearch search;
      ASSERT_TRUE(search.Init(block.data(), static_cast<std::uint32_t>(block.size())));
      if (windows) search.set_window_trigger(0);
      std::vector<std::uint32_t> offsets;
      offsets.push_back(search.AddFile(first.data(), 400));
      search.Settle();
      // The needle ends one byte past the bound of an early search now.
      OverlapSearch::EarlySearch early;
      search.SearchEarly(first.data(), 100, &early);
      ASSERT_TRUE(early.searched);
      ASSERT_GE(early.bound, size);
      const std::uint32_t at = early.bound - size + 2;
      const Bytes needle = Slice(first, at, size);
      search.SearchEarly(needle.data(), size, &early);
      ASSERT_TRUE(early.searched);
      ASSERT_EQ(early.position, OverlapSearch::kNoOccurrence);
      // Then slices of it, too short to hold it or any of its 128-byte windows.
      Bytes second;
      const std::size_t slice = std::min<std::size_t>(size - 16, 100);
      for (int copy = 0; copy < 2000; ++copy) {
        const Bytes filler = RandomBytes(rng, rng.Between(0, 20), 256);
        const Bytes part = Slice(needle, rng.Between(0, size - slice), slice);
        second.insert(second.end(), filler.begin(), filler.end());
        second.insert(second.end(), part.begin(), part.end());
      }
      offsets.push_back(search.AddFile(second.data(), static_cast<std::uint32_t>(second.size())));
      offsets.push_back(search.AddFile(needle.data(), size,
                                       OverlapSearch::ContentHash(needle.data(), size), &early));
      EXPECT_EQ(offsets[2], at) << size << (windows ? " with windows" : "");
      EXPECT_EQ(offsets, LayOutExhaustively({first, second, needle}).offsets) << size;
    }
  }
}

// Files that all the later ones are declared before: a short file far ahead in
// the order must still get the lowest occurrence, not the first one met after it
// was declared, nor one beyond the area of its own turn.
TEST(OverlapSearchTest, ShortFilesFoundBeforeTheirTurn) {
  const auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
  std::vector<Bytes> files = {
      bytes("xxabcdyy"),
      bytes("abcd"),
      bytes("zzzzabcd"),
      bytes("abcdabcd"),
      bytes("q"),
      bytes("yyzzzz"),
      bytes("dabc"),
      bytes("0123456789abcdefghijkl"),
      bytes("ijkl0123"),
      bytes("abcd"),
      bytes("kl0123456789abcdefghij"),
  };
  // Enough short files after them that they are tracked, not scanned for.
  for (char c = 'A'; c < 'A' + 20; ++c) files.push_back(bytes(std::string(5, c) + "!"));
  ExpectSameLayout(files, LayOutExhaustively(files));
}

}  // namespace
}  // namespace zzd
