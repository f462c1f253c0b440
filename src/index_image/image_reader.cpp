// Reading an index image in place: validation by image_parse, then lookups that
// only ever touch bytes image_parse has proved to lie inside the caller's buffer.
#include "index_image/image_reader.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "index_image/image_format.h"
#include "index_image/name_order.h"

namespace zzd {
namespace {

// Where one of the four known sections lies, as read from the section table.
struct SectionPlace {
  bool seen = false;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// offset + length <= limit, evaluated without 32-bit wrap-around.
bool RangeInside(std::uint32_t offset, std::uint32_t length, std::uint64_t limit) {
  return static_cast<std::uint64_t>(offset) + length <= limit;
}

std::string_view NameAt(const std::uint8_t* bytes, std::uint32_t length) {
  return {reinterpret_cast<const char*>(bytes), length};
}

// Compares the key with name-index record `index` (below name_index_count):
// CorruptRecord when the record's name lies outside "names", else Ok with *order
// set as by CompareNames.
ImageStatus CompareWithIndexRecord(const ImageView* view, std::uint32_t index,
                                   const std::uint8_t* key, std::uint32_t key_length, int* order) {
  // index < name_index_count, so the rest of the body holds the whole record.
  const std::uint64_t at = std::uint64_t{NameIndexRecord::kEncodedLength} * index;
  const std::uint64_t rest =
      std::uint64_t{NameIndexRecord::kEncodedLength} * view->name_index_count - at;
  NameIndexRecord record;
  if (!record.DecodeFrom(view->name_index + at, rest)) return CorruptRecord;
  if (!RangeInside(record.name_offset, record.name_length, view->names_size)) {
    return CorruptRecord;
  }
  *order = CompareNames(NameAt(key, key_length),
                        NameAt(view->names + record.name_offset, record.name_length));
  return Ok;
}

}  // namespace

ImageStatus image_parse(ImageView* view, const std::uint8_t* image, std::uint32_t size) {
  *view = ImageView();
  ImageHeader header;
  if (!header.DecodeFrom(image, size)) return BadImage;
  if (size < SectionEntry::PlaceOf(header.section_count)) return BadImage;
  if (!header.HasImageMagic()) return BadImage;
  if (header.total_size > size) return BadImage;

  SectionPlace names;
  SectionPlace content;
  SectionPlace name_index;
  SectionPlace items;
  for (std::uint32_t i = 0; i < header.section_count; ++i) {
    const std::uint64_t at = SectionEntry::PlaceOf(i);
    SectionEntry entry;
    entry.DecodeFrom(image + at, size - at);  // the table was proved to fit above
    SectionPlace* place = nullptr;
    if (entry.NameIs(kNamesSectionName)) {
      place = &names;
    } else if (entry.NameIs(kContentSectionName)) {
      place = &content;
    } else if (entry.NameIs(kNameIndexSectionName)) {
      place = &name_index;
    } else if (entry.NameIs(kItemsSectionName)) {
      place = &items;
    } else {
      continue;
    }
    // A later entry of the same name replaces an earlier one.
    place->seen = true;
    place->offset = entry.offset;
    place->size = entry.size;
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
  view->name_index_count = name_index.size / NameIndexRecord::kEncodedLength;
  view->items = image + items.offset;
  view->item_count = items.size / ItemRecord::kEncodedLength;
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
                       std::uint32_t* position, std::uint32_t* damaged_record) {
  if (view->name_index_count == 0) return NotFound;

  auto compare_with = [&](std::uint32_t index, int* order) {
    const ImageStatus status = CompareWithIndexRecord(view, index, key, key_length, order);
    if (status == CorruptRecord && damaged_record != nullptr) *damaged_record = index;
    return status;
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

ImageStatus image_lower_bound(const ImageView* view, const std::uint8_t* key,
                              std::uint32_t key_length, std::uint32_t* position) {
  // Invariant: every record below lo sorts before the key, none from hi on does.
  std::uint32_t lo = 0;
  std::uint32_t hi = view->name_index_count;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    int order = 0;
    const ImageStatus status = CompareWithIndexRecord(view, mid, key, key_length, &order);
    if (status != Ok) return status;
    if (order > 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  int order = 1;
  if (lo < view->name_index_count) {
    const ImageStatus status = CompareWithIndexRecord(view, lo, key, key_length, &order);
    if (status != Ok) return status;
  }
  *position = lo;
  return order == 0 ? Ok : NotFound;
}

ImageStatus image_get_item(const ImageView* view, std::uint32_t position, ItemView* item) {
  if (position >= view->item_count) return IndexOutOfRange;
  const std::uint64_t at = std::uint64_t{ItemRecord::kEncodedLength} * position;
  const std::uint64_t rest = std::uint64_t{ItemRecord::kEncodedLength} * view->item_count - at;
  ItemRecord record;
  if (!record.DecodeFrom(view->items + at, rest)) return CorruptRecord;

  if (!RangeInside(record.name_offset, record.name_length, view->names_size)) {
    return CorruptRecord;
  }
  item->name = view->names + record.name_offset;
  item->name_length = record.name_length;

  const bool has_content = record.content_offset != kNoContent;
  if (has_content && !RangeInside(record.content_offset, record.content_size, view->content_size)) {
    return CorruptRecord;
  }
  // Without content the size must be 0: a caller would otherwise copy that many
  // bytes from a null pointer.
  if (!has_content && record.content_size != 0) return CorruptRecord;
  item->content_size = record.content_size;
  item->content = has_content ? view->content + record.content_offset : nullptr;
  item->type = record.item_type;
  return Ok;
}

}  // namespace zzd
