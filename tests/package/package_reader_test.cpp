#include "package/package_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "index_image/hand_image.h"
#include "package/hand_container.h"
#include "package/package_test_support.h"

namespace zzd {
namespace {

using test_support::Bytes;
using test_support::ContainerHeaderFor;
using test_support::HandContainer;
using test_support::HandEntry;
using test_support::HandImage;

// What a walk saw of one item.
struct Seen {
  std::uint32_t index;
  std::string name;
  std::int32_t is_directory;
  std::string content;  // the bytes at data, or "<null>" when data is null
  std::uint32_t size;

  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{" << s.index << " '" << s.name << "' dir=" << s.is_directory << " size=" << s.size
            << " '" << s.content << "'}";
}

Seen See(const PackageItem& item) {
  const std::string content =
      item.data == nullptr ? "<null>"
                           : std::string(reinterpret_cast<const char*>(item.data), item.size);
  return Seen{item.index, item.name, item.is_directory, content, item.size};
}

// First, then Next until either returns false.
std::vector<Seen> Walk(const PackageReader& reader) {
  std::vector<Seen> seen;
  PackageItem item;
  for (bool more = reader.First(&item); more; more = reader.Next(&item)) seen.push_back(See(item));
  return seen;
}

// Directory "d", files "d/x" and "e" (empty), and "f" whose content is "hello".
const std::vector<HandEntry>& SampleEntries() {
  static const std::vector<HandEntry> entries = {
      {"d", 2, ""}, {"d/x", 1, "xyz"}, {"e", 1, ""}, {"f", 1, "hello"}};
  return entries;
}

const std::vector<Seen>& SampleSeen() {
  static const std::vector<Seen> seen = {{0, "d", 1, "<null>", 0},
                                         {1, "d/x", 0, "xyz", 3},
                                         {2, "e", 0, "<null>", 0},
                                         {3, "f", 0, "hello", 5}};
  return seen;
}

class PackageReaderTest : public test_support::ScratchDirTest {
 protected:
  // Writes bytes to a fresh file and opens it with a fresh reader.
  bool OpenBytes(const Bytes& bytes, bool use_mapping, PackageReader* reader) {
    // Appended rather than concatenated: g++ 12 reports a false -Wrestrict on
    // "literal" + std::string in optimised builds.
    std::string name = "p";
    name += std::to_string(files_++);
    const std::string path = Path(name);
    test_support::WriteBytes(path, bytes);
    return reader->Open(test_support::Wide(path), use_mapping);
  }

  bool Loads(const Bytes& bytes, bool use_mapping) {
    PackageReader reader;
    return OpenBytes(bytes, use_mapping, &reader);
  }

