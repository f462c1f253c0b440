/*
 * Encodes the parts of an image that surround its content. The prefix places the four sections
 * back to back from their sizes alone, while the tail encoder fills names, name index and items
 * side by side, one entry per call. Entries must arrive in name order, because both record tables
 * are filled by a running index.
 */
#include "index_image/image_encoder.h"

#include <cstring>

namespace zzd {

void EncodeImagePrefix(std::uint32_t total_size, std::uint32_t content_size,
                       std::uint32_t names_size, std::uint32_t count, std::uint8_t* out) {
  // These 32-bit sums rely on the caller having checked that the whole image fits, as
  // builder_build does through builder_image_size. With 10 content bytes, 5 name bytes and 2
  // entries, names start at 304, the name index at 309 and items at 341, ending at 469.
  const auto names_offset = static_cast<std::uint32_t>(kBuiltPrefixSize + content_size);
  const std::uint32_t name_index_offset = names_offset + names_size;
  const std::uint32_t name_index_size =
      static_cast<std::uint32_t>(NameIndexRecord::kEncodedLength) * count;
  const std::uint32_t items_offset = name_index_offset + name_index_size;
  const std::uint32_t items_size = static_cast<std::uint32_t>(ItemRecord::kEncodedLength) * count;

  ImageHeader header;
  header.total_size = total_size;
  header.section_count = kBuiltSectionCount;
  header.EncodeTo(out);
  const SectionEntry sections[kBuiltSectionCount] = {
      SectionEntry::Named(kContentSectionName, static_cast<std::uint32_t>(kBuiltPrefixSize),
                          content_size),
      SectionEntry::Named(kNamesSectionName, names_offset, names_size),
      SectionEntry::Named(kNameIndexSectionName, name_index_offset, name_index_size),
      SectionEntry::Named(kItemsSectionName, items_offset, items_size),
  };
  for (std::uint16_t i = 0; i < kBuiltSectionCount; ++i) {
    sections[i].EncodeTo(out + SectionEntry::PlaceOf(i));
  }
}

ImageTailEncoder::ImageTailEncoder(std::uint8_t* out, std::uint32_t names_size, std::uint32_t count)
    : names_(out),
      name_index_(out + names_size),
      items_(out + names_size + NameIndexRecord::kEncodedLength * std::size_t{count}) {}

void EncodeNameIndexEntry(std::uint32_t index, std::uint32_t name_offset, std::uint32_t name_length,
                          std::uint8_t* out) {
  NameIndexRecord record;
  record.name_offset = name_offset;
  record.name_length = name_length;
  // Items are written in the same order, so an entry's index is also its item's position.
  record.item_position = index;
  record.EncodeTo(out);
}

void ImageTailEncoder::Add(std::string_view name, std::uint32_t item_type,
                           std::uint32_t content_size, std::uint32_t content_offset) {
  const auto name_length = static_cast<std::uint32_t>(name.size());
  const ItemRecord item{.content_offset = content_offset,
                        .content_size = content_size,
                        .name_offset = name_offset_,
                        .name_length = name_length,
                        .item_type = item_type};
  item.EncodeTo(items_ + ItemRecord::kEncodedLength * std::size_t{index_});
  EncodeNameIndexEntry(index_, name_offset_, name_length,
                       name_index_ + NameIndexRecord::kEncodedLength * std::size_t{index_});
  // An empty name may come with a null pointer, which memcpy must not be given even for 0 bytes.
  if (name_length > 0) std::memcpy(names_ + name_offset_, name.data(), name_length);
  // Advanced only after both records have stored the name's start: "ab" then "cde" get offsets 0
  // and 2.
  name_offset_ += name_length;
  ++index_;
}

}  // namespace zzd
