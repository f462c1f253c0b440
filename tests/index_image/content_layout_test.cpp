// The layout one file at a time against the layout rule written plainly: the same
// offsets and the same content area, however small the area it starts with, and
// whether or not the files were declared first.
#include "index_image/content_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/memory_hints.h"
#include "index_image/exhaustive_layout.h"
#include "index_image/image_format.h"
#include "support/rng.h"

namespace zzd {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::Rng;

using Layout = LayoutResult;

std::uint64_t Total(const std::vector<Bytes>& files) {
  std::uint64_t total = 0;
  for (const Bytes& file : files) total += file.size();
  return total;
}

// How the files are handed over: each by its own bytes (AddFile), each put into the
// room at the area's end first (RoomAtEnd, AddFileInRoom), or the two by turns.
enum class Handing { kOwnBytes, kAtEnd, kByTurns };

// Lays the files out with a ContentLayout started for expected bytes. The area is
// put together from the appended files, as a caller that writes them out sees it;
// every appended file must land at the end so far, and the layout's own area must
// hold the same bytes.
Layout LayOut(const std::vector<Bytes>& files, bool overlap, std::uint64_t expected, bool declare,
              Handing handing = Handing::kOwnBytes) {
  ContentLayout layout(overlap);
  EXPECT_TRUE(layout.Start(expected));
  if (declare) {
    for (const Bytes& file : files) {
      layout.Expect(file.data(), static_cast<std::uint32_t>(file.size()));
    }
  }
  Layout result;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Bytes& file = files[i];
    std::uint32_t position = 0;
    bool appended = true;
    const auto size = static_cast<std::uint32_t>(file.size());
    if (handing == Handing::kAtEnd || (handing == Handing::kByTurns && i % 2 == 1)) {
      std::uint8_t* room = layout.RoomAtEnd(size);
      EXPECT_NE(room, nullptr) << "file " << i;
      if (room == nullptr) return result;
      if (size > 0) std::memcpy(room, file.data(), size);
      EXPECT_TRUE(layout.AddFileInRoom(size, &position, &appended)) << "file " << i;
    } else {
      EXPECT_TRUE(layout.AddFile(file.data(), size, &position, &appended)) << "file " << i;
    }
    if (appended) {
      EXPECT_EQ(position, result.area.size()) << "file " << i;
      result.area.insert(result.area.end(), file.begin(), file.end());
    } else if (!file.empty()) {
      EXPECT_LT(position, result.area.size()) << "file " << i;
    }
    EXPECT_EQ(layout.end(), result.area.size()) << "file " << i;
    result.offsets.push_back(position);
  }
  if (layout.keeps_bytes()) {
    EXPECT_TRUE(std::equal(result.area.begin(), result.area.end(), layout.area()))
        << "the layout's own area";
  }
  return result;
}

void ExpectSame(const Layout& actual, const Layout& expected, const std::string& what) {
  ASSERT_EQ(actual.offsets.size(), expected.offsets.size()) << what;
  for (std::size_t i = 0; i < actual.offsets.size(); ++i) {
    ASSERT_EQ(actual.offsets[i], expected.offsets[i]) << what << ", file " << i;
  }
  ASSERT_EQ(actual.area.size(), expected.area.size()) << what;
  EXPECT_TRUE(actual.area == expected.area) << what;
}

