// End-to-end tests of "-" for the standard streams: a package read from standard
// input, and a package or an item's bytes written to standard output, with every
// console line moved to standard error. Each run through a pipe must give what the
// same run on files gives, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

#include "tools/ZoZazuDade/task_test_support.h"
#include "tools/ZoZazuDade/tool_runner.h"

namespace zzd::test_support {
namespace {

// Gives the tests one small tree and the package made from it. package_ plays two parts: it is the
// reference that piped output is compared with, and the bytes fed to the tool as standard input.
class StreamsTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    WriteFileBytes(Path("tree/a.txt"), "alpha");
    // The length 14 is given because the text starts with a NUL: taken as a plain C string it
    // would be empty. The carriage return before the line feed and the 0x1A byte are what a
    // text-mode stream on Windows would alter, so they show whether the streams are binary.
    WriteFileBytes(Path("tree/sub/b.bin"), std::string("\0\r\n\x1a\xff binary\n\0", 14));
    // 70000 bytes is more than the runner's 65536-byte read buffer.
    WriteFileBytes(Path("tree/sub/deep/c"), std::string(70000, 'c'));
    ToolResult packed = RunToolPiped({"-c", "-i", Path("tree"), "-o", Path("p.qvlib")}, "");
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on an empty
    // package_.
    ASSERT_EQ(packed.exit_status, 0) << packed.output;
    ASSERT_TRUE(ReadFileBytes(Path("p.qvlib"), &package_));
  }

  std::string package_;  // the tree packed into a file
};

// "output: <path>" as a run to standard output prints it.
std::string WithOutputLine(std::string lines, const std::string& path) {
  const std::string from = "output: " + path + "\n";
  const std::string::size_type at = lines.find(from);
  // With the path p.qvlib, "output: p.qvlib" becomes "output: -". Lines without that entry come
  // back unchanged, and the comparison that uses them then fails.
  if (at != std::string::npos) lines.replace(at, from.size(), "output: -\n");
  return lines;
}

TEST_F(StreamsTest, PackToStandardOutputWritesTheSamePackage) {
  ToolResult file = RunToolPiped({"-c", "-i", Path("tree"), "-o", Path("again.qvlib")}, "");
  ToolResult piped = RunToolPiped({"-c", "-i", Path("tree"), "-o", "-"}, "");
  std::string again;
  ASSERT_TRUE(ReadFileBytes(Path("again.qvlib"), &again));
  // Packing the same tree twice must give equal bytes; the comparison of the piped run with
  // package_ rests on this.
  EXPECT_EQ(again, package_);
  // raw_output is compared, not output: on Windows output has the carriage return of each CR LF
  // pair removed, which would change package bytes.
  EXPECT_EQ(piped.raw_output, package_);
  // Every console line went to standard error instead, the same lines.
  EXPECT_EQ(piped.error, WithOutputLine(file.output, Path("again.qvlib")));
  EXPECT_EQ(piped.exit_status, 0);
  EXPECT_EQ(file.error, "");

  ToolResult quiet = RunToolPiped({"-c", "-q", "-i", Path("tree"), "-o", "-"}, "");
  EXPECT_EQ(quiet.raw_output, package_);
  EXPECT_EQ(quiet.error, "");
}

TEST_F(StreamsTest, TasksReadThePackageFromStandardInput) {
  const std::vector<std::vector<std::string>> tasks = {
      {"-l"}, {"-l", "-q"}, {"-x", "-n", "sub/b.bin"}, {"-x", "-n", "sub"}, {"-x", "-n", "missing"},
  };
  for (const auto& task : tasks) {
    SCOPED_TRACE(task[0] + (task.size() > 1 ? " " + task[1] : ""));
    std::vector<std::string> on_file = task;
    // The input option is appended last, so the two command lines differ in the value of -i alone.
    on_file.insert(on_file.end(), {"-i", Path("p.qvlib")});
    std::vector<std::string> on_pipe = task;
    on_pipe.insert(on_pipe.end(), {"-i", "-"});
    ToolResult file = RunToolPiped(on_file, "");
    ToolResult piped = RunToolPiped(on_pipe, package_);
    EXPECT_EQ(piped.raw_output, file.raw_output);
    EXPECT_EQ(piped.error, file.error);
    // The missing item is covered by comparison too: its status and messages need only be the same
    // for both inputs.
    EXPECT_EQ(piped.exit_status, file.exit_status);
  }
}

TEST_F(StreamsTest, ExtractFromStandardInputMakesTheSameTree) {
  ToolResult file = RunToolPiped({"-e", "-i", Path("p.qvlib"), "-o", Path("from_file")}, "");
  ToolResult piped = RunToolPiped({"-e", "-i", "-", "-o", Path("from_pipe")}, package_);
  EXPECT_EQ(piped.raw_output, file.raw_output);
  EXPECT_EQ(piped.exit_status, 0);
  // Both trees are held against the source tree, not just against each other, so an error common
  // to both runs still shows. The snapshots use paths relative to their root, so the differing
  // root names do not matter.
  EXPECT_EQ(SnapshotTree(Path("from_pipe")), SnapshotTree(Path("tree")));
  EXPECT_EQ(SnapshotTree(Path("from_file")), SnapshotTree(Path("tree")));
}

