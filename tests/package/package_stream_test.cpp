// A package streamed while its files are still being read is the package that
// PackageWriter saves from the same entries, byte for byte; a stream that does not
// finish leaves the path as it was.
#include "package/package_stream.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "package/package_reader.h"
#include "package/package_test_support.h"
#include "package/package_writer.h"
#include "support/packed_item.h"
#include "support/rng.h"

namespace zzd {
namespace {

using test_support::Bytes;
using test_support::Dir;
using test_support::File;
using test_support::Noise;
using test_support::PackedItem;
using test_support::ReadBytes;
using test_support::WriteBytes;

std::vector<PackedItem> InNameOrder(std::vector<PackedItem> items) {
  std::sort(items.begin(), items.end(),
            [](const PackedItem& a, const PackedItem& b) { return NameOrder()(a.name, b.name); });
  return items;
}

std::vector<PackedItem> ReadBack(const std::string& path) {
  PackageReader reader;
  EXPECT_TRUE(reader.Open(test_support::Wide(path), false)) << path;
  std::vector<PackedItem> items;
  PackageItem item;
  for (bool more = reader.First(&item); more; more = reader.Next(&item)) {
    const std::string content =
        item.data == nullptr ? std::string()
                             : std::string(reinterpret_cast<const char*>(item.data), item.size);
    items.push_back({item.name, item.is_directory == 1, content});
  }
  EXPECT_EQ(static_cast<std::size_t>(reader.Count()), items.size());
  return items;
}

// How a stream is handed its files: each as bytes read apart (AddFile), each by
// its path (AddFileFrom, which reads it into the content area's end when the
// overlap search is on), or the two by turns.
enum class Handing { kBytes, kByPath, kByTurns };

class PackageStreamTest : public test_support::ScratchDirTest {
 protected:
  // The file's bytes as the pack task gets them: read from a file on disk.
  FileBytes BytesOf(const std::string& content) {
    const std::string path = Path("src/" + std::to_string(sources_++));
    std::filesystem::create_directories(Path("src"));
    WriteBytes(path, test_support::ToBytes(content));
    FileBytes bytes;
    EXPECT_TRUE(ReadFileBytes(test_support::Wide(path), &bytes));
    std::filesystem::remove(path);
    return bytes;
  }

  // The bytes of the bare package that PackageWriter saves from the items.
  test_support::Bytes Saved(const std::vector<PackedItem>& items, bool overlap) {
    PackageWriter writer;
    for (const PackedItem& item : items) {
      const bool added =
          item.is_directory
              ? writer.AddDirectory(item.name)
              : writer.AddFileData(item.name,
                                   reinterpret_cast<const std::uint8_t*>(item.content.data()),
                                   static_cast<std::uint32_t>(item.content.size()));
      EXPECT_TRUE(added) << item.name;
    }
    writer.SetOverlap(overlap);
    EXPECT_TRUE(writer.Save(WidePath("saved")));
    test_support::Bytes saved = ReadBytes(Path("saved"));
    std::filesystem::remove(Path("saved"));
    return saved;
  }

  // Streams the items (in name order) to path; declare: every file is declared
  // first. The result of Finish.
  bool Stream(const std::vector<PackedItem>& items, bool overlap, bool declare,
              const std::string& path, std::uint64_t expected, Handing handing = Handing::kBytes) {
    PackageStream stream(overlap);
    EXPECT_TRUE(stream.Open(test_support::Wide(path), expected)) << path;
    std::vector<FileBytes> files;
    for (const PackedItem& item : items) {
      if (!item.is_directory) files.push_back(BytesOf(item.content));
    }
    if (declare) {
      for (const FileBytes& file : files) stream.Expect(file);
    }
    std::filesystem::create_directories(Path("src"));
    std::size_t next = 0;
    for (const PackedItem& item : items) {
      if (item.is_directory) {
        EXPECT_TRUE(stream.AddDirectory(item.name)) << item.name;
        continue;
      }
      const std::size_t file = next++;
      if (handing == Handing::kBytes || (handing == Handing::kByTurns && file % 2 == 0)) {
        EXPECT_TRUE(stream.AddFile(item.name, std::move(files[file]))) << item.name;
        continue;
      }
      const std::string source = Path("src/by_path");
      WriteBytes(source, test_support::ToBytes(item.content));
      bool read = false;
      std::uint32_t size = 0;
      EXPECT_TRUE(stream.AddFileFrom(item.name, test_support::Wide(source), &read, &size))
          << item.name;
      EXPECT_TRUE(read) << item.name;
      EXPECT_EQ(size, item.content.size()) << item.name;
      std::filesystem::remove(source);
    }
    return stream.Finish();
  }

