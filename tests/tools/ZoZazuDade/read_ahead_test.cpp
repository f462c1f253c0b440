// The read-ahead hands files back in the order they were submitted, each with its
// own bytes or its own failure, however many workers read them and whenever the
// submitted files are flushed.
#include "tools/ZoZazuDade/read_ahead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "index_image/overlap_search.h"
#include "support/scratch_dir.h"

namespace zzd {
namespace {

class ReadAheadTest : public test_support::ScratchDirTest {};

// Files read for a layout with the overlap search carry the search's hash of
// their bytes, worked out by whichever thread read them; otherwise they carry none.
TEST_F(ReadAheadTest, HashesContentsOnlyWhenAsked) {
  std::vector<std::string> contents;
  for (int i = 0; i < 40; ++i) {
    contents.push_back(std::string(static_cast<std::size_t>(i * 37 % 300), 'x') +
                       std::to_string(i * i));
    MakeFile("h" + std::to_string(i), contents.back());
  }
  for (const unsigned threads : {0u, 2u}) {
    for (const bool hash : {false, true}) {
      ReadAhead::Prepare prepare;
      if (hash) prepare = [](FileBytes* bytes) { bytes->NoteContentHash(); };
      ReadAhead reader(threads, {}, prepare);
      for (int i = 0; i < 40; ++i) reader.Submit(WidePath("h" + std::to_string(i)));
      reader.Flush();
      for (int i = 0; i < 40; ++i) {
        FileBytes bytes;
        ASSERT_TRUE(reader.Take(&bytes));
        const auto& expected = contents[static_cast<std::size_t>(i)];
        ASSERT_EQ(bytes.has_content_hash(), hash) << i << " threads " << threads;
        if (hash) {
          EXPECT_EQ(
              bytes.content_hash(),
              OverlapSearch::ContentHash(reinterpret_cast<const std::uint8_t*>(expected.data()),
                                         static_cast<std::uint32_t>(expected.size())))
              << i << " threads " << threads;
        }
      }
    }
  }
}

TEST_F(ReadAheadTest, TakesFilesInSubmittedOrderWithTheirOwnResults) {
  // More files than the read-ahead window, every seventh one missing, sizes from 0.
  constexpr int kFiles = 5000;
  std::vector<std::string> contents(kFiles);
  for (int i = 0; i < kFiles; ++i) {
    if (i % 7 == 3) continue;
    contents[i] = std::string(static_cast<std::size_t>(i % 50), static_cast<char>('a' + i % 26)) +
                  std::to_string(i);
    if (i % 11 == 0) contents[i].clear();
    MakeFile("f" + std::to_string(i), contents[i]);
  }
  struct Case {
    unsigned threads;
    int flush_every;  // files submitted between flushes; 0: flush only by taking
    bool by_key;      // submitted by key, the path formed by the reading thread
  };
  // The paths of files submitted by key; formed by the readers at the same time.
  std::vector<std::wstring> paths;
  for (int i = 0; i < kFiles; ++i) paths.push_back(WidePath("f" + std::to_string(i)));
  for (const Case c :
       {Case{0, 1, false}, Case{1, 1, false}, Case{2, 100, false}, Case{4, 0, false},
        Case{8, 999, false}, Case{0, 1, true}, Case{2, 100, true}, Case{4, 0, true}}) {
    ReadAhead reader(c.threads, [&paths](std::size_t key) { return paths[key]; });
    int taken = 0;
    auto take = [&](int upto) {
      for (; taken < upto; ++taken) {
        FileBytes bytes;
        const bool ok = reader.Take(&bytes);
        ASSERT_EQ(ok, taken % 7 != 3)
            << "file " << taken << ", threads " << c.threads << ", by key " << c.by_key;
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                  ok ? contents[taken] : std::string())
            << "file " << taken << ", threads " << c.threads << ", by key " << c.by_key;
      }
    };
    for (int i = 0; i < kFiles; ++i) {
      if (c.by_key) {
        reader.SubmitKey(static_cast<std::size_t>(i));
      } else {
        reader.Submit(WidePath("f" + std::to_string(i)));
      }
      if (c.flush_every > 0 && (i + 1) % c.flush_every == 0) {
        reader.Flush();
        // Take some while later files are still being read.
        take(i / 2);
        if (HasFatalFailure()) return;
      }
    }
    // Without a flush, taking hands the files over itself.
    if (c.flush_every > 0) reader.Flush();
    take(kFiles);
    if (HasFatalFailure()) return;
  }
}

// The expected sizes only hold the reads back: with sizes far above the byte budget,
// at its edge, past 64 bits when added up, or far below the real ones, every file
// still comes back in order with its own bytes, however many workers read them.
TEST_F(ReadAheadTest, ExpectedSizesAboveTheBudgetHoldNothingUp) {
  constexpr int kFiles = 300;
  constexpr std::uint64_t kBudget = std::uint64_t{64} << 20;
  std::vector<std::string> contents(kFiles);
  for (int i = 0; i < kFiles; ++i) {
    const std::size_t size = i % 50 == 7 ? std::size_t{1} << 20 : static_cast<std::size_t>(i) * 97;
    contents[i] = std::string(size, static_cast<char>('a' + i % 26)) + std::to_string(i);
    MakeFile("f" + std::to_string(i), contents[i]);
  }
  struct Case {
    const char* what;
    std::uint64_t (*expected)(int i, std::size_t size);
  };
  const Case cases[] = {
      {"each far above the budget", [](int, std::size_t) { return std::uint64_t{1} << 40; }},
      {"each just above, at or below the budget",
       [](int i, std::size_t) { return kBudget - 1 + static_cast<std::uint64_t>(i % 3); }},
      {"sums past 64 bits",
       [](int i, std::size_t) { return i % 2 == 0 ? ~std::uint64_t{0} : std::uint64_t{1} << 63; }},
      {"some far above, some none",
       [](int i, std::size_t size) {
         return i % 4 == 0 ? std::uint64_t{1} << 36 : i % 4 == 1 ? 0 : size * 1000;
       }},
  };
  for (const Case& c : cases) {
    for (const unsigned threads : {0u, 1u, 2u, 4u}) {
      for (const bool flush_each : {false, true}) {
        ReadAhead reader(threads);
        for (int i = 0; i < kFiles; ++i) {
          reader.Submit(WidePath("f" + std::to_string(i)), c.expected(i, contents[i].size()));
          if (flush_each) reader.Flush();
        }
        reader.Flush();
        for (int i = 0; i < kFiles; ++i) {
          FileBytes bytes;
          ASSERT_TRUE(reader.Take(&bytes)) << c.what << ", file " << i << ", threads " << threads;
          ASSERT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    contents[i])
              << c.what << ", file " << i << ", threads " << threads;
        }
      }
    }
  }
}

// A reader destroyed with files submitted, read and not taken frees them and stops.
TEST_F(ReadAheadTest, StopsWithFilesNotTaken) {
  MakeFile("a", "bytes");
  for (unsigned threads : {0u, 3u}) {
    ReadAhead reader(threads);
    for (int i = 0; i < 100; ++i) reader.Submit(WidePath("a"));
    reader.Flush();
    FileBytes bytes;
    EXPECT_TRUE(reader.Take(&bytes));
    EXPECT_EQ(bytes.size(), 5u);
  }
}

}  // namespace
}  // namespace zzd
