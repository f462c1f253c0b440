// The index image: one contiguous block that holds a packed tree.
//
//   ImageHeader      (ImageHeader::kEncodedLength bytes at offset 0)
//   SectionEntry     x section_count (SectionEntry::kEncodedLength bytes each)
//   section bodies, back to back, no gaps: "content", "names", "nameindex", "items"
//     "nameindex" holds one NameIndexRecord per entry, "items" one ItemRecord,
//     both in name order.
//
// All integers are unsigned little-endian (see base/coding.h) and generally unaligned.
// Section offsets count from the first byte of the image; offsets inside records
// that point into "content" or "names" count from the first byte of that section.
// Reserved bytes are written as zero and never read.
//
// Each record below is a plain struct with its field offsets beside it, and the
// only code that turns it into bytes (EncodeTo) and back (DecodeFrom). EncodeTo
// writes the whole record, reserved zeros included, to kEncodedLength bytes at
// dst, which the caller must provide. DecodeFrom reads the record from src, where
// limit bytes are readable; it answers false, and leaves the struct unchanged, when
// limit is below kEncodedLength. Decoding never judges the values it reads: a
// damaged record decodes to the damaged values, and the reader decides.
#ifndef ZZD_INDEX_IMAGE_IMAGE_FORMAT_H_
#define ZZD_INDEX_IMAGE_IMAGE_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/coding.h"

namespace zzd {

// content_offset of an item without content (a directory or an empty file).
inline constexpr std::uint32_t kNoContent = 0xFFFFFFFFu;

// ItemType as stored in item records.
enum ItemType : std::uint32_t {
  kItemTypeFile = 1,
  kItemTypeDirectory = 2,
};

// The magic and the signature that open every image.
inline constexpr std::array<std::uint8_t, 8> kImageMagic = {'q', 'v', 'p', 0, 0, 0, 0, 0};
inline constexpr std::array<std::uint8_t, 4> kImageSignature = {'B', 'F', 'B', 'E'};

struct ImageHeader {
  static constexpr std::size_t kEncodedLength = 38;
  static constexpr std::size_t kMagicOffset = 0;          // 8 bytes: "qvp" and five NULs
  static constexpr std::size_t kSignatureOffset = 8;      // 4 bytes: "BFBE", no terminator
  static constexpr std::size_t kTotalSizeOffset = 12;     // u32
  static constexpr std::size_t kReservedOffset = 16;      // 20 bytes, zero
  static constexpr std::size_t kSectionCountOffset = 36;  // u16

  std::array<std::uint8_t, 8> magic = kImageMagic;          // all eight bytes count
  std::array<std::uint8_t, 4> signature = kImageSignature;  // "BFBE"
  std::uint32_t total_size = 0;                             // the whole image, header included
  std::uint16_t section_count = 0;                          // entries in the section table

  bool HasImageMagic() const { return magic == kImageMagic && signature == kImageSignature; }

  void EncodeTo(std::uint8_t* dst) const {
    std::memcpy(dst + kMagicOffset, magic.data(), magic.size());
    std::memcpy(dst + kSignatureOffset, signature.data(), signature.size());
    EncodeFixed32(dst + kTotalSizeOffset, total_size);
    std::memset(dst + kReservedOffset, 0, kSectionCountOffset - kReservedOffset);
    EncodeFixed16(dst + kSectionCountOffset, section_count);
  }

  bool DecodeFrom(const std::uint8_t* src, std::uint64_t limit) {
    if (limit < kEncodedLength) return false;
    std::memcpy(magic.data(), src + kMagicOffset, magic.size());
    std::memcpy(signature.data(), src + kSignatureOffset, signature.size());
    total_size = DecodeFixed32(src + kTotalSizeOffset);
    section_count = DecodeFixed16(src + kSectionCountOffset);
    return true;
  }
};

// One entry of the section table; entry i lies at SectionEntry::PlaceOf(i).
struct SectionEntry {
  static constexpr std::size_t kEncodedLength = 64;
  static constexpr std::size_t kNameOffset = 0;  // 32 bytes: ASCII, NUL-terminated and -padded
  static constexpr std::size_t kNameLength = 32;
  static constexpr std::size_t kBodyOffsetOffset = 32;  // u32: body offset in the image
  static constexpr std::size_t kBodySizeOffset = 36;    // u32: body size in bytes
  static constexpr std::size_t kReservedOffset = 40;    // 24 bytes, zero

  std::array<std::uint8_t, kNameLength> name{};  // the name field as stored
  std::uint32_t offset = 0;
  std::uint32_t size = 0;

  // Offset of table entry index from the start of the image.
  static constexpr std::uint64_t PlaceOf(std::uint64_t index) {
    return ImageHeader::kEncodedLength + kEncodedLength * index;
  }

  // REQUIRES: text is shorter than kNameLength, so that a NUL follows it.
  static SectionEntry Named(const char* text, std::uint32_t offset, std::uint32_t size) {
    SectionEntry entry;
    std::memcpy(entry.name.data(), text, std::strlen(text));
    entry.offset = offset;
    entry.size = size;
    return entry;
  }

