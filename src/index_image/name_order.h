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

// The same order for names held in two parts: directory, then '/' and leaf when
// directory is not empty, else leaf alone; the parts are never joined.
inline int CompareSplitNames(std::string_view a_directory, std::string_view a_leaf,
                             std::string_view b_directory, std::string_view b_leaf) {
  const std::string_view a_parts[3] = {a_directory, a_directory.empty() ? "" : "/", a_leaf};
  const std::string_view b_parts[3] = {b_directory, b_directory.empty() ? "" : "/", b_leaf};
  std::size_t ai = 0;
  std::size_t bi = 0;
  std::string_view left = a_parts[0];
  std::string_view right = b_parts[0];
  for (;;) {
    while (left.empty() && ai < 2) left = a_parts[++ai];
    while (right.empty() && bi < 2) right = b_parts[++bi];
    if (left.empty() || right.empty()) {
      return static_cast<int>(!left.empty()) - static_cast<int>(!right.empty());
    }
    const std::size_t n = left.size() < right.size() ? left.size() : right.size();
    if (const int order = std::memcmp(left.data(), right.data(), n); order != 0) return order;
    left.remove_prefix(n);
    right.remove_prefix(n);
  }
}

// The same order as a "less than" for sorting and ordered containers.
struct NameOrder {
  bool operator()(std::string_view a, std::string_view b) const { return CompareNames(a, b) < 0; }
};

}  // namespace zzd

#endif  // ZZD_INDEX_IMAGE_NAME_ORDER_H_
