// The order of entry names in an image: byte by byte as unsigned values, a proper
// prefix first. The builder stores entries in it and the reader's binary search
// relies on it, so both take it from here.
#ifndef ZZD_INDEX_IMAGE_NAME_ORDER_H_
#define ZZD_INDEX_IMAGE_NAME_ORDER_H_

#include <cstring>
#include <string_view>

namespace zzd {

// Negative, zero or positive as a sorts before, equal to or after b.
inline int CompareNames(std::string_view a, std::string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  // memcmp compares as unsigned char, which is the order of the image.
  const int bytes = common > 0 ? std::memcmp(a.data(), b.data(), common) : 0;
  if (bytes != 0) return bytes;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The same order as a "less than" for sorting and ordered containers.
struct NameOrder {
  bool operator()(std::string_view a, std::string_view b) const { return CompareNames(a, b) < 0; }
};

}  // namespace zzd

#endif  // ZZD_INDEX_IMAGE_NAME_ORDER_H_
