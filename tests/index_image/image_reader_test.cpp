// Image reading on hand-made images: every status, and the edge cases where an
// image is just valid or just not.
#include "index_image/image_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "index_image/coding.h"
#include "index_image/image_format.h"

namespace zzd {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kNamesIndex = 1;
constexpr std::uint32_t kNameIndexIndex = 2;
constexpr std::uint32_t kItemsIndex = 3;

struct Item {
  std::string name;
  std::uint32_t type = kItemTypeFile;
  std::string content;  // empty: no content
};

// A well-formed image laid out as the builder lays one out, with the places of its
// parts so that tests can damage exactly one field.
struct Made {
  Bytes bytes;
  std::uint32_t content = 0;  // offsets of the bodies in bytes
  std::uint32_t names = 0;
  std::uint32_t name_index = 0;
  std::uint32_t items = 0;

  void Put32(std::size_t at, std::uint32_t value) { EncodeFixed32(bytes.data() + at, value); }
  std::size_t Section(std::uint32_t index) const { return kHeaderSize + kSectionEntrySize * index; }
  std::size_t Item(std::uint32_t index) const { return items + kItemRecordSize * index; }
  std::size_t IndexRecord(std::uint32_t index) const {
    return name_index + kNameIndexRecordSize * index;
  }
  void SetSectionName(std::uint32_t index, const void* field, std::size_t size) {
    std::memset(bytes.data() + Section(index) + kSectionNameOffset, 0, kSectionNameSize);
    std::memcpy(bytes.data() + Section(index) + kSectionNameOffset, field, size);
  }
  void SetSection(std::uint32_t index, std::uint32_t offset, std::uint32_t size) {
    Put32(Section(index) + kSectionBodyOffsetOffset, offset);
    Put32(Section(index) + kSectionBodySizeOffset, size);
  }
  ImageStatus Parse(ImageView* view) const {
    return image_parse(view, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
};

// items must be given in name order.
Made MakeImage(const std::vector<Item>& items) {
  Made made;
  std::string content;
  std::string names;
  for (const Item& item : items) {
    content += item.content;
    names += item.name;
  }
  const auto count = static_cast<std::uint32_t>(items.size());
  made.content = kBuiltPrefixSize;
  made.names = made.content + static_cast<std::uint32_t>(content.size());
  made.name_index = made.names + static_cast<std::uint32_t>(names.size());
  made.items = made.name_index + static_cast<std::uint32_t>(kNameIndexRecordSize) * count;
  const std::uint32_t total = made.items + static_cast<std::uint32_t>(kItemRecordSize) * count;
  made.bytes.assign(total, 0);
  std::memcpy(made.bytes.data() + kMagicOffset, kImageMagic, kMagicSize);
  std::memcpy(made.bytes.data() + kSignatureOffset, kImageSignature, kSignatureSize);
  made.Put32(kTotalSizeOffset, total);
  EncodeFixed16(made.bytes.data() + kSectionCountOffset, kBuiltSectionCount);
  const char* section_names[] = {kContentSectionName, kNamesSectionName, kNameIndexSectionName,
                                 kItemsSectionName};
  const std::uint32_t offsets[] = {made.content, made.names, made.name_index, made.items};
  for (std::uint32_t i = 0; i < kBuiltSectionCount; ++i) {
    made.SetSectionName(i, section_names[i], std::strlen(section_names[i]));
    const std::uint32_t end = i + 1 < kBuiltSectionCount ? offsets[i + 1] : total;
    made.SetSection(i, offsets[i], end - offsets[i]);
  }
  std::memcpy(made.bytes.data() + made.content, content.data(), content.size());
  std::memcpy(made.bytes.data() + made.names, names.data(), names.size());
  std::uint32_t name_at = 0;
  std::uint32_t content_at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const Item& item = items[i];
    const auto length = static_cast<std::uint32_t>(item.name.size());
    const auto size = static_cast<std::uint32_t>(item.content.size());
    made.Put32(made.Item(i) + kItemContentOffset, size > 0 ? content_at : kNoContent);
    made.Put32(made.Item(i) + kItemContentSize, size);
    made.Put32(made.Item(i) + kItemNameOffset, name_at);
    made.Put32(made.Item(i) + kItemNameLength, length);
    made.Put32(made.Item(i) + kItemTypeOffset, item.type);
    made.Put32(made.IndexRecord(i) + kNameIndexNameOffset, name_at);
    made.Put32(made.IndexRecord(i) + kNameIndexNameLength, length);
    made.Put32(made.IndexRecord(i) + kNameIndexItemPosition, i);
    name_at += length;
    content_at += size;
  }
  return made;
}

// Appends a section table entry by rebuilding the image with one more table slot:
// every body moves 64 bytes further.
Made WithExtraSection(const Made& from, const char* name, std::uint32_t offset,
                      std::uint32_t size) {
  Made made = from;
  const std::uint16_t count = DecodeFixed16(from.bytes.data() + kSectionCountOffset);
  const std::size_t table_end = kHeaderSize + kSectionEntrySize * count;
  made.bytes.insert(made.bytes.begin() + static_cast<std::ptrdiff_t>(table_end), kSectionEntrySize,
                    0);
  EncodeFixed16(made.bytes.data() + kSectionCountOffset, static_cast<std::uint16_t>(count + 1));
  const auto shift = static_cast<std::uint32_t>(kSectionEntrySize);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = made.Section(i) + kSectionBodyOffsetOffset;
    made.Put32(at, DecodeFixed32(made.bytes.data() + at) + shift);
  }
  made.content += shift;
  made.names += shift;
  made.name_index += shift;
  made.items += shift;
  made.Put32(kTotalSizeOffset, static_cast<std::uint32_t>(made.bytes.size()));
  made.SetSectionName(count, name, std::strlen(name));
  made.SetSection(count, offset, size);
  return made;
}

const std::vector<Item>& SampleItems() {
  static const std::vector<Item> items = {
      {"A", kItemTypeFile, "upper"},
      {"a", kItemTypeDirectory, ""},
      {"a-b", kItemTypeFile, "x"},
      {"a/b", kItemTypeFile, "hello"},
      {"a0", kItemTypeFile, ""},
      {"ab", kItemTypeFile, "yz"},
      {"\xC3\xA9t\xC3\xA9", kItemTypeFile, "summer"},
  };
  return items;
}

std::string NameOf(const ItemView& item) {
  return std::string(reinterpret_cast<const char*>(item.name), item.name_length);
}

ImageStatus Find(const ImageView& view, const std::string& key, std::uint32_t* position) {
  return image_find(&view, reinterpret_cast<const std::uint8_t*>(key.data()),
                    static_cast<std::uint32_t>(key.size()), position);
}

TEST(ImageReaderTest, EmptyImageParsesAndHoldsNothing) {
  const Made made = MakeImage({});
  ASSERT_EQ(made.bytes.size(), kBuiltPrefixSize);
  ImageView view;
  ASSERT_EQ(made.Parse(&view), Ok);
  std::uint32_t count = 7;
  image_count(&view, &count);
  EXPECT_EQ(count, 0u);
  std::uint32_t position = 7;
  EXPECT_EQ(image_first(&view, &position), NoMoreItems);
  EXPECT_EQ(position, 7u);
  for (const char* key : {"", "a", "anything"}) {
    EXPECT_EQ(Find(view, key, &position), NotFound) << key;
  }
  EXPECT_EQ(position, 7u);
}

TEST(ImageReaderTest, ViewPointsIntoTheBuffer) {
  const Made made = MakeImage(SampleItems());
  ImageView view;
  ASSERT_EQ(made.Parse(&view), Ok);
  EXPECT_EQ(view.image, made.bytes.data());
  EXPECT_EQ(view.content, made.bytes.data() + made.content);
  EXPECT_EQ(view.names, made.bytes.data() + made.names);
  EXPECT_EQ(view.name_index, made.bytes.data() + made.name_index);
  EXPECT_EQ(view.items, made.bytes.data() + made.items);
  EXPECT_EQ(view.item_count, SampleItems().size());
  EXPECT_EQ(view.name_index_count, SampleItems().size());
  EXPECT_EQ(view.content_size, made.names - made.content);
  EXPECT_EQ(view.names_size, made.name_index - made.names);
}

TEST(ImageReaderTest, RejectsBuffersThatEndTooEarly) {
  const Made made = MakeImage(SampleItems());
  ImageView view;
  // 37 bytes: the section count is never read.
  EXPECT_EQ(image_parse(&view, made.bytes.data(), kHeaderSize - 1), BadImage);
  // The table of four entries ends at 294; one byte less and it is cut.
  EXPECT_EQ(image_parse(&view, made.bytes.data(), kBuiltPrefixSize - 1), BadImage);
  EXPECT_EQ(image_parse(&view, made.bytes.data(), kHeaderSize), BadImage);
}

TEST(ImageReaderTest, RejectsDamagedMagicOrSignature) {
  // Every one of the 12 bytes counts, the five NULs of the magic included.
  for (std::size_t at = 0; at < kMagicSize + kSignatureSize; ++at) {
    Made made = MakeImage(SampleItems());
    made.bytes[at] ^= 0x20;
    ImageView view;
    EXPECT_EQ(made.Parse(&view), BadImage) << "byte " << at;
  }
}

TEST(ImageReaderTest, TotalSizeMayFallShortOfTheBufferButNotExceedIt) {
  Made made = MakeImage(SampleItems());
  const auto size = static_cast<std::uint32_t>(made.bytes.size());
  ImageView view;
  made.Put32(kTotalSizeOffset, size + 1);
  EXPECT_EQ(made.Parse(&view), BadImage);
  made.Put32(kTotalSizeOffset, size - 1);
  EXPECT_EQ(made.Parse(&view), Ok);
  made.Put32(kTotalSizeOffset, size);
  made.bytes.resize(size + 100, 0xAB);
  EXPECT_EQ(made.Parse(&view), Ok);
}

TEST(ImageReaderTest, NeedsAllFourSections) {
  for (std::uint32_t missing = 0; missing < kBuiltSectionCount; ++missing) {
    Made made = MakeImage(SampleItems());
    made.SetSectionName(missing, "other", 5);
    ImageView view;
    EXPECT_EQ(made.Parse(&view), BadImage) << "section " << missing;
  }
  Made none = MakeImage(SampleItems());
  EncodeFixed16(none.bytes.data() + kSectionCountOffset, 0);
  ImageView view;
  EXPECT_EQ(none.Parse(&view), BadImage);
}

TEST(ImageReaderTest, SectionNamesMatchUpToTheirNul) {
  struct Case {
    const char* what;
    Bytes field;
    ImageStatus status;
  };
  const Case cases[] = {
      {"exact", {'n', 'a', 'm', 'e', 's', 0}, Ok},
      {"bytes after the NUL are not looked at", {'n', 'a', 'm', 'e', 's', 0, 'x', 'y', 'z'}, Ok},
      {"a further letter", {'n', 'a', 'm', 'e', 's', 'x', 0}, BadImage},
      {"a shorter name", {'n', 'a', 'm', 'e', 0}, BadImage},
      {"upper case", {'N', 'A', 'M', 'E', 'S', 0}, BadImage},
      {"no NUL in 32 bytes",
       Bytes{'n', 'a', 'm', 'e', 's', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a',
             'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'},
       BadImage},
  };
  for (const Case& c : cases) {
    Made made = MakeImage(SampleItems());
    made.SetSectionName(kNamesIndex, c.field.data(), c.field.size());
    ImageView view;
    EXPECT_EQ(made.Parse(&view), c.status) << c.what;
  }
}

TEST(ImageReaderTest, ToleratesOtherSectionsAndTakesTheLaterOfTwins) {
  const Made plain = MakeImage(SampleItems());
  ImageView view;
  const Made extra = WithExtraSection(plain, "comments", 0, 0);
  ASSERT_EQ(extra.Parse(&view), Ok);
  EXPECT_EQ(view.item_count, SampleItems().size());

  // A second "items" entry whose body holds only the first two records.
  const Made twins = WithExtraSection(plain, kItemsSectionName, plain.items + kSectionEntrySize,
                                      2 * kItemRecordSize);
  ASSERT_EQ(twins.Parse(&view), Ok);
  EXPECT_EQ(view.item_count, 2u);
  EXPECT_EQ(view.items, twins.bytes.data() + twins.items);
}

TEST(ImageReaderTest, CountsDropPartialRecords) {
  Made made = MakeImage(SampleItems());
  const std::uint32_t count = static_cast<std::uint32_t>(SampleItems().size());
  made.SetSection(kItemsIndex, made.items, count * kItemRecordSize - 1);
  made.SetSection(kNameIndexIndex, made.name_index, 2 * kNameIndexRecordSize + 15);
  ImageView view;
  ASSERT_EQ(made.Parse(&view), Ok);
  EXPECT_EQ(view.item_count, count - 1);
  EXPECT_EQ(view.name_index_count, 2u);
}

TEST(ImageReaderTest, RejectsBodiesOutsideTheBuffer) {
  const Made plain = MakeImage(SampleItems());
  const auto size = static_cast<std::uint32_t>(plain.bytes.size());
  struct Case {
    const char* what;
    std::uint32_t offset;
    std::uint32_t body_size;
    ImageStatus status;
  };
  const Case cases[] = {
      {"ends at the buffer's end", size - 16, 16, Ok},
      {"empty, at the buffer's end", size, 0, Ok},
      {"ends one byte past it", size - 15, 16, BadImage},
      {"starts past it", size + 1, 0, BadImage},
      {"wholly outside", 0x10000000u, 64, BadImage},
      {"wraps around in 32 bits", 0xFFFFFFF0u, 0x20, BadImage},
      {"size alone too large", 0, size + 1, BadImage},
  };
  for (std::uint32_t section = 0; section < kBuiltSectionCount; ++section) {
    for (const Case& c : cases) {
      Made made = plain;
      made.SetSection(section, c.offset, c.body_size);
      ImageView view;
      EXPECT_EQ(made.Parse(&view), c.status) << c.what << ", section " << section;
    }
  }
}

TEST(ImageReaderTest, WalksInNameOrderAndStopsPastTheLastItem) {
  const Made made = MakeImage(SampleItems());
  ImageView view;
  ASSERT_EQ(made.Parse(&view), Ok);
  std::uint32_t position = 99;
  ASSERT_EQ(image_first(&view, &position), Ok);
  EXPECT_EQ(position, 0u);
  std::vector<std::string> names;
  ItemView item;
  while (image_get_item(&view, position, &item) == Ok) {
    names.push_back(NameOf(item));
    ASSERT_EQ(image_next(&view, &position), Ok);
  }
  std::vector<std::string> expected;
  for (const Item& sample : SampleItems()) expected.push_back(sample.name);
  EXPECT_EQ(names, expected);
  EXPECT_EQ(position, view.item_count);
  EXPECT_EQ(image_get_item(&view, position, &item), IndexOutOfRange);
  EXPECT_EQ(image_next(&view, &position), NoMoreItems);
  EXPECT_EQ(position, view.item_count);
}

TEST(ImageReaderTest, FetchesNameContentAndTypeAsStored) {
  Made made = MakeImage(SampleItems());
  made.Put32(made.Item(2) + kItemTypeOffset, 7);  // an unknown type is handed on as stored
  ImageView view;
  ASSERT_EQ(made.Parse(&view), Ok);
  for (std::uint32_t i = 0; i < SampleItems().size(); ++i) {
    const Item& expected = SampleItems()[i];
    ItemView item;
    ASSERT_EQ(image_get_item(&view, i, &item), Ok);
    EXPECT_EQ(NameOf(item), expected.name);
    EXPECT_EQ(item.type, i == 2 ? 7u : expected.type);
    EXPECT_EQ(item.content_size, expected.content.size());
    if (expected.content.empty()) {
      EXPECT_EQ(item.content, nullptr);
    } else {
      ASSERT_NE(item.content, nullptr);
      EXPECT_GE(item.content, made.bytes.data() + made.content);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.content), item.content_size),
                expected.content);
    }
  }
}

