#include "platform/console_text.h"

#include <clocale>
#include <string>

#include <gtest/gtest.h>

namespace zzd {
namespace {

using namespace std::string_literals;

#ifndef _WIN32
// POSIX only: the conversion and the locale's character set come from the host.

// Sets LC_ALL for the length of a test and restores the locale before.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : before_(std::setlocale(LC_ALL, nullptr)) {
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  ~ScopedLocale() { std::setlocale(LC_ALL, before_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string before_;
  bool ok_ = false;
};

TEST(ConsoleTextTest, ConvertsCodePage936TextToUtf8) {
  struct Case {
    std::string cp936;
    std::string utf8;
  };
  const Case cases[] = {
      {"", ""},
      {"plain ASCII\n", "plain ASCII\n"},
      // 没有指定有效的参数
      {"\xc3\xbb\xd3\xd0\xd6\xb8\xb6\xa8\xd3\xd0\xd0\xa7\xb5\xc4\xb2\xce\xca\xfd\n",
       "没有指定有效的参数\n"},
      // （正则表达式）: full-width parentheses around double-byte characters
      {"\xa3\xa8\xd5\xfd\xd4\xf2\xb1\xed\xb4\xef\xca\xbd\xa3\xa9", "（正则表达式）"},
      // ASCII between double-byte characters, and an embedded NUL
      {"1)\xb4\xf2\xb0\xfc:\0x"s, "1)打包:\0x"s},
  };
  for (const Case& c : cases) {
    std::string utf8 = "untouched";
    ASSERT_TRUE(Cp936ToUtf8(c.cp936, &utf8)) << c.utf8;
    EXPECT_EQ(utf8, c.utf8);
  }
}

TEST(ConsoleTextTest, RefusesTextThatIsNotCodePage936) {
  // A lead byte with no trail byte, and a lead byte followed by a byte that no
  // double-byte character has as its second.
  for (const std::string& bad : {"ab\xb4"s, "\xb4\x0a"s}) {
    std::string utf8 = "untouched";
    EXPECT_FALSE(Cp936ToUtf8(bad, &utf8));
    EXPECT_EQ(utf8, "untouched");
  }
}

TEST(ConsoleTextTest, OnlyAUtf8CharacterSetAsksForConversion) {
  {
    ScopedLocale c("C");
    ASSERT_TRUE(c.ok());
    EXPECT_FALSE(ConsoleWantsUtf8());
  }
  {
    ScopedLocale posix("POSIX");
    ASSERT_TRUE(posix.ok());
    EXPECT_FALSE(ConsoleWantsUtf8());
  }
  {
    ScopedLocale utf8("C.UTF-8");
    if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale on this host";
    EXPECT_TRUE(ConsoleWantsUtf8());
    // Only the character-type category decides.
    ASSERT_NE(std::setlocale(LC_MESSAGES, "C"), nullptr);
    EXPECT_TRUE(ConsoleWantsUtf8());
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    EXPECT_FALSE(ConsoleWantsUtf8());
  }
}

#else

TEST(ConsoleTextTest, WindowsKeepsTheBytes) { EXPECT_FALSE(ConsoleWantsUtf8()); }

#endif

}  // namespace
}  // namespace zzd