Bytes RandomBytes(Rng& rng, std::size_t size, std::size_t alphabet) {
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(rng.Between(0, alphabet - 1));
  return bytes;
}

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A set of files of the kinds the rule treats differently: new bytes, copies of
// earlier files, slices of the bytes laid out so far (across file boundaries),
// near misses of them, runs of one value, and short files of 1 to 22 bytes.
std::vector<Bytes> MakeSet(std::uint64_t seed, std::size_t count, std::size_t max_size,
                           std::size_t alphabet) {
  Rng rng(seed);
  std::vector<Bytes> files;
  ExhaustiveLayout so_far;
  for (std::size_t i = 0; i < count; ++i) {
    const Bytes& area = so_far.area();
    Bytes file;
    switch (rng.Between(0, 6)) {
      case 0:
        file = RandomBytes(rng, rng.Between(1, max_size), alphabet);
        break;
      case 1:
        file = files.empty() ? Bytes() : files[rng.Between(0, files.size() - 1)];
        break;
      case 2:
      case 3:
        if (!area.empty()) {
          const std::size_t size = rng.Between(1, std::min(area.size(), max_size));
          const std::size_t at = rng.Between(0, area.size() - size);
          file.assign(area.begin() + static_cast<std::ptrdiff_t>(at),
                      area.begin() + static_cast<std::ptrdiff_t>(at + size));
          if (rng.OneIn(3)) file[rng.Between(0, size - 1)] ^= 1;
        }
        break;
      case 4:
        file.assign(rng.Between(1, max_size), static_cast<std::uint8_t>(rng.OneIn(2) ? 0 : 0xFF));
        break;
      default:
        file = RandomBytes(rng, rng.Between(1, 22), alphabet);
        break;
    }
    so_far.AddFile(file);
    files.push_back(std::move(file));
  }
  return files;
}

TEST(ContentLayoutTest, OverlapGivesTheRulesOffsetsAndArea) {
  std::vector<Bytes> short_files;
  for (int i = 0; i < 40; ++i) {
    short_files.push_back(FromText("needle" + std::to_string(i * 7919 % 1000)));
  }
  short_files.push_back(FromText("le1"));
  short_files.push_back(FromText("dle79"));
  struct Case {
    const char* what;
    std::vector<Bytes> files;
  };
  const Case cases[] = {
      {"hand-picked",
       {FromText("abcdef"), FromText("cde"), FromText(""), FromText("efgh"), FromText("abcdef"),
        FromText("fgh"), FromText("xx"), FromText("hxx"), FromText("a")}},
      {"short files, tracked once enough are declared", short_files},
      {"mixed over 256 values", MakeSet(1, 400, 3000, 256)},
      {"mixed over two values", MakeSet(2, 300, 400, 2)},
      {"many short and tiny files", MakeSet(3, 2000, 30, 4)},
      {"no files", {}},
      {"only empty files", {Bytes(), Bytes()}},
  };
  for (const Case& c : cases) {
    const Layout expected = LayOutExhaustively(c.files);
    for (const bool declare : {true, false}) {
      ExpectSame(LayOut(c.files, true, Total(c.files), declare), expected,
                 std::string(c.what) + (declare ? ", declared" : ", not declared"));
      if (HasFatalFailure()) return;
    }
    // Files put into the room at the area's end are placed as the same bytes given
    // apart: where they are found elsewhere the room is simply left free.
    ExpectSame(LayOut(c.files, true, Total(c.files), true, Handing::kAtEnd), expected,
               std::string(c.what) + ", put at the end");
    ExpectSame(LayOut(c.files, true, Total(c.files), true, Handing::kByTurns), expected,
               std::string(c.what) + ", by turns at the end");
    if (HasFatalFailure()) return;
  }
}

// Started for a few bytes, the area grows many times (some files larger than all
// before them together); started for 0, or for far more than comes, nothing
// changes either.
TEST(ContentLayoutTest, AreaThatGrowsGivesTheSameLayout) {
  Rng rng(11);
  std::vector<Bytes> files = MakeSet(12, 300, 6000, 256);
  for (int i = 0; i < 8; ++i) {
    // Large files of new bytes, each followed by slices of itself and of what came before.
    files.push_back(RandomBytes(rng, std::size_t{1} << (18 + i % 4), 256));
    const Bytes& large = files.back();
    const std::size_t at = rng.Between(0, large.size() - 5000);
    files.emplace_back(large.begin() + static_cast<std::ptrdiff_t>(at),
                       large.begin() + static_cast<std::ptrdiff_t>(at + rng.Between(1, 5000)));
    files.push_back(files[rng.Between(0, files.size() - 1)]);
    files.push_back(RandomBytes(rng, rng.Between(4, 22), 256));
  }
  // From the smallest area the layout starts with, several times over.
  ASSERT_GT(Total(files), std::uint64_t{5} << 20);
  const Layout expected = LayOutExhaustively(files);
  for (const std::uint64_t start :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{5000}, Total(files), Total(files) * 4}) {
    for (const bool declare : {true, false}) {
      for (const Handing handing : {Handing::kOwnBytes, Handing::kAtEnd, Handing::kByTurns}) {
        ExpectSame(LayOut(files, true, start, declare, handing), expected,
                   "started for " + std::to_string(start) + (declare ? ", declared" : "") +
                       ", handed over " + std::to_string(static_cast<int>(handing)));
        if (HasFatalFailure()) return;
      }
    }
  }
}