TEST(ImageReaderTest, ItemRangesAreTestedAgainstTheirSections) {
  const Made plain = MakeImage(SampleItems());
  const std::uint32_t names_size = plain.name_index - plain.names;
  const std::uint32_t content_size = plain.names - plain.content;
  struct Case {
    const char* what;
    std::size_t field;
    std::uint32_t value;
    ImageStatus status;
  };
  const Case cases[] = {
      {"name ends at the end of names", kItemNameOffset, names_size - 3, Ok},
      {"name ends a byte past it", kItemNameOffset, names_size - 2, CorruptRecord},
      {"name length wraps", kItemNameLength, 0xFFFFFFFFu, CorruptRecord},
      {"content ends at the end of content", kItemContentOffset, content_size - 5, Ok},
      {"content ends a byte past it", kItemContentOffset, content_size - 4, CorruptRecord},
      {"content range wraps", kItemContentSize, 0xFFFFFFFFu, CorruptRecord},
  };
  // Item 3 is "a/b" with the 5 bytes "hello".
  for (const Case& c : cases) {
    Made made = plain;
    made.Put32(made.Item(3) + c.field, c.value);
    ImageView view;
    ASSERT_EQ(made.Parse(&view), Ok);
    ItemView item;
    EXPECT_EQ(image_get_item(&view, 3, &item), c.status) << c.what;
  }
}

