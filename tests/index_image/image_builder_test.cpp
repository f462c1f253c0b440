// Image building: entries and name order, records, the layout with the overlap
// search off and on, the invariants of every built image, round trips through the
// reader, and the refusals when a size would not fit in 32 bits.
#include "index_image/image_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "index_image/image_format.h"
#include "index_image/image_reader.h"

namespace zzd {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Lends the string's own bytes without copying, so the pointer holds only while the string lives
// unchanged. Callers pass the length beside it, because nothing here marks where the bytes end.
const std::uint8_t* Data(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

std::uint32_t Size(const std::string& text) { return static_cast<std::uint32_t>(text.size()); }

// Stands in an out-parameter before a call, to show that the call overwrote it.
const std::uint8_t kMarker = 0;

// One item record as found in the built bytes, with its name and content.
struct Record {
  std::string name;
  std::uint32_t type = 0;
  // Relative to the start of the content section, not of the image, so it compares directly with
  // the offsets the layout tests expect.
  std::uint32_t content_offset = 0;
  std::uint32_t content_size = 0;
  // Stays empty when content_offset is kNoContent, since no bytes are then read from the image.
  std::string content;
};

// What DecodeAndCheck hands back. After one of its early returns the records are empty, so a test
// has to check their number before indexing them.
struct Decoded {
  // Size of the whole content section. Once files share bytes it can be less than the sum of the
  // records' own content sizes.
  std::uint32_t content_size = 0;  // C
  std::vector<Record> records;
};

// Decodes the record at at and checks that encoding it again gives the same bytes,
// so that every reserved byte of it is zero.
template <typename Record>
Record DecodeRecord(const Bytes& image, std::size_t at) {
  Record record;
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
  // returning a record cannot do. The decoder is given the bytes left in the image, so a record
  // cut off by the end fails here.
  EXPECT_TRUE(record.DecodeFrom(image.data() + at, image.size() - at)) << "record at " << at;
  std::uint8_t again[Record::kEncodedLength];
  record.EncodeTo(again);
  EXPECT_EQ(std::memcmp(again, image.data() + at, Record::kEncodedLength), 0)
      << "a reserved byte of the record at " << at << " is not zero";
  return record;
}

// Checks every invariant of a built image on its bytes, without the reader, and
// returns its records.
Decoded DecodeAndCheck(const Bytes& image) {
  Decoded decoded;
  EXPECT_GE(image.size(), kBuiltPrefixSize);
  // The EXPECT above only records the failure. This return is what keeps the code below from
  // reading the header and table of an image too short to hold them.
  if (image.size() < kBuiltPrefixSize) return decoded;
  const auto header = DecodeRecord<ImageHeader>(image, 0);
  EXPECT_TRUE(header.HasImageMagic());
  EXPECT_EQ(header.total_size, image.size());
  EXPECT_EQ(header.section_count, kBuiltSectionCount);

  // The four sections, in this order, back to back from 294 to the end.
  const char* names[] = {kContentSectionName, kNamesSectionName, kNameIndexSectionName,
                         kItemsSectionName};
  SectionEntry sections[kBuiltSectionCount];
  // Runs along the sections: each must start where the one before it ended. With 20 content bytes
  // the names section has to start at 294 + 20 = 314.
  std::uint32_t expected_offset = kBuiltPrefixSize;
  for (std::size_t i = 0; i < kBuiltSectionCount; ++i) {
    sections[i] = DecodeRecord<SectionEntry>(image, SectionEntry::PlaceOf(i));
    // Offset and size are 0 because only the name field of this entry is used. Comparing the whole
    // field also checks the padding after the name.
    EXPECT_EQ(sections[i].name, SectionEntry::Named(names[i], 0, 0).name) << names[i];
    EXPECT_EQ(sections[i].offset, expected_offset);
    expected_offset += sections[i].size;
  }
  EXPECT_EQ(expected_offset, image.size());
  // The record count and the reads below are derived from these section sizes, so decoding stops
  // when they do not add up to the image.
  if (expected_offset != image.size()) return decoded;

  const SectionEntry& content = sections[0];
  const SectionEntry& names_body = sections[1];
  const SectionEntry& index_body = sections[2];
  const SectionEntry& items_body = sections[3];
  decoded.content_size = content.size;
  EXPECT_EQ(index_body.size % NameIndexRecord::kEncodedLength, 0u);
  EXPECT_EQ(items_body.size % ItemRecord::kEncodedLength, 0u);
  // One count serves both tables, as every item has exactly one name index record; the loop below
  // reads record i of each together.
  const std::uint32_t count = items_body.size / ItemRecord::kEncodedLength;
  EXPECT_EQ(index_body.size / NameIndexRecord::kEncodedLength, count);

  // Sum of the name lengths so far. Names of 1 and 3 bytes must be stored at 0 and 1, and the
  // final sum, 4, must equal the size of the names section.
  std::uint32_t name_offset = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto item =
        DecodeRecord<ItemRecord>(image, items_body.offset + ItemRecord::kEncodedLength * i);
    const auto index = DecodeRecord<NameIndexRecord>(
        image, index_body.offset + NameIndexRecord::kEncodedLength * i);
    Record record;
    record.content_offset = item.content_offset;
    record.content_size = item.content_size;
    record.type = item.item_type;
    EXPECT_EQ(item.name_offset, name_offset) << "names are laid out without gaps, in order";
    EXPECT_EQ(index.name_offset, item.name_offset);
    EXPECT_EQ(index.name_length, item.name_length);
    // Both tables are in name order, so index record i points at item i.
    EXPECT_EQ(index.item_position, i);
    EXPECT_TRUE(record.type == kItemTypeFile || record.type == kItemTypeDirectory);
    // Holds in both directions: a record without content has size 0, and a record of size 0 has no
    // offset into the area.
    EXPECT_EQ(record.content_offset == kNoContent, record.content_size == 0);
    if (record.content_offset != kNoContent) {
      // Added in 64 bits, because an offset and a size near the 32-bit limit would wrap to a small
      // sum and pass.
      EXPECT_LE(std::uint64_t{record.content_offset} + record.content_size, decoded.content_size);
      record.content.assign(
          reinterpret_cast<const char*>(image.data() + content.offset + record.content_offset),
          record.content_size);
    }
    EXPECT_LE(std::uint64_t{item.name_offset} + item.name_length, names_body.size);
    record.name.assign(
        reinterpret_cast<const char*>(image.data() + names_body.offset + item.name_offset),
        item.name_length);
    if (i > 0) {
      // The order is strict, so this also rules out two equal names next to each other. back() is
      // still the previous record here, as the current one is pushed only at the end of the round.
      EXPECT_TRUE(NameOrder()(decoded.records.back().name, record.name));
    }
    name_offset += item.name_length;
    decoded.records.push_back(std::move(record));
  }
  EXPECT_EQ(name_offset, names_body.size);
  return decoded;
}

// Gives each test a fresh builder and short forms of the builder calls. The helpers act on
// whatever builder_ points at, which lets a test swap in another builder and keep using them.
class ImageBuilderTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(builder_create(&builder_), Ok); }
  void TearDown() override { builder_destroy(builder_); }

  ImageStatus AddFile(const std::string& name, const std::string& content) {
    return builder_add_file(builder_, Data(name), Size(name), Data(content), Size(content));
  }
  ImageStatus AddDirectory(const std::string& name) {
    return builder_add_directory(builder_, Data(name), Size(name));
  }
  // Copies the image out of the builder, so that the result can be compared after a later build.
  // No image comes back as an empty vector.
  Bytes Image() const {
    const std::uint8_t* image = nullptr;
    std::uint32_t size = 0;
    builder_image(builder_, &image, &size);
    return image == nullptr ? Bytes() : Bytes(image, image + size);
  }
  // Builds with the given overlap switch and decodes the result.
  Decoded Build(int overlap) {
    builder_set_overlap(builder_, overlap);
    // A failed build does not stop here: with no image to copy, DecodeAndCheck gets an empty
    // vector, reports it as too short and returns no records.
    EXPECT_EQ(builder_build(builder_), Ok);
    return DecodeAndCheck(Image());
  }
  std::vector<std::string> Names(const Decoded& decoded) const {
    std::vector<std::string> names;
    for (const Record& record : decoded.records) names.push_back(record.name);
    return names;
  }

  // TearDown destroys whatever this holds at the end, so a test that swaps or destroys it must
  // leave a live builder behind.
  ImageBuilder* builder_ = nullptr;
};

