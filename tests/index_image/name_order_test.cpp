// The name order: bytes compared as unsigned values, a proper prefix first, the
// same answer from CompareNames and from NameOrder.
#include "index_image/name_order.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zzd {
namespace {

struct Case {
  std::string_view a;
  std::string_view b;
  int order;  // -1, 0 or 1
};

int Sign(int value) { return (value > 0) - (value < 0); }

TEST(NameOrderTest, ComparesUnsignedBytesWithAProperPrefixFirst) {
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"", "", 0},
      {"", "a", -1},
      {"a", "", 1},
      {"a", "a", 0},
      {"a", "a/b", -1},
      {"a/b", "a-b", 1},  // '/' (0x2F) after '-' (0x2D)
      {"abc", "abd", -1},
      {"z", "\x80"sv, -1},      // 0x80 is above 'z' as an unsigned byte
      {"\xff"sv, "\x7f"sv, 1},  // and 0xFF above 0x7F
      {"a\0b"sv, "a\0"sv, 1},   // a NUL byte is a byte like any other
      {"a\0"sv, "a"sv, 1},
  };
  for (const Case& c : cases) {
    const std::string shown = std::string(c.a) + " | " + std::string(c.b);
    EXPECT_EQ(Sign(CompareNames(c.a, c.b)), c.order) << shown;
    EXPECT_EQ(NameOrder()(c.a, c.b), c.order < 0) << shown;
    EXPECT_EQ(NameOrder()(c.b, c.a), c.order > 0) << shown;
  }
}

}  // namespace
}  // namespace zzd