  int files_ = 0;
};

TEST_F(PackageReaderTest, HandMadeBareImageReadsBackInBothModes) {
  const Bytes image = HandImage(SampleEntries()).Encode();
  for (const bool mapped : {false, true}) {
    PackageReader reader;
    ASSERT_TRUE(OpenBytes(image, mapped, &reader)) << "mapped " << mapped;
    EXPECT_EQ(reader.Count(), 4);
    EXPECT_EQ(Walk(reader), SampleSeen()) << "mapped " << mapped;
  }
}

TEST_F(PackageReaderTest, ContainerLoadsWithKeyZeroInBothModesAndScrambledInMemory) {
  const Bytes image = HandImage(SampleEntries()).Encode();
  for (const bool mapped : {false, true}) {
    PackageReader reader;
    ASSERT_TRUE(OpenBytes(HandContainer(image, 0), mapped, &reader)) << mapped;
    EXPECT_EQ(Walk(reader), SampleSeen());
  }
  PackageReader reader;
  ASSERT_TRUE(OpenBytes(HandContainer(image, 0x5A), false, &reader));
  EXPECT_EQ(Walk(reader), SampleSeen());
}

TEST_F(PackageReaderTest, MappedContainerWithNonZeroKeyIsRefused) {
  const Bytes image = HandImage(SampleEntries()).Encode();
  EXPECT_FALSE(Loads(HandContainer(image, 1), true));

  // Even when the stored bytes, taken as they are, form a valid image.
  Bytes stored_plain = HandContainer(image, 0);
  ContainerHeader header = ContainerHeaderFor(image.size(), 1);
  header.EncodeTo(stored_plain.data());
  EXPECT_FALSE(Loads(stored_plain, true));
}

TEST_F(PackageReaderTest, ContainerWithTrailingBytesLoadsAndIgnoresThem) {
  const Bytes image = HandImage(SampleEntries()).Encode();
  const struct {
    bool mapped;
    std::uint8_t key;
  } cases[] = {{false, 0x33}, {true, 0}};
  for (const auto& c : cases) {
    Bytes file = HandContainer(image, c.key);
    file.insert(file.end(), 1000, 0xEE);
    PackageReader reader;
    ASSERT_TRUE(OpenBytes(file, c.mapped, &reader)) << c.mapped;
    EXPECT_EQ(Walk(reader), SampleSeen());
  }
}

// The payload may start anywhere after the header, not only at 80.
TEST_F(PackageReaderTest, ContainerPayloadIsTakenFromItsOffset) {
  const Bytes image = HandImage(SampleEntries()).Encode();
  ContainerHeader header = ContainerHeaderFor(image.size());
  header.payload_offset = 100;
  Bytes file = HandContainer(header, Bytes());
  file.insert(file.end(), 20, 0xEE);
  file.insert(file.end(), image.begin(), image.end());
  PackageReader reader;
  ASSERT_TRUE(OpenBytes(file, false, &reader));
  EXPECT_EQ(Walk(reader), SampleSeen());
}

TEST_F(PackageReaderTest, ContainerHeaderTestsRejectTheFileInBothModes) {
  const Bytes image = HandImage(SampleEntries()).Encode();
  const std::uint32_t n = static_cast<std::uint32_t>(image.size());
  const std::uint32_t file_size = n + 80;
  // Fields as {payload_offset, payload_size, scramble_method, key}.
  const struct {
    const char* what;
    std::uint32_t payload_offset;
    std::uint32_t payload_size;
    std::uint32_t scramble_method;
    std::uint8_t key;
  } cases[] = {
      {"offset at the end", file_size, 0, 1, 0},
      {"offset past the end", file_size + 1, 0, 1, 0},
      {"payload one byte past the end", 80, n + 1, 1, 0},
      {"payload size that wraps", 80, 0xFFFFFFFFu, 1, 0},
      {"offset and size that wrap", 81, 0xFFFFFFF0u, 1, 0},
      {"scramble method 2, key 0", 80, n, 2, 0},
      {"scramble method 2, key 5", 80, n, 2, 5},
      {"scramble method 0", 80, n, 0, 0},
  };
  for (const auto& c : cases) {
    // The payload is stored plain, whatever the header's key says.
    Bytes file = HandContainer(image, 0);
    ContainerHeader header = ContainerHeaderFor(image.size());
    header.payload_offset = c.payload_offset;
    header.payload_size = c.payload_size;
    header.scramble_method = c.scramble_method;
    header.key = c.key;
    header.EncodeTo(file.data());
    for (const bool mapped : {false, true}) {
      EXPECT_FALSE(Loads(file, mapped)) << c.what << ", mapped " << mapped;
    }
  }
}

// A payload that is not a valid image fails; a file with the magic is never
// retried as a bare image, even when a valid image follows the magic.
TEST_F(PackageReaderTest, FileWithMagicIsNotRetriedAsBareImage) {
  const Bytes image = HandImage(SampleEntries()).Encode();
  Bytes magic_then_image = {'H', 'L', 'V', 'Q'};
  magic_then_image.insert(magic_then_image.end(), image.begin(), image.end());
  EXPECT_FALSE(Loads(magic_then_image, false));
  EXPECT_FALSE(Loads(magic_then_image, true));

  // A well-formed header around an image with a damaged signature.
  HandImage bad_image(SampleEntries());
  bad_image.header.signature[0] = 'X';
  EXPECT_FALSE(Loads(HandContainer(bad_image.Encode(), 0), false));
}

TEST_F(PackageReaderTest, FileOfExactlyHeaderSizeIsParsedAsBareImage) {
  Bytes file = HandContainer(Bytes(), 0);
  ASSERT_EQ(file.size(), 80u);
  EXPECT_FALSE(Loads(file, false));
  EXPECT_FALSE(Loads(file, true));
}

TEST_F(PackageReaderTest, EmptyMissingAndNonImageFilesFailToOpen) {
  EXPECT_FALSE(Loads({}, false));
  EXPECT_FALSE(Loads({}, true));
  EXPECT_FALSE(Loads(test_support::ToBytes("not an index image, just some text bytes"), false));
  PackageReader reader;
  EXPECT_FALSE(reader.Open(WidePath("missing"), false));
  PackageReader dir_reader;
  EXPECT_FALSE(dir_reader.Open(test_support::Wide(scratch()), false));
}

TEST_F(PackageReaderTest, FailedOrMissingOpenAnswersNothing) {
  PackageReader never_opened;
  PackageItem item;
  EXPECT_EQ(never_opened.Count(), 0);
  EXPECT_FALSE(never_opened.First(&item));
  EXPECT_FALSE(never_opened.Find("d", &item));

  // A container whose payload is unscrambled in place and then rejected.
  HandImage image(SampleEntries());
  image.header.magic[0] = 'Q';
  PackageReader failed;
  ASSERT_FALSE(OpenBytes(HandContainer(image.Encode(), 0x77), false, &failed));
  EXPECT_EQ(failed.Count(), 0);
  EXPECT_FALSE(failed.Find("d", &item));
  EXPECT_FALSE(failed.First(&item));
  EXPECT_FALSE(failed.Next(&item));
}

TEST_F(PackageReaderTest, SecondOpenFailsAndKeepsTheFirstPackage) {
  PackageReader reader;
  ASSERT_TRUE(OpenBytes(HandImage(SampleEntries()).Encode(), false, &reader));
  EXPECT_FALSE(OpenBytes(HandImage({{"other", 1, "zz"}}).Encode(), false, &reader));
  EXPECT_EQ(reader.Count(), 4);
  EXPECT_EQ(Walk(reader), SampleSeen());

  PackageReader failed_first;
  ASSERT_FALSE(OpenBytes({}, false, &failed_first));
  EXPECT_FALSE(OpenBytes(HandImage(SampleEntries()).Encode(), false, &failed_first));
  EXPECT_EQ(failed_first.Count(), 0);
}

TEST_F(PackageReaderTest, FindReturnsExactNamesOnly) {
  PackageReader reader;
  ASSERT_TRUE(OpenBytes(HandImage(SampleEntries()).Encode(), false, &reader));
  for (const Seen& expected : SampleSeen()) {
    PackageItem item;
    ASSERT_TRUE(reader.Find(expected.name, &item)) << expected.name;
    EXPECT_EQ(See(item), expected);
  }

  PackageItem item;
  ASSERT_TRUE(reader.Find("f", &item));
  const Seen before = See(item);
  for (const std::string missing : {"", "d/", "d/xy", "D", "a", "g"}) {
    EXPECT_FALSE(reader.Find(missing, &item)) << missing;
    EXPECT_EQ(See(item), before);
  }
  EXPECT_FALSE(reader.Find(std::string("d/x\0", 4), &item));
  EXPECT_EQ(See(item), before);
}

TEST_F(PackageReaderTest, NextContinuesFromFoundItem) {
  PackageReader reader;
  ASSERT_TRUE(OpenBytes(HandImage(SampleEntries()).Encode(), false, &reader));
  PackageItem item;
  ASSERT_TRUE(reader.Find("d/x", &item));
  ASSERT_TRUE(reader.Next(&item));
  EXPECT_EQ(See(item), SampleSeen()[2]);
}

TEST_F(PackageReaderTest, WalkEndsPastLastItemKeepingItsFields) {
  PackageReader reader;
  ASSERT_TRUE(OpenBytes(HandImage(SampleEntries()).Encode(), false, &reader));
  PackageItem item;
  ASSERT_TRUE(reader.Find("f", &item));
  EXPECT_FALSE(reader.Next(&item));
  EXPECT_EQ(item.index, 4u);
  EXPECT_EQ(item.name, "f");
  EXPECT_EQ(item.size, 5u);
  EXPECT_EQ(item.is_directory, 0);
  EXPECT_FALSE(reader.Next(&item));
  EXPECT_EQ(item.index, 4u);
}

TEST_F(PackageReaderTest, PackageWithoutItemsOpensEmpty) {
  PackageReader reader;
  ASSERT_TRUE(OpenBytes(HandImage().Encode(), false, &reader));
  EXPECT_EQ(reader.Count(), 0);
  PackageItem item;
  EXPECT_FALSE(reader.First(&item));
  EXPECT_FALSE(reader.Find("", &item));
}

TEST_F(PackageReaderTest, ItemOfOtherTypeKeepsPreviousDirectoryFlag) {
  const std::vector<HandEntry> entries = {
      {"a", 2, ""}, {"b", 3, ""}, {"c", 1, "c"}, {"d", 3, "dd"}, {"e", 0, ""}};
  PackageReader reader;
  ASSERT_TRUE(OpenBytes(HandImage(entries).Encode(), false, &reader));
  std::vector<std::int32_t> flags;
  for (const Seen& s : Walk(reader)) flags.push_back(s.is_directory);
  EXPECT_EQ(flags, (std::vector<std::int32_t>{1, 1, 0, 0, 0}));

  PackageItem item;
  item.is_directory = 1;
  ASSERT_TRUE(reader.Find("d", &item));
  EXPECT_EQ(item.is_directory, 1);
  EXPECT_EQ(item.size, 2u);
}

// Damaged records, not the section table: the reader hands out every item up to
// the damaged one, and the damaged one ends the walk there.
TEST_F(PackageReaderTest, DamagedItemRecordEndsWalkAtThatItem) {
  const HandImage base(SampleEntries());
  const auto names_size = static_cast<std::uint32_t>(base.names.size());
  const auto content_size = static_cast<std::uint32_t>(base.content.size());
  const struct {
    const char* what;
    std::uint32_t ItemRecord::*field;  // in the item record of "d/x" (item 1)
    std::uint32_t value;
  } cases[] = {
      {"name one byte past the names", &ItemRecord::name_offset, names_size - 2},
      {"name offset past the names", &ItemRecord::name_offset, names_size + 1},
      {"name length that wraps", &ItemRecord::name_length, 0xFFFFFFFFu},
      {"content one byte past the content", &ItemRecord::content_offset, content_size - 2},
      {"content offset past the content", &ItemRecord::content_offset, content_size},
      {"content size that wraps", &ItemRecord::content_size, 0xFFFFFFF0u},
      // Found by the package reader's fuzz target: a null content of three bytes.
      {"no content, but a size", &ItemRecord::content_offset, kNoContent},
  };
  for (const auto& c : cases) {
    HandImage image = base;
    image.items[1].*c.field = c.value;
    for (const bool mapped : {false, true}) {
      PackageReader reader;
      ASSERT_TRUE(OpenBytes(image.Encode(), mapped, &reader)) << c.what;
      EXPECT_EQ(Walk(reader), std::vector<Seen>{SampleSeen()[0]}) << c.what;
      PackageItem item;
      EXPECT_FALSE(reader.Find("d/x", &item)) << c.what;
      // The other items stay reachable.
      ASSERT_TRUE(reader.Find("f", &item)) << c.what;
      EXPECT_EQ(See(item), SampleSeen()[3]);
    }
  }
}

TEST_F(PackageReaderTest, DamagedFirstItemEndsWalkAtOnce) {
  HandImage image(SampleEntries());
  image.items[0].name_length = 1000;
  PackageReader reader;
  ASSERT_TRUE(OpenBytes(image.Encode(), false, &reader));
  EXPECT_EQ(reader.Count(), 4);
  EXPECT_TRUE(Walk(reader).empty());
}

TEST_F(PackageReaderTest, DamagedNameIndexRecordFailsFind) {
  HandImage image(SampleEntries());
  // Record 1 is the first one the binary search over four records compares.
  image.name_index[1].name_offset = static_cast<std::uint32_t>(image.names.size());
  PackageReader reader;
  ASSERT_TRUE(OpenBytes(image.Encode(), false, &reader));
  PackageItem item;
  EXPECT_FALSE(reader.Find("d/x", &item));
  EXPECT_FALSE(reader.Find("f", &item));
  EXPECT_EQ(Walk(reader), SampleSeen());
}

TEST_F(PackageReaderTest, LowerBoundGivesTheRunBelowADirectory) {
  PackageReader reader;
  ASSERT_TRUE(OpenBytes(HandImage(SampleEntries()).Encode(), false, &reader));
  const struct {
    const char* name;
    std::uint32_t index;
    bool exact;
  } cases[] = {
      {"", 0, false},   {"d", 0, true}, {"d/", 1, false}, {"d/x", 1, true}, {"d/y", 2, false},
      {"d0", 2, false}, {"e", 2, true}, {"f", 3, true},   {"ff", 4, false}, {"g", 4, false},
  };
  for (const auto& c : cases) {
    std::uint32_t index = 99;
    bool exact = !c.exact;
    ASSERT_TRUE(reader.LowerBound(c.name, &index, &exact)) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
    EXPECT_EQ(exact, c.exact) << c.name;
  }

  HandImage damaged(SampleEntries());
  damaged.name_index[1].name_offset = static_cast<std::uint32_t>(damaged.names.size());
  PackageReader damaged_reader;
  ASSERT_TRUE(OpenBytes(damaged.Encode(), false, &damaged_reader));
  std::uint32_t index = 99;
  bool exact = false;
  EXPECT_FALSE(damaged_reader.LowerBound("d/x", &index, &exact));
  EXPECT_EQ(index, 99u);
  PackageReader never_opened;
  EXPECT_FALSE(never_opened.LowerBound("d", &index, &exact));
}

TEST_F(PackageReaderTest, ContentPointsIntoTheLoadedFile) {
  PackageReader reader;
  ASSERT_TRUE(OpenBytes(HandImage(SampleEntries()).Encode(), true, &reader));
  PackageItem x;
  PackageItem f;
  ASSERT_TRUE(reader.Find("d/x", &x));
  ASSERT_TRUE(reader.Find("f", &f));
  // Contents are laid out back to back in the hand-made image.
  EXPECT_EQ(f.data, x.data + 3);
}

#ifndef _WIN32
// POSIX only: Windows refuses to cut a file short while it is mapped.
TEST_F(PackageReaderTest, MappedPackageCutShortAfterOpeningIsNoLongerIntact) {
  // Items in the image beyond the first page, so that cutting the file to a few
  // bytes takes them away from under the view.
  std::vector<HandEntry> entries;
  for (int i = 0; i < 200; ++i) entries.push_back({"item" + std::to_string(1000 + i), 1, "xy"});
  const Bytes image = HandImage(entries).Encode();
  ASSERT_GT(image.size(), 3u * 4096);
  PackageReader mapped;
  PackageReader in_memory;
  ASSERT_TRUE(OpenBytes(image, true, &mapped));
  ASSERT_TRUE(in_memory.Open(WidePath("p0"), false));
  EXPECT_TRUE(mapped.Intact());

  ASSERT_EQ(truncate(Path("p0").c_str(), 10), 0);

  // The walk and the lookups read zeros where the items were, and end the process
  // for none of it; the reader then says that its package was cut short.
  Walk(mapped);
  PackageItem item;
  mapped.Find("item1100", &item);
  EXPECT_FALSE(mapped.Intact());
  // A package read into memory is its own copy.
  EXPECT_EQ(Walk(in_memory).size(), 200u);
  EXPECT_TRUE(in_memory.Intact());
}
#endif

class PackageReaderSizeLimitTest : public test_support::ScratchDirTest {};

// Sparse files: a valid image at the start, zeros up to the size. Mapping keeps
// the accepted 1 GiB case cheap; the size test comes before the modes differ.
TEST_F(PackageReaderSizeLimitTest, OneGibibyteIsAcceptedAndOneByteMoreIsNot) {
  const Bytes image = HandImage(SampleEntries()).Encode();
  const std::uint64_t limit = PackageReader::kMaxFileSize;
  ASSERT_EQ(limit, 1073741824u);
  if (!test_support::MakeSparseFile(Path("exact"), image, limit) ||
      !test_support::MakeSparseFile(Path("over"), image, limit + 1)) {
    GTEST_SKIP() << "file system refuses sparse files";
  }
  PackageReader exact;
  ASSERT_TRUE(exact.Open(WidePath("exact"), true));
  EXPECT_EQ(Walk(exact), SampleSeen());

  PackageReader over_mapped;
  EXPECT_FALSE(over_mapped.Open(WidePath("over"), true));
  PackageReader over_in_memory;
  EXPECT_FALSE(over_in_memory.Open(WidePath("over"), false));
}

}  // namespace
}  // namespace zzd