// A new builder lends no image, and until the overlap search is switched on it
// stores equal files twice.
TEST_F(ImageBuilderTest, NewBuilderHasNoImageAndDoesNotShareContent) {
  const std::uint8_t* image = &kMarker;
  std::uint32_t size = 7;
  builder_image(builder_, &image, &size);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(size, 0u);

  ASSERT_EQ(AddFile("a", "same bytes"), Ok);
  ASSERT_EQ(AddFile("b", "same bytes"), Ok);
  ASSERT_EQ(builder_build(builder_), Ok);
  const Decoded decoded = DecodeAndCheck(Image());
  // The text is 10 bytes long: two copies make 20, and the second starts at 10.
  EXPECT_EQ(decoded.content_size, 20u);
  ASSERT_EQ(decoded.records.size(), 2u);
  EXPECT_EQ(decoded.records[1].content_offset, 10u);
}

TEST_F(ImageBuilderTest, EmptyBuilderBuildsThe294ByteImage) {
  for (int overlap : {0, 1}) {
    builder_set_overlap(builder_, overlap);
    ASSERT_EQ(builder_build(builder_), Ok);
    const Bytes image = Image();
    ASSERT_EQ(image.size(), kBuiltPrefixSize);
    // Written out by hand: header, then four entries of name, offset 294, size 0.
    Bytes expected(294, 0);
    // The length 14 is spelled out because the literal contains NUL bytes: 8 of magic, 4 of
    // signature and the low two of total_size. 294 is 0x126, stored low byte first as 0x26 0x01.
    std::memcpy(expected.data(), "qvp\0\0\0\0\0BFBE\x26\x01", 14);  // total_size 294
    expected[36] = 4;                                               // section_count
    const char* names[] = {"content", "names", "nameindex", "items"};
    for (std::size_t i = 0; i < 4; ++i) {
      // The entries follow the 38-byte header at 64 bytes each: 38, 102, 166 and 230, ending at
      // 294.
      std::uint8_t* entry = expected.data() + 38 + 64 * i;
      std::memcpy(entry, names[i], std::strlen(names[i]));
      // The offset comes right after the 32-byte name field. All four sections are empty, so they
      // share the offset 294, and their sizes stay zero from the fill.
      entry[32] = 0x26;  // offset 294
      entry[33] = 0x01;
    }
    EXPECT_EQ(image, expected) << "overlap " << overlap;
  }
}

