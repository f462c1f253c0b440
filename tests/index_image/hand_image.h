// The tests' one writer of hand-made index images.
//
// A HandImage holds every record of an image as plain fields: the header, the
// section table, the two raw bodies and the records of the other two. A test
// starts from a well-formed image of a few entries, sets any field to any value
// (a damaged record, a section out of range, an unknown type, a missing or extra
// section), and Encode() writes the bytes through the format's own encoders. Those
// encoders are checked against the format's byte table in image_format_test.cpp,
// which spells its bytes out by hand.
#ifndef ZZD_TESTS_INDEX_IMAGE_HAND_IMAGE_H_
#define ZZD_TESTS_INDEX_IMAGE_HAND_IMAGE_H_

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "index_image/image_format.h"

namespace zzd::test_support {

using Bytes = std::vector<std::uint8_t>;

// One entry of a hand-made image; type is stored as given.
struct HandEntry {
  std::string name;
  std::uint32_t type = kItemTypeFile;
  std::string content;  // empty: the item has no content
};

class HandImage {
 public:
  // The well-formed image of the entries, in the order given (name order for
  // lookups to work): contents back to back without sharing, an empty content
  // stored as kNoContent, and the four sections in the builder's order.
  explicit HandImage(const std::vector<HandEntry>& entries = {}) {
    std::uint32_t name_at = 0;
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
      const HandEntry& entry = entries[i];
      const auto length = static_cast<std::uint32_t>(entry.name.size());
      ItemRecord item;
      item.content_offset =
          entry.content.empty() ? kNoContent : static_cast<std::uint32_t>(content.size());
      item.content_size = static_cast<std::uint32_t>(entry.content.size());
      item.name_offset = name_at;
      item.name_length = length;
      item.item_type = entry.type;
      items.push_back(item);
      name_index.push_back(NameIndexRecord{name_at, length, i});
      content += entry.content;
      names += entry.name;
      name_at += length;
    }
    sections.resize(kBuiltSectionCount);
    DescribeSections();
  }

  // Where Encode() puts each body: back to back after a table of sections.size()
  // entries, whatever the table says.
  std::uint32_t content_at() const {
    return static_cast<std::uint32_t>(SectionEntry::PlaceOf(sections.size()));
  }
  std::uint32_t names_at() const { return content_at() + Size(content); }
  std::uint32_t name_index_at() const { return names_at() + Size(names); }
  std::uint32_t items_at() const {
    return name_index_at() + RecordsSize<NameIndexRecord>(name_index);
  }
  std::uint32_t end() const { return items_at() + RecordsSize<ItemRecord>(items); }

  // Makes the header and table entries 0 to 3 describe the bodies where Encode()
  // puts them, as the builder would; entries past the fourth are left as they are.
  // Call it after changing the bodies or the number of table entries.
  void DescribeSections() {
    header = ImageHeader();
    header.total_size = end();
    header.section_count = static_cast<std::uint16_t>(sections.size());
    sections[0] = SectionEntry::Named(kContentSectionName, content_at(), Size(content));
    sections[1] = SectionEntry::Named(kNamesSectionName, names_at(), Size(names));
    sections[2] = SectionEntry::Named(kNameIndexSectionName, name_index_at(),
                                      RecordsSize<NameIndexRecord>(name_index));
    sections[3] =
        SectionEntry::Named(kItemsSectionName, items_at(), RecordsSize<ItemRecord>(items));
  }

  // The header, every table entry and the bodies, in that order.
  Bytes Encode() const {
    Bytes bytes(end());
    header.EncodeTo(bytes.data());
    for (std::size_t i = 0; i < sections.size(); ++i) {
      sections[i].EncodeTo(bytes.data() + SectionEntry::PlaceOf(i));
    }
    std::memcpy(bytes.data() + content_at(), content.data(), content.size());
    std::memcpy(bytes.data() + names_at(), names.data(), names.size());
    for (std::size_t i = 0; i < name_index.size(); ++i) {
      name_index[i].EncodeTo(bytes.data() + name_index_at() + NameIndexRecord::kEncodedLength * i);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      items[i].EncodeTo(bytes.data() + items_at() + ItemRecord::kEncodedLength * i);
    }
    return bytes;
  }

  // Encode() as a string of the same bytes.
  std::string EncodeAsText() const {
    const Bytes bytes = Encode();
    return std::string(bytes.begin(), bytes.end());
  }

  ImageHeader header;
  std::vector<SectionEntry> sections;
  std::string content;  // the "content" body
  std::string names;    // the "names" body
  std::vector<NameIndexRecord> name_index;
  std::vector<ItemRecord> items;

 private:
  static std::uint32_t Size(const std::string& body) {
    return static_cast<std::uint32_t>(body.size());
  }
  template <typename Record>
  static std::uint32_t RecordsSize(const std::vector<Record>& records) {
    return static_cast<std::uint32_t>(Record::kEncodedLength * records.size());
  }
};

// A section name field holding exactly these bytes, the rest NUL.
inline std::array<std::uint8_t, SectionEntry::kNameLength> SectionNameField(
    const std::string& bytes) {
  std::array<std::uint8_t, SectionEntry::kNameLength> field{};
  std::memcpy(field.data(), bytes.data(),
              bytes.size() < field.size() ? bytes.size() : field.size());
  return field;
}

}  // namespace zzd::test_support

#endif  // ZZD_TESTS_INDEX_IMAGE_HAND_IMAGE_H_
