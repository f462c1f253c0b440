// Whole command lines run through the built program: what it prints after the
// banner, and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/ZoZazuDade/tool_runner.h"

namespace zzd::test_support {
namespace {

constexpr int kFailure = 255;  // a task's or the parser's -1 as the shell sees it

// The hint that the parser's rejections below end with; "Invalid task" and "Load failed" are
// expected without it.
const std::string kSeeUsage = "Please use -h or --help for usage\n";
// "没有指定有效的参数\n" in code page 936.
const std::string kNoValidArguments =
    "\xc3\xbb\xd3\xd0\xd6\xb8\xb6\xa8\xd3\xd0\xd0\xa7\xb5\xc4\xb2\xce\xca\xfd\n";
// Built from kSeeUsage while the program's globals are being initialized, which runs from top to
// bottom within a file, so it has to stay below that definition.
const std::string kIncorrect = "Incorrect arguments given!\n" + kSeeUsage;
const std::string kLoadFailed = "Load failed\n";

// In arguments and expected output: $S is the scratch directory (holding an empty
// directory "in"), $PROG the program's path as argv[0], $USAGE the usage text and
// $PACKED what a successful pack of $S/in into $S/out.qv prints.
struct CommandLineCase {
  // Names the row in a failure's trace, since all rows of a test share one loop.
  const char* what;
  std::vector<std::string> args;
  // Compared whole, not searched for, so an extra or missing line fails the row.
  std::string after_banner;
  int exit_status;
  // Last and defaulted, so that a row can leave it out and scan in GNU order.
  bool posixly_correct = false;
};

// Replaces each occurrence of from, working on its own copy of text. REQUIRES: from is not empty,
// since an empty one is found at every position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that itself contains from is not
  // expanded again. With "$S $S" and "/t", the first hit at 0 gives "/t $S", and the search from 2
  // finds the next at 3.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class CommandLineTest : public ScratchDirTest {
 protected:
  // The base class goes first: it makes the scratch directory that Path() builds on. The directory
  // "in" stays empty, so a pack of it prints the same text in each row.
  void SetUp() override {
    ScratchDirTest::SetUp();
    std::filesystem::create_directory(Path("in"));
  }

  // Turns a row's placeholders into this run's values, for arguments and expected output alike.
  // The order matters: $PACKED goes first because its text holds $S placeholders that the later
  // steps must fill.
  std::string Expand(const std::string& text, const std::string& usage) const {
    const std::string packed =
        "input:  $S/in\noutput: $S/out.qv\n=================\n"
        "===============\nPack success\n";
    std::string out = Replace(text, "$PACKED", packed);
    out = Replace(out, "$USAGE", usage);
    out = Replace(out, "$PROG", ToolProgramPath());
    // Before the bare $S, so that the slash after it becomes the host's separator: with scratch
    // C:\t, "$S/out.qv" gives C:\t\out.qv on Windows. Were $S replaced first, no "$S/" would be
    // left and the slash would stay.
    out = Replace(out, "$S/", scratch() + host::kSeparator);
    return Replace(out, "$S", scratch());
  }

  // Runs each row as a process of its own and compares output and exit status. An ASSERT leaves
  // this function and skips the remaining rows, while a failed EXPECT lets them run.
  void RunCases(const std::vector<CommandLineCase>& cases) {
    // $USAGE stands for what a plain -h prints now, so rows check that the same text appears, not
    // what it says; the help test below looks at its shape.
    const ToolResult help = RunTool({"-h"}, scratch());
    ASSERT_TRUE(help.banner_ok) << help.output;
    const std::string usage = help.after_banner;
    for (const CommandLineCase& c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<std::string> args;
      for (const std::string& a : c.args) args.push_back(Expand(a, usage));
      const ToolResult result = RunTool(args, scratch(), c.posixly_correct);
      ASSERT_TRUE(result.banner_ok) << result.output;
      EXPECT_EQ(result.after_banner, Expand(c.after_banner, usage));
      EXPECT_EQ(result.exit_status, c.exit_status);
      // Rows share one scratch directory, so a pack's output is removed before the next row could
      // meet it. When the row made no file, remove() just returns false.
      std::filesystem::remove(Path("out.qv"));
    }
  }
};

// Whatever follows it (the usage text, a rejection, a task's failure), every run
// starts with the same banner.
TEST_F(CommandLineTest, EveryRunStartsWithTheSameBanner) {
  // These arguments do not pass through Expand, so the path is built directly.
  const std::vector<std::vector<std::string>> command_lines = {
      {}, {"-h"}, {"--bogus"}, {"-c", "-e"}, {"-l", "-i", Path("missing.qv")}};
  std::string first;
  for (const std::vector<std::string>& args : command_lines) {
    const ToolResult result = RunTool(args, scratch());
    ASSERT_TRUE(result.banner_ok) << result.output;
    // The banner is what is left after cutting after_banner off the end: with 100 bytes of output
    // and 30 after the banner, the first 70.
    const std::string banner =
        result.output.substr(0, result.output.size() - result.after_banner.size());
    if (first.empty()) {
      first = banner;
    } else {
      EXPECT_EQ(banner, first) << testing::PrintToString(args);
    }
  }
}

TEST_F(CommandLineTest, HelpAlonePrintsTheUsageTextAndSucceeds) {
  const ToolResult result = RunTool({"-h"}, scratch());
  ASSERT_TRUE(result.banner_ok) << result.output;
  EXPECT_EQ(result.exit_status, 0);
  // The rfind from position 0 can match only at the very start, so it is a prefix check.
  const std::string& usage = result.after_banner;
  // The exact bytes are checked where the text is stored; here its shape as printed.
  EXPECT_EQ(usage.rfind("Usage:   zo_zazu_dade.exe <task> [task option]\n", 0), 0u);
  // Adding or removing a line of the usage text changes this count.
  EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 35);
  EXPECT_EQ(usage.substr(usage.size() - 3), "\n\n\n");
  // "将一个目录打包" in code page 936.
  EXPECT_NE(
      usage.find("--pack            \xbd\xab\xd2\xbb\xb8\xf6\xc4\xbf\xc2\xbc\xb4\xf2\xb0\xfc\n"),
      std::string::npos);
}

