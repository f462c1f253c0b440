// Every record's encoder and decoder against the format's byte table. The expected
// bytes are written out by hand here, so that the codecs, which the builder, the
// reader and the tests' image writer all share, are not checked against
// themselves.
#include "index_image/image_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace zzd {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Encodes record over a buffer of 0xCC, so that a byte the encoder leaves alone
// shows up, and returns what it wrote.
template <typename Record>
Bytes Encoded(const Record& record) {
  Bytes bytes(Record::kEncodedLength, 0xCC);
  record.EncodeTo(bytes.data());
  return bytes;
}

// Decodes bytes with one byte too few (which must fail and change nothing) and
// then with all of them.
template <typename Record>
Record Decoded(const Bytes& bytes) {
  Record record;
  const Record fresh = record;
  EXPECT_FALSE(record.DecodeFrom(bytes.data(), bytes.size() - 1));
  EXPECT_EQ(Encoded(record), Encoded(fresh)) << "a failed decode changed the record";
  EXPECT_TRUE(record.DecodeFrom(bytes.data(), bytes.size()));
  return record;
}

TEST(ImageFormatTest, HeaderAsTheByteTableSays) {
  Bytes table = {
      'q',  'v',  'p',  0,    0, 0, 0, 0,  // magic
      'B',  'F',  'B',  'E',               // signature
      0x78, 0x56, 0x34, 0x12,              // total_size
  };
  table.resize(36, 0);    // reserved
  table.push_back(0x05);  // section_count 0x0105
  table.push_back(0x01);
  ASSERT_EQ(table.size(), 38u);

  ImageHeader header;
  header.total_size = 0x12345678u;
  header.section_count = 0x0105;
  EXPECT_EQ(Encoded(header), table);

  table[20] = 0xEE;  // reserved bytes are not read
  const auto decoded = Decoded<ImageHeader>(table);
  EXPECT_TRUE(decoded.HasImageMagic());
  EXPECT_EQ(decoded.total_size, 0x12345678u);
  EXPECT_EQ(decoded.section_count, 0x0105u);

  for (const std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{11}}) {
    Bytes damaged = table;
    damaged[at] ^= 1;
    EXPECT_FALSE(Decoded<ImageHeader>(damaged).HasImageMagic()) << "byte " << at;
  }
}

TEST(ImageFormatTest, SectionEntryAsTheByteTableSays) {
  Bytes table = {'n', 'a', 'm', 'e', 'i', 'n', 'd', 'e', 'x'};
  table.resize(32, 0);  // the rest of the name field
  for (std::uint8_t b : {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFE, 0xFD, 0xFC}) table.push_back(b);
  table.resize(64, 0);  // reserved

  const SectionEntry entry = SectionEntry::Named("nameindex", 0x04030201u, 0xFCFDFEFFu);
  EXPECT_EQ(Encoded(entry), table);

  table[50] = 0xEE;  // reserved bytes are not read
  const auto decoded = Decoded<SectionEntry>(table);
  EXPECT_TRUE(decoded.NameIs("nameindex"));
  EXPECT_FALSE(decoded.NameIs("names"));
  EXPECT_FALSE(decoded.NameIs("nameinde"));
  EXPECT_EQ(decoded.offset, 0x04030201u);
  EXPECT_EQ(decoded.size, 0xFCFDFEFFu);
  EXPECT_EQ(SectionEntry::PlaceOf(0), 38u);
  EXPECT_EQ(SectionEntry::PlaceOf(3), 230u);
  EXPECT_EQ(kBuiltPrefixSize, 294u);
}

TEST(ImageFormatTest, NameIndexRecordAsTheByteTableSays) {
  const Bytes table = {
      0x10, 0x20, 0x30, 0x40,  // name_offset
      0x05, 0x00, 0x00, 0x00,  // name_length
      0x09, 0x00, 0x00, 0x80,  // item_position
      0x00, 0x00, 0x00, 0x00,  // reserved
  };
  NameIndexRecord record;
  record.name_offset = 0x40302010u;
  record.name_length = 5;
  record.item_position = 0x80000009u;
  EXPECT_EQ(Encoded(record), table);

  Bytes stored = table;
  stored[15] = 0xEE;  // reserved bytes are not read
  const auto decoded = Decoded<NameIndexRecord>(stored);
  EXPECT_EQ(decoded.name_offset, record.name_offset);
  EXPECT_EQ(decoded.name_length, record.name_length);
  EXPECT_EQ(decoded.item_position, record.item_position);
}

TEST(ImageFormatTest, ItemRecordAsTheByteTableSays) {
  Bytes table = {
      0xFF, 0xFF, 0xFF, 0xFF,  // content_offset: no content
      0x03, 0x00, 0x00, 0x00,  // content_size
      0x00, 0x01, 0x00, 0x00,  // name_offset 256
      0x07, 0x00, 0x00, 0x00,  // name_length
      0x02, 0x00, 0x00, 0x00,  // item_type: directory
  };
  table.resize(64, 0);  // reserved

  ItemRecord record;
  record.content_offset = kNoContent;
  record.content_size = 3;
  record.name_offset = 256;
  record.name_length = 7;
  record.item_type = kItemTypeDirectory;
  EXPECT_EQ(Encoded(record), table);

  table[63] = 0xEE;  // reserved bytes are not read
  const auto decoded = Decoded<ItemRecord>(table);
  EXPECT_EQ(decoded.content_offset, kNoContent);
  EXPECT_EQ(decoded.content_size, 3u);
  EXPECT_EQ(decoded.name_offset, 256u);
  EXPECT_EQ(decoded.name_length, 7u);
  EXPECT_EQ(decoded.item_type, 2u);
}

}  // namespace
}  // namespace zzd