TEST(ImageReaderTest, FailedFetchWritesOnlyWhatWasValid) {
  Made made = MakeImage(SampleItems());
  made.Put32(made.Item(3) + kItemContentOffset, 0x7FFFFFFFu);
  made.Put32(made.Item(5) + kItemNameLength, 0x7FFFFFFFu);
  ImageView view;
  ASSERT_EQ(made.Parse(&view), Ok);
  const std::uint8_t marker = 0;
  const ItemView untouched{&marker, 11, 22, &marker, 33};

  ItemView item = untouched;
  ASSERT_EQ(image_get_item(&view, 3, &item), CorruptRecord);
  EXPECT_EQ(NameOf(item), "a/b");  // the name was valid and is filled
  EXPECT_EQ(item.content_size, 22u);
  EXPECT_EQ(item.content, &marker);
  EXPECT_EQ(item.type, 33u);

  item = untouched;
  ASSERT_EQ(image_get_item(&view, 5, &item), CorruptRecord);
  EXPECT_EQ(item.name, &marker);
  EXPECT_EQ(item.name_length, 11u);
}

TEST(ImageReaderTest, ItemWithoutContentButWithASizeIsCorrupt) {
  // Item 4 ("a0") has no content offset. With a size of 0 it is an empty file; with
  // any other size a caller would be handed a null content of that length.
  for (const std::uint32_t size : {1u, 5u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    Made made = MakeImage(SampleItems());
    made.Put32(made.Item(4) + kItemContentSize, size);
    ImageView view;
    ASSERT_EQ(made.Parse(&view), Ok);
    ItemView item;
    EXPECT_EQ(image_get_item(&view, 4, &item), CorruptRecord) << size;
    EXPECT_EQ(NameOf(item), "a0");                   // the name was valid and is filled
    ASSERT_EQ(image_get_item(&view, 3, &item), Ok);  // other items stay readable
  }
}

TEST(ImageReaderTest, FindsEveryNameAndNothingElse) {
  const Made made = MakeImage(SampleItems());
  ImageView view;
  ASSERT_EQ(made.Parse(&view), Ok);
  for (std::uint32_t i = 0; i < SampleItems().size(); ++i) {
    std::uint32_t position = 99;
    ASSERT_EQ(Find(view, SampleItems()[i].name, &position), Ok) << SampleItems()[i].name;
    EXPECT_EQ(position, i);
  }
  for (const char* key : {"", "0", "B", "a/", "a/bc", "a-", "aa", "abc", "zzz", "\xC3",
                          "\xC3\xA9t\xC3\xA9s", "\xFF"}) {
    std::uint32_t position = 99;
    EXPECT_EQ(Find(view, key, &position), NotFound) << key;
    EXPECT_EQ(position, 99u);
  }
}

TEST(ImageReaderTest, FindsInImagesOfEverySize) {
  // Binary search edges: one name, two, and odd and even counts.
  for (std::uint32_t count = 1; count <= 9; ++count) {
    std::vector<Item> items;
    for (std::uint32_t i = 0; i < count; ++i) items.push_back({std::string(1, 'b' + i), 1, ""});
    const Made made = MakeImage(items);
    ImageView view;
    ASSERT_EQ(made.Parse(&view), Ok);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t position = 99;
      EXPECT_EQ(Find(view, items[i].name, &position), Ok);
      EXPECT_EQ(position, i);
    }
    std::uint32_t position = 99;
    EXPECT_EQ(Find(view, "a", &position), NotFound) << count;
    EXPECT_EQ(Find(view, std::string(1, 'b' + count), &position), NotFound) << count;
    EXPECT_EQ(Find(view, "bb", &position), NotFound) << count;
  }
}