// An area started large enough to have its short files checked in the background,
// then outgrown: the block moves while that check still has bytes to read (a small
// file appended since the last hand-over) and while the last large file waits to
// be indexed. The layout is the one of an area that never moves; a check that read
// the old block would show under the address sanitizer, or as wrong offsets.
TEST(ContentLayoutTest, LargeAreaThatMovesWhileItsLastFilesAreCheckedGivesTheSameLayout) {
  Rng rng(23);
  std::vector<Bytes> files;
  for (int i = 0; i < 10; ++i) {
    files.push_back(RandomBytes(rng, std::size_t{4} << 20, 256));
    files.push_back(RandomBytes(rng, 300, 256));
    files.push_back(files[rng.Between(0, files.size() - 1)]);
  }
  // Short files last, declared first, so that they are looked for all along: some
  // are slices of what came before, most occur nowhere.
  for (int i = 0; i < 24; ++i) {
    if (i % 4 == 0) {
      const Bytes& large = files[rng.Between(0, 9) * 3];
      const std::size_t size = rng.Between(4, 22);
      const std::size_t at = rng.Between(0, large.size() - size);
      files.emplace_back(large.begin() + static_cast<std::ptrdiff_t>(at),
                         large.begin() + static_cast<std::ptrdiff_t>(at + size));
    } else {
      files.push_back(RandomBytes(rng, rng.Between(4, 22), 256));
    }
  }
  const std::uint64_t start = std::uint64_t{33} << 20;
  ASSERT_GT(Total(files), start);
  const Layout expected = LayOut(files, true, Total(files) * 2, true);
  for (const Handing handing : {Handing::kOwnBytes, Handing::kAtEnd}) {
    ExpectSame(LayOut(files, true, start, true, handing), expected,
               "handed over " + std::to_string(static_cast<int>(handing)));
  }
}

