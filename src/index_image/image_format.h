// The index image: one contiguous block that holds a packed tree.
//
//   ImageHeader   (kHeaderSize bytes at offset 0)
//   SectionEntry  x section_count (kSectionEntrySize bytes each)
//   section bodies, back to back, no gaps: "content", "names", "nameindex", "items"
//
// All integers are unsigned little-endian (see coding.h) and generally unaligned.
// Section offsets count from the first byte of the image; offsets inside records
// that point into "content" or "names" count from the first byte of that section.
// Reserved bytes are written as zero and never read.
#ifndef ZZD_INDEX_IMAGE_IMAGE_FORMAT_H_
#define ZZD_INDEX_IMAGE_IMAGE_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace zzd {

// ImageHeader.
inline constexpr std::size_t kHeaderSize = 38;
inline constexpr std::size_t kMagicOffset = 0;  // 8 bytes: "qvp" and five NULs
inline constexpr std::size_t kMagicSize = 8;
inline constexpr std::uint8_t kImageMagic[kMagicSize] = {'q', 'v', 'p', 0, 0, 0, 0, 0};
inline constexpr std::size_t kSignatureOffset = 8;  // 4 bytes: "BFBE", no terminator
inline constexpr std::size_t kSignatureSize = 4;
inline constexpr std::uint8_t kImageSignature[kSignatureSize] = {'B', 'F', 'B', 'E'};
inline constexpr std::size_t kTotalSizeOffset = 12;     // u32: size of the whole image
inline constexpr std::size_t kSectionCountOffset = 36;  // u16: entries in the section table

// SectionEntry, entry i at kHeaderSize + kSectionEntrySize * i.
inline constexpr std::size_t kSectionEntrySize = 64;
inline constexpr std::size_t kSectionNameOffset = 0;  // 32 bytes, NUL-terminated ASCII
inline constexpr std::size_t kSectionNameSize = 32;
inline constexpr std::size_t kSectionBodyOffsetOffset = 32;  // u32: body offset in the image
inline constexpr std::size_t kSectionBodySizeOffset = 36;    // u32: body size in bytes

// The builder always writes these four sections, in this order.
inline constexpr std::uint16_t kBuiltSectionCount = 4;
inline constexpr std::size_t kBuiltPrefixSize =
    kHeaderSize + kSectionEntrySize * kBuiltSectionCount;  // 294: first body offset
inline constexpr char kContentSectionName[] = "content";
inline constexpr char kNamesSectionName[] = "names";
inline constexpr char kNameIndexSectionName[] = "nameindex";
inline constexpr char kItemsSectionName[] = "items";

// NameIndexRecord: one per entry, in name order.
inline constexpr std::size_t kNameIndexRecordSize = 16;
inline constexpr std::size_t kNameIndexNameOffset = 0;    // u32: offset in "names"
inline constexpr std::size_t kNameIndexNameLength = 4;    // u32: name length in bytes
inline constexpr std::size_t kNameIndexItemPosition = 8;  // u32: always the record's own index

// ItemRecord: one per entry, in name order.
inline constexpr std::size_t kItemRecordSize = 64;
inline constexpr std::size_t kItemContentOffset = 0;  // u32: offset in "content", or kNoContent
inline constexpr std::size_t kItemContentSize = 4;    // u32: 0 when there is no content
inline constexpr std::size_t kItemNameOffset = 8;     // u32: offset in "names"
inline constexpr std::size_t kItemNameLength = 12;    // u32: name length in bytes
inline constexpr std::size_t kItemTypeOffset = 16;    // u32: ItemType

// content_offset of an item without content (a directory or an empty file).
inline constexpr std::uint32_t kNoContent = 0xFFFFFFFFu;

// ItemType as stored in item records.
enum ItemType : std::uint32_t {
  kItemTypeFile = 1,
  kItemTypeDirectory = 2,
};

}  // namespace zzd

#endif  // ZZD_INDEX_IMAGE_IMAGE_FORMAT_H_
