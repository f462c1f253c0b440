// One item of a package as the tests describe it and as a reader gives it back: a
// file with its content, or a directory. Tests compare whole lists of them.
#ifndef ZZD_TESTS_SUPPORT_PACKED_ITEM_H_
#define ZZD_TESTS_SUPPORT_PACKED_ITEM_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>

namespace zzd::test_support {

struct PackedItem {
  std::string name;
  bool is_directory = false;
  std::string content;  // empty for a directory
  bool operator==(const PackedItem&) const = default;
};

inline PackedItem File(std::string name, std::string content) {
  return {std::move(name), false, std::move(content)};
}
inline PackedItem Dir(std::string name) { return {std::move(name), true, ""}; }

// A failed comparison shows a short content whole and a long one by its size, so
// that a mismatch in a large file does not flood the log.
inline void PrintTo(const PackedItem& item, std::ostream* os) {
  constexpr std::size_t kShownWhole = 64;
  *os << (item.is_directory ? "dir " : "file ") << testing::PrintToString(item.name);
  if (item.is_directory) return;
  if (item.content.size() <= kShownWhole) {
    *os << " = " << testing::PrintToString(item.content);
  } else {
    *os << " (" << item.content.size() << " bytes)";
  }
}

}  // namespace zzd::test_support

#endif  // ZZD_TESTS_SUPPORT_PACKED_ITEM_H_