// Files searched early on three threads, up to 64 files ahead of the one placed,
// while the area moves (it starts at its smallest) and a large append's tiles are
// linked on several threads: the layout is the one without early searches. Under
// the thread sanitizer this also shows that the early searches only read what
// the placing thread has published.
TEST(ContentLayoutTest, EarlySearchesOnOtherThreadsGiveTheSameLayout) {
  Rng rng(41);
  std::vector<Bytes> files = MakeSet(13, 400, 3000, 4);
  files.push_back(RandomBytes(rng, std::size_t{9} << 20, 256));
  for (int i = 0; i < 600; ++i) {
    const Bytes& from = files[rng.Between(0, files.size() - 1)];
    if (from.empty()) continue;
    const std::size_t size = rng.Between(1, std::min<std::size_t>(from.size(), 4000));
    const std::size_t at = rng.Between(0, from.size() - size);
    Bytes slice(from.begin() + static_cast<std::ptrdiff_t>(at),
                from.begin() + static_cast<std::ptrdiff_t>(at + size));
    files.push_back(std::move(slice));
    if (i % 3 == 0) files.push_back(RandomBytes(rng, rng.Between(1, 3000), 16));
  }
  const Layout expected = LayOut(files, true, Total(files) * 2, false);

  ContentLayout layout(true);
  ASSERT_TRUE(layout.Start(0));
  std::vector<OverlapSearch::EarlySearch> early(files.size());
  std::vector<std::atomic<bool>> searched(files.size());
  std::atomic<std::size_t> placed{0};
  std::atomic<std::size_t> next{0};
  constexpr std::size_t kAhead = 64;
  std::vector<std::thread> searchers;
  for (int t = 0; t < 3; ++t) {
    searchers.emplace_back([&] {
      for (;;) {
        const std::size_t j = next.fetch_add(1);
        if (j >= files.size()) return;
        while (j > placed.load() + kAhead) std::this_thread::yield();
        layout.SearchEarly(files[j].data(), static_cast<std::uint32_t>(files[j].size()), &early[j]);
        searched[j].store(true);
      }
    });
  }
  Layout actual;
  Bytes laid_out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    while (!searched[i].load()) std::this_thread::yield();
    const auto size = static_cast<std::uint32_t>(files[i].size());
    const std::uint64_t hash = OverlapSearch::ContentHash(files[i].data(), size);
    std::uint32_t position = 0;
    bool appended = false;
    ASSERT_TRUE(layout.AddFile(files[i].data(), size, &position, &appended, &hash, &early[i]));
    if (appended) laid_out.insert(laid_out.end(), files[i].begin(), files[i].end());
    actual.offsets.push_back(position);
    placed.store(i + 1);
  }
  for (std::thread& searcher : searchers) searcher.join();
  actual.area = std::move(laid_out);
  ExpectSame(actual, expected, "searched early");
  // Many files were answered early, or left only the bytes since to the placing
  // thread: the early searches ran. (How many give way to a move of the area
  // depends on the threads' timing: under Wine half of them.)
  const auto answered = std::count_if(
      early.begin(), early.end(), [](const OverlapSearch::EarlySearch& e) { return e.searched; });
  EXPECT_GT(answered, static_cast<std::ptrdiff_t>(files.size() / 10));
}

// Release has every byte of the area and of the tile links handed back through
// the hints, each once, and keeps end(); what it hands back is overwritten here,
// as the host may, to show that nothing reads it any more (the package's bytes
// are checked by the stream's tests).
TEST(ContentLayoutTest, ReleaseHandsTheAreaAndLinksBackAndKeepsTheEnd) {
  static std::mutex mutex;
  static std::vector<std::pair<std::uintptr_t, std::size_t>> released;
  released.clear();
  MemoryHints hints;
  hints.release_block = [](void* block, std::size_t size) {
    std::memset(block, 0xEE, size);
    const std::lock_guard<std::mutex> lock(mutex);
    released.emplace_back(reinterpret_cast<std::uintptr_t>(block), size);
  };
  constexpr std::size_t kStart = std::size_t{40} << 20;
  ContentLayout layout(true, hints);
  ASSERT_TRUE(layout.Start(kStart));
  Rng rng(7);
  std::vector<Bytes> files;
  for (int i = 0; i < 4; ++i) files.push_back(RandomBytes(rng, std::size_t{8} << 20, 256));
  files.push_back(files[1]);
  files.push_back(FromText("needle"));
  for (const Bytes& file : files) {
    std::uint32_t position = 0;
    bool appended = false;
    ASSERT_TRUE(
        layout.AddFile(file.data(), static_cast<std::uint32_t>(file.size()), &position, &appended));
  }
  const std::uint32_t end = layout.end();
  const auto area = reinterpret_cast<std::uintptr_t>(layout.area());
  layout.Release();
  EXPECT_EQ(layout.end(), end);

  std::sort(released.begin(), released.end());
  std::size_t total = 0;
  for (std::size_t i = 0; i < released.size(); ++i) {
    total += released[i].second;
    if (i > 0) {
      EXPECT_LE(released[i - 1].first + released[i - 1].second, released[i].first)
          << "pieces " << i - 1 << " and " << i << " overlap";
    }
  }
  // The area's pieces follow one another from its start to its end.
  std::uintptr_t covered = area;
  for (const auto& [block, size] : released) {
    if (block == covered) covered += size;
  }
  EXPECT_EQ(covered, area + kStart);
  // The links take 4 bytes per 16 of the area.
  EXPECT_GE(total, kStart + kStart / 4);
}

