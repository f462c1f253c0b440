// Feeds arbitrary bytes to image_parse and, when they parse, walks every item,
// looks every walked name up again and tries a few keys taken from the input.
// Every byte handed out is read, so a range outside the buffer shows up under
// AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "index_image/image_reader.h"

namespace {

// Reads every byte of a handed-out range and folds it into a value the compiler
// cannot drop.
volatile std::uint8_t g_sink;

void Touch(const std::uint8_t* bytes, std::uint32_t size) {
  std::uint8_t fold = 0;
  for (std::uint32_t i = 0; i < size; ++i) fold ^= bytes[i];
  g_sink = fold;
}

void TouchItem(const zzd::ItemView& item) {
  Touch(item.name, item.name_length);
  if (item.content != nullptr) Touch(item.content, item.content_size);
}

void FindAndFetch(const zzd::ImageView& view, const std::uint8_t* key, std::uint32_t length) {
  std::uint32_t position = 0;
  if (zzd::image_find(&view, key, length, &position) != zzd::Ok) return;
  zzd::ItemView item;
  if (zzd::image_get_item(&view, position, &item) == zzd::Ok) TouchItem(item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) return 0;
  zzd::ImageView view;
  if (zzd::image_parse(&view, data, static_cast<std::uint32_t>(size)) != zzd::Ok) return 0;

  std::uint32_t count = 0;
  zzd::image_count(&view, &count);

  std::uint32_t position = 0;
  for (zzd::ImageStatus status = zzd::image_first(&view, &position); status == zzd::Ok;
       status = zzd::image_next(&view, &position)) {
    zzd::ItemView item;
    const zzd::ImageStatus got = zzd::image_get_item(&view, position, &item);
    if (got == zzd::Ok) {
      TouchItem(item);
      FindAndFetch(view, item.name, item.name_length);
    } else if (got == zzd::CorruptRecord) {
      // A bad content range is reported after the name was filled in; whatever
      // name is handed out must lie inside the buffer. The walk goes on past
      // damaged records to reach more of them.
      if (item.name != nullptr) Touch(item.name, item.name_length);
    } else {
      break;
    }
  }

  FindAndFetch(view, data, 0);
  for (std::size_t length : {std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
    if (length <= size)
      FindAndFetch(view, data + size - length, static_cast<std::uint32_t>(length));
  }
  return 0;
}