  // True when the name field holds exactly text followed by a NUL; bytes after
  // that NUL are not looked at. REQUIRES: text is shorter than kNameLength.
  bool NameIs(const char* text) const {
    const std::size_t length = std::strlen(text);
    return std::memcmp(name.data(), text, length) == 0 && name[length] == 0;
  }

  void EncodeTo(std::uint8_t* dst) const {
    std::memcpy(dst + kNameOffset, name.data(), name.size());
    EncodeFixed32(dst + kBodyOffsetOffset, offset);
    EncodeFixed32(dst + kBodySizeOffset, size);
    std::memset(dst + kReservedOffset, 0, kEncodedLength - kReservedOffset);
  }

  bool DecodeFrom(const std::uint8_t* src, std::uint64_t limit) {
    if (limit < kEncodedLength) return false;
    std::memcpy(name.data(), src + kNameOffset, name.size());
    offset = DecodeFixed32(src + kBodyOffsetOffset);
    size = DecodeFixed32(src + kBodySizeOffset);
    return true;
  }
};

// The builder always writes these four sections, in this order.
inline constexpr std::uint16_t kBuiltSectionCount = 4;
inline constexpr std::size_t kBuiltPrefixSize = SectionEntry::PlaceOf(kBuiltSectionCount);  // 294
inline constexpr char kContentSectionName[] = "content";
inline constexpr char kNamesSectionName[] = "names";
inline constexpr char kNameIndexSectionName[] = "nameindex";
inline constexpr char kItemsSectionName[] = "items";

// One record of the "nameindex" body per entry, in name order.
struct NameIndexRecord {
  static constexpr std::size_t kEncodedLength = 16;
  static constexpr std::size_t kNameOffsetOffset = 0;    // u32
  static constexpr std::size_t kNameLengthOffset = 4;    // u32
  static constexpr std::size_t kItemPositionOffset = 8;  // u32
  static constexpr std::size_t kReservedOffset = 12;     // 4 bytes, zero

  std::uint32_t name_offset = 0;    // offset of the name within "names"
  std::uint32_t name_length = 0;    // bytes
  std::uint32_t item_position = 0;  // the record's own index; never read back

  void EncodeTo(std::uint8_t* dst) const {
    EncodeFixed32(dst + kNameOffsetOffset, name_offset);
    EncodeFixed32(dst + kNameLengthOffset, name_length);
    EncodeFixed32(dst + kItemPositionOffset, item_position);
    std::memset(dst + kReservedOffset, 0, kEncodedLength - kReservedOffset);
  }

  bool DecodeFrom(const std::uint8_t* src, std::uint64_t limit) {
    if (limit < kEncodedLength) return false;
    name_offset = DecodeFixed32(src + kNameOffsetOffset);
    name_length = DecodeFixed32(src + kNameLengthOffset);
    item_position = DecodeFixed32(src + kItemPositionOffset);
    return true;
  }
};

// One record of the "items" body per entry, in name order.
struct ItemRecord {
  static constexpr std::size_t kEncodedLength = 64;
  static constexpr std::size_t kContentOffsetOffset = 0;  // u32
  static constexpr std::size_t kContentSizeOffset = 4;    // u32
  static constexpr std::size_t kNameOffsetOffset = 8;     // u32
  static constexpr std::size_t kNameLengthOffset = 12;    // u32
  static constexpr std::size_t kItemTypeOffset = 16;      // u32
  static constexpr std::size_t kReservedOffset = 20;      // 44 bytes, zero

  std::uint32_t content_offset = kNoContent;  // offset within "content", or kNoContent
  std::uint32_t content_size = 0;             // bytes; 0 when there is no content
  std::uint32_t name_offset = 0;              // offset of the name within "names"
  std::uint32_t name_length = 0;              // bytes
  std::uint32_t item_type = kItemTypeFile;    // ItemType, or whatever a damaged image holds

  void EncodeTo(std::uint8_t* dst) const {
    EncodeFixed32(dst + kContentOffsetOffset, content_offset);
    EncodeFixed32(dst + kContentSizeOffset, content_size);
    EncodeFixed32(dst + kNameOffsetOffset, name_offset);
    EncodeFixed32(dst + kNameLengthOffset, name_length);
    EncodeFixed32(dst + kItemTypeOffset, item_type);
    std::memset(dst + kReservedOffset, 0, kEncodedLength - kReservedOffset);
  }

  bool DecodeFrom(const std::uint8_t* src, std::uint64_t limit) {
    if (limit < kEncodedLength) return false;
    content_offset = DecodeFixed32(src + kContentOffsetOffset);
    content_size = DecodeFixed32(src + kContentSizeOffset);
    name_offset = DecodeFixed32(src + kNameOffsetOffset);
    name_length = DecodeFixed32(src + kNameLengthOffset);
    item_type = DecodeFixed32(src + kItemTypeOffset);
    return true;
  }
};

}  // namespace zzd

#endif  // ZZD_INDEX_IMAGE_IMAGE_FORMAT_H_
