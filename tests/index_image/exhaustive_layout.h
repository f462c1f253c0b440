// The content-overlap layout rule written plainly, as the reference that the fast
// overlap search, its fuzz target and the builder benchmark are compared with.
#ifndef ZZD_TESTS_INDEX_IMAGE_EXHAUSTIVE_LAYOUT_H_
#define ZZD_TESTS_INDEX_IMAGE_EXHAUSTIVE_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "index_image/image_format.h"

namespace zzd {

// For each file, tries the positions 0, 1, 2, ... of the area laid out so far
// while the file still fits, comparing the first byte first and the whole file
// only on a first-byte match; the first full match wins, otherwise the file is
// appended. An empty file has no content (kNoContent) and leaves the area alone.
class ExhaustiveLayout {
 public:
  std::uint32_t AddFile(const std::uint8_t* file, std::size_t size) {
    if (size == 0) return kNoContent;
    if (size <= area_.size()) {
      const std::uint8_t* const area = area_.data();
      const std::uint8_t* const last = area + (area_.size() - size);
      // memchr finds the next position whose byte equals the file's first byte.
      for (const std::uint8_t* at = area; at <= last; ++at) {
        at = static_cast<const std::uint8_t*>(std::memchr(at, file[0], last - at + 1));
        if (at == nullptr) break;
        if (SameBytes(at, file, size)) return static_cast<std::uint32_t>(at - area);
      }
    }
    const auto end = static_cast<std::uint32_t>(area_.size());
    area_.insert(area_.end(), file, file + size);
    return end;
  }

  std::uint32_t AddFile(const std::vector<std::uint8_t>& file) {
    return AddFile(file.data(), file.size());
  }

  // The area laid out so far; valid until the next AddFile.
  const std::vector<std::uint8_t>& area() const { return area_; }

 private:
  // A few bytes by hand before memcmp: under AddressSanitizer every memcmp call
  // costs its whole length, however early the bytes differ.
  static bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
    constexpr std::size_t kByHand = 16;
    std::size_t same = 0;
    while (same < size && same < kByHand && a[same] == b[same]) ++same;
    return same == size || (same == kByHand && std::memcmp(a + same, b + same, size - same) == 0);
  }

  std::vector<std::uint8_t> area_;
};

// A whole layout: the content area and each file's offset (kNoContent for an empty
// file).
struct LayoutResult {
  std::vector<std::uint8_t> area;
  std::vector<std::uint32_t> offsets;
};

// The files laid out one after another by the exhaustive rule.
inline LayoutResult LayOutExhaustively(const std::vector<std::vector<std::uint8_t>>& files) {
  ExhaustiveLayout reference;
  LayoutResult layout;
  for (const std::vector<std::uint8_t>& file : files) {
    layout.offsets.push_back(reference.AddFile(file));
  }
  layout.area = reference.area();
  return layout;
}

}  // namespace zzd

#endif  // ZZD_TESTS_INDEX_IMAGE_EXHAUSTIVE_LAYOUT_H_
