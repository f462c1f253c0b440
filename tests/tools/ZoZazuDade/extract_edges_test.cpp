// End-to-end tests of extract against trees planted beforehand: links below the
// output directory are never followed, whatever they point at.

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "tools/ZoZazuDade/task_test_support.h"
#include "tools/ZoZazuDade/tool_runner.h"

namespace zzd::test_support {
namespace {

class ExtractEdgesTest : public ScratchDirTest {
 protected:
  std::string PackageWith(const std::vector<PackedItem>& items) {
    std::string package = Path("p.qvlib");
    WritePackage(package, items);
    return package;
  }
  ToolResult Extract(const std::string& package, const std::string& output) {
    return RunTool({"-e", "-i", package, "-o", output});
  }
};

#ifdef _WIN32
// Windows only: a directory symbolic link (a reparse point) below the output
// directory. Skipped where the host cannot make one (no privilege for symbolic
// links, or a Wine that cannot).
TEST_F(ExtractEdgesTest, ReparsePointBelowTheOutputDirectoryIsNeverFollowed) {
  std::filesystem::create_directories(host::FsPath(Path("outside")));
  std::filesystem::create_directories(host::FsPath(Path("out")));
  const std::wstring link = host::WideOfUtf8(Path("out/a"));
  if (!::CreateSymbolicLinkW(
          link.c_str(), host::WideOfUtf8(Path("outside")).c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "no symbolic link can be made here (error " << ::GetLastError() << ")";
  }
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "the host does not report the link as a reparse point";
  }
  const std::string package = PackageWith({File("a/x", "new")});

  ToolResult result = Extract(package, Path("out"));

  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.after_banner,
            "Item Count = 1\n[f]: a\\x\nwrite failed: " + Path("out/a/x") + "\n");
  EXPECT_FALSE(std::filesystem::exists(host::FsPath(Path("outside/x"))));
}
#endif  // _WIN32

#ifndef _WIN32
// POSIX only: the links are made with symlink(2). Under Wine a host link is seen
// as what it points at, so no link can be planted for the Windows build there.

struct PlantedLinkCase {
  const char* what;
  const char* link;    // below out/
  const char* target;  // the link's text
  std::vector<PackedItem> items;
  const char* failing;  // the item whose line comes before "write failed"
};

TEST_F(ExtractEdgesTest, LinkBelowTheOutputDirectoryIsNeverFollowed) {
  const std::vector<PlantedLinkCase> cases = {
      {"a directory link on a file's way", "a", "../outside", {File("a/x", "new")}, "a/x"},
      {"a directory link as a directory item",
       "a",
       "../outside",
       {Dir("a"), File("a/x", "new")},
       "a"},
      {"a link on a deeper level", "d/e", "../../outside", {File("d/e/f/x", "new")}, "d/e/f/x"},
      {"a file link", "f", "../victim", {File("f", "overwritten")}, "f"},
      {"a dangling link", "g", "../nowhere", {File("g", "new")}, "g"},
      {"a link to a directory as a file", "h", "../outside", {File("h", "new")}, "h"},
  };
  for (const PlantedLinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Path("out"));
    std::filesystem::remove_all(Path("outside"));
    std::filesystem::remove_all(Path("victim"));
    std::filesystem::create_directories(Path("outside"));
    WriteFileBytes(Path("outside/keep"), "kept");
    WriteFileBytes(Path("victim"), "victim bytes");
    const std::string link = Path(std::string("out/") + c.link);
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    ASSERT_EQ(symlink(c.target, link.c_str()), 0);
    const std::string package = PackageWith(c.items);

    ToolResult result = Extract(package, Path("out"));

    EXPECT_EQ(result.exit_status, 255);
    const bool failing_is_directory = std::string(c.failing) == "a" && c.items.size() == 2;
    std::string expected = "Item Count = " + std::to_string(c.items.size()) + "\n";
    expected += std::string(failing_is_directory ? "[d]: " : "[f]: ") + c.failing + "\n";
    expected += "write failed: " + Path("out") + "/" + c.failing + "\n";
    EXPECT_EQ(result.after_banner, expected);
    // The link stays a link, and what it points at as it was.
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(Path("victim"), &bytes));
    EXPECT_EQ(bytes, "victim bytes");
    std::vector<std::string> outside;
    for (const auto& entry : std::filesystem::directory_iterator(Path("outside"))) {
      outside.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(outside, std::vector<std::string>{"keep"});
    EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));
  }
}