TEST_F(CommandLineTest, HelpAndTaskChoice) {
  // -h ends the parse where it stands. Before a task it hides even the unknown -z and the -i
  // without a value; after -c it hides -e, which would otherwise make a second task.
  RunCases({
      {"no arguments", {}, kIncorrect, kFailure},
      {"-h alone", {"-h"}, "$USAGE", 0},
      {"--help abbreviated", {"--he"}, "$USAGE", 0},
      {"-h before a task: nothing after it is read", {"-h", "-c", "-z", "-i"}, "$USAGE", 0},
      {"-h after a task: the task runs with what came before",
       {"-c", "-i", "$S/in", "-o", "$S/out.qv", "-h", "-e"},
       "$USAGE$PACKED",
       0},
      {"a task that succeeds", {"-c", "-i", "$S/in", "-o", "$S/out.qv"}, "$PACKED", 0},
      {"a task that fails", {"-l", "-i", "$S/missing.qv"}, kLoadFailed, kFailure},
      {"two tasks", {"-c", "-e"}, "Invalid task\n", kFailure},
      {"the same task twice", {"-l", "-i", "p", "--list"}, "Invalid task\n", kFailure},
      {"-k alone", {"-k"}, kIncorrect, kFailure},
      {"-k anywhere has no effect",
       {"-k", "-l", "-k", "-i", "$S/missing.qv", "-k"},
       kLoadFailed,
       kFailure},
  });
}

TEST_F(CommandLineTest, OptionsThatDoNotApply) {
  // An option that does not fit is reported but does not stop the run, and its value is still
  // consumed: the x after an early --exclude does not become an operand. Reports come in
  // command-line order, ahead of the task's own output.
  RunCases({
      {"input and output before the task letter are dropped",
       {"-i", "$S/in", "-o", "$S/out.qv", "-c"},
       kNoValidArguments + kSeeUsage,
       kFailure},
      {"extract without output", {"-e", "-i", "$S/p.qv"}, kNoValidArguments + kSeeUsage, kFailure},
      {"pack without output",
       {"-c", "--exclude=x", "-i", "$S/in"},
       kNoValidArguments + kSeeUsage,
       kFailure},
      {"a pack option before the task is reported",
       {"--exclude", "x", "-c", "-i", "$S/in", "-o", "$S/out.qv"},
       "Inappropriate option exclude.\n$PACKED",
       0},
      {"pack options with another task are reported",
       {"-e", "--qv-nocrypt", "--disable-content-overlap", "--qv-libver", "1", "-i",
        "$S/missing.qv", "-o", "$S/out"},
       "Inappropriate option qv-nocrypt.\nInappropriate option disable-content-overlap.\n"
       "Inappropriate option qv-libver.\n" +
           kLoadFailed,
       kFailure},
      {"list drops -o silently", {"-l", "-o", "x", "-i", "$S/missing.qv"}, kLoadFailed, kFailure},
      {"extract-file with input only is accepted",
       {"-x", "-i", "$S/missing.qv"},
       kLoadFailed,
       kFailure},
  });
}

TEST_F(CommandLineTest, MissingArguments) {
  // The message quotes the word as typed, so a cluster appears whole as '-ci' and an abbreviation
  // stays '--excl'.
  RunCases({
      {"-i last", {"-c", "-i"}, "Option '-i' require a argument\n" + kSeeUsage, kFailure},
      {"-o last",
       {"-e", "-i", "p", "-o"},
       "Option '-o' require a argument\n" + kSeeUsage,
       kFailure},
      {"-n last", {"-x", "-n"}, "Option '-n' require a argument\n" + kSeeUsage, kFailure},
      {"-i last in a cluster", {"-ci"}, "Option '-ci' require a argument\n" + kSeeUsage, kFailure},
      {"--input last",
       {"-l", "--input"},
       "Option '--input' require a argument\n" + kSeeUsage,
       kFailure},
      {"abbreviated --exclude last",
       {"-c", "--excl"},
       "Option '--excl' require a argument\n" + kSeeUsage,
       kFailure},
      {"before the task letter",
       {"--qv-libver"},
       "Option '--qv-libver' require a argument\n" + kSeeUsage,
       kFailure},
  });
}

