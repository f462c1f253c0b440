#include "platform/paths.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace zzd {
namespace {

using namespace std::string_literals;

// Runs each test inside its scratch directory, so that relative paths resolve
// against a known place; the previous current directory comes back afterwards.
class PathsTest : public test_support::ScratchDirTest {
 protected:
  void SetUp() override {
    test_support::ScratchDirTest::SetUp();
    if (HasFatalFailure()) return;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(scratch());
  }
  void TearDown() override {
    if (!previous_.empty()) std::filesystem::current_path(previous_);
    test_support::ScratchDirTest::TearDown();
  }
  std::filesystem::path previous_;
};

struct PathCase {
  std::wstring input;
  std::wstring expected;
};

struct RelativeCase {
  std::wstring base;
  std::wstring target;
  std::wstring expected;
};

TEST_F(PathsTest, FullPathOfEmptyPathIsEmpty) { EXPECT_EQ(FullPath(L""), L""); }

// POSIX only: the lexical rules that stand in for the Windows host's.
#ifndef _WIN32
TEST_F(PathsTest, FullPathJoinsRelativePathToCurrentDirectory) {
  const std::wstring here = WidePath("");
  const std::vector<PathCase> cases = {
      {L"a/b", here + L"/a/b"},  {L"f.txt", here + L"/f.txt"}, {L".", here},
      {L"./a", here + L"/a"},    {L"a/", here + L"/a/"},       {L"a/../b", here + L"/b"},
      {L"..", ParentPath(here)},
  };
  for (const PathCase& c : cases) EXPECT_EQ(FullPath(c.input), c.expected) << c.input;
}

TEST_F(PathsTest, FullPathCollapsesAbsolutePathLexically) {
  const std::vector<PathCase> cases = {
      {L"/", L"/"},         {L"//", L"/"},         {L"/a/b", L"/a/b"},
      {L"/a//b", L"/a/b"},  {L"/a/./b", L"/a/b"},  {L"/a/b/../c", L"/a/c"},
      {L"/a/b/..", L"/a"},  {L"/a/.", L"/a"},      {L"/a/..", L"/"},
      {L"/a/../", L"/"},    {L"/..", L"/"},        {L"/../../x", L"/x"},
      {L"/a/b/", L"/a/b/"}, {L"/a/b//", L"/a/b/"}, {L"/a/..b/.c./...", L"/a/..b/.c./..."},
  };
  for (const PathCase& c : cases) EXPECT_EQ(FullPath(c.input), c.expected) << c.input;
}

TEST_F(PathsTest, FullPathDoesNotResolveLinksOrNeedThePathToExist) {
  MakeDir("real");
  MakeDir("real/inner");
  MakeLink(Path("real/inner"), "link");
  // Through the link, ".." on disk would lead to real; lexically it leads here.
  EXPECT_EQ(FullPath(L"link/.."), WidePath(""));
  EXPECT_EQ(FullPath(L"missing/deeper/f"), WidePath("missing/deeper/f"));
}

TEST_F(PathsTest, RelativePathOfTargetBelowBase) {
  const std::vector<RelativeCase> cases = {
      {L"/root", L"/root/f.txt", L"f.txt"},
      {L"/root", L"/root/sub/f.txt", L"sub/f.txt"},
      {L"/root/", L"/root//sub/f.txt", L"sub/f.txt"},  // a root given with a trailing '/'
      {L"/root", L"/root/./sub/../f", L"f"},
      {L"/", L"//a", L"a"},
      {L"/", L"/a/b", L"a/b"},
      {L"/root", L"/root/.hidden", L".hidden"},
      {L"/root", L"/root/..x", L"..x"},
  };
  for (const RelativeCase& c : cases) {
    EXPECT_EQ(RelativePath(c.base, c.target), c.expected) << c.base << " -> " << c.target;
  }
}

TEST_F(PathsTest, ChildRelativePathAnswersAsRelativePath) {
  // A directory below the base, the base itself (given in several forms), a
  // directory whose own relative path is empty, and names that are not one
  // ordinary component: each must give what the whole computation gives.
  struct Case {
    std::wstring base;
    std::wstring directory;
  };
  const std::vector<Case> cases = {
      {L"/root", L"/root"},
      {L"/root", L"/root/sub"},
      {L"/root", L"/root/sub/deeper"},
      {L"/root/", L"/root/"},
      {L"/", L"/"},
      {L"/", L"/a"},
      {L"/root/x/..", L"/root/x/.."},
      {L"/root", L"/elsewhere"},
      {L"/root", L"/root/./sub"},
  };
  const std::vector<std::wstring> names = {L"f.txt", L".hidden", L"..x", L"a b",
                                           L".",     L"..",      L"",    L"a/b"};
  for (const Case& c : cases) {
    const std::wstring directory_relative = RelativePath(c.base, c.directory);
    for (const std::wstring& name : names) {
      const std::wstring path = c.directory + (c.directory.back() == L'/' ? L"" : L"/") + name;
      EXPECT_EQ(ChildRelativePath(c.base, path, c.directory, directory_relative, name),
                RelativePath(c.base, path))
          << c.base << " | " << c.directory << " | " << name;
    }
  }
}

TEST_F(PathsTest, RelativePathOfTargetOutsideBaseClimbsUp) {
  const std::vector<RelativeCase> cases = {
      {L"/root", L"/rootx/f", L"../rootx/f"},  // a common prefix of text is no common part
      {L"/root/a", L"/root/b", L"../b"},
      {L"/root/a/b", L"/x", L"../../../x"},
      {L"/root", L"/", L".."},
  };
  for (const RelativeCase& c : cases) {
    EXPECT_EQ(RelativePath(c.base, c.target), c.expected) << c.base << " -> " << c.target;
  }
}

// Pack names each entry by this path: it must never be empty for an entry, and is
// empty exactly where no name can be formed.
TEST_F(PathsTest, RelativePathIsEmptyWhenNoNameCanBeFormed) {
  const std::vector<RelativeCase> cases = {
      {L"/root", L"/root", L""}, {L"/root/", L"/root", L""}, {L"/root", L"/root/sub/..", L""},
      {L"/root", L"", L""},      {L"", L"/root/f", L""},
  };
  for (const RelativeCase& c : cases) {
    EXPECT_EQ(RelativePath(c.base, c.target), c.expected) << c.base << " -> " << c.target;
  }
}

TEST_F(PathsTest, RelativePathResolvesRelativeArgumentsAgainstCurrentDirectory) {
  EXPECT_EQ(RelativePath(L"sub", WidePath("sub/f.txt")), L"f.txt");
  EXPECT_EQ(RelativePath(WidePath(""), L"sub/f.txt"), L"sub/f.txt");
}

TEST_F(PathsTest, RelativePathHasNoLengthLimit) {
  std::wstring below;
  for (int i = 0; i < 60; ++i) below += L"component" + std::to_wstring(i) + L"/";
  below += L"file.txt";
  ASSERT_GT(below.size(), 260u);
  EXPECT_EQ(RelativePath(L"/root", L"/root/" + below), below);
}

TEST(ParentPathTest, EverythingBeforeTheLastSeparator) {
  const std::vector<PathCase> cases = {
      {L"/a/b", L"/a"},   {L"/a/", L"/a"}, {L"/", L""},        {L"/x", L""},
      {L"name", L"name"}, {L"", L""},      {L"a/b/c", L"a/b"}, {L"a\0/b"s, L"a\0"s},
  };
  for (const PathCase& c : cases) EXPECT_EQ(ParentPath(c.input), c.expected) << c.input;
}
#endif  // !_WIN32

#ifdef _WIN32
// Windows only: the host's own rules, with drive letters and backslashes.
TEST_F(PathsTest, FullPathOfRelativePathJoinsTheCurrentDirectory) {
  std::filesystem::create_directory("C:\\w");
  std::filesystem::current_path("C:\\w");
  EXPECT_EQ(FullPath(L"a\\b"), L"C:\\w\\a\\b");
  EXPECT_EQ(FullPath(L"a/b"), L"C:\\w\\a\\b");
  EXPECT_EQ(FullPath(L".\\a\\..\\b\\"), L"C:\\w\\b\\");
  EXPECT_EQ(FullPath(L"\\x"), L"C:\\x");
  EXPECT_EQ(FullPath(L"C:\\a\\.\\b\\..\\c"), L"C:\\a\\c");
  EXPECT_EQ(FullPath(L"a\0b"s), L"");
  std::filesystem::current_path(scratch());
  std::filesystem::remove("C:\\w");
}

TEST_F(PathsTest, RelativePathFollowsTheHost) {
  const std::vector<RelativeCase> cases = {
      {L"C:\\root", L"C:\\root\\f.txt", L"f.txt"},
      {L"C:\\root", L"C:\\root\\sub\\f.txt", L"sub\\f.txt"},
      {L"C:\\root\\", L"C:\\root\\sub\\f.txt", L"sub\\f.txt"},
      {L"C:\\", L"C:\\a", L"a"},
      {L"C:\\Root", L"C:\\root\\F.txt", L"F.txt"},  // the host ignores letter case
      {L"C:\\root", L"D:\\x", L""},                 // no common root
      {L"C:\\root", L"C:\\root", L""},
      {L"C:\\root", L"", L""},
      {L"", L"C:\\root\\f", L""},
  };
  for (const RelativeCase& c : cases) {
    EXPECT_EQ(RelativePath(c.base, c.target), c.expected) << c.base << " -> " << c.target;
  }
}

TEST_F(PathsTest, RelativePathLongerThan260CharactersIsEmpty) {
  std::wstring below;
  while (below.size() <= 260) below += L"component" + std::to_wstring(below.size()) + L"\\";
  below += L"f";
  EXPECT_EQ(RelativePath(L"C:\\r", L"C:\\r\\" + below), L"");
  // Exactly within the limit.
  const std::wstring fits(250, L'n');
  EXPECT_EQ(RelativePath(L"C:\\r", L"C:\\r\\" + fits), fits);
}

TEST(ParentPathTest, EverythingBeforeTheLastSeparator) {
  const std::vector<PathCase> cases = {
      {L"C:\\a\\b", L"C:\\a"}, {L"C:\\a\\", L"C:\\a"}, {L"C:\\", L"C:"},
      {L"\\x", L""},           {L"name", L"name"},     {L"", L""},
      {L"a/b", L"a/b"},  // '/' is not the separator that the tasks put in
      {L"a\0\\b"s, L"a\0"s},
  };
  for (const PathCase& c : cases) EXPECT_EQ(ParentPath(c.input), c.expected) << c.input;
}

TEST_F(PathsTest, CreateDirectoryChainOnADriveCreatesEachLevel) {
  std::filesystem::remove_all("C:\\t");
  std::filesystem::create_directory("C:\\t");
  CreateDirectoryChain(L"C:\\t\\a\\b\\c");
  EXPECT_TRUE(std::filesystem::is_directory("C:\\t\\a\\b\\c"));
  CreateDirectoryChain(L"C:\\t\\a\\b\\c");
  EXPECT_TRUE(std::filesystem::is_directory("C:\\t\\a\\b\\c"));
  EXPECT_EQ(std::filesystem::remove_all("C:\\t"), 4u);
}
#endif  // _WIN32

TEST(ReplaceAllTest, ReplacesLeftToRightWithoutRescanning) {
  struct Case {
    std::wstring text, pattern, replacement, expected;
  };
  const std::vector<Case> cases = {
      {L"x/y/z", L"/", L"\\", L"x\\y\\z"},
      {L"x\\y\\z", L"\\", L"/", L"x/y/z"},
      {L"aa", L"a", L"aa", L"aaaa"},
      {L"aaa", L"aa", L"b", L"ba"},
      {L"", L"/", L"\\", L""},
      {L"abc", L"/", L"\\", L"abc"},
      {L"/a/b/", L"/", L"", L"ab"},
      {L"a\0/b"s, L"/", L"|", L"a\0|b"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.expected) << c.text;
  }
}

TEST_F(PathsTest, IsDirectoryOnlyForExistingDirectories) {
  MakeDir("dir");
  MakeFile("file", "x");
  EXPECT_TRUE(IsDirectory(WidePath("dir")));
  EXPECT_TRUE(IsDirectory(L"."));
  EXPECT_FALSE(IsDirectory(WidePath("file")));
  EXPECT_FALSE(IsDirectory(WidePath("missing")));
  EXPECT_FALSE(IsDirectory(L""));
#ifndef _WIN32
  MakeLink(Path("dir"), "dir_link");
  MakeLink(Path("missing"), "dangling");
  EXPECT_TRUE(IsDirectory(WidePath("dir_link")));
  EXPECT_FALSE(IsDirectory(WidePath("dangling")));
#endif
}

TEST_F(PathsTest, CreateDirectoryChainCreatesEveryMissingLevel) {
  MakeDir("t");
  CreateDirectoryChain(WidePath("t/a/b/c"));
  EXPECT_TRUE(IsDir("t/a"));
  EXPECT_TRUE(IsDir("t/a/b"));
  EXPECT_TRUE(IsDir("t/a/b/c"));
}

TEST_F(PathsTest, CreateDirectoryChainAgainChangesNothing) {
  CreateDirectoryChain(WidePath("t/a"));
  MakeFile("t/a/keep", "kept");
  CreateDirectoryChain(WidePath("t/a"));
  EXPECT_TRUE(IsDir("t/a"));
  EXPECT_EQ(Contents("t/a/keep"), "kept");
}

TEST_F(PathsTest, CreateDirectoryChainAcceptsRelativeDoubledAndTrailingSeparators) {
  CreateDirectoryChain(host::kWindows ? L"rel\\one" : L"rel/one");
  CreateDirectoryChain(WidePath("d//e/"));
  EXPECT_TRUE(IsDir("rel/one"));
  EXPECT_TRUE(IsDir("d/e"));
}

TEST_F(PathsTest, CreateDirectoryChainOfThousandsOfLevelsEndsAtTheHostsLimit) {
  // 100,000 levels, 200,000 units: far past what the host accepts as a path. The
  // chain stops where a level cannot be made, in time and memory linear in the
  // length (once quadratic: every level kept its own copy of the path).
  std::wstring deep = WidePath("deep");
  for (int i = 0; i < 100000; ++i) deep += L"/a";
  CreateDirectoryChain(deep);
  EXPECT_FALSE(IsDirectory(deep));

#ifndef _WIN32
  // POSIX only: a chain the host can hold is made whole, 1,000 levels deep. (How
  // deep Windows goes depends on its long-path setting; Wine has no limit.)
  std::wstring chain = WidePath("chain");
  for (int i = 0; i < 1000; ++i) chain += L"/d";
  CreateDirectoryChain(chain);
  EXPECT_TRUE(IsDirectory(chain));
#endif
}

TEST_F(PathsTest, CreateDirectoryChainUnderAFileCreatesNothing) {
  MakeFile("file", "data");
  CreateDirectoryChain(WidePath("file/x/y"));
  EXPECT_FALSE(Exists("file/x"));
  EXPECT_EQ(Contents("file"), "data");
}

// Names given with '/', turned into host separators.
TEST(IsUnsafeRelativeNameTest, RefusesNamesThatLeaveTheDirectoryOnEveryHost) {
  const std::vector<std::wstring> refused = {
      L"/x", L"..", L"../x", L"a/..", L"a/../../x", L"c:x", L"a/b:c", L"x\0"s, L"..\0x"s,
  };
  for (std::wstring name : refused) {
    if (host::kWindows) name = ReplaceAll(name, L"/", L"\\");
    EXPECT_TRUE(IsUnsafeRelativeName(name)) << name;
  }
  const std::vector<std::wstring> accepted = {
      L"x",       L"a/b",   L"..x",  L"x..y", L".hidden",       L"a/.b/c", L"...x",
      L"CONSOLE", L"COM10", L"LPT0", L"xNUL", L"AUXILIARY.txt", L" lead",
  };
  for (std::wstring name : accepted) {
    if (host::kWindows) name = ReplaceAll(name, L"/", L"\\");
    EXPECT_FALSE(IsUnsafeRelativeName(name)) << name;
  }
}

#ifdef _WIN32
// Windows only: what the host would trim or open as a device, and '/' as a
// separator of its own.
TEST(IsUnsafeRelativeNameTest, RefusesWhatTheWindowsHostWouldReinterpret) {
  const std::vector<std::wstring> refused = {
      L"\\\\server\\share",
      L"\\x",
      L"/x",
      L"a/../../x",
      L"a.",
      L"a\\b.",
      L"..\x20",
      L"a \\b",
      L"dir\\x ",
      L".",
      L"a\\.\\b",
      L"...",
      L"CON",
      L"con",
      L"Nul.txt",
      L"a\\aux.tar.gz",
      L"PRN",
      L"CON .txt",
      L"COM1",
      L"com9.log",
      L"LPT1",
      L"lpt9",
      L"COM\u00B9",
      L"LPT\u00B3.x",
      L"CONIN$",
      L"conout$.txt",
  };
  for (const std::wstring& name : refused) EXPECT_TRUE(IsUnsafeRelativeName(name)) << name;
  const std::vector<std::wstring> accepted = {L"a\\b",      L"COM0",     L"LPT",
                                              L"COM\u00B4", L"nulx.txt", L"a.b\\c"};
  for (const std::wstring& name : accepted) EXPECT_FALSE(IsUnsafeRelativeName(name)) << name;
}
#else
// POSIX only: trailing dots and spaces and device names are plain names there.
TEST(IsUnsafeRelativeNameTest, PosixKeepsNamesThatWindowsWouldReinterpret) {
  for (const std::wstring name : {L"a.", L".. ", L"CON", L"nul.txt", L"COM1", L"a\\b", L"."}) {
    EXPECT_FALSE(IsUnsafeRelativeName(name)) << name;
  }
}
#endif

}  // namespace
}  // namespace zzd