TEST(ImageReaderTest, FindReportsADamagedRecordOnItsWay) {
  const Made plain = MakeImage(SampleItems());
  const std::uint32_t names_size = plain.name_index - plain.names;
  // Seven records: the search for "a/b" meets record 3 first, and only it.
  Made made = plain;
  made.Put32(made.IndexRecord(3) + kNameIndexNameOffset, names_size);
  ImageView view;
  ASSERT_EQ(made.Parse(&view), Ok);
  std::uint32_t position = 99;
  EXPECT_EQ(Find(view, "a/b", &position), CorruptRecord);
  EXPECT_EQ(position, 99u);

  // A damaged record that the search for "A" never meets does not matter.
  made = plain;
  made.Put32(made.IndexRecord(6) + kNameIndexNameLength, names_size + 1);
  ASSERT_EQ(made.Parse(&view), Ok);
  EXPECT_EQ(Find(view, "A", &position), Ok);
  EXPECT_EQ(position, 0u);
}

TEST(ImageReaderTest, NameIndexLongerThanItemsGivesPositionsPastTheItems) {
  Made made = MakeImage(SampleItems());
  made.SetSection(kItemsIndex, made.items, 3 * kItemRecordSize);
  ImageView view;
  ASSERT_EQ(made.Parse(&view), Ok);
  std::uint32_t position = 0;
  ASSERT_EQ(Find(view, "ab", &position), Ok);
  EXPECT_EQ(position, 5u);
  ItemView item;
  EXPECT_EQ(image_get_item(&view, position, &item), IndexOutOfRange);
}

}  // namespace
}  // namespace zzd