TEST(NameOrderTest, ComparesUnsignedBytesWithAProperPrefixFirst) {
  struct Case {
    std::string a;
    std::string b;
    bool a_first;
  };
  // '-' is 0x2D, '/' is 0x2F and '0' is 0x30, so "a/b" falls between "a-b" and "a0". The cases
  // with 0x7F, 0x80 and 0xFF would come out differently if char were compared as signed. Names
  // holding a NUL are built with an explicit length, as a plain literal would end at it. Equal
  // names give false both ways, which a strict order requires.
  const Case cases[] = {
      {"a", "a-b", true},
      {"a-b", "a/b", true},
      {"a/b", "a0", true},
      {"a0", "ab", true},
      {"ab", "a", false},
      {"", "a", true},
      {"a", "", false},
      {"a", "a", false},
      {"A", "a", true},
      {"z", "\x80", true},
      {"\x7F", "\x80", true},
      {"\xFF", "\xC3\xA9", false},
      {"a\xFF", "ab", false},
      {"abc", "abd", true},
      {std::string("a\0b", 3), "a", false},
      {std::string("a\0", 2), std::string("a\x01", 2), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameOrder()(c.a, c.b), c.a_first) << "'" << c.a << "' vs '" << c.b << "'";
  }
}

TEST_F(ImageBuilderTest, KeepsEntriesInNameOrderWhateverTheOrderOfAdding) {
  for (const char* name : {"ab", "\xC3\xA9t\xC3\xA9", "a0", "b", "a/b", "A", "a-b", "a", "B"}) {
    ASSERT_EQ(AddFile(name, ""), Ok);
  }
  // Capitals come before small letters (0x41 before 0x61), and the UTF-8 lead byte 0xC3 comes
  // after all of ASCII.
  const std::vector<std::string> expected = {
      "A", "B", "a", "a-b", "a/b", "a0", "ab", "b", "\xC3\xA9t\xC3\xA9"};
  EXPECT_EQ(Names(Build(0)), expected);
}