TEST_F(CommandLineTest, UnknownOptions) {
  // Builds the message from two neighbouring words; at is empty when nothing follows. A bad letter
  // with more letters behind it leaves the scanner on the same word, so "-zc" is shown second,
  // after the program's path. A bad last letter has moved it on, so "-lz" is shown first, then
  // "x".
  const auto unknown = [](const std::string& before, const std::string& at) {
    return "Unknown option '" + before + "' or '" + at + "'\n" + kSeeUsage;
  };
  RunCases({
      {"alone", {"-z"}, unknown("-z", ""), kFailure},
      {"first", {"-z", "-c"}, unknown("-z", "-c"), kFailure},
      {"after a task", {"-c", "-z", "x"}, unknown("-z", "x"), kFailure},
      {"first in a cluster", {"-zc"}, unknown("$PROG", "-zc"), kFailure},
      {"inside a cluster", {"-cze", "x"}, unknown("$PROG", "-cze"), kFailure},
      {"last in a cluster", {"-lz", "x"}, unknown("-lz", "x"), kFailure},
      {"a colon is no option", {"-l", "-:"}, unknown("-:", ""), kFailure},
      {"unknown long option after an operand",
       {"x", "--bogus", "y"},
       unknown("--bogus", "y"),
       kFailure},
      {"--ex is ambiguous", {"-c", "--ex", "x"}, unknown("--ex", "x"), kFailure},
      {"--pack=1", {"--pack=1"}, unknown("--pack=1", ""), kFailure},
      {"--list=x after a task", {"-c", "--list=x"}, unknown("--list=x", ""), kFailure},
  });
}

TEST_F(CommandLineTest, OperandsAndEndOfOptions) {
  // The trailing true sets posixly_correct. There the first operand ends the options, so "op"
  // before -o leaves the pack without an output, and a -z behind "op" goes unreported.
  RunCases({
      {"operands are stepped over",
       {"op", "-c", "op", "-i", "$S/in", "op", "-o", "$S/out.qv"},
       "$PACKED",
       0},
      {"POSIXLY_CORRECT: a leading operand hides the task",
       {"op", "-c"},
       kIncorrect,
       kFailure,
       true},
      {"POSIXLY_CORRECT: options after an operand are not read",
       {"-c", "-i", "$S/in", "op", "-o", "$S/out.qv"},
       kNoValidArguments + kSeeUsage,
       kFailure,
       true},
      {"POSIXLY_CORRECT: options before any operand count",
       {"-c", "-i", "$S/in", "-o", "$S/out.qv", "op", "-z"},
       "$PACKED",
       0,
       true},
      {"\"--\" ends the options",
       {"-c", "-i", "$S/in", "--", "-o", "$S/out.qv"},
       kNoValidArguments + kSeeUsage,
       kFailure},
      {"an unknown option after \"--\" is not read",
       {"-l", "-i", "$S/missing.qv", "--", "-z"},
       kLoadFailed,
       kFailure},
      {"a task after \"--\" is not read", {"--", "-c"}, kIncorrect, kFailure},
      {"a lone \"-\" is an operand",
       {"-", "-l", "-", "-i", "$S/missing.qv"},
       kLoadFailed,
       kFailure},
  });
}

TEST_F(CommandLineTest, ArgumentsTooLongForTheirField) {
  // Long enough to be refused for each path or name option. The version field is tested on both
  // sides of its limit: 32 characters are refused, 31 pass.
  const std::string path_260(260, 'p');
  // Unlike the missing-argument message, this one gives the full long name however the option was
  // typed: -i is reported as --input and --qv-l= as --qv-libver.
  const auto too_long = [](const std::string& option) {
    return "Option '" + option + "' argument too long\n" + kSeeUsage;
  };
  RunCases({
      {"-i", {"-c", "-i", path_260, "-o", "$S/out.qv"}, too_long("--input"), kFailure},
      {"--input=", {"-l", "--input=" + path_260}, too_long("--input"), kFailure},
      {"-o attached", {"-e", "-i", "p", "-o" + path_260}, too_long("--output"), kFailure},
      {"-n", {"-x", "-i", "p", "-n", path_260}, too_long("--name"), kFailure},
      {"--exclude", {"-c", "--exclude", path_260}, too_long("--exclude"), kFailure},
      {"--qv-libver", {"-c", "--qv-l=" + std::string(32, 'v')}, too_long("--qv-libver"), kFailure},
      {"a version that just fits",
       {"-c", "--qv-libver", std::string(31, 'v'), "-i", "$S/in", "-o", "$S/out.qv"},
       "$PACKED",
       0},
  });
}

}  // namespace
}  // namespace zzd::test_support
