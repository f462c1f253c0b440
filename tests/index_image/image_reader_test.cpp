// Image reading on hand-made images: every status, and the edge cases where an
// image is just valid or just not.
#include "index_image/image_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "index_image/hand_image.h"
#include "index_image/image_format.h"

namespace zzd {
namespace {

using test_support::Bytes;
using test_support::HandEntry;
using test_support::HandImage;
using test_support::SectionNameField;

// Images are built in memory, encoded to bytes and read back through the image functions, with the
// returned status, position and fields compared. Most tests start from the sample items in a
// HandImage, overwrite a header, section or record field, then wrap it in Made, which encodes it.
// Edits to the image therefore have to come before that step. Parsing fills an ImageView that
// points into Made's bytes, so the Made object must outlive the use of the view. Item fetches,
// walks and searches then run on that view.
constexpr std::uint32_t kNamesIndex = 1;
constexpr std::uint32_t kNameIndexIndex = 2;
constexpr std::uint32_t kItemsIndex = 3;

// A hand-made image and its encoded bytes, which a view parsed from it points into.
struct Made {
  // Encoding happens once, here: a later change to the image member would not reach the bytes.
  // Both members are built from the argument, so their order does not matter.
  explicit Made(const HandImage& from) : image(from), bytes(from.Encode()) {}
  HandImage image;
  Bytes bytes;
  // Passes the real length of the buffer, which is independent of the total size written in the
  // header; tests set the two apart on purpose.
  ImageStatus Parse(ImageView* view) const {
    return image_parse(view, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
};

// The names stand in ascending order of unsigned bytes: "A" (0x41) before "a" (0x61), then after
// the "a" '-' (0x2D), '/' (0x2F), '0' (0x30) and 'b' (0x62), and 0xC3 last. Tests refer to items
// by position, such as 3 for "a/b" and 4 for "a0", so inserting or reordering an entry breaks
// them.
const std::vector<HandEntry>& SampleItems() {
  static const std::vector<HandEntry> items = {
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

// Callers preset the position to a value such as 99, which no sample has, so that both a missing
// write on success and a stray write on failure show up.
ImageStatus Find(const ImageView& view, const std::string& key, std::uint32_t* position) {
  return image_find(&view, reinterpret_cast<const std::uint8_t*>(key.data()),
                    static_cast<std::uint32_t>(key.size()), position);
}

TEST(ImageReaderTest, EmptyImageParsesAndHoldsNothing) {
  const Made made{HandImage()};
  ASSERT_EQ(made.bytes.size(), kBuiltPrefixSize);
  ImageView view;
  ASSERT_EQ(made.Parse(&view), Ok);
  // Starts at 7 so that a count that was never written cannot pass for the expected 0.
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
  const Made made{HandImage(SampleItems())};
  const HandImage& image = made.image;
  ImageView view;
  ASSERT_EQ(made.Parse(&view), Ok);
  // Addresses are compared, not contents, so a reader that copied a section elsewhere would fail
  // here.
  EXPECT_EQ(view.image, made.bytes.data());
  EXPECT_EQ(view.content, made.bytes.data() + image.content_at());
  EXPECT_EQ(view.names, made.bytes.data() + image.names_at());
  EXPECT_EQ(view.name_index, made.bytes.data() + image.name_index_at());
  EXPECT_EQ(view.items, made.bytes.data() + image.items_at());
  EXPECT_EQ(view.item_count, SampleItems().size());
  EXPECT_EQ(view.name_index_count, SampleItems().size());
  EXPECT_EQ(view.content_size, image.content.size());
  EXPECT_EQ(view.names_size, image.names.size());
}

TEST(ImageReaderTest, RejectsBuffersThatEndTooEarly) {
  const Made made{HandImage(SampleItems())};
  ImageView view;
  // 37 bytes: the section count is never read.
  EXPECT_EQ(image_parse(&view, made.bytes.data(), ImageHeader::kEncodedLength - 1), BadImage);
  // The table of four entries ends at 294; one byte less and it is cut.
  EXPECT_EQ(image_parse(&view, made.bytes.data(), kBuiltPrefixSize - 1), BadImage);
  // The header's 38 bytes are complete, so the section count can be read, but the 256 bytes of
  // table up to 294 are absent.
  EXPECT_EQ(image_parse(&view, made.bytes.data(), ImageHeader::kEncodedLength), BadImage);
}

TEST(ImageReaderTest, RejectsDamagedMagicOrSignature) {
  // Every one of the 12 bytes counts, the five NULs of the magic included.
  const HandImage plain(SampleItems());
  for (std::size_t at = 0; at < kImageMagic.size() + kImageSignature.size(); ++at) {
    // A fresh copy each time round, so that exactly one byte is wrong and a rejection can be put
    // down to it.
    HandImage image = plain;
    if (at < kImageMagic.size()) {
      // Flipping a bit changes whatever value is there; a NUL becomes 0x20.
      image.header.magic[at] ^= 0x20;
    } else {
      image.header.signature[at - kImageMagic.size()] ^= 0x20;
    }
    ImageView view;
    EXPECT_EQ(Made(image).Parse(&view), BadImage) << "byte " << at;
  }
}

TEST(ImageReaderTest, TotalSizeMayFallShortOfTheBufferButNotExceedIt) {
  HandImage image(SampleItems());
  const std::uint32_t size = image.end();
  ImageView view;
  image.header.total_size = size + 1;
  EXPECT_EQ(Made(image).Parse(&view), BadImage);
  // A total one byte below the buffer length is accepted; the line above shows that one byte over
  // is not.
  image.header.total_size = size - 1;
  EXPECT_EQ(Made(image).Parse(&view), Ok);
  image.header.total_size = size;
  Made longer(image);
  // Lengthens the encoded bytes and leaves the header alone. This may move the buffer, so the
  // parse has to come afterwards.
  longer.bytes.resize(size + 100, 0xAB);
  EXPECT_EQ(longer.Parse(&view), Ok);
}

TEST(ImageReaderTest, NeedsAllFourSections) {
  for (std::uint32_t missing = 0; missing < kBuiltSectionCount; ++missing) {
    HandImage image(SampleItems());
    // Renaming the entry instead of removing it keeps the section count and the offsets intact, so
    // the absent name is the sole reason for the rejection.
    image.sections[missing].name = SectionNameField("other");
    ImageView view;
    EXPECT_EQ(Made(image).Parse(&view), BadImage) << "section " << missing;
  }
  HandImage none(SampleItems());
  none.header.section_count = 0;
  ImageView view;
  EXPECT_EQ(Made(none).Parse(&view), BadImage);
}

TEST(ImageReaderTest, SectionNamesMatchUpToTheirNul) {
  struct Case {
    const char* what;
    std::string field;
    ImageStatus status;
  };
  // Fields with a NUL inside are given an explicit length, because a plain literal would be cut at
  // the first NUL. The last row has 5 + 27 = 32 characters and so fills the field without a
  // terminator.
  const Case cases[] = {
      {"exact", std::string("names\0", 6), Ok},
      {"bytes after the NUL are not looked at", std::string("names\0xyz", 9), Ok},
      {"a further letter", "namesx", BadImage},
      {"a shorter name", "name", BadImage},
      {"upper case", "NAMES", BadImage},
      {"no NUL in 32 bytes", "names" + std::string(27, 'a'), BadImage},
  };
  for (const Case& c : cases) {
    HandImage image(SampleItems());
    image.sections[kNamesIndex].name = SectionNameField(c.field);
    ImageView view;
    EXPECT_EQ(Made(image).Parse(&view), c.status) << c.what;
  }
}

TEST(ImageReaderTest, ToleratesOtherSectionsAndTakesTheLaterOfTwins) {
  HandImage extra(SampleItems());
  extra.sections.push_back(SectionEntry::Named("comments", 0, 0));
  extra.DescribeSections();
  ImageView view;
  ASSERT_EQ(Made(extra).Parse(&view), Ok);
  EXPECT_EQ(view.item_count, SampleItems().size());

  // A second "items" entry whose body holds only the first two records.
  HandImage twins(SampleItems());
  twins.sections.push_back(SectionEntry());
  twins.DescribeSections();
  // Filled in last, after the sections were described with five entries, so that items_at() gives
  // the offset that holds for the longer table. The twin starts where the first "items" body
  // starts and differs from it in size.
  twins.sections[4] =
      SectionEntry::Named(kItemsSectionName, twins.items_at(), 2 * ItemRecord::kEncodedLength);
  const Made made(twins);
  ASSERT_EQ(made.Parse(&view), Ok);
  // Two and not seven: the later entry has replaced the earlier one, and the two are not added
  // together.
  EXPECT_EQ(view.item_count, 2u);
  EXPECT_EQ(view.items, made.bytes.data() + twins.items_at());
}

TEST(ImageReaderTest, CountsDropPartialRecords) {
  HandImage image(SampleItems());
  const auto count = static_cast<std::uint32_t>(SampleItems().size());
  // One byte short of seven records leaves six whole ones.
  image.sections[kItemsIndex].size = count * ItemRecord::kEncodedLength - 1;
  // Two whole records and 15 bytes over, too few for a third.
  image.sections[kNameIndexIndex].size = 2 * NameIndexRecord::kEncodedLength + 15;
  ImageView view;
  ASSERT_EQ(Made(image).Parse(&view), Ok);
  EXPECT_EQ(view.item_count, count - 1);
  EXPECT_EQ(view.name_index_count, 2u);
}

TEST(ImageReaderTest, RejectsBodiesOutsideTheBuffer) {
  const HandImage plain(SampleItems());
  const std::uint32_t size = plain.end();
  struct Case {
    const char* what;
    std::uint32_t offset;
    std::uint32_t body_size;
    ImageStatus status;
  };
  // Each row is an offset and a size, tested by where the body ends. In the third row size - 15 +
  // 16 is size + 1, one byte too far. In the wrapping row 0xFFFFFFF0 + 0x20 comes to 0x10 in 32
  // bits, which would look like a body well inside the buffer.
  const Case cases[] = {
      {"ends at the buffer's end", size - 16, 16, Ok},
      {"empty, at the buffer's end", size, 0, Ok},
      {"ends one byte past it", size - 15, 16, BadImage},
      {"starts past it", size + 1, 0, BadImage},
      {"wholly outside", 0x10000000u, 64, BadImage},
      {"wraps around in 32 bits", 0xFFFFFFF0u, 0x20, BadImage},
      {"size alone too large", 0, size + 1, BadImage},
  };
  // The same rows hold for all four sections. The Ok rows leave a section with bytes that were not
  // meant for it, or with none, so parsing judges the range of a body and not the records in it.
  for (std::uint32_t section = 0; section < kBuiltSectionCount; ++section) {
    for (const Case& c : cases) {
      HandImage image = plain;
      image.sections[section].offset = c.offset;
      image.sections[section].size = c.body_size;
      ImageView view;
      EXPECT_EQ(Made(image).Parse(&view), c.status) << c.what << ", section " << section;
    }
  }
}

TEST(ImageReaderTest, WalksInNameOrderAndStopsPastTheLastItem) {
  const Made made{HandImage(SampleItems())};
  ImageView view;
  ASSERT_EQ(made.Parse(&view), Ok);
  std::uint32_t position = 99;
  ASSERT_EQ(image_first(&view, &position), Ok);
  EXPECT_EQ(position, 0u);
  std::vector<std::string> names;
  ItemView item;
  // The fetch ends the loop, not the step: image_next from the last item still returns Ok and
  // moves the position to the item count, where the fetch gives IndexOutOfRange.
  while (image_get_item(&view, position, &item) == Ok) {
    names.push_back(NameOf(item));
    // Has to be an ASSERT: if the step failed and left the position alone, the loop would fetch
    // the same item for ever.
    ASSERT_EQ(image_next(&view, &position), Ok);
  }
  std::vector<std::string> expected;
  for (const HandEntry& sample : SampleItems()) expected.push_back(sample.name);
  EXPECT_EQ(names, expected);
  EXPECT_EQ(position, view.item_count);
  EXPECT_EQ(image_get_item(&view, position, &item), IndexOutOfRange);
  // At the count a further step is refused and the position stays, so repeated calls cannot run
  // on.
  EXPECT_EQ(image_next(&view, &position), NoMoreItems);
  EXPECT_EQ(position, view.item_count);
}

TEST(ImageReaderTest, FetchesNameContentAndTypeAsStored) {
  HandImage image(SampleItems());
  image.items[2].item_type = 7;  // an unknown type is handed on as stored
  const Made made(image);
  ImageView view;
  ASSERT_EQ(made.Parse(&view), Ok);
  for (std::uint32_t i = 0; i < SampleItems().size(); ++i) {
    const HandEntry& expected = SampleItems()[i];
    ItemView item;
    ASSERT_EQ(image_get_item(&view, i, &item), Ok);
    EXPECT_EQ(NameOf(item), expected.name);
    EXPECT_EQ(item.type, i == 2 ? 7u : expected.type);
    EXPECT_EQ(item.content_size, expected.content.size());
    // Empty content comes back as a null pointer with size 0, as for the directory "a" and the
    // file "a0". Callers must look at the size before they use the pointer.
    if (expected.content.empty()) {
      EXPECT_EQ(item.content, nullptr);
    } else {
      ASSERT_NE(item.content, nullptr);
      EXPECT_GE(item.content, made.bytes.data() + image.content_at());
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.content), item.content_size),
                expected.content);
    }
  }
}

TEST(ImageReaderTest, ItemRangesAreTestedAgainstTheirSections) {
  const HandImage plain(SampleItems());
  const auto names_size = static_cast<std::uint32_t>(plain.names.size());
  const auto content_size = static_cast<std::uint32_t>(plain.content.size());
  struct Case {
    const char* what;
    // A pointer to member lets each row choose which field of the record it overwrites.
    std::uint32_t ItemRecord::*field;
    std::uint32_t value;
    ImageStatus status;
  };
  // The name has 3 bytes and the content 5, so offsets of names_size - 3 and content_size - 5 end
  // exactly at the section's end, and one more is too far. A length of 0xFFFFFFFF added to an
  // offset in 32 bits gives the offset minus one, so a plain sum would look valid.
  const Case cases[] = {
      {"name ends at the end of names", &ItemRecord::name_offset, names_size - 3, Ok},
      {"name ends a byte past it", &ItemRecord::name_offset, names_size - 2, CorruptRecord},
      {"name length wraps", &ItemRecord::name_length, 0xFFFFFFFFu, CorruptRecord},
      {"content ends at the end of content", &ItemRecord::content_offset, content_size - 5, Ok},
      {"content ends a byte past it", &ItemRecord::content_offset, content_size - 4, CorruptRecord},
      {"content range wraps", &ItemRecord::content_size, 0xFFFFFFFFu, CorruptRecord},
  };
  // Item 3 is "a/b" with the 5 bytes "hello".
  for (const Case& c : cases) {
    HandImage image = plain;
    image.items[3].*c.field = c.value;
    const Made made(image);
    ImageView view;
    // Parsing succeeds even for the corrupt rows, because an item's ranges are tested when that
    // item is fetched.
    ASSERT_EQ(made.Parse(&view), Ok);
    ItemView item;
    EXPECT_EQ(image_get_item(&view, 3, &item), c.status) << c.what;
  }
}

TEST(ImageReaderTest, FailedFetchWritesOnlyWhatWasValid) {
  HandImage image(SampleItems());
  image.items[3].content_offset = 0x7FFFFFFFu;
  image.items[5].name_length = 0x7FFFFFFFu;
  const Made made(image);
  ImageView view;
  ASSERT_EQ(made.Parse(&view), Ok);
  const std::uint8_t marker = 0;
  // Every field gets a recognisable value, and the marker's address stands for a pointer that the
  // reader could not have produced, so a field that was left alone can be told from one that was
  // written.
  const ItemView untouched{&marker, 11, 22, &marker, 33};

  ItemView item = untouched;
  ASSERT_EQ(image_get_item(&view, 3, &item), CorruptRecord);
  EXPECT_EQ(NameOf(item), "a/b");  // the name was valid and is filled
  EXPECT_EQ(item.content_size, 22u);
  EXPECT_EQ(item.content, &marker);
  EXPECT_EQ(item.type, 33u);

  // Reset first, since the fetch above has filled in the name.
  item = untouched;
  // Here the name itself is bad, so not even the name fields are written.
  ASSERT_EQ(image_get_item(&view, 5, &item), CorruptRecord);
  EXPECT_EQ(item.name, &marker);
  EXPECT_EQ(item.name_length, 11u);
}

TEST(ImageReaderTest, ItemWithoutContentButWithASizeIsCorrupt) {
  // Item 4 ("a0") has no content offset. With a size of 0 it is an empty file; with
  // any other size a caller would be handed a null content of that length.
  for (const std::uint32_t size : {1u, 5u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    HandImage image(SampleItems());
    image.items[4].content_size = size;
    const Made made(image);
    ImageView view;
    ASSERT_EQ(made.Parse(&view), Ok);
    ItemView item;
    EXPECT_EQ(image_get_item(&view, 4, &item), CorruptRecord) << size;
    EXPECT_EQ(NameOf(item), "a0");                   // the name was valid and is filled
    ASSERT_EQ(image_get_item(&view, 3, &item), Ok);  // other items stay readable
  }
}

TEST(ImageReaderTest, FindsEveryNameAndNothingElse) {
  const Made made{HandImage(SampleItems())};
  ImageView view;
  ASSERT_EQ(made.Parse(&view), Ok);
  for (std::uint32_t i = 0; i < SampleItems().size(); ++i) {
    std::uint32_t position = 99;
    // The search goes through the name index, yet the position it gives is also the item's
    // position, since both are in the same name order.
    ASSERT_EQ(Find(view, SampleItems()[i].name, &position), Ok) << SampleItems()[i].name;
    EXPECT_EQ(position, i);
  }
  // Near misses on every side: a key before all names (""), proper prefixes of stored names ("a/",
  // "a-", "\xC3"), stored names with more bytes after them ("a/bc", "abc"), and a key past the
  // last ("\xFF").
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
    std::vector<HandEntry> items;
    for (std::uint32_t i = 0; i < count; ++i) {
      // Names are single letters from 'b' on, so "a" sorts before all of them, 'b' + count after
      // all of them, and "bb" directly after the first. With a count of 3 the names are b, c and
      // d, and the misses are a, e and bb.
      items.push_back({std::string(1, static_cast<char>('b' + i)), kItemTypeFile, ""});
    }
    const Made made{HandImage(items)};
    ImageView view;
    ASSERT_EQ(made.Parse(&view), Ok);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t position = 99;
      EXPECT_EQ(Find(view, items[i].name, &position), Ok);
      EXPECT_EQ(position, i);
    }
    std::uint32_t position = 99;
    EXPECT_EQ(Find(view, "a", &position), NotFound) << count;
    EXPECT_EQ(Find(view, std::string(1, static_cast<char>('b' + count)), &position), NotFound)
        << count;
    EXPECT_EQ(Find(view, "bb", &position), NotFound) << count;
  }
}

TEST(ImageReaderTest, FindReportsADamagedRecordOnItsWay) {
  const HandImage plain(SampleItems());
  const auto names_size = static_cast<std::uint32_t>(plain.names.size());
  // Seven records: the search for "a/b" meets record 3 first, and only it.
  HandImage image = plain;
  // An offset equal to the size of names leaves no room for a name with any bytes in it.
  image.name_index[3].name_offset = names_size;
  Made made(image);
  ImageView view;
  ASSERT_EQ(made.Parse(&view), Ok);
  std::uint32_t position = 99;
  EXPECT_EQ(Find(view, "a/b", &position), CorruptRecord);
  EXPECT_EQ(position, 99u);

  // A damaged record that the search for "A" never meets does not matter.
  image = plain;
  image.name_index[6].name_length = names_size + 1;
  // Replacing the object replaces the bytes that the view points into, so the view has to be
  // parsed again before the next search.
  made = Made(image);
  ASSERT_EQ(made.Parse(&view), Ok);
  EXPECT_EQ(Find(view, "A", &position), Ok);
  EXPECT_EQ(position, 0u);
}

// Unlike Find, a NotFound here still writes the position: the place where the key would stand.
ImageStatus LowerBound(const ImageView& view, const std::string& key, std::uint32_t* position) {
  return image_lower_bound(&view, reinterpret_cast<const std::uint8_t*>(key.data()),
                           static_cast<std::uint32_t>(key.size()), position);
}

TEST(ImageReaderTest, LowerBoundIsTheFirstNameNotBeforeTheKey) {
  const Made made{HandImage(SampleItems())};
  ImageView view;
  ASSERT_EQ(made.Parse(&view), Ok);
  // Every stored name is found at its own position.
  for (std::uint32_t i = 0; i < SampleItems().size(); ++i) {
    std::uint32_t position = 99;
    EXPECT_EQ(LowerBound(view, SampleItems()[i].name, &position), Ok) << SampleItems()[i].name;
    EXPECT_EQ(position, i);
  }
  // Keys between names give the position of the next name; past the last, the count.
  const struct {
    const char* key;
    std::uint32_t position;
  } cases[] = {
      {"", 0},    {"0", 0},   {"B", 1},  {"a-", 2},  {"a.", 3},   {"a/", 3},
      {"a/c", 4}, {"a00", 5}, {"aa", 5}, {"abc", 6}, {"\xC3", 6}, {"\xFF", 7},
  };
  for (const auto& c : cases) {
    std::uint32_t position = 99;
    EXPECT_EQ(LowerBound(view, c.key, &position), NotFound) << c.key;
    EXPECT_EQ(position, c.position) << c.key;
  }
  // The children of directory "a" are the run from the bound of "a/" up to "a0".
  std::uint32_t begin = 0;
  // '0' is the byte value right after '/', so every name beginning with "a/" sorts before "a0",
  // while "a-b" sorts before "a/" and stays out. The run is half-open, 3 up to but not including
  // 4, and holds just "a/b".
  std::uint32_t end = 0;
  EXPECT_EQ(LowerBound(view, "a/", &begin), NotFound);
  EXPECT_EQ(LowerBound(view, "a0", &end), Ok);
  EXPECT_EQ(begin, 3u);
  EXPECT_EQ(end, 4u);
}

TEST(ImageReaderTest, LowerBoundInImagesOfEverySize) {
  for (std::uint32_t count = 0; count <= 9; ++count) {
    std::vector<HandEntry> items;
    for (std::uint32_t i = 0; i < count; ++i) {
      // Every second letter is used, which leaves a free letter before, between and after the
      // names. A count of 3 stores b, d and f; the keys a, c, e and g then bound at 0, 1, 2 and 3.
      items.push_back({std::string(1, static_cast<char>('b' + 2 * i)), kItemTypeFile, ""});
    }
    const Made made{HandImage(items)};
    ImageView view;
    ASSERT_EQ(made.Parse(&view), Ok);
    // Runs one past the last name to cover the bound that equals the count; with a count of 0 this
    // is the sole key tried.
    for (std::uint32_t i = 0; i <= count; ++i) {
      // The letter just before name i is not stored and bounds at i.
      std::uint32_t position = 99;
      EXPECT_EQ(LowerBound(view, std::string(1, static_cast<char>('a' + 2 * i)), &position),
                NotFound);
      EXPECT_EQ(position, i) << count;
    }
  }
}

TEST(ImageReaderTest, LowerBoundReportsADamagedRecordOnItsWay) {
  HandImage image(SampleItems());
  image.name_index[3].name_offset = static_cast<std::uint32_t>(image.names.size());
  const Made made(image);
  ImageView view;
  ASSERT_EQ(made.Parse(&view), Ok);
  std::uint32_t position = 99;
  EXPECT_EQ(LowerBound(view, "a/b", &position), CorruptRecord);
  // NotFound writes a position but a corrupt record does not, so callers must tell the two
  // statuses apart before using it.
  EXPECT_EQ(position, 99u);
}

TEST(ImageReaderTest, NameIndexLongerThanItemsGivesPositionsPastTheItems) {
  HandImage image(SampleItems());
  // The items section shrinks to three records while the name index keeps all seven; parsing does
  // not require the two counts to agree.
  image.sections[kItemsIndex].size = 3 * ItemRecord::kEncodedLength;
  const Made made(image);
  ImageView view;
  ASSERT_EQ(made.Parse(&view), Ok);
  std::uint32_t position = 0;
  ASSERT_EQ(Find(view, "ab", &position), Ok);
  EXPECT_EQ(position, 5u);
  ItemView item;
  // "ab" is found at 5, past the three items, so a position from a search is no promise that the
  // item exists, and the status of the fetch has to be checked as well.
  EXPECT_EQ(image_get_item(&view, position, &item), IndexOutOfRange);
}

}  // namespace
}  // namespace zzd
