// Reading an index image in place.
//
// image_parse validates an image that lies in the caller's buffer and fills an
// ImageView; the other functions answer questions about it. Nothing is copied or
// allocated: every pointer handed out points into the caller's buffer and stays
// valid only while that buffer lives unchanged.
//
// REQUIRES: every function but image_parse is called only on a view whose
// image_parse returned Ok. Out-parameters are written only on Ok, except that
// image_get_item fills name and name_length before it reports a bad content range
// and image_lower_bound sets its position on NotFound too.
#ifndef ZZD_INDEX_IMAGE_IMAGE_READER_H_
#define ZZD_INDEX_IMAGE_IMAGE_READER_H_

#include <cstdint>

#include "index_image/image_status.h"

namespace zzd {

// The parsed view of one image. Borrows the image; owns nothing.
struct ImageView {
  const std::uint8_t* image = nullptr;       // first byte of the image (its header)
  const std::uint8_t* names = nullptr;       // first byte of the "names" body
  std::uint32_t names_size = 0;              // size of the "names" body
  const std::uint8_t* content = nullptr;     // first byte of the "content" body
  std::uint32_t content_size = 0;            // size of the "content" body
  const std::uint8_t* items = nullptr;       // first byte of the "items" body
  std::uint32_t item_count = 0;              // "items" size / 64, remainder dropped
  const std::uint8_t* name_index = nullptr;  // first byte of the "nameindex" body
  std::uint32_t name_index_count = 0;        // "nameindex" size / 16, remainder dropped
};

// One item as fetched; same lifetime as the view.
struct ItemView {
  const std::uint8_t* name = nullptr;     // inside "names"; not NUL-terminated
  std::uint32_t name_length = 0;          // bytes
  std::uint32_t content_size = 0;         // as stored
  const std::uint8_t* content = nullptr;  // inside "content"; null when the item has none
  std::uint32_t type = 0;                 // as stored: ItemType 1 file, 2 directory
};

// Ok, or BadImage when the buffer is not a valid image. Also rejects an image whose
// "names", "content", "nameindex" or "items" body does not lie inside the buffer,
// so that no later call can read outside it.
ImageStatus image_parse(ImageView* view, const std::uint8_t* image, std::uint32_t size);

// *count = the number of item records. Cannot fail.
void image_count(const ImageView* view, std::uint32_t* count);

// Ok with *position 0, or NoMoreItems when there are no items.
ImageStatus image_first(const ImageView* view, std::uint32_t* position);

// Ok with *position advanced by one, or NoMoreItems when *position >= item_count
// (then *position is unchanged). Moving off the last item still answers Ok.
ImageStatus image_next(const ImageView* view, std::uint32_t* position);

// Binary search for the exact name: Ok with its position, NotFound, or CorruptRecord
// when a name-index record read on the way points outside "names"; then
// *damaged_record, when given, receives that record's position in "nameindex".
ImageStatus image_find(const ImageView* view, const std::uint8_t* key, std::uint32_t key_length,
                       std::uint32_t* position, std::uint32_t* damaged_record = nullptr);

// The position of the first name-index record whose name does not sort before the
// key in name order (name_index_count when every name sorts before it): Ok when
// that record's name is the key itself, NotFound otherwise, *position set in both
// cases; CorruptRecord when a record read on the way points outside "names". Every
// name below a directory starts with its name and '/', so the entries below it
// are the run that begins at the lower bound of that prefix.
ImageStatus image_lower_bound(const ImageView* view, const std::uint8_t* key,
                              std::uint32_t key_length, std::uint32_t* position);

// Ok with *item filled, IndexOutOfRange, or CorruptRecord: the name or content range
// lies outside its section, or the record has no content offset but a non-zero size.
// On Ok, a null content always comes with a content_size of 0.
ImageStatus image_get_item(const ImageView* view, std::uint32_t position, ItemView* item);

}  // namespace zzd

#endif  // ZZD_INDEX_IMAGE_IMAGE_READER_H_