TEST_F(ImageBuilderTest, RefusesATakenNameAndKeepsTheFirstEntry) {
  ASSERT_EQ(AddFile("file", "first"), Ok);
  ASSERT_EQ(AddDirectory("dir"), Ok);
  // Files and directories share one set of names, so each kind is refused against the other as
  // well as against itself.
  EXPECT_EQ(AddFile("file", "second"), DuplicateName);
  EXPECT_EQ(AddDirectory("file"), DuplicateName);
  EXPECT_EQ(AddFile("dir", "bytes"), DuplicateName);
  EXPECT_EQ(AddDirectory("dir"), DuplicateName);
  std::uint8_t* block = static_cast<std::uint8_t*>(std::malloc(3));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(builder_adopt_file(builder_, Data("file"), 4, block, 3), DuplicateName);
  std::free(block);  // refused, so still ours
  // Letter case makes a different name.
  EXPECT_EQ(AddFile("FILE", "upper"), Ok);

  const Decoded decoded = Build(0);
  // Only the first "file", "dir" and "FILE" remain. "FILE" leads because 'F' (0x46) is below 'd'
  // (0x64).
  ASSERT_EQ(decoded.records.size(), 3u);
  EXPECT_EQ(decoded.records[0].name, "FILE");
  EXPECT_EQ(decoded.records[1].name, "dir");
  EXPECT_EQ(decoded.records[1].type, kItemTypeDirectory);
  EXPECT_EQ(decoded.records[2].name, "file");
  EXPECT_EQ(decoded.records[2].type, kItemTypeFile);
  EXPECT_EQ(decoded.records[2].content, "first");
}

TEST_F(ImageBuilderTest, CopiesAddedBytesAndAdoptsGivenBlocks) {
  std::string bytes = "copied";
  ASSERT_EQ(AddFile("copy", bytes), Ok);
  bytes = "CHANGED";  // the builder holds its own copy
  auto* block = static_cast<std::uint8_t*>(std::malloc(7));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "adopted", 7);  // NOLINT(bugprone-not-null-terminated-result): bytes
  // On Ok the block passes to the builder, so it is not freed here, unlike a block that was
  // refused.
  ASSERT_EQ(builder_adopt_file(builder_, Data("adopt"), 5, block, 7), Ok);
  // The same address shows that the block itself was taken and not a copy of it.
  EXPECT_EQ(builder_->entries.find("adopt")->second->content.data(), block);
  // A null block of size 0 is accepted as an empty file.
  ASSERT_EQ(builder_adopt_file(builder_, Data("none"), 4, nullptr, 0), Ok);

  const Decoded decoded = Build(0);
  ASSERT_EQ(decoded.records.size(), 3u);
  EXPECT_EQ(decoded.records[0].content, "adopted");
  EXPECT_EQ(decoded.records[1].content, "copied");
  EXPECT_EQ(decoded.records[2].content_offset, kNoContent);
}

TEST(BuilderEntryTest, SetContentReplacesTheCopy) {
  BuilderEntry entry;
  ASSERT_TRUE(entry.set_content(Data("first"), 5));
  ASSERT_TRUE(entry.set_content(Data("second!"), 7));
  EXPECT_EQ(entry.size, 7u);
  EXPECT_EQ(std::memcmp(entry.content.data(), "second!", 7), 0);
  // Setting nothing drops the earlier copy, so neither the old bytes nor the old size remain.
  ASSERT_TRUE(entry.set_content(nullptr, 0));
  EXPECT_EQ(entry.size, 0u);
  EXPECT_EQ(entry.content.data(), nullptr);
}