TEST_F(StreamsTest, ExtractFileToStandardOutputWritesTheItemsBytes) {
  const std::string binary("\0\r\n\x1a\xff binary\n\0", 14);
  ToolResult file =
      RunToolPiped({"-x", "-i", Path("p.qvlib"), "-n", "sub/b.bin", "-o", Path("b.bin")}, "");
  std::string written;
  ASSERT_TRUE(ReadFileBytes(Path("b.bin"), &written));
  EXPECT_EQ(written, binary);
  // The item is taken once from the package file, with empty standard input, and once from the
  // package fed through the pipe.
  for (const std::string& input : {Path("p.qvlib"), std::string("-")}) {
    SCOPED_TRACE(input);
    ToolResult piped = RunToolPiped({"-x", "-i", input, "-n", "sub/b.bin", "-o", "-"},
                                    input == "-" ? package_ : "");
    EXPECT_EQ(piped.raw_output, written);
    EXPECT_EQ(piped.error, file.output);
    EXPECT_EQ(piped.exit_status, 0);
  }
  // A directory item writes nothing; its line goes to standard error.
  ToolResult directory = RunToolPiped({"-x", "-i", "-", "-n", "sub", "-o", "-"}, package_);
  EXPECT_EQ(directory.raw_output, "");
  // banner_ok is worked out from standard output, which is empty here, so the banner has to be
  // split off the error text instead.
  EXPECT_FALSE(directory.banner_ok);
  std::string after_banner;
  ASSERT_TRUE(SplitBanner(directory.error, &after_banner)) << directory.error;
  EXPECT_EQ(after_banner, "[d]: sub\nExtract success\n");
}

TEST_F(StreamsTest, OnePipeFromPackToList) {
  ToolResult packed = RunToolPiped({"-c", "-q", "-i", Path("tree"), "-o", "-"}, "");
  // The runs follow one another: the first has ended and its bytes are held in memory before the
  // second starts.
  ToolResult listed = RunToolPiped({"-l", "-q", "-i", "-"}, packed.raw_output);
  // The whole output is compared, so -q must leave out the banner as well. Each directory comes
  // before its contents.
  EXPECT_EQ(listed.output,
            "[f]: a.txt\n[d]: sub\n[f]: sub/b.bin\n[d]: sub/deep\n[f]: sub/deep/c\n");
  EXPECT_EQ(listed.exit_status, 0);
}

TEST_F(StreamsTest, StandardInputThatHoldsNoPackage) {
  const struct {
    const char* what;
    std::string input;
    std::string reason;
  } cases[] = {
      {"nothing", "", "not a package"},
      {"text", "hello, this is no package\n", "not a package"},
      // The header's total size (at offset 12) claims more than came.
      {"a cut package", package_.substr(0, package_.size() / 2),
       "damaged package: total_size larger than the image, at offset 12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ToolResult result = RunToolPiped({"-l", "-i", "-"}, c.input);
    // Here "-" is the input only, so the banner and the failure line stay on standard output and
    // just the reason goes to standard error.
    EXPECT_EQ(result.after_banner, "Load failed\n");
    EXPECT_EQ(result.error, "zo_zazu_dade: -: " + c.reason + "\n");
    EXPECT_EQ(result.exit_status, 255);
  }
}

#ifndef _WIN32
// POSIX only: a pseudo-terminal as standard output.
TEST_F(StreamsTest, PackageIsNotWrittenToATerminal) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  // The grant and the unlock below must come before the other side is opened.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ToolSetup setup;
  // With a descriptor given, RunToolWith makes no pipe for standard output, so result.output stays
  // empty and the checks below use result.error.
  setup.stdout_fd = terminal;

  ToolResult result = RunToolWith({"-c", "-i", Path("tree"), "-o", "-"}, setup);
  close(terminal);
  // Nothing reached the terminal: with the output "-", every line is on standard
  // error.
  fcntl(master, F_SETFL, O_NONBLOCK);
  char buffer[256];
  // Non-blocking mode lets this read return when there is nothing to fetch. It then gives 0 or -1,
  // while a single byte written by the tool would give a positive count and fail the last check.
  const ssize_t on_terminal = read(master, buffer, sizeof buffer);
  close(master);

  std::string after_banner;
  ASSERT_TRUE(SplitBanner(result.error, &after_banner)) << result.error;
  EXPECT_EQ(after_banner,
            "Save failed: -\n"
            "zo_zazu_dade: -: standard output is a terminal; a package is not written to one\n");
  EXPECT_EQ(result.exit_status, 255);
  EXPECT_LE(on_terminal, 0);
}
#endif

}  // namespace
}  // namespace zzd::test_support