// Without the overlap search every file is appended, in turn, duplicates too.
TEST(ContentLayoutTest, WithoutOverlapEveryFileIsAppended) {
  const std::vector<Bytes> files = MakeSet(5, 500, 5000, 3);
  Layout expected;
  for (const Bytes& file : files) {
    expected.offsets.push_back(file.empty() ? kNoContent
                                            : static_cast<std::uint32_t>(expected.area.size()));
    expected.area.insert(expected.area.end(), file.begin(), file.end());
  }
  for (const std::uint64_t start : {std::uint64_t{0}, Total(files)}) {
    ExpectSame(LayOut(files, false, start, true), expected, "started for " + std::to_string(start));
  }
}

TEST(ContentLayoutTest, EmptyFileHasNoContentAndLeavesTheAreaAlone) {
  const std::uint8_t bytes[] = {'a', 'b'};
  for (const bool overlap : {true, false}) {
    ContentLayout layout(overlap);
    ASSERT_TRUE(layout.Start(0));
    std::uint32_t position = 0;
    bool appended = true;
    ASSERT_TRUE(layout.AddFile(bytes, 0, &position, &appended));
    EXPECT_EQ(position, kNoContent);
    EXPECT_FALSE(appended);
    EXPECT_EQ(layout.end(), 0u);
    ASSERT_TRUE(layout.AddFile(bytes, 2, &position, &appended));
    EXPECT_EQ(position, 0u);
    EXPECT_TRUE(appended);
    position = 0;
    appended = true;
    ASSERT_TRUE(layout.AddFile(nullptr, 0, &position, &appended));
    EXPECT_EQ(position, kNoContent) << overlap;
    EXPECT_FALSE(appended);
    EXPECT_EQ(layout.end(), 2u);
  }
}

// A file that would take the area past 32 bits is refused before its bytes are
// read (so a small block stands in for them here), and so is every later one,
// even one that would fit, and an empty one.
TEST(ContentLayoutTest, FilePastThirtyTwoBitsIsRefusedAndSoIsEveryLaterOne) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  const Bytes first = FromText("first bytes");
  const Bytes small = FromText("xyz");
  for (const bool overlap : {true, false}) {
    ContentLayout layout(overlap);
    ASSERT_TRUE(layout.Start(0));
    std::uint32_t position = 0;
    bool appended = false;
    ASSERT_TRUE(layout.AddFile(first.data(), static_cast<std::uint32_t>(first.size()), &position,
                               &appended));
    // One byte more than the area can still take.
    const std::uint32_t too_large = kMax - static_cast<std::uint32_t>(first.size()) + 1;
    EXPECT_FALSE(layout.AddFile(small.data(), too_large, &position, &appended)) << overlap;
    EXPECT_FALSE(layout.AddFile(small.data(), 3, &position, &appended)) << overlap;
    EXPECT_FALSE(layout.AddFile(first.data(), 4, &position, &appended)) << overlap;
    EXPECT_FALSE(layout.AddFile(small.data(), 0, &position, &appended)) << overlap;
    EXPECT_EQ(layout.end(), first.size()) << overlap;
  }
  // Without the overlap search no bytes are kept, so the area may reach 32 bits
  // exactly; one byte more is refused.
  ContentLayout layout(false);
  ASSERT_TRUE(layout.Start(0));
  std::uint32_t position = 0;
  bool appended = false;
  ASSERT_TRUE(layout.AddFile(small.data(), 3, &position, &appended));
  ASSERT_TRUE(layout.AddFile(small.data(), kMax - 3, &position, &appended));
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(layout.end(), kMax);
  EXPECT_FALSE(layout.AddFile(small.data(), 1, &position, &appended));
  EXPECT_FALSE(layout.AddFile(small.data(), 0, &position, &appended));
  EXPECT_EQ(layout.end(), kMax);
}

}  // namespace
}  // namespace zzd
