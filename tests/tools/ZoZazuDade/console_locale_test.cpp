// How the program shows its code page 936 texts (the usage text and the Chinese
// message) under different locales: converted to UTF-8 where the locale's character
// set is UTF-8, and as the stored bytes everywhere else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/ZoZazuDade/tool_runner.h"

namespace zzd::testing {
namespace {

// The usage text as a UTF-8 terminal must show it, written out in UTF-8.
const std::string kUsageUtf8 =
    "Usage:   zo_zazu_dade.exe <task> [task option]\n"
    "\n"
    "task:\n"
    "          -c, --pack            将一个目录打包\n"
    "          -e, --extract         将一个包中的内容解压到一个目录下\n"
    "\n"
    "\n"
    "1)打包:\n"
    "    zo_zazu_dade.exe -c  --input=<dir-name> --output=<out-file-name> [--qvlibver=x.x.x.x]\n"
    "          -i, --input=        输入的目录的路径\n"
    "          -o, --output=       输出的包的路径\n"
    "          --qv-libver=        指定qvlib库的版本\n"
    "          --qv-nocrypt        不加密qvlib\n"
    "          --exclude=          排除的路径（正则表达式）\n"
    "          --disable-content-overlap 禁止数据重叠\n"
    "\n"
    "\n"
    "2)解压:\n"
    "    zo_zazu_dade.exe  -e  --input=<file-name> --output=<out-dir-name>\n"
    "          -i, --input=        输入的包的路径\n"
    "          -o, --output=       输出的目录的路径\n"
    "\n"
    "\n"
    "3)列出内容:\n"
    "    zo_zazu_dade.exe  --list  --input=<file-name>\n"
    "          -i, --input=        输入的包的路径\n"
    "\n"
    "\n"
    "3)解压指定文件:\n"
    "    zo_zazu_dade.exe  --extract-file  --input=<file-name> --name=<file-to-extract>\n"
    "          -i, --input=        输入的包的路径\n"
    "          -o, --output=       输出的文件路径\n"
    "          --name=             要解压的文件名\n"
    "\n"
    "\n";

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

class ConsoleLocaleTest : public ScratchTest {};

TEST_F(ConsoleLocaleTest, UsageTextFollowsTheLocalesCharacterSet) {
  const ToolResult bytes = RunTool({"-h"}, scratch(), false, {"LC_ALL=C"});
  ASSERT_TRUE(bytes.banner_ok) << bytes.output;
  const std::string cp936_usage = bytes.after_banner;
  ASSERT_NE(cp936_usage, kUsageUtf8);

  for (const LocaleCase& c : kLocales) {
    SCOPED_TRACE(c.locale);
    const ToolResult result = RunTool({"-h"}, scratch(), false, LocaleEnvironment(c));
    ASSERT_TRUE(result.banner_ok) << result.output;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.after_banner, c.utf8 ? kUsageUtf8 : cp936_usage);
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
                                   ? kUsageUtf8 + kNoValidArgumentsUtf8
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
}  // namespace zzd::testing
