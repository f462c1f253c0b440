// How the program shows its code page 936 texts (the usage text and the Chinese
// message) under different locales: converted to UTF-8 where the locale's character
// set is UTF-8, and as the stored bytes everywhere else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/ZoZazuDade/tool_runner.h"
#include "tools/ZoZazuDade/usage_text_utf8.h"

namespace zzd::test_support {
namespace {

const std::string kNoValidArgumentsUtf8 = "没有指定有效的参数\n";
// The same message as stored, in code page 936.
const std::string kNoValidArgumentsCp936 =
    "\xc3\xbb\xd3\xd0\xd6\xb8\xb6\xa8\xd3\xd0\xd0\xa7\xb5\xc4\xb2\xce\xca\xfd\n";
const std::string kSeeUsage = "Please use -h or --help for usage\n";

// Windows keeps the code page 936 bytes under every locale.
#ifdef _WIN32
constexpr bool kConvertsUnderUtf8 = false;
#else
constexpr bool kConvertsUnderUtf8 = true;
#endif

struct LocaleCase {
  const char* locale;
  bool utf8;  // the locale's character set is UTF-8, so the texts print as UTF-8
};

// Locales that every glibc system has; an unknown name falls back to the C locale.
const LocaleCase kLocales[] = {
    {"C", false},
    {"POSIX", false},
    {"C.UTF-8", kConvertsUnderUtf8},
    {"C.utf8", kConvertsUnderUtf8},
    {"xx_NOWHERE.UTF-8", false},
};

std::vector<std::string> LocaleEnvironment(const LocaleCase& c) {
  return {std::string("LC_ALL=") + c.locale};
}

class ConsoleLocaleTest : public ScratchDirTest {};

TEST_F(ConsoleLocaleTest, UsageTextFollowsTheLocalesCharacterSet) {
  const ToolResult bytes = RunTool({"-h"}, scratch(), false, {"LC_ALL=C"});
  ASSERT_TRUE(bytes.banner_ok) << bytes.output;
  const std::string cp936_usage = bytes.after_banner;
  ASSERT_NE(cp936_usage, kUsageTextUtf8);

  for (const LocaleCase& c : kLocales) {
    SCOPED_TRACE(c.locale);
    const ToolResult result = RunTool({"-h"}, scratch(), false, LocaleEnvironment(c));
    ASSERT_TRUE(result.banner_ok) << result.output;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.after_banner, c.utf8 ? kUsageTextUtf8 : cp936_usage);
  }
}

TEST_F(ConsoleLocaleTest, ChineseMessageFollowsTheLocalesCharacterSet) {
  // The parser's end-of-options checks: pack without output, extract without input.
  const std::vector<std::vector<std::string>> command_lines = {
      {"-c", "-i", "in"},
      {"-e", "-o", "out"},
  };
  for (const LocaleCase& c : kLocales) {
    for (const std::vector<std::string>& args : command_lines) {
      SCOPED_TRACE(std::string(c.locale) + " " + args[0]);
      const ToolResult result = RunTool(args, scratch(), false, LocaleEnvironment(c));
      ASSERT_TRUE(result.banner_ok) << result.output;
      EXPECT_EQ(result.exit_status, 255);
      EXPECT_EQ(result.after_banner,
                (c.utf8 ? kNoValidArgumentsUtf8 : kNoValidArgumentsCp936) + kSeeUsage);
    }
  }
}

TEST_F(ConsoleLocaleTest, PackTaskMessageAfterHelpFollowsTheLocale) {
  // -h ends the parse before its checks, so the pack task reports the missing texts.
  const ToolResult result = RunTool({"-c", "-h"}, scratch(), false, {"LC_ALL=C.UTF-8"});
  ASSERT_TRUE(result.banner_ok) << result.output;
  EXPECT_EQ(result.exit_status, 255);
  const std::string expected = kConvertsUnderUtf8
                                   ? kUsageTextUtf8 + kNoValidArgumentsUtf8
                                   : RunTool({"-h"}).after_banner + kNoValidArgumentsCp936;
  EXPECT_EQ(result.after_banner, expected + kSeeUsage);
}

TEST_F(ConsoleLocaleTest, AsciiMessagesDoNotDependOnTheLocale) {
  for (const LocaleCase& c : kLocales) {
    SCOPED_TRACE(c.locale);
    const ToolResult result = RunTool({}, scratch(), false, LocaleEnvironment(c));
    EXPECT_EQ(result.after_banner, "Incorrect arguments given!\n" + kSeeUsage);
  }
}

}  // namespace
}  // namespace zzd::test_support
