// Opens each input through the C API, from borrowed and from copied memory, then
// reads every item by position and by name and looks up names taken from the
// input. Every byte handed out is read, so that a range outside the package shows
// up under AddressSanitizer; an item that promises bytes it has not got aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "zo_zazu_dade/zo_zazu_dade.h"

namespace {

volatile std::uint8_t g_sink;

void Touch(const zzd_item& item) {
  std::uint8_t fold = 0;
  for (std::size_t i = 0; i < item.name_length; ++i)
    fold ^= static_cast<std::uint8_t>(item.name[i]);
  if (item.size > 0 && item.data == nullptr) {
    std::fprintf(stderr, "item %u: no content, but %llu bytes of size\n", item.index,
                 static_cast<unsigned long long>(item.size));
    std::abort();
  }
  const auto* bytes = static_cast<const std::uint8_t*>(item.data);
  for (std::uint64_t i = 0; i < item.size; ++i) fold ^= bytes[i];
  g_sink = fold;
}

void Read(const zzd_package* package, const std::uint8_t* data, std::size_t size) {
  const std::uint32_t count = zzd_count(package);
  zzd_item item;
  for (std::uint32_t i = 0; i < count && i < 4096; ++i) {
    const int code = zzd_item_at(package, i, &item);
    if (code != ZZD_OK) {
      if (code != ZZD_ERR_DAMAGED) std::abort();
      continue;
    }
    if (item.index != i) std::abort();
    Touch(item);
    zzd_item found;
    const int lookup = zzd_find_n(package, item.name, item.name_length, &found);
    if (lookup == ZZD_OK) Touch(found);
  }
  if (zzd_item_at(package, count, &item) != ZZD_ERR_RANGE) std::abort();
  // Names cut from the input itself: some of them hit, most do not.
  for (std::size_t at = 0; at + 1 < size && at < 64; at += 7) {
    const std::size_t length = data[at] % 16;
    if (at + 1 + length > size) break;
    zzd_item found;
    if (zzd_find_n(package, reinterpret_cast<const char*>(data + at + 1), length, &found) ==
        ZZD_OK) {
      Touch(found);
    }
  }
  zzd_intact(package);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const unsigned flags : {0u, ZZD_OPEN_COPY}) {
    zzd_package* package = nullptr;
    zzd_error error;
    const int code = zzd_open_memory(size == 0 ? "" : static_cast<const void*>(data), size, flags,
                                     &package, &error);
    if (code != ZZD_OK) {
      if (package != nullptr || error.code != code || error.message[0] == '\0') std::abort();
      continue;
    }
    Read(package, data, size);
    zzd_close(package);
  }
  return 0;
}
