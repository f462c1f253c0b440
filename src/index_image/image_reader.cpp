// Reading an index image in place: validation by image_parse, then lookups that
// only ever touch bytes image_parse has proved to lie inside the caller's buffer.
#include "index_image/image_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "index_image/coding.h"
#include "index_image/image_format.h"

namespace zzd {
namespace {

// Where one of the four known sections lies, as read from the section table.
struct SectionPlace {
  bool seen = false;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// True when the 32-byte name field holds exactly `name` followed by a NUL.
// Bytes after that NUL are not looked at.
bool SectionNameIs(const std::uint8_t* field, const char* name) {
  const std::size_t length = std::strlen(name);
  return std::memcmp(field, name, length) == 0 && field[length] == 0;
}

// offset + length <= limit, evaluated without 32-bit wrap-around.
bool RangeInside(std::uint32_t offset, std::uint32_t length, std::uint64_t limit) {
  return static_cast<std::uint64_t>(offset) + length <= limit;
}

// Negative, zero or positive as the key sorts before, equal to or after the name
// in name order: unsigned byte-wise, a proper prefix first.
int CompareNames(const std::uint8_t* key, std::uint32_t key_length, const std::uint8_t* name,
                 std::uint32_t name_length) {
  const std::uint32_t common = key_length < name_length ? key_length : name_length;
  if (common > 0) {
    const int bytes = std::memcmp(key, name, common);
    if (bytes != 0) return bytes;
  }
  if (key_length < name_length) return -1;
  if (key_length > name_length) return 1;
  return 0;
}

}  // namespace

ImageStatus image_parse(ImageView* view, const std::uint8_t* image, std::uint32_t size) {
  *view = ImageView();
  if (size < kHeaderSize) return BadImage;

  const std::uint16_t section_count = DecodeFixed16(image + kSectionCountOffset);
  const std::uint64_t table_end =
      kHeaderSize + static_cast<std::uint64_t>(kSectionEntrySize) * section_count;
  if (size < table_end) return BadImage;

  if (std::memcmp(image + kMagicOffset, kImageMagic, kMagicSize) != 0) return BadImage;
  if (std::memcmp(image + kSignatureOffset, kImageSignature, kSignatureSize) != 0) {
    return BadImage;
  }
  if (DecodeFixed32(image + kTotalSizeOffset) > size) return BadImage;

  SectionPlace names;
  SectionPlace content;
  SectionPlace name_index;
  SectionPlace items;
  for (std::uint32_t i = 0; i < section_count; ++i) {
    const std::uint8_t* entry = image + kHeaderSize + kSectionEntrySize * i;
    const std::uint8_t* field = entry + kSectionNameOffset;
    SectionPlace* place = nullptr;
    if (SectionNameIs(field, kNamesSectionName)) {
      place = &names;
    } else if (SectionNameIs(field, kContentSectionName)) {
      place = &content;
    } else if (SectionNameIs(field, kNameIndexSectionName)) {
      place = &name_index;
    } else if (SectionNameIs(field, kItemsSectionName)) {
      place = &items;
    } else {
      continue;
    }
    // A later entry of the same name replaces an earlier one.
    place->seen = true;
    place->offset = DecodeFixed32(entry + kSectionBodyOffsetOffset);
    place->size = DecodeFixed32(entry + kSectionBodySizeOffset);
  }
  if (!names.seen || !content.seen || !name_index.seen || !items.seen) return BadImage;

  // Every later access goes through these four bodies, so proving them inside the
  // buffer here is what keeps every later read inside it.
  for (const SectionPlace* place : {&names, &content, &name_index, &items}) {
    if (!RangeInside(place->offset, place->size, size)) return BadImage;
  }

  view->image = image;
  view->names = image + names.offset;
  view->names_size = names.size;
  view->content = image + content.offset;
  view->content_size = content.size;
  view->name_index = image + name_index.offset;
  view->name_index_count = name_index.size / kNameIndexRecordSize;
  view->items = image + items.offset;
  view->item_count = items.size / kItemRecordSize;
  return Ok;
}

void image_count(const ImageView* view, std::uint32_t* count) { *count = view->item_count; }

ImageStatus image_first(const ImageView* view, std::uint32_t* position) {
  if (view->item_count == 0) return NoMoreItems;
  *position = 0;
  return Ok;
}

ImageStatus image_next(const ImageView* view, std::uint32_t* position) {
  if (*position >= view->item_count) return NoMoreItems;
  ++*position;
  return Ok;
}

ImageStatus image_find(const ImageView* view, const std::uint8_t* key, std::uint32_t key_length,
                       std::uint32_t* position) {
  if (view->name_index_count == 0) return NotFound;

  // Compares the key with name-index record `index`: CorruptRecord when the record's
  // name lies outside "names", else Ok with *order set as by CompareNames.
  auto compare_with = [&](std::uint32_t index, int* order) -> ImageStatus {
    const std::uint8_t* record = view->name_index + kNameIndexRecordSize * index;
    const std::uint32_t name_offset = DecodeFixed32(record + kNameIndexNameOffset);
    const std::uint32_t name_length = DecodeFixed32(record + kNameIndexNameLength);
    if (!RangeInside(name_offset, name_length, view->names_size)) return CorruptRecord;
    *order = CompareNames(key, key_length, view->names + name_offset, name_length);
    return Ok;
  };

  // lo, hi and mid stay within [0, name_index_count - 1] whenever a record is read;
  // the sum lo + hi is formed in 64 bits because hi may fall to lo - 1.
  std::uint32_t lo = 0;
  std::uint32_t hi = view->name_index_count - 1;
  std::uint32_t mid = static_cast<std::uint32_t>((std::uint64_t{lo} + hi) / 2);
  while (lo < hi) {
    int order = 0;
    const ImageStatus status = compare_with(mid, &order);
    if (status != Ok) return status;
    if (order == 0) break;
    if (order < 0) {
      if (mid == 0) return NotFound;
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
    mid = static_cast<std::uint32_t>((std::uint64_t{lo} + hi) / 2);
  }
  int order = 0;
  const ImageStatus status = compare_with(mid, &order);
  if (status != Ok) return status;
  if (order != 0) return NotFound;
  *position = mid;
  return Ok;
}

ImageStatus image_get_item(const ImageView* view, std::uint32_t position, ItemView* item) {
  if (position >= view->item_count) return IndexOutOfRange;
  const std::uint8_t* record = view->items + kItemRecordSize * static_cast<std::size_t>(position);

  const std::uint32_t name_offset = DecodeFixed32(record + kItemNameOffset);
  const std::uint32_t name_length = DecodeFixed32(record + kItemNameLength);
  if (!RangeInside(name_offset, name_length, view->names_size)) return CorruptRecord;
  item->name = view->names + name_offset;
  item->name_length = name_length;

  const std::uint32_t content_offset = DecodeFixed32(record + kItemContentOffset);
  const std::uint32_t content_size = DecodeFixed32(record + kItemContentSize);
  const bool has_content = content_offset != kNoContent;
  if (has_content && !RangeInside(content_offset, content_size, view->content_size)) {
    return CorruptRecord;
  }
  // Without content the size must be 0: a caller would otherwise copy that many
  // bytes from a null pointer.
  if (!has_content && content_size != 0) return CorruptRecord;
  item->content_size = content_size;
  item->content = has_content ? view->content + content_offset : nullptr;
  item->type = DecodeFixed32(record + kItemTypeOffset);
  return Ok;
}

}  // namespace zzd