TEST_F(ImageBuilderTest, EmptyFilesAndDirectoriesHaveNoContent) {
  ASSERT_EQ(AddFile("empty", ""), Ok);
  ASSERT_EQ(AddDirectory("folder"), Ok);
  ASSERT_EQ(AddFile("full", "abc"), Ok);
  for (int overlap : {0, 1}) {
    const Decoded decoded = Build(overlap);
    ASSERT_EQ(decoded.records.size(), 3u);
    EXPECT_EQ(decoded.records[0].content_offset, kNoContent);
    EXPECT_EQ(decoded.records[0].content_size, 0u);
    EXPECT_EQ(decoded.records[0].type, kItemTypeFile);
    EXPECT_EQ(decoded.records[1].content_offset, kNoContent);
    EXPECT_EQ(decoded.records[1].content_size, 0u);
    EXPECT_EQ(decoded.records[1].type, kItemTypeDirectory);
    // Two entries come before this one, yet it starts at 0: entries without content take no room
    // in the area.
    EXPECT_EQ(decoded.records[2].content_offset, 0u);
    EXPECT_EQ(decoded.content_size, 3u);
  }
}

TEST_F(ImageBuilderTest, WithOverlapOffLaysFilesOneAfterAnother) {
  // Repeated contents, and "me" inside "same", are what an overlap search would share. With it off
  // they land at 0, 4, 8 and 10, for 14 bytes in all.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a", "same"}, {"b", "same"}, {"c", ""}, {"d", "me"}, {"e", "same"}};
  for (const auto& [name, content] : files) ASSERT_EQ(AddFile(name, content), Ok);
  const Decoded decoded = Build(0);
  std::uint32_t end = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // An empty file has kNoContent in place of a position, so it is left out of the running end.
    if (files[i].second.empty()) continue;
    EXPECT_EQ(decoded.records[i].content_offset, end) << files[i].first;
    end += Size(files[i].second);
  }
  EXPECT_EQ(decoded.content_size, end);
}

TEST_F(ImageBuilderTest, OverlapPointsFilesAtTheLowestEarlierOccurrence) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // in name order
    std::vector<std::uint32_t> offsets;
    std::uint32_t content_size;
  };
  // "o wo" starts at 4 in "hello world", running from the first file into the second. "ab" occurs
  // in "abab" at 0 and 2, and 0 wins. In the last case "long" is already placed when the longer
  // file arrives; the search looks only at bytes laid out before, so the longer one is appended at
  // 4, for 4 + 11 = 15.
  const Case cases[] = {
      {"identical files", {{"a", "same bytes"}, {"b", "same bytes"}}, {0, 0}, 10},
      {"across two appended files",
       {{"a", "hello "}, {"b", "world"}, {"c", "o wo"}},
       {0, 6, 4},
       11},
      {"lowest position", {{"a", "abab"}, {"b", "ab"}}, {0, 0}, 4},
      {"short file after a long one", {{"a", "a long file"}, {"b", "long"}}, {0, 2}, 11},
      {"short file first", {{"a", "long"}, {"b", "a long file"}}, {0, 4}, 15},
  };
  for (const Case& c : cases) {
    ImageBuilder* builder = nullptr;
    ASSERT_EQ(builder_create(&builder), Ok);
    // Puts this case's builder where the helpers look and parks the fixture's own in the local.
    // The swap at the end of the round reverses this, so the case's builder is the one destroyed.
    std::swap(builder, builder_);
    for (const auto& [name, content] : c.files) ASSERT_EQ(AddFile(name, content), Ok);
    const Decoded decoded = Build(1);
    std::vector<std::uint32_t> offsets;
    for (const Record& record : decoded.records) offsets.push_back(record.content_offset);
    EXPECT_EQ(offsets, c.offsets) << c.what;
    EXPECT_EQ(decoded.content_size, c.content_size) << c.what;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      EXPECT_EQ(decoded.records[i].content, c.files[i].second) << c.what;
    }
    std::swap(builder, builder_);
    builder_destroy(builder);
  }
}