  int sources_ = 0;
};

std::uint64_t ContentTotal(const std::vector<PackedItem>& items) {
  std::uint64_t total = 0;
  for (const PackedItem& item : items) total += item.content.size();
  return total;
}

// A mixed set: directories, an empty file, shared content, slices across files,
// bytes of every value, short files enough to be tracked, a name outside ASCII.
std::vector<PackedItem> Sample() {
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
  std::vector<PackedItem> items = {
      File("b", all_bytes),
      Dir("dir"),
      File("dir/a.txt", "alpha"),
      File("dir/noise", Noise(300000, 7)),
      Dir("dir/sub"),
      File("dir/sub/again", "alpha"),
      File("dir/sub/slice", Noise(300000, 7).substr(1000, 5000)),
      File("dir/sub/across", all_bytes.substr(250) + "alpha"),
      File("empty", ""),
      File("run", std::string(100000, '\0')),
      File("\xC3\xBC/\xC3\xA9", "pha"),
  };
  for (int i = 0; i < 30; ++i) {
    items.push_back(File("short/" + std::to_string(i), Noise(4 + i % 19, 100 + i % 20)));
  }
  return InNameOrder(std::move(items));
}

// Enough entries that the names and records pass more than one write of the tail
// and the stream's chunks of names; names that share beginnings of every length
// with the one before (none, part, all of it as a proper prefix), one longer than
// a chunk and one longer than a write.
std::vector<PackedItem> ManyNames() {
  test_support::Rng rng(11);
  std::vector<PackedItem> items;
  for (int i = 0; i < 16000; ++i) {
    std::string name = "d" + std::to_string(i % 37) + "/" + std::to_string(i);
    items.push_back(Dir(name));
    if (i % 5 == 0) items.push_back(Dir(name + std::string(rng.Between(1, 90), 'x')));
    if (i % 1000 == 0) items.push_back(File(name + "/f", Noise(rng.Between(4, 30), i)));
  }
  items.push_back(Dir(std::string(70000, 'n')));
  items.push_back(File(std::string(70000, 'n') + "/" + std::string(1200000, 'w'), "long"));
  return InNameOrder(std::move(items));
}

TEST_F(PackageStreamTest, PackageIsTheWritersByteForByte) {
  struct Case {
    const char* what;
    std::vector<PackedItem> items;
  };
  const Case cases[] = {
      {"mixed", Sample()},
      {"many names", ManyNames()},
      {"empty package", {}},
      {"directories only", InNameOrder({Dir("a"), Dir("a/b"), Dir("c"), Dir("a-b")})},
      {"empty files only", InNameOrder({File("x", ""), File("y", ""), Dir("z")})},
  };
  for (const Case& c : cases) {
    for (const bool overlap : {true, false}) {
      const test_support::Bytes saved = Saved(c.items, overlap);
      for (const bool declare : {true, false}) {
        for (const std::uint64_t expected : {std::uint64_t{0}, ContentTotal(c.items)}) {
          SCOPED_TRACE(std::string(c.what) + (overlap ? ", overlap" : ", no overlap") +
                       (declare ? ", declared" : "") + ", expected " + std::to_string(expected));
          ASSERT_TRUE(Stream(c.items, overlap, declare, Path("streamed"), expected));
          EXPECT_TRUE(ReadBytes(Path("streamed")) == saved);
          EXPECT_EQ(ReadBack(Path("streamed")), c.items);
          // Over a file already there, too.
          ASSERT_TRUE(Stream(c.items, overlap, declare, Path("streamed"), expected));
          EXPECT_TRUE(ReadBytes(Path("streamed")) == saved);
          // Files handed by their paths, all of them or every other one: from an
          // area started for nothing, which moves while the writer still has
          // stretches of it to write.
          for (const Handing handing : {Handing::kByPath, Handing::kByTurns}) {
            SCOPED_TRACE(handing == Handing::kByPath ? "by path" : "by turns");
            ASSERT_TRUE(Stream(c.items, overlap, declare, Path("streamed"), expected, handing));
            EXPECT_TRUE(ReadBytes(Path("streamed")) == saved);
          }
        }
      }
    }
  }
  EXPECT_EQ(ScratchNames(), (std::vector<std::string>{"src", "streamed"}));
}

TEST_F(PackageStreamTest, NameOutOfOrderIsRefusedAndNothingAdded) {
  PackageStream stream(true);
  ASSERT_TRUE(stream.Open(WidePath("p"), 0));
  ASSERT_TRUE(stream.AddFile("m", BytesOf("middle")));
  // Before, equal, and a prefix: none follows "m".
  EXPECT_FALSE(stream.AddFile("a", BytesOf("first")));
  EXPECT_FALSE(stream.AddFile("m", BytesOf("again")));
  EXPECT_FALSE(stream.AddDirectory("m"));
  EXPECT_FALSE(stream.AddDirectory(""));
  ASSERT_TRUE(stream.AddDirectory("m/"));
  EXPECT_FALSE(stream.AddFile("m", BytesOf("back")));
  ASSERT_TRUE(stream.AddFile("z", BytesOf("last middle")));
  EXPECT_FALSE(stream.AddFile("y", BytesOf("below z")));
  ASSERT_TRUE(stream.AddFile("\xff", BytesOf("high")));
  ASSERT_TRUE(stream.Finish());
  const std::vector<PackedItem> items = {File("m", "middle"), Dir("m/"), File("z", "last middle"),
                                         File("\xff", "high")};
  EXPECT_EQ(ReadBack(Path("p")), items);
  EXPECT_TRUE(ReadBytes(Path("p")) == Saved(items, true));
}

// A file that cannot be read is not added, and the stream goes on with the next.
TEST_F(PackageStreamTest, FileThatCannotBeReadByItsPathIsNotAdded) {
  for (const bool overlap : {true, false}) {
    PackageStream stream(overlap);
    ASSERT_TRUE(stream.Open(WidePath("p"), 0));
    ASSERT_TRUE(stream.AddFile("a", BytesOf("first")));
    bool read = true;
    std::uint32_t size = 7;
    EXPECT_FALSE(stream.AddFileFrom("b", WidePath("missing"), &read, &size));
    EXPECT_FALSE(read);
    EXPECT_EQ(size, 0u);
    // A name out of order is refused, though its file can be read.
    WriteBytes(Path("present"), test_support::ToBytes("present"));
    EXPECT_FALSE(stream.AddFileFrom("0", WidePath("present"), &read, &size));
    EXPECT_TRUE(read);
    ASSERT_TRUE(stream.AddFileFrom("c", WidePath("present"), &read, &size));
    ASSERT_TRUE(stream.Finish());
    const std::vector<PackedItem> items = {File("a", "first"), File("c", "present")};
    EXPECT_EQ(ReadBack(Path("p")), items);
    EXPECT_TRUE(ReadBytes(Path("p")) == Saved(items, overlap));
    std::filesystem::remove(Path("present"));
  }
}

// A stream destroyed before Finish, or one whose writes fail, leaves a file at the
// path as it was, makes none where there was none, and leaves nothing beside it.
TEST_F(PackageStreamTest, UnfinishedOrFailedStreamLeavesThePathAsItWas) {
  const test_support::Bytes old = test_support::ToBytes("earlier package");
  struct Case {
    const char* what;
    bool finish;
    bool limit;  // a file size limit cuts the writes short (POSIX only)
  };
  std::vector<Case> cases = {{"destroyed unfinished", false, false}};
#ifndef _WIN32
  cases.push_back({"writes cut short, finished", true, true});
  cases.push_back({"writes cut short, unfinished", false, true});
#endif
  for (const Case& c : cases) {
    for (const bool overlap : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (overlap ? ", overlap" : ", no overlap"));
      WriteBytes(Path("old"), old);
      for (const std::string target : {"old", "new"}) {
        std::vector<FileBytes> copies;
        for (int i = 0; i < 12; ++i) copies.push_back(BytesOf(Noise(700000, 50 + i)));
        {
#ifndef _WIN32
          std::unique_ptr<test_support::FileSizeLimit> limit;
          if (c.limit) {
            limit = std::make_unique<test_support::FileSizeLimit>(1 << 20);
            ASSERT_TRUE(limit->ok());
          }
#endif
          PackageStream stream(overlap);
          ASSERT_TRUE(stream.Open(WidePath(target), 0));
          ASSERT_TRUE(stream.AddDirectory("d"));
          for (std::size_t i = 0; i < copies.size(); ++i) {
            ASSERT_TRUE(stream.AddFile("f" + std::to_string(10 + i), std::move(copies[i])));
          }
          if (c.finish) {
            EXPECT_FALSE(stream.Finish()) << target;
          }
        }
      }
      EXPECT_TRUE(ReadBytes(Path("old")) == old);
      EXPECT_EQ(ScratchNames(), (std::vector<std::string>{"old", "src"}));
    }
  }
}

TEST_F(PackageStreamTest, StreamThatCannotOpenFailsFinishAndMakesNothing) {
  for (const bool overlap : {true, false}) {
    PackageStream stream(overlap);
    EXPECT_FALSE(stream.Open(WidePath("missing/p"), 100));
    stream.Expect(BytesOf("abcd"));
    stream.AddDirectory("a");
    stream.AddFile("b", BytesOf("abcd"));
    EXPECT_FALSE(stream.Finish()) << overlap;
    EXPECT_FALSE(std::filesystem::exists(Path("missing")));
  }
  // Nor can a directory be replaced by a package.
  std::filesystem::create_directories(Path("dir"));
  PackageStream stream(true);
  EXPECT_FALSE(stream.Open(WidePath("dir"), 0));
  EXPECT_FALSE(stream.Finish());
  EXPECT_TRUE(std::filesystem::is_directory(Path("dir")));
}

// Thousands of files, a few above the size at which writes are no longer
// gathered, and more in all than may wait for the writer at once.
TEST_F(PackageStreamTest, ManyFilesRoundTrip) {
  test_support::Rng rng(3);
  std::vector<std::string> small;
  std::vector<std::string> large;
  for (int i = 0; i < 50; ++i) small.push_back(Noise(rng.Between(0, 5000), 1000 + i));
  for (int i = 0; i < 8; ++i) large.push_back(Noise(rng.Between(512 << 10, 2 << 20), 2000 + i));
  std::vector<PackedItem> items;
  for (int i = 0; i < 4000; ++i) {
    std::string name = "d" + std::to_string(i % 17) + "/f" + std::to_string(i);
    if (i % 500 == 0) items.push_back(Dir("e" + std::to_string(i)));
    const std::vector<std::string>& from = i % 100 == 0 ? large : small;
    const std::string& source = from[rng.Between(0, from.size() - 1)];
    // Whole sources, repeated, and slices of them.
    if (rng.OneIn(3) && !source.empty()) {
      const std::size_t at = rng.Between(0, source.size() - 1);
      items.push_back(File(std::move(name), source.substr(at, rng.Between(1, 300000))));
    } else {
      items.push_back(File(std::move(name), source));
    }
  }
  items = InNameOrder(std::move(items));
  ASSERT_GT(ContentTotal(items), std::uint64_t{40} << 20);
  for (const bool overlap : {false, true}) {
    SCOPED_TRACE(overlap ? "overlap" : "no overlap");
    ASSERT_TRUE(Stream(items, overlap, true, Path("p"), ContentTotal(items) / 16));
    EXPECT_EQ(ReadBack(Path("p")), items);
    EXPECT_TRUE(ReadBytes(Path("p")) == Saved(items, overlap));
  }
}

#ifndef _WIN32
// POSIX only: a FIFO, which the package is written into in file order.
TEST_F(PackageStreamTest, PackageIntoAFifoIsTheSameAsIntoAFile) {
  std::vector<PackedItem> items = Sample();
  items.push_back(File("zz/large", Noise(3 << 20, 9)));
  items = InNameOrder(std::move(items));
  for (const bool overlap : {true, false}) {
    SCOPED_TRACE(overlap ? "overlap" : "no overlap");
    ASSERT_TRUE(Stream(items, overlap, true, Path("file"), 0));
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    // The read end is open before the stream opens the FIFO, and a write end of the
    // test's own keeps reads waiting for data until the stream is done.
    const int read_end = open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(read_end, 0);
    const int kept = open(Path("fifo").c_str(), O_WRONLY);
    ASSERT_GE(kept, 0);
    ASSERT_EQ(fcntl(read_end, F_SETFL, fcntl(read_end, F_GETFL) & ~O_NONBLOCK), 0);
    test_support::Bytes piped;
    std::thread reader([&] {
      char buffer[65536];
      for (ssize_t n; (n = read(read_end, buffer, sizeof buffer)) > 0;) {
        piped.insert(piped.end(), buffer, buffer + n);
      }
    });
    // Every other file by its path: held in the area, and written from it at the end.
    const bool finished = Stream(items, overlap, true, Path("fifo"), 0, Handing::kByTurns);
    close(kept);
    reader.join();
    close(read_end);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(piped == ReadBytes(Path("file")));
    EXPECT_TRUE(ReadBytes(Path("file")) == Saved(items, overlap));
    struct stat info;
    ASSERT_EQ(lstat(Path("fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    std::filesystem::remove(Path("fifo"));
  }
}

// /dev/full opens and fails every write; it is reached through a link, and stays.
TEST_F(PackageStreamTest, DeviceThatFailsEveryWriteFailsFinish) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  std::filesystem::create_symlink("/dev/full", Path("full"));
  for (const bool overlap : {true, false}) {
    EXPECT_FALSE(Stream(Sample(), overlap, false, Path("full"), 0)) << overlap;
  }
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("full")));
}
#endif  // !_WIN32

}  // namespace
}  // namespace zzd