TEST_F(ExtractEdgesTest, OutputDirectoryThatIsALinkIsUsed) {
  std::filesystem::create_directories(Path("real"));
  ASSERT_EQ(symlink("real", Path("out").c_str()), 0);
  const std::string package = PackageWith({Dir("a"), File("a/x", "bytes")});

  ToolResult result = Extract(package, Path("out"));

  EXPECT_EQ(result.exit_status, 0) << result.output;
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(Path("real/a/x"), &bytes));
  EXPECT_EQ(bytes, "bytes");
}

TEST_F(ExtractEdgesTest, FifoAtATargetIsRefusedWithoutBeingOpened) {
  std::filesystem::create_directories(Path("out"));
  ASSERT_EQ(mkfifo(Path("out/f").c_str(), 0600), 0);
  const std::string package = PackageWith({File("f", "bytes")});

  ToolResult result = Extract(package, Path("out"));

  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.after_banner, "Item Count = 1\n[f]: f\nwrite failed: " + Path("out") + "/f\n");
}

TEST_F(ExtractEdgesTest, ItemWrittenToStandardOutputComesAfterTheLinesBeforeIt) {
  const std::string package = PackageWith({File("f", "the item's bytes\n")});
  ToolSetup setup;  // standard output is a pipe

  ToolResult result = RunToolWith({"-x", "-i", package, "-n", "f", "-o", "/dev/stdout"}, setup);

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(result.banner_ok) << result.output;
  EXPECT_EQ(result.after_banner, "the item's bytes\nExtract success\n");
}

// Runs the tool with a terminal (a pseudo-terminal) as its standard output and
// returns what the terminal received, line ends as the tool wrote them.
std::string OutputOnATerminal(const std::vector<std::string>& args) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(master, 0);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return std::string();
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(terminal, 0);
  // No translation of line ends, so that the bytes are compared as written.
  termios settings;
  if (tcgetattr(terminal, &settings) == 0) {
    cfmakeraw(&settings);
    tcsetattr(terminal, TCSANOW, &settings);
  }
  ToolSetup setup;
  setup.stdout_fd = terminal;
  RunToolWith(args, setup);
  std::string received;
  fcntl(master, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(n));
  }
  close(terminal);
  close(master);
  return received;
}

// Each name holds control characters: an escape sequence that would retitle the
// terminal, a line feed that would forge a line, a DEL, a C1 control in UTF-8 and
// a lone byte that is one in 8-bit terminals.
TEST_F(ExtractEdgesTest, ControlCharactersInNamesReachATerminalAsQuestionMarks) {
  const std::vector<PackedItem> items = {File("a\x1b]0;owned\x07", "1"),
                                         File("b\n[f]  forged", "2"), File("c\x7f", "3"),
                                         File("d\xc2\x9b"
                                              "2J",
                                              "4"),
                                         File("e\x9b", "5")};
  const std::string package = PackageWith(items);
  const std::string shown = "[f]: a?]0;owned?\n[f]: b?[f]  forged\n[f]: c?\n[f]: d?2J\n[f]: e?\n";
  const std::string exact =
      "[f]: a\x1b]0;owned\x07\n[f]: b\n[f]  forged\n[f]: c\x7f\n[f]: d\xc2\x9b"
      "2J\n[f]: e\x9b\n";

  std::string on_terminal = OutputOnATerminal({"-l", "-i", package});
  std::string after_banner;
  ASSERT_TRUE(SplitBanner(on_terminal, &after_banner)) << on_terminal;
  EXPECT_EQ(after_banner, shown);

  // A pipe gets the exact bytes.
  EXPECT_EQ(RunTool({"-l", "-i", package}).after_banner, exact);

  // Extract's lines too.
  on_terminal = OutputOnATerminal({"-e", "-i", package, "-o", Path("out")});
  ASSERT_TRUE(SplitBanner(on_terminal, &after_banner)) << on_terminal;
  EXPECT_EQ(after_banner, "Item Count = 5\n" + shown + "Extract success\n");
}
#endif  // !_WIN32

}  // namespace
}  // namespace zzd::test_support