TEST_F(ImageBuilderTest, RebuildingGivesTheSameBytesAndOverlapChangesOnlyTheLayout) {
  ASSERT_EQ(AddFile("one", "shared bytes here"), Ok);
  ASSERT_EQ(AddFile("two", "bytes"), Ok);
  ASSERT_EQ(AddDirectory("sub"), Ok);
  ASSERT_EQ(AddFile("sub/three", "shared bytes here"), Ok);
  const Decoded first_on = Build(1);
  const Bytes image_on = Image();
  const Decoded second_on = Build(1);
  EXPECT_EQ(Image(), image_on);
  // Switching the search off after two builds with it on must give a full layout again, so offsets
  // from an earlier build may not linger.
  const Decoded off = Build(0);
  EXPECT_EQ(Names(off), Names(first_on));
  // With sharing, one 17-byte text holds all three files; without it the area is 17 + 17 + 5 = 39
  // bytes.
  EXPECT_LT(first_on.content_size, off.content_size);
  for (std::size_t i = 0; i < off.records.size(); ++i) {
    EXPECT_EQ(off.records[i].type, first_on.records[i].type);
    EXPECT_EQ(off.records[i].content, first_on.records[i].content);
  }
  EXPECT_EQ(Names(second_on), Names(first_on));
}

// Releasing the bytes during the build changes nothing in the image, with the
// overlap search on or off; the entries are left without bytes, so a second build
// fails instead of laying out nothing.
TEST_F(ImageBuilderTest, ReleasingBuildGivesTheSameImageAndOnlyOnce) {
  for (int overlap : {0, 1}) {
    // Builds the reference image without releasing. The same entries are then added to the
    // fixture's builder, which does release.
    ImageBuilder* keeping = nullptr;
    builder_create(&keeping);
    std::swap(keeping, builder_);
    for (const char* name : {"b", "a", "d/x", "d/y", "e"}) {
      // "a", "d/x" and "d/y" get the same 10 bytes, so the area is 50 bytes with the search off
      // and 30 with it on.
      ASSERT_EQ(AddFile(name, std::string("bytes of ") + (name[0] == 'd' ? "a" : name)), Ok);
    }
    ASSERT_EQ(AddFile("empty", ""), Ok);
    ASSERT_EQ(AddDirectory("d"), Ok);
    Build(overlap);
    const Bytes kept = Image();
    std::swap(keeping, builder_);

    for (const char* name : {"b", "a", "d/x", "d/y", "e"}) {
      ASSERT_EQ(AddFile(name, std::string("bytes of ") + (name[0] == 'd' ? "a" : name)), Ok);
    }
    ASSERT_EQ(AddFile("empty", ""), Ok);
    ASSERT_EQ(AddDirectory("d"), Ok);
    builder_set_release(builder_, 1);
    Build(overlap);
    EXPECT_EQ(Image(), kept) << "overlap " << overlap;
    for (const auto& [name, entry] : builder_->entries) {
      EXPECT_EQ(entry->content.data(), nullptr) << name;
    }
    // The entries are still there but their bytes are gone, which the builder reports as
    // OutOfMemory. The image of the first build is gone too.
    EXPECT_EQ(builder_build(builder_), OutOfMemory);
    EXPECT_TRUE(Image().empty());

    builder_destroy(keeping);
    builder_destroy(builder_);
    // The released builder cannot be built again, so the next round, and TearDown after the last
    // one, get a new one.
    builder_create(&builder_);
  }
}

