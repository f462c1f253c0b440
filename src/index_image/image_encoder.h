// Encoding an index image piece by piece.
//
// An image is its prefix (the header and the section table, kBuiltPrefixSize
// bytes), the content, and its tail: the names, the name index and the items, for
// the entries in name order. The tail does not depend on where the content lies,
// and the prefix only on the sizes of the parts, so the pieces can be encoded in
// any order and written around content that is laid out elsewhere.
#ifndef ZZD_INDEX_IMAGE_IMAGE_ENCODER_H_
#define ZZD_INDEX_IMAGE_IMAGE_ENCODER_H_

#include <cstdint>
#include <string_view>

#include "index_image/image_format.h"

namespace zzd {

// The bytes of the tail for count entries whose names hold names_size bytes, and
// of a whole image whose content holds content_size bytes more. The sums cannot
// wrap for 32-bit parts; whether they fit in an image is builder_image_size's
// question.
constexpr std::uint64_t ImageTailSize(std::uint64_t names_size, std::uint64_t count) {
  return names_size + (NameIndexRecord::kEncodedLength + ItemRecord::kEncodedLength) * count;
}
constexpr std::uint64_t ImageSize(std::uint64_t content_size, std::uint64_t names_size,
                                  std::uint64_t count) {
  return kBuiltPrefixSize + content_size + ImageTailSize(names_size, count);
}

// Writes the header and section table of an image of total_size bytes whose
// content holds content_size bytes, to kBuiltPrefixSize bytes at out.
void EncodeImagePrefix(std::uint32_t total_size, std::uint32_t content_size,
                       std::uint32_t names_size, std::uint32_t count, std::uint8_t* out);

// The NameIndexRecord of the entry at position index in name order, whose name
// lies at name_offset within the names, written whole to its kEncodedLength
// bytes at out. The tail is the names one after another, then every entry's
// NameIndexRecord, then every ItemRecord (ItemRecord::EncodeTo), so it can also
// be written a section at a time.
void EncodeNameIndexEntry(std::uint32_t index, std::uint32_t name_offset, std::uint32_t name_length,
                          std::uint8_t* out);

// Writes the tail, one entry at a time in name order, to ImageTailSize bytes at
// out (borrowed; every byte is written once all count entries are added).
class ImageTailEncoder {
 public:
  ImageTailEncoder(std::uint8_t* out, std::uint32_t names_size, std::uint32_t count);

  // item_type is a stored ItemType value; content_offset is kNoContent or an offset
  // within the content. REQUIRES: fewer than count entries added, and the names'
  // bytes in all at most names_size.
  void Add(std::string_view name, std::uint32_t item_type, std::uint32_t content_size,
           std::uint32_t content_offset);

 private:
  std::uint8_t* names_;
  std::uint8_t* name_index_;
  std::uint8_t* items_;
  std::uint32_t index_ = 0;
  std::uint32_t name_offset_ = 0;
};

}  // namespace zzd

#endif  // ZZD_INDEX_IMAGE_IMAGE_ENCODER_H_
