/*
 * Drives the package writer through real files: entries are added in memory, saved to a scratch
 * directory, then checked either through PackageReader or as raw bytes that bypass it. The fixture
 * pairs a fixed mixed set of entries with the list a reader must give back, and ReadBack turns a
 * saved package into the same form, so a round trip is one comparison. The tests then cover
 * container headers, sharing of equal content, refused input, repeated saves and saves that fail
 * part way. Failure tests also look at what is left on disk, since a failed save must not damage
 * an earlier package. The last tests use the free file helpers directly.
 */
#include "package/package_writer.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "package/container.h"
#include "package/package_reader.h"
#include "package/package_test_support.h"
#include "support/packed_item.h"
#include "support/rng.h"

namespace zzd {
namespace {

using test_support::Bytes;
using test_support::Noise;
using test_support::PackedItem;
using test_support::ReadBytes;
using test_support::WriteBytes;

// Walks the package with First and then Next until one returns false, keeping the reader's order.
// Names and bytes are copied into the result because the reader is local and closes on return. A
// failed Open is recorded as a test failure but does not stop the walk.
std::vector<PackedItem> ReadBack(const std::wstring& path, bool use_mapping) {
  PackageReader reader;
  EXPECT_TRUE(reader.Open(path, use_mapping));
  std::vector<PackedItem> entries;
  PackageItem item;
  for (bool more = reader.First(&item); more; more = reader.Next(&item)) {
    // Null data and zero size must go together: directories and empty files have neither pointer
    // nor length, and an item with content has both.
    EXPECT_EQ(item.data == nullptr, item.size == 0) << item.name;
    const std::string content =
        item.data == nullptr ? std::string()
                             : std::string(reinterpret_cast<const char*>(item.data), item.size);
    entries.push_back({item.name, item.is_directory == 1, content});
  }
  // The count the reader reports must match the number of items the walk produced, so an entry
  // that is skipped or repeated shows up here.
  EXPECT_EQ(static_cast<std::size_t>(reader.Count()), entries.size());
  return entries;
}

// The size test has to come first: this form of std::equal takes no end for the second range and
// would read past a file shorter than the prefix.
bool StartsWith(const Bytes& bytes, const std::string& prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

class PackageWriterTest : public test_support::ScratchDirTest {
 protected:
  // A mixed set of entries: directories, files from buffers and from disk, an empty
  // file, shared content, bytes of every value and a multi-byte UTF-8 name.
  void AddSample(PackageWriter* writer) {
    WriteBytes(Path("disk.bin"), test_support::ToBytes(Noise(200000, 7)));
    std::string all_bytes;
    for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
    // Listed in byte order of the names, which is the order the reader returns, while the calls
    // below add them in another order. "pha" is the tail of "alpha", so an overlap search can find
    // it inside content already stored. The list is assigned, not appended, so a test may call
    // AddSample for several writers.
    expected_ = {
        {"b", false, all_bytes},       {"dir", true, ""},
        {"dir/a.txt", false, "alpha"}, {"dir/disk", false, Noise(200000, 7)},
        {"dir/sub", true, ""},         {"dir/sub/again", false, "alpha"},
        {"empty", false, ""},          {"\xC3\xBC/\xC3\xA9", false, "pha"},
    };
    // A failed assertion here returns from AddSample only; the calling test carries on. The child
    // "dir/sub" is added before its parent "dir", and the two-part UTF-8 name never gets an entry
    // for its parent, so neither may be required.
    ASSERT_TRUE(writer->AddDirectory("dir/sub"));
    ASSERT_TRUE(writer->AddFileData("dir/sub/again", Data("alpha"), 5));
    ASSERT_TRUE(writer->AddFileData("\xC3\xBC/\xC3\xA9", Data("pha"), 3));
    // The length is passed as a number because the content holds a zero byte, which would end it
    // early if it were treated as a C string.
    ASSERT_TRUE(writer->AddFileData("b", Data(all_bytes), 256));
    ASSERT_TRUE(writer->AddDirectory("dir"));
    ASSERT_TRUE(writer->AddFile("dir/disk", WidePath("disk.bin")));
    ASSERT_TRUE(writer->AddFileData("empty", nullptr, 0));
    ASSERT_TRUE(writer->AddFileData("dir/a.txt", Data("alpha"), 5));
  }

  // The pointer lasts only as long as the string. In a call such as Data("alpha") the temporary
  // string dies at the end of the statement, so the writer must have taken its copy before
  // AddFileData returns.
  static const std::uint8_t* Data(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
  }

  // Filled by AddSample; empty until then, so a test must call that before comparing against it.
  std::vector<PackedItem> expected_;
};

TEST_F(PackageWriterTest, BareSaveReadsBackItemForItem) {
  for (const bool overlap : {false, true}) {
    PackageWriter writer;
    AddSample(&writer);
    // Set after the entries are in place, whereas the size test further down sets it first. Both
    // orders must give a readable package.
    writer.SetOverlap(overlap);
    ASSERT_TRUE(writer.Save(WidePath("p.qvlib")));
    // The explicit length keeps the embedded zeros: 3 letters, 5 zero bytes and 4 letters make 12.
    // Without it the string would stop after "qvp".
    EXPECT_TRUE(StartsWith(ReadBytes(Path("p.qvlib")), std::string("qvp\0\0\0\0\0BFBE", 12)));
    EXPECT_EQ(ReadBack(WidePath("p.qvlib"), false), expected_) << "overlap " << overlap;
    EXPECT_EQ(ReadBack(WidePath("p.qvlib"), true), expected_) << "overlap " << overlap;
  }
}

TEST_F(PackageWriterTest, ContainerSaveReadsBackItemForItem) {
  for (const bool scramble : {false, true}) {
    PackageWriter writer;
    AddSample(&writer);
    writer.SetOverlap(true);
    writer.SetContainerInfo("1f", "1.2.3.4", scramble);
    ASSERT_TRUE(writer.Save(WidePath("c.qvlib")));
    EXPECT_TRUE(StartsWith(ReadBytes(Path("c.qvlib")), "HLVQ"));
    EXPECT_EQ(ReadBack(WidePath("c.qvlib"), false), expected_) << "scramble " << scramble;
    // Scrambled payload bytes are stored XORed with the key, so a mapped view of the file would
    // not hold the plain content. Mapping is therefore tried here only on the unscrambled
    // container.
    if (!scramble) {
      EXPECT_EQ(ReadBack(WidePath("c.qvlib"), true), expected_);
    }
  }
}

TEST_F(PackageWriterTest, ContainerHeaderCarriesVersionIdentifierAndKey) {
  PackageWriter writer;
  AddSample(&writer);
  // Saved before any container info is set, this bare image is the reference the two container
  // payloads are compared with. The same writer is then reconfigured between saves.
  ASSERT_TRUE(writer.Save(WidePath("bare")));
  writer.SetContainerInfo("1f", "1.2.3.4", false);
  ASSERT_TRUE(writer.Save(WidePath("plain")));
  writer.SetContainerInfo("1f", "1.2.3.4", true);
  ASSERT_TRUE(writer.Save(WidePath("scrambled")));

  const Bytes bare = ReadBytes(Path("bare"));
  const struct {
    const char* file;
    std::uint8_t key;
  } cases[] = {{"plain", 0}, {"scrambled", PackageWriter::kContainerKey}};
  for (const auto& c : cases) {
    const Bytes file = ReadBytes(Path(c.file));
    // The container adds exactly 80 bytes in front of the image and nothing behind it, as the
    // payload comparison below confirms.
    ASSERT_EQ(file.size(), bare.size() + 80) << c.file;
    ContainerHeader header;
    ASSERT_TRUE(header.DecodeFrom(file.data(), file.size())) << c.file;
    EXPECT_TRUE(header.HasMagic()) << c.file;
    EXPECT_EQ(header.version, 0x0001000200030004ull) << c.file;
    // The identifier text is read as hexadecimal: "1f" is 1 * 16 + 15 = 31.
    EXPECT_EQ(header.identifier, 31u) << c.file;
    EXPECT_EQ(header.kind, 1u) << c.file;
    EXPECT_EQ(header.key, c.key) << c.file;
    EXPECT_EQ(header.payload_offset, ContainerHeader::kEncodedLength) << c.file;
    EXPECT_EQ(header.payload_size, bare.size()) << c.file;
    Bytes payload(file.begin() + ContainerHeader::kEncodedLength, file.end());
    // XOR is its own inverse, so applying the key again restores the image. XOR with 0 changes
    // nothing, which lets one loop serve both cases.
    for (std::uint8_t& b : payload) b ^= c.key;
    EXPECT_EQ(payload, bare) << c.file;
  }
}

TEST_F(PackageWriterTest, OverlapSwitchDecidesWhetherEqualContentIsStoredOnce) {
  const std::string content = Noise(1000, 5);
  const std::vector<PackedItem> expected = {{"one", false, content}, {"two", false, content}};
  std::uint64_t sizes[2] = {};
  for (const bool overlap : {false, true}) {
    PackageWriter writer;
    writer.SetOverlap(overlap);
    ASSERT_TRUE(writer.AddFileData("one", Data(content), 1000));
    ASSERT_TRUE(writer.AddFileData("two", Data(content), 1000));
    ASSERT_TRUE(writer.Save(WidePath("p")));
    // The bool serves as the index: false is slot 0 and true is slot 1.
    sizes[overlap] = ReadBytes(Path("p")).size();
    EXPECT_EQ(ReadBack(WidePath("p"), false), expected) << "overlap " << overlap;
  }
  // Names and entry count are the same in both packages, so only the content area may differ: 2000
  // bytes stored separately against 1000 stored once. An exact difference also rules out extra
  // bookkeeping for shared content.
  EXPECT_EQ(sizes[false], sizes[true] + 1000);
}

TEST_F(PackageWriterTest, MissingIdentifierOrVersionSavesBareImage) {
  const struct {
    bool set;
    const char* id;
    const char* version;
  } cases[] = {{false, "", ""}, {true, "", "1.2.3.4"}, {true, "1f", ""}, {true, "", ""}};
  for (const auto& c : cases) {
    PackageWriter writer;
    ASSERT_TRUE(writer.AddFileData("f", reinterpret_cast<const std::uint8_t*>("x"), 1));
    // Scrambling is requested whenever info is set, yet the file must still begin with the
    // readable "qvp", so an incomplete pair switches off the container and the scrambling
    // together.
    if (c.set) writer.SetContainerInfo(c.id, c.version, true);
    ASSERT_TRUE(writer.Save(WidePath("p")));
    const Bytes file = ReadBytes(Path("p"));
    EXPECT_TRUE(StartsWith(file, "qvp")) << c.id << "/" << c.version;
  }
}

TEST_F(PackageWriterTest, WriterWithoutEntriesSavesEmptyImage) {
  PackageWriter writer;
  ASSERT_TRUE(writer.Save(WidePath("p")));
  // Pins the exact size of an image with no entries, so a change to the fixed parts of the layout
  // fails here even if the reader still accepts it.
  EXPECT_EQ(ReadBytes(Path("p")).size(), 294u);
  EXPECT_TRUE(ReadBack(WidePath("p"), false).empty());
}

TEST_F(PackageWriterTest, DuplicateNameFailsAndFirstEntryStays) {
  WriteBytes(Path("src"), test_support::ToBytes("from disk"));
  PackageWriter writer;
  ASSERT_TRUE(writer.AddFileData("file", reinterpret_cast<const std::uint8_t*>("first"), 5));
  ASSERT_TRUE(writer.AddDirectory("dir"));
  // Files and directories share one set of names. All three ways of adding are tried against an
  // existing file and an existing directory, and a refusal must leave the earlier entry's kind and
  // content alone.
  EXPECT_FALSE(writer.AddFileData("file", reinterpret_cast<const std::uint8_t*>("second"), 6));
  EXPECT_FALSE(writer.AddFile("file", WidePath("src")));
  EXPECT_FALSE(writer.AddDirectory("file"));
  EXPECT_FALSE(writer.AddFileData("dir", reinterpret_cast<const std::uint8_t*>("x"), 1));
  EXPECT_FALSE(writer.AddFile("dir", WidePath("src")));
  EXPECT_FALSE(writer.AddDirectory("dir"));
  // Names differ byte for byte, so case matters.
  EXPECT_TRUE(writer.AddDirectory("File"));
  ASSERT_TRUE(writer.Save(WidePath("p")));
  // Byte order puts "File" first, since 'F' is 0x46, 'd' is 0x64 and 'f' is 0x66. The content
  // "first" shows that no refused call replaced it.
  EXPECT_EQ(
      ReadBack(WidePath("p"), false),
      (std::vector<PackedItem>{{"File", true, ""}, {"dir", true, ""}, {"file", false, "first"}}));
}

TEST_F(PackageWriterTest, AddFileOfEmptyFileAddsFileWithoutContent) {
  WriteBytes(Path("empty"), {});
  PackageWriter writer;
  // An empty file on disk is valid input, unlike an unreadable one: the add succeeds and ReadBack
  // sees null data with size 0.
  ASSERT_TRUE(writer.AddFile("e", WidePath("empty")));
  ASSERT_TRUE(writer.Save(WidePath("p")));
  EXPECT_EQ(ReadBack(WidePath("p"), false), (std::vector<PackedItem>{{"e", false, ""}}));
}

// None of these may block or add an entry; a FIFO with no writer would block an
// open that waited for one.
TEST_F(PackageWriterTest, AddFileOfUnreadablePathFailsAndAddsNothing) {
  std::filesystem::create_directory(Path("dir"));
  std::vector<std::string> names = {"missing", "dir"};
#ifdef _WIN32
  names.push_back("NUL");
#else
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  // The target "gone" is never created, so opening this link fails just as a missing path does.
  std::filesystem::create_symlink(Path("gone"), Path("dangling"));
  names.insert(names.end(), {"fifo", "dangling"});
#endif
  PackageWriter writer;
  for (const std::string& name : names) {
    EXPECT_FALSE(writer.AddFile(name, WidePath(name))) << name;
  }
  // The writer stays usable after refused adds, and the resulting package shows that none of them
  // left an entry behind.
  ASSERT_TRUE(writer.Save(WidePath("p")));
  EXPECT_TRUE(ReadBack(WidePath("p"), false).empty());
}

TEST_F(PackageWriterTest, AddFileOfFourGibibytesFailsAndAddsNothing) {
  // 1 << 32 is one more than a 32-bit length can hold. Cut to 32 bits it would become 0, and the
  // file could pass for an empty one.
  if (!test_support::MakeSparseFile(Path("huge"), test_support::ToBytes("head"), 1ull << 32)) {
    GTEST_SKIP() << "file system refuses a 4 GiB sparse file";
  }
  PackageWriter writer;
  EXPECT_FALSE(writer.AddFile("huge", WidePath("huge")));
  ASSERT_TRUE(writer.Save(WidePath("p")));
  EXPECT_TRUE(ReadBack(WidePath("p"), false).empty());
  std::string content;
  EXPECT_FALSE(ReadWholeFile(WidePath("huge"), &content));
}

#ifndef _WIN32
// POSIX only. Files under /sys report a size of a page but hold only a few bytes: the read
// ends early, and neither a short nor a zero-padded content may be added.
TEST_F(PackageWriterTest, AddFileThatEndsBeforeItsSizeFailsAndAddsNothing) {
  std::string short_file;
  for (const char* candidate : {"/sys/devices/system/cpu/online", "/sys/kernel/uevent_seqnum",
                                "/sys/kernel/mm/transparent_hugepage/enabled"}) {
    struct stat info;
    // A candidate qualifies only if it is a regular file whose reported size exceeds what can
    // really be read, for example 4096 reported against a handful of bytes. ReadBytes reads to the
    // end of the file and ignores the reported size.
    if (stat(candidate, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::size_t>(info.st_size) > ReadBytes(candidate).size()) {
      short_file = candidate;
      break;
    }
  }
  if (short_file.empty()) GTEST_SKIP() << "no file that ends before its reported size";
  PackageWriter writer;
  EXPECT_FALSE(writer.AddFile("short", test_support::Wide(short_file)));
  ASSERT_TRUE(writer.Save(WidePath("p")));
  EXPECT_TRUE(ReadBack(WidePath("p"), false).empty());
  std::string content;
  EXPECT_FALSE(ReadWholeFile(test_support::Wide(short_file), &content));
}
#endif  // !_WIN32

TEST_F(PackageWriterTest, SaveTwiceWritesIdenticalFiles) {
  const struct {
    bool container;
    bool scramble;
  } cases[] = {{false, false}, {true, false}, {true, true}};
  for (const auto& c : cases) {
    PackageWriter writer;
    AddSample(&writer);
    writer.SetOverlap(true);
    if (c.container) writer.SetContainerInfo("abc", "3.1", c.scramble);
    ASSERT_TRUE(writer.Save(WidePath("one")));
    // Saving must not use up or alter the writer's state, with or without a container, so the
    // second file has to match the first byte for byte.
    ASSERT_TRUE(writer.Save(WidePath("two")));
    EXPECT_EQ(ReadBytes(Path("one")), ReadBytes(Path("two"))) << c.container << " " << c.scramble;
    EXPECT_EQ(ReadBack(WidePath("two"), false), expected_);
  }
}

TEST_F(PackageWriterTest, ReleasingSaveWritesTheSameFileOnce) {
  // Two writers are needed because the releasing one can save only once. Both get the same sample,
  // and the second AddSample rewrites disk.bin with the same bytes.
  PackageWriter keeping;
  AddSample(&keeping);
  keeping.SetOverlap(true);
  ASSERT_TRUE(keeping.Save(WidePath("kept")));
  PackageWriter releasing;
  AddSample(&releasing);
  releasing.SetOverlap(true);
  releasing.ReleaseContentOnSave(true);
  ASSERT_TRUE(releasing.Save(WidePath("released")));
  EXPECT_EQ(ReadBytes(Path("released")), ReadBytes(Path("kept")));
  // Once the content has been released, another save must report failure and must not create a
  // file, rather than write a package with missing content.
  EXPECT_FALSE(releasing.Save(WidePath("again")));
  EXPECT_FALSE(std::filesystem::exists(Path("again")));
}

TEST_F(PackageWriterTest, SaveAfterMoreEntriesIncludesThem) {
  PackageWriter writer;
  // Set once and kept: the container info applies to both saves, and the first save does not close
  // the writer to new entries.
  writer.SetContainerInfo("1", "1", true);
  ASSERT_TRUE(writer.AddFileData("a", reinterpret_cast<const std::uint8_t*>("aa"), 2));
  ASSERT_TRUE(writer.Save(WidePath("one")));
  ASSERT_TRUE(writer.AddFileData("b", reinterpret_cast<const std::uint8_t*>("bb"), 2));
  ASSERT_TRUE(writer.Save(WidePath("two")));
  EXPECT_EQ(ReadBack(WidePath("two"), false),
            (std::vector<PackedItem>{{"a", false, "aa"}, {"b", false, "bb"}}));
}

TEST_F(PackageWriterTest, SaveIntoMissingDirectoryTouchesNothing) {
  for (const bool container : {false, true}) {
    PackageWriter writer;
    ASSERT_TRUE(writer.AddDirectory("d"));
    if (container) writer.SetContainerInfo("1", "1.0", true);
    // Save does not create parent directories. The check below confirms that none is left behind
    // by the failed attempt either.
    EXPECT_FALSE(writer.Save(WidePath("missing/p.qvlib"))) << container;
    EXPECT_FALSE(std::filesystem::exists(Path("missing")));
  }
}

#ifndef _WIN32
// POSIX only: a device that fails every write, and a file size limit.
// /dev/full opens and fails every write; it is reached through a link so that a
// container's clean-up removes the link and never the device.
TEST_F(PackageWriterTest, SaveToFullDeviceFails) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  std::filesystem::create_symlink("/dev/full", Path("full"));
  // The bare case runs first on purpose of order: should a container's clean-up remove the link, a
  // later bare save would create an ordinary file there and succeed.
  for (const bool container : {false, true}) {
    PackageWriter writer;
    ASSERT_TRUE(writer.AddDirectory("d"));
    if (container) writer.SetContainerInfo("1", "1.0", false);
    EXPECT_FALSE(writer.Save(WidePath("full"))) << container;
  }
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

TEST_F(PackageWriterTest, SaveCutShortLeavesTheEarlierPackageOrNothing) {
  for (const bool container : {false, true}) {
    SCOPED_TRACE(container ? "container" : "bare");
    // Clears the package left by the previous round, so that each round starts from a newly
    // written small one.
    std::filesystem::remove(Path("old"));
    PackageWriter small;
    ASSERT_TRUE(small.AddFileData("a", reinterpret_cast<const std::uint8_t*>("a"), 1));
    ASSERT_TRUE(small.Save(WidePath("old")));
    const Bytes old = ReadBytes(Path("old"));
    ASSERT_LT(old.size(), 1000u);

    PackageWriter writer;
    AddSample(&writer);
    if (container) writer.SetContainerInfo("1", "1.0", true);
    // Both start as true so that the checks below can pass only if the saves ran and returned
    // false.
    bool replaced = true;
    bool created = true;
    {
      // The sample holds more than 200000 bytes of content, so a limit of 1000 cuts either save
      // short. The block ends the limit before the checks; it covers the whole process, and the
      // next round has to write disk.bin in full.
      test_support::FileSizeLimit limit(1000);
      ASSERT_TRUE(limit.ok());
      replaced = writer.Save(WidePath("old"));
      created = writer.Save(WidePath("new"));
    }
    EXPECT_FALSE(replaced);
    EXPECT_FALSE(created);
    EXPECT_EQ(ReadBytes(Path("old")), old);
    // No partial or temporary file.
    EXPECT_EQ(ScratchNames(), (std::vector<std::string>{"disk.bin", "old"}));
  }
}

TEST_F(PackageWriterTest, SaveReplacesAFileKeepingItsModeAndALinksTarget) {
  WriteBytes(Path("package"), test_support::ToBytes("an earlier package"));
  // A mode of 0640 differs from the 0644 a new file gets under the common umask of 022, so
  // replacing the file without carrying its mode over would be noticed.
  ASSERT_EQ(chmod(Path("package").c_str(), 0640), 0);
  std::filesystem::create_symlink("package", Path("link"));
  std::filesystem::create_directory(Path("sub"));
  std::filesystem::create_symlink("../dangling", Path("sub/to_missing"));
  PackageWriter writer;
  AddSample(&writer);

  ASSERT_TRUE(writer.Save(WidePath("link")));
  ASSERT_TRUE(writer.Save(WidePath("sub/to_missing")));

  EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
  EXPECT_EQ(ReadBack(WidePath("package"), false), expected_);
  struct stat info;
  ASSERT_EQ(stat(Path("package").c_str(), &info), 0);
  // The mask keeps the permission bits and drops the file type bits that st_mode also holds.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // A dangling link is followed to where it points, relative to its own directory.
  EXPECT_TRUE(std::filesystem::is_symlink(Path("sub/to_missing")));
  EXPECT_EQ(ReadBack(WidePath("dangling"), false), expected_);
  EXPECT_EQ(ScratchNames(),
            (std::vector<std::string>{"dangling", "disk.bin", "link", "package", "sub"}));
}

TEST_F(PackageWriterTest, SaveOverADirectoryOrThroughALinkLoopFailsAndTouchesNothing) {
  std::filesystem::create_directory(Path("dir"));
  // Each link points at the other, so following them never reaches a file. Save has to give up
  // with false and leave both links in place.
  std::filesystem::create_symlink("loop_b", Path("loop_a"));
  std::filesystem::create_symlink("loop_a", Path("loop_b"));
  PackageWriter writer;
  ASSERT_TRUE(writer.AddDirectory("d"));
  EXPECT_FALSE(writer.Save(WidePath("dir")));
  EXPECT_FALSE(writer.Save(WidePath("loop_a")));
  EXPECT_TRUE(std::filesystem::is_directory(Path("dir")));
  EXPECT_EQ(ScratchNames(), (std::vector<std::string>{"dir", "loop_a", "loop_b"}));
}

// Whether the host has this much memory free for one test that builds a package
// near the size limit.
bool HasFreeMemory(std::uint64_t bytes) {
  // sysconf returns -1 when it has no answer. The sign checks come before the casts, because -1 as
  // an unsigned value would look like a huge amount of memory. With 4096-byte pages, 3 GiB needs
  // 786432 of them.
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  return pages > 0 && page_size > 0 &&
         static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) >= bytes;
}

TEST_F(PackageWriterTest, PackageOverOneGibibyteIsRefusedBeforeAnythingIsWritten) {
  // Two sparse files of 512 MiB and 512 MiB + 1 byte, stored in full with the
  // overlap search off: the content alone is one byte over 1 GiB.
  constexpr std::uint64_t kHalf = std::uint64_t{512} << 20;
  if (!HasFreeMemory(6 * kHalf)) GTEST_SKIP() << "needs about 3 GiB of free memory";
  WriteBytes(Path("a"), {});
  WriteBytes(Path("b"), {});
  // truncate lengthens the empty files without writing data, so they take almost no disk space,
  // though adding them still loads their full size into memory.
  if (truncate(Path("a").c_str(), static_cast<off_t>(kHalf)) != 0 ||
      truncate(Path("b").c_str(), static_cast<off_t>(kHalf + 1)) != 0) {
    GTEST_SKIP() << "file system refuses sparse files";
  }
  // Sparse files read as zeros, so an overlap search could store "a" inside "b" and bring the
  // total down to 512 MiB + 1, under the limit. The test depends on that search staying off.
  PackageWriter writer;
  // Both adds succeed: the 1 GiB limit is applied by Save to the whole package, not while entries
  // are collected.
  ASSERT_TRUE(writer.AddFile("a", WidePath("a")));
  ASSERT_TRUE(writer.AddFile("b", WidePath("b")));
  WriteBytes(Path("old"), test_support::ToBytes("earlier"));

  EXPECT_FALSE(writer.Save(WidePath("old")));
  EXPECT_FALSE(writer.Save(WidePath("new")));

  EXPECT_EQ(ReadBytes(Path("old")), test_support::ToBytes("earlier"));
  EXPECT_EQ(ScratchNames(), (std::vector<std::string>{"a", "b", "old"}));
}

TEST_F(PackageWriterTest, FileThatTakesTheTotalPastFourGibibytesIsRefusedUnread) {
  // 2 bytes added, then a sparse file of 4 GiB - 2 bytes: together one byte more
  // than the image's content area can hold, so the file is refused by its size
  // before any of it is read.
  WriteBytes(Path("huge"), {});
  // By itself this size is one below the content limit, so only the running total can refuse it: 2
  // + (limit - 1) is limit + 1. Nothing is read, so no check of free memory is needed here.
  if (truncate(Path("huge").c_str(), static_cast<off_t>(PackageWriter::kMaxContentTotal - 1)) !=
      0) {
    GTEST_SKIP() << "file system refuses sparse files";
  }
  PackageWriter writer;
  ASSERT_TRUE(writer.AddFileData("a", reinterpret_cast<const std::uint8_t*>("xy"), 2));

  EXPECT_FALSE(writer.AddFile("huge", WidePath("huge")));

  // The refused file counts for nothing: later files are added as before.
  ASSERT_TRUE(writer.AddFileData("b", reinterpret_cast<const std::uint8_t*>("z"), 1));
  ASSERT_TRUE(writer.Save(WidePath("p.qvlib")));
  EXPECT_EQ(ReadBack(WidePath("p.qvlib"), false),
            (std::vector<PackedItem>{{"a", false, "xy"}, {"b", false, "z"}}));
}
#endif  // !_WIN32

TEST_F(PackageWriterTest, ReadWholeFileReplacesOutWithTheFile) {
  const std::string content = Noise(300000, 3);
  WriteBytes(Path("f"), test_support::ToBytes(content));
  // Earlier text in the output must be replaced, not added to. The empty file below repeats the
  // check while the string still holds 300000 bytes.
  std::string out = "previous text that is longer than nothing";
  ASSERT_TRUE(ReadWholeFile(WidePath("f"), &out));
  EXPECT_EQ(out, content);

  WriteBytes(Path("empty"), {});
  ASSERT_TRUE(ReadWholeFile(WidePath("empty"), &out));
  EXPECT_TRUE(out.empty());

  EXPECT_FALSE(ReadWholeFile(WidePath("missing"), &out));
}

TEST_F(PackageWriterTest, ReadFileBytesUpToRefusesOnlyAFileOverTheLimit) {
  WriteBytes(Path("f"), test_support::ToBytes("12345"));
  FileBytes bytes;
  FileReadError error;
  // The limit is inclusive: 5 bytes pass with a limit of 5 and are refused with a limit of 4.
  ASSERT_TRUE(ReadFileBytesUpTo(WidePath("f"), 5, &bytes, &error));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "12345");

  EXPECT_FALSE(ReadFileBytesUpTo(WidePath("f"), 4, &bytes, &error));
  EXPECT_EQ(error.kind, FileReadError::Kind::kTooLarge);
  // The error carries the file's actual size, not the limit it exceeded.
  EXPECT_EQ(error.size, 5u);
  // A refused read also clears the buffer, which held "12345" from the call before, so stale bytes
  // cannot be taken for a result.
  EXPECT_EQ(bytes.size(), 0u);
  EXPECT_EQ(bytes.data(), nullptr);
}

TEST_F(PackageWriterTest, WriteBufferToFileReplacesTheFile) {
  // The old file is longer than the new content, so any of its 5000 bytes left after "abc" would
  // show up in the comparison.
  WriteBytes(Path("f"), Bytes(5000, 'z'));
  ASSERT_TRUE(WriteBufferToFile(WidePath("f"), reinterpret_cast<const std::uint8_t*>("abc"), 3));
  EXPECT_EQ(ReadBytes(Path("f")), test_support::ToBytes("abc"));

  // A null pointer is accepted with length 0 and still empties the existing file; it is neither an
  // error nor a deletion.
  ASSERT_TRUE(WriteBufferToFile(WidePath("f"), nullptr, 0));
  EXPECT_TRUE(std::filesystem::exists(Path("f")));
  EXPECT_TRUE(ReadBytes(Path("f")).empty());

  // 3 << 20 is 3145728 bytes, which fits easily in the 32-bit length and checks that a larger
  // buffer is written in full.
  const Bytes big = test_support::ToBytes(Noise(3 << 20, 11));
  ASSERT_TRUE(
      WriteBufferToFile(WidePath("big"), big.data(), static_cast<std::uint32_t>(big.size())));
  EXPECT_EQ(ReadBytes(Path("big")), big);
}

TEST_F(PackageWriterTest, WriteBufferToFileFailsWhereNoFileCanBeMade) {
  std::filesystem::create_directory(Path("dir"));
  // A directory in the way must survive the failed write, and a missing parent must not be created
  // for it.
  EXPECT_FALSE(WriteBufferToFile(WidePath("dir"), reinterpret_cast<const std::uint8_t*>("a"), 1));
  EXPECT_TRUE(std::filesystem::is_directory(Path("dir")));
  EXPECT_FALSE(
      WriteBufferToFile(WidePath("missing/f"), reinterpret_cast<const std::uint8_t*>("a"), 1));
  EXPECT_FALSE(std::filesystem::exists(Path("missing")));
}

}  // namespace
}  // namespace zzd