// A tree of directories and files with shared bytes; every image built from it,
// with the overlap search on or off, keeps the invariants and reads back whole.
TEST_F(ImageBuilderTest, GeneratedTreesReadBackWhole) {
  std::uint64_t state = 7;
  auto next = [&state](std::uint64_t bound) {
    // A linear congruential generator modulo 2^64; unsigned overflow wraps by definition. The high
    // bits are used because the low bits of such a generator repeat after short periods. The fixed
    // start value makes every run build the same tree.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % bound;
  };
  std::vector<std::pair<std::string, std::string>> added;  // name, content; "\x01" marks a dir
  // Cannot be mistaken for a file's content, which is cut from a pool of the letters a, b and c.
  const std::string kDirectory = "\x01";
  std::string pool;
  for (int i = 0; i < 3000; ++i) pool += static_cast<char>('a' + next(3));
  for (int i = 0; i < 300; ++i) {
    std::string name;
    for (std::uint64_t depth = 1 + next(3); depth > 0; --depth) {
      if (!name.empty()) name += '/';
      name += "d" + std::to_string(next(5));
    }
    // A name with the suffix is unique through i. One without it, such as "d3/d0", can come up
    // again, which is how duplicates arise.
    name += next(4) == 0 ? "" : "/f" + std::to_string(i);
    const bool directory = next(5) == 0;
    std::string content;
    if (!directory && next(6) != 0) {
      const std::uint64_t size = 1 + next(200);
      // The start is below 3000 - size, so the slice stays inside the pool at full length. Cutting
      // all contents from one pool makes them overlap.
      content = pool.substr(next(pool.size() - size), size);
    }
    const ImageStatus status = directory ? AddDirectory(name) : AddFile(name, content);
    // The builder keeps the first entry of a name, so the later one must stay out of the expected
    // list.
    if (status == DuplicateName) continue;
    ASSERT_EQ(status, Ok);
    added.emplace_back(name, directory ? kDirectory : content);
  }
  // Sorted by the image's own order, so that added[i] is the expected record at position i.
  std::sort(added.begin(), added.end(),
            [](const auto& a, const auto& b) { return NameOrder()(a.first, b.first); });

  for (int overlap : {0, 1}) {
    const Decoded decoded = Build(overlap);
    ASSERT_EQ(decoded.records.size(), added.size());
    const Bytes image = Image();
    ImageView view;
    ASSERT_EQ(image_parse(&view, image.data(), static_cast<std::uint32_t>(image.size())), Ok);
    for (std::uint32_t i = 0; i < added.size(); ++i) {
      const auto& [name, content] = added[i];
      std::uint32_t position = 0;
      ASSERT_EQ(image_find(&view, Data(name), Size(name), &position), Ok) << name;
      EXPECT_EQ(position, i);
      ItemView item;
      ASSERT_EQ(image_get_item(&view, position, &item), Ok);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.name), item.name_length), name);
      if (content == kDirectory) {
        EXPECT_EQ(item.type, kItemTypeDirectory);
        EXPECT_EQ(item.content, nullptr);
      } else {
        EXPECT_EQ(item.type, kItemTypeFile);
        EXPECT_EQ(item.content_size, content.size());
        // An empty file has no bytes to compare, so its content pointer is left unread.
        if (!content.empty()) {
          EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.content), item.content_size),
                    content);
        }
      }
    }
  }
}

TEST_F(ImageBuilderTest, LayoutStepHandsOutTheContentArea) {
  ASSERT_EQ(AddFile("a", "xyzxyz"), Ok);
  ASSERT_EQ(AddFile("b", "zx"), Ok);
  ASSERT_EQ(AddFile("c", ""), Ok);
  for (int overlap : {0, 1}) {
    builder_set_overlap(builder_, overlap);
    std::uint32_t size = 0;
    // Runs the layout without a build: it returns the area, sets size and writes each entry's
    // content_offset. "zx" is found at 2 in "xyzxyz" with the search on, and appended at 6 with it
    // off.
    const HeapArray<std::uint8_t> area = builder_layout_content(builder_, &size);
    ASSERT_NE(area.data(), nullptr);
    const std::string expected = overlap ? "xyzxyz" : "xyzxyzzx";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(area.data()), size), expected);
    EXPECT_EQ(builder_->entries.at("b")->content_offset, overlap ? 2u : 6u);
    EXPECT_EQ(builder_->entries.at("c")->content_offset, kNoContent);
  }
}

// Entries whose sizes add up past 32 bits, without their bytes: the builder must
// refuse them before it reads any content.
TEST_F(ImageBuilderTest, RefusesContentThatWouldNotFitIn32Bits) {
  ASSERT_EQ(AddFile("real", "bytes"), Ok);
  // A good build first, so that there is an image for the failed builds below to drop.
  ASSERT_EQ(builder_build(builder_), Ok);
  ASSERT_FALSE(Image().empty());
  for (const char* name : {"huge1", "huge2"}) {
    auto entry = std::make_unique<BuilderEntry>();
    entry->name = name;
    // Two of these make exactly 2^32. Together with the 5 real bytes, a 32-bit sum would wrap to 5
    // and look small enough.
    entry->size = 0x80000000u;
    builder_->entries.emplace(name, std::move(entry));
  }
  std::uint32_t size = 12345;
  EXPECT_EQ(builder_layout_content(builder_, &size).data(), nullptr);
  // A refused layout leaves the size as the caller set it.
  EXPECT_EQ(size, 12345u);
  for (int overlap : {0, 1}) {
    builder_set_overlap(builder_, overlap);
    EXPECT_EQ(builder_build(builder_), TooLargeForImage);
    const std::uint8_t* image = &kMarker;
    std::uint32_t image_size = 1;
    builder_image(builder_, &image, &image_size);
    EXPECT_EQ(image, nullptr) << "a failed build leaves no image";
    EXPECT_EQ(image_size, 0u);
  }
}

TEST(ImageSizeTest, RefusesWhatWouldNotFitIn32Bits) {
  constexpr std::uint64_t kMax = 0xFFFFFFFFull;
  struct Case {
    std::uint64_t content;
    std::uint64_t names;
    std::uint64_t entries;
    bool fits;
    std::uint32_t total;
  };
  // The total is 294 + content + names + 80 per entry: 64 for the item and 16 for its name index
  // record. 0xFFFFFFFF itself still fits, so 294 less than that is the most content alone may
  // take, and one byte more is refused. For entries alone the limit is 53687087, giving
  // 4294967254; one more would pass the maximum.
  const Case cases[] = {
      {0, 0, 0, true, 294},
      {10, 5, 2, true, 294 + 10 + 5 + 160},
      {kMax - 294, 0, 0, true, 0xFFFFFFFFu},
      {kMax - 293, 0, 0, false, 0},
      {0, kMax - 294 - 80, 1, true, 0xFFFFFFFFu},
      {0, kMax - 294 - 79, 1, false, 0},
      {0, 0, (kMax - 294) / 80, true, 294 + 80 * static_cast<std::uint32_t>((kMax - 294) / 80)},
      {0, 0, (kMax - 294) / 80 + 1, false, 0},
      {kMax + 1, 0, 0, false, 0},
      {0, kMax + 1, 0, false, 0},
      {0, 0, kMax + 1, false, 0},
      {kMax, kMax, kMax, false, 0},
      // 80 * entries would wrap to a small number in 32 bits.
      {0, 0, 0x40000000ull, false, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t total = 7;
    EXPECT_EQ(builder_image_size(c.content, c.names, c.entries, &total), c.fits)
        << c.content << " " << c.names << " " << c.entries;
    // The total is written only on success, so a refused case still shows the 7 set before the
    // call.
    EXPECT_EQ(total, c.fits ? c.total : 7u);
  }
}

TEST_F(ImageBuilderTest, AnEmptyNameIsAnEntryLikeAnyOther) {
  ASSERT_EQ(AddFile("", "root bytes"), Ok);
  ASSERT_EQ(AddFile("a", "x"), Ok);
  EXPECT_EQ(AddDirectory(""), DuplicateName);
  const Decoded decoded = Build(1);
  ASSERT_EQ(decoded.records.size(), 2u);
  // The empty name is a prefix of every other, so it sorts first. It adds no bytes to the names
  // section, so "a" is stored at offset 0 as well.
  EXPECT_EQ(decoded.records[0].name, "");
  EXPECT_EQ(decoded.records[0].content, "root bytes");
}

}  // namespace
}  // namespace zzd
