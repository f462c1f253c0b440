// End-to-end tests of the pack task: the built program packs trees made in a
// scratch directory; the tests compare its lines and exit status, then read the
// package back item by item.

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/unprivileged_user.h"
#include "tools/ZoZazuDade/task_test_support.h"
#include "tools/ZoZazuDade/tool_runner.h"

namespace zzd::test_support {
namespace {

constexpr char kStartSeparator[] = "=================\n";
constexpr char kEndSeparator[] = "===============\n";

// A directory's names as the host lists them, split the way the walk splits them:
// a name that stat (following links) finds to be a directory is a subdirectory.
struct HostListing {
  std::vector<std::string> files;
  std::vector<std::string> subdirectories;
};

#ifdef _WIN32
HostListing ListHost(const std::string& directory) {
  HostListing listing;
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((host::WideOfUtf8(directory) + L"\\*.*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return listing;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const bool is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    (is_directory ? listing.subdirectories : listing.files)
        .push_back(host::NarrowOf(CP_UTF8, name));
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return listing;
}
#else
HostListing ListHost(const std::string& directory) {
  HostListing listing;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return listing;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    bool is_directory = stat((directory + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    (is_directory ? listing.subdirectories : listing.files).push_back(name);
  }
  closedir(dir);
  return listing;
}
#endif

std::string JoinRelative(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + "/" + name;
}

using PathTest = std::function<bool(const std::string&)>;

// The relative paths the walk reports, in its order, derived from the host's
// listing: each directory's files, then its subdirectories; the last directory
// pushed is walked next. Excluded paths are dropped (a directory with everything
// below it); directories in not_descended are reported but not listed.
std::vector<std::string> ExpectedWalk(const std::string& root, const PathTest& excluded = nullptr,
                                      const std::set<std::string>& not_descended = {}) {
  std::vector<std::string> order;
  std::vector<std::string> stack = {""};
  while (!stack.empty()) {
    std::string directory = stack.back();
    stack.pop_back();
    if (not_descended.count(directory) != 0) continue;
    HostListing listing =
        ListHost(directory.empty() ? root : root + host::kSeparator + host::Slashes(directory));
    for (const std::string& name : listing.files) {
      std::string relative = JoinRelative(directory, name);
      if (!excluded || !excluded(relative)) order.push_back(relative);
    }
    for (const std::string& name : listing.subdirectories) {
      std::string relative = JoinRelative(directory, name);
      if (excluded && excluded(relative)) continue;
      order.push_back(relative);
      stack.push_back(relative);
    }
  }
  return order;
}

std::string AddLines(const std::vector<std::string>& paths) {
  std::string lines;
  for (const std::string& path : paths) lines += "Add: " + host::ConsoleText(path) + "\n";
  return lines;
}

std::string Header(const std::string& root, const std::string& output) {
  return "input:  " + root + "\noutput: " + output + "\n" + kStartSeparator;
}

// Everything a successful run prints after the banner.
std::string SuccessOutput(const std::string& root, const std::string& output,
                          const std::vector<std::string>& walk) {
  return Header(root, output) + AddLines(walk) + kEndSeparator + "Pack success\n";
}

bool PathExists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(host::FsPath(path), ignored));
}

// The snapshot of a tree without the excluded paths and everything below them.
TreeSnapshot Without(TreeSnapshot tree, const std::set<std::string>& excluded) {
  std::erase_if(tree, [&](const auto& node) {
    for (const std::string& path : excluded) {
      if (node.first == path || node.first.starts_with(path + "/")) return true;
    }
    return false;
  });
  return tree;
}

class PackTaskTest : public ScratchDirTest {
 protected:
  void MakeDirectory(const std::string& relative) {
    std::filesystem::create_directories(host::FsPath(Path(relative)));
  }

  // A tree with non-empty and empty files, an empty directory and nesting three
  // levels deep.
  void MakeMixedTree(const std::string& root) {
    WriteFileBytes(Path(root + "/a.txt"), "alpha\n");
    WriteFileBytes(Path(root + "/empty.txt"), "");
    WriteFileBytes(Path(root + "/b.bin"), std::string("\0\x01\xff\x7f zero", 9));
    MakeDirectory(root + "/emptydir");
    WriteFileBytes(Path(root + "/nested/n1.txt"), "one");
    WriteFileBytes(Path(root + "/nested/deeper/d.txt"), "");
    WriteFileBytes(Path(root + "/nested/deeper/deepest/leaf.txt"), "leaf bytes");
    MakeDirectory(root + "/nested/deeper/deepest/void");
    WriteFileBytes(Path(root + "/other/o.txt"), "other");
  }

  ToolResult Pack(const std::string& input, const std::string& output,
                  std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-c", "-i", input, "-o", output};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(args);
  }
};

TEST_F(PackTaskTest, PacksEveryFileAndDirectoryInWalkOrder) {
  MakeMixedTree("tree");
  const std::string root = Path("tree");
  const std::string package = Path("out.qvlib");

  ToolResult result = Pack(root, package);

  ASSERT_TRUE(result.banner_ok) << result.output;
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.after_banner, SuccessOutput(root, package, ExpectedWalk(root)));
  std::vector<PackedItem> items = ReadPackage(package);
  EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                             [](const auto& a, const auto& b) { return a.name < b.name; }));
  EXPECT_EQ(TreeOfItems(items), SnapshotTree(root));
}

TEST_F(PackTaskTest, SiblingSubtreesAreWalkedLastPushedFirst) {
  // Two files and two subdirectories: the files, both subdirectories, then the
  // subtree of the one listed last, then the other.
  WriteFileBytes(Path("tree/a"), "a");
  WriteFileBytes(Path("tree/b"), "b");
  WriteFileBytes(Path("tree/X/x1"), "x");
  WriteFileBytes(Path("tree/Y/y1"), "y");
  const std::string root = Path("tree");
  HostListing top = ListHost(root);
  ASSERT_EQ(top.files.size(), 2u);
  ASSERT_EQ(top.subdirectories.size(), 2u);
  const std::string& first = top.subdirectories[0];
  const std::string& second = top.subdirectories[1];
  std::vector<std::string> walk = {top.files[0],
                                   top.files[1],
                                   first,
                                   second,
                                   second + "/" + ListHost(Path("tree/" + second)).files[0],
                                   first + "/" + ListHost(Path("tree/" + first)).files[0]};

  ToolResult result = Pack(root, Path("out.qvlib"));

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.after_banner, SuccessOutput(root, Path("out.qvlib"), walk));
}

TEST_F(PackTaskTest, OverlapStoresRepeatedBytesOnceUnlessDisabled) {
  std::string big;
  for (int i = 0; i < 4096; ++i) big.push_back(static_cast<char>((i * 7919) >> 3));
  WriteFileBytes(Path("tree/big.bin"), big);
  WriteFileBytes(Path("tree/copy.bin"), big);
  WriteFileBytes(Path("tree/part.bin"), big.substr(100, 500));

  ToolResult on = Pack(Path("tree"), Path("on.qvlib"));
  ToolResult off = Pack(Path("tree"), Path("off.qvlib"), {"--disable-content-overlap"});

  EXPECT_EQ(on.exit_status, 0);
  EXPECT_EQ(off.exit_status, 0);
  EXPECT_EQ(off.after_banner,
            SuccessOutput(Path("tree"), Path("off.qvlib"), ExpectedWalk(Path("tree"))));
  std::string on_bytes;
  std::string off_bytes;
  ASSERT_TRUE(ReadFileBytes(Path("on.qvlib"), &on_bytes));
  ASSERT_TRUE(ReadFileBytes(Path("off.qvlib"), &off_bytes));
  // copy.bin and part.bin lie inside big.bin, which sorts before them.
  EXPECT_EQ(off_bytes.size() - on_bytes.size(), big.size() + 500);
  EXPECT_EQ(ReadPackage(Path("on.qvlib")), ReadPackage(Path("off.qvlib")));
  EXPECT_EQ(TreeOfItems(ReadPackage(Path("on.qvlib"))), SnapshotTree(Path("tree")));
}

TEST_F(PackTaskTest, LibraryVersionAndScrambleOptionsChangeNothing) {
  MakeMixedTree("tree");
  ASSERT_EQ(Pack(Path("tree"), Path("plain.qvlib")).exit_status, 0);
  ToolResult result =
      Pack(Path("tree"), Path("options.qvlib"), {"--qv-libver", "1.2.3.4", "--qv-nocrypt"});

  EXPECT_EQ(result.exit_status, 0);
  std::string plain;
  std::string with_options;
  ASSERT_TRUE(ReadFileBytes(Path("plain.qvlib"), &plain));
  ASSERT_TRUE(ReadFileBytes(Path("options.qvlib"), &with_options));
  EXPECT_EQ(plain, with_options);
}

// The pattern and the top-level names it must leave out (with everything below).
struct ExclusionCase {
  const char* pattern;
  std::set<std::string> excluded;
};

TEST_F(PackTaskTest, ExclusionMatchesTheWholeRelativePathCaseSensitively) {
  WriteFileBytes(Path("tree/keep.txt"), "k");
  WriteFileBytes(Path("tree/skip.txt"), "s");
  WriteFileBytes(Path("tree/tmp/t.txt"), "t");
  WriteFileBytes(Path("tree/sub/keep2.txt"), "k2");
  WriteFileBytes(Path("tree/sub/tmp/x.txt"), "x");
  WriteFileBytes(Path("tree/sub/tmp/deep/y.txt"), "y");
  // POSIX only: on Windows sub/Tmp is sub/tmp, names that differ only in letter
  // case name the same file there.
  if (!host::kWindows) WriteFileBytes(Path("tree/sub/Tmp/z.txt"), "z");
  std::vector<ExclusionCase> cases = {
      {"skip\\.txt", {"skip.txt"}},       // one file
      {"sub/tmp", {"sub/tmp"}},           // a directory and all below it
      {"tmp", {"tmp"}},                   // not sub/tmp: only a part of it
      {"keep", {}},                       // matches only parts of paths
      {"sub/TMP", {}},                    // letter case counts, also on Windows
      {"(.*/)?tmp", {"tmp", "sub/tmp"}},  // a name at any depth
      {".*\\.txt",
       {"keep.txt", "skip.txt", "tmp/t.txt", "sub/keep2.txt", "sub/tmp/x.txt", "sub/tmp/deep/y.txt",
        "sub/Tmp/z.txt"}},
      {"sub|sub/keep2\\.txt", {"sub"}},  // nothing below sub is tried
  };
  if (!host::kWindows) cases.push_back({"sub/Tmp", {"sub/Tmp"}});
  const std::string root = Path("tree");
  for (const ExclusionCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::string package = Path("out.qvlib");
    std::filesystem::remove(host::FsPath(package));
    // The pattern sees relative paths with the host separator: on Windows a
    // backslash, which the pattern writes as "\\\\".
    std::string pattern = c.pattern;
    for (std::size_t at = 0; host::kWindows && (at = pattern.find('/', at)) != std::string::npos;
         at += 2) {
      pattern.replace(at, 1, "\\\\");
    }

    ToolResult result = Pack(root, package, {"--exclude", pattern});

    EXPECT_EQ(result.exit_status, 0);
    PathTest excluded = [&](const std::string& path) { return c.excluded.count(path) != 0; };
    EXPECT_EQ(result.after_banner, SuccessOutput(root, package, ExpectedWalk(root, excluded)));
    EXPECT_EQ(TreeOfItems(ReadPackage(package)), Without(SnapshotTree(root), c.excluded));
  }
}

TEST_F(PackTaskTest, InvalidPatternEndsTheTaskBeforeAnythingIsAdded) {
  WriteFileBytes(Path("tree/a.txt"), "a");
  for (const char* pattern : {"(", "[a", "a{2,1}", "*x"}) {
    SCOPED_TRACE(pattern);
    ToolResult result = Pack(Path("tree"), Path("out.qvlib"), {"--exclude", pattern});

    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.after_banner, std::string("Bad exclude pattern: ") + pattern + "\n");
    EXPECT_FALSE(PathExists(Path("out.qvlib")));
  }
}

TEST_F(PackTaskTest, EmptyInputDirectoryGivesAnEmptyPackage) {
  MakeDirectory("empty");
  const std::string package = Path("empty.qvlib");

  ToolResult result = Pack(Path("empty"), package);

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.after_banner, SuccessOutput(Path("empty"), package, {}));
  EXPECT_TRUE(PathExists(package));
  EXPECT_TRUE(ReadPackage(package).empty());
}

TEST_F(PackTaskTest, InputThatIsNoDirectoryFailsWithoutAPackage) {
  WriteFileBytes(Path("file.txt"), "not a directory");
  WriteFileBytes(Path("old.qvlib"), "an earlier package");
  for (const char* input : {"missing", "file.txt"}) {
    SCOPED_TRACE(input);
    const std::string package = Path(std::string(input) + ".qvlib");
    for (const std::string& output : {package, Path("old.qvlib")}) {
      ToolResult result = Pack(Path(input), output);

      EXPECT_EQ(result.exit_status, 255);
      EXPECT_EQ(result.after_banner,
                Header(Path(input), output) + "Add failed: " + Path(input) + "\n");
    }
    EXPECT_FALSE(PathExists(package));
    std::string old;
    EXPECT_TRUE(ReadFileBytes(Path("old.qvlib"), &old));
    EXPECT_EQ(old, "an earlier package");
  }
}

TEST_F(PackTaskTest, RelativePathsAreResolvedAgainstTheCurrentDirectory) {
  MakeMixedTree("tree");
  const std::string root = Path("tree");

  ToolResult result = RunTool({"-c", "-i", "tree", "-o", "out.qvlib"}, scratch());

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.after_banner, SuccessOutput(root, Path("out.qvlib"), ExpectedWalk(root)));
  EXPECT_EQ(TreeOfItems(ReadPackage(Path("out.qvlib"))), SnapshotTree(root));
}

TEST_F(PackTaskTest, DotComponentsAndATrailingSeparatorLeaveEntryNamesAlone) {
  MakeMixedTree("tree");
  ToolResult result = RunTool({"-c", "-i", "./tree/../tree/", "-o", "out.qvlib"}, scratch());

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.after_banner, SuccessOutput(Path("tree") + host::kSeparator, Path("out.qvlib"),
                                               ExpectedWalk(Path("tree"))));
  EXPECT_EQ(TreeOfItems(ReadPackage(Path("out.qvlib"))), SnapshotTree(Path("tree")));
}

TEST_F(PackTaskTest, OutputThatCanNeverBeWrittenFailsTheSaveBeforeTheWalk) {
  MakeMixedTree("tree");
  MakeDirectory("a_directory");
  for (const std::string& package : {Path("no/such/dir/out.qvlib"), Path("a_directory")}) {
    SCOPED_TRACE(package);

    ToolResult result = Pack(Path("tree"), package);

    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.after_banner,
              Header(Path("tree"), package) + "Save failed: " + package + "\n");
  }
  EXPECT_FALSE(PathExists(Path("no")));
  EXPECT_TRUE(std::filesystem::is_empty(host::FsPath(Path("a_directory"))));
}

#ifndef _WIN32
// POSIX only: a FIFO is a file that cannot be read.
TEST_F(PackTaskTest, FifoInTheTreeFailsAtOnceWithoutAPackage) {
  MakeMixedTree("tree");
  ASSERT_EQ(mkfifo(Path("tree/nested/pipe").c_str(), 0600), 0);
  std::vector<std::string> walk = ExpectedWalk(Path("tree"));
  auto pipe = std::find(walk.begin(), walk.end(), "nested/pipe");
  ASSERT_NE(pipe, walk.end());
  walk.erase(pipe, walk.end());

  ToolResult result = Pack(Path("tree"), Path("out.qvlib"));

  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.after_banner,
            Header(Path("tree"), Path("out.qvlib")) + AddLines(walk) + "Add failed: nested/pipe\n");
  EXPECT_FALSE(PathExists(Path("out.qvlib")));
}

// Files are read ahead of the walk's lines; a file that cannot be read still ends
// the output at its own line, whether it comes first, after more files than are
// read ahead at once, or last.
TEST_F(PackTaskTest, FileThatCannotBeReadEndsTheLinesAtItsPlaceInALargeTree) {
  for (const std::string root : {"first", "middle", "last"}) {
    for (int d = 0; d < 3; ++d) {
      for (int f = 0; f < 500; ++f) {
        WriteFileBytes(Path(root + "/d" + std::to_string(d) + "/f" + std::to_string(f)),
                       std::string(static_cast<std::size_t>(f % 7), 'x') + std::to_string(f));
      }
    }
    std::vector<std::string> walk = ExpectedWalk(Path(root));
    const auto is_file = [](const std::string& path) {
      return path.find("/f") != std::string::npos;
    };
    const auto files = static_cast<std::size_t>(std::count_if(walk.begin(), walk.end(), is_file));
    const std::size_t at = root == "first" ? 1 : root == "middle" ? files / 2 : files - 1;
    std::size_t seen = 0;
    auto place = std::find_if(walk.begin(), walk.end(), [&](const std::string& path) {
      return is_file(path) && seen++ >= at;
    });
    ASSERT_NE(place, walk.end()) << root;
    std::filesystem::remove(Path(root + "/" + *place));
    ASSERT_EQ(mkfifo(Path(root + "/" + *place).c_str(), 0600), 0);
    const std::string failed = *place;
    walk.erase(place, walk.end());

    ToolResult result = Pack(Path(root), Path(root + ".qvlib"));

    EXPECT_EQ(result.exit_status, 255) << root;
    EXPECT_EQ(result.after_banner, Header(Path(root), Path(root + ".qvlib")) + AddLines(walk) +
                                       "Add failed: " + failed + "\n")
        << root;
    EXPECT_FALSE(PathExists(Path(root + ".qvlib"))) << root;
  }
}

TEST_F(PackTaskTest, ExistingPackageIsUntouchedWhenAFileCannotBeAdded) {
  WriteFileBytes(Path("tree/a.txt"), "a");
  ASSERT_EQ(mkfifo(Path("tree/pipe").c_str(), 0600), 0);
  WriteFileBytes(Path("out.qvlib"), "earlier package");

  ToolResult result = Pack(Path("tree"), Path("out.qvlib"));

  EXPECT_EQ(result.exit_status, 255);
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(Path("out.qvlib"), &bytes));
  EXPECT_EQ(bytes, "earlier package");
}

#else
// Windows only: a file that another process holds open without sharing cannot be
// read; the pack fails there and leaves an earlier package alone.
TEST_F(PackTaskTest, FileHeldOpenWithoutSharingFailsTheRun) {
  MakeMixedTree("tree");
  WriteFileBytes(Path("out.qvlib"), "earlier package");
  HANDLE held = ::CreateFileW(host::WideOfUtf8(Path("tree/nested/n1.txt")).c_str(), GENERIC_READ, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::vector<std::string> walk = ExpectedWalk(Path("tree"));
  auto locked = std::find(walk.begin(), walk.end(), "nested/n1.txt");
  ASSERT_NE(locked, walk.end());
  walk.erase(locked, walk.end());

  ToolResult result = Pack(Path("tree"), Path("out.qvlib"));
  ::CloseHandle(held);

  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.host_exit_code, 0xFFFFFFFFll);
  EXPECT_EQ(result.after_banner, Header(Path("tree"), Path("out.qvlib")) + AddLines(walk) +
                                     "Add failed: nested/n1.txt\n");
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(Path("out.qvlib"), &bytes));
  EXPECT_EQ(bytes, "earlier package");
}
#endif

#ifndef _WIN32
// POSIX only: names are bytes there, and need not be UTF-8.
TEST_F(PackTaskTest, NamesArePackedAndExtractedByteForByte) {
  // UTF-8 (precomposed and decomposed), and bytes that are not UTF-8 at all.
  const std::string names[] = {"caf\xc3\xa9.txt", "cafe\xcc\x81.txt", "\xe6\x97\xa5\xe6\x9c\xac",
                               "\xff\xfe.bin",    "bad\x80name",      "\xed\xa0\x80surrogate"};
  WriteFileBytes(Path("tree/" + names[0]), "precomposed");
  WriteFileBytes(Path("tree/" + names[1]), "decomposed");
  WriteFileBytes(Path("tree/" + names[2] + "/" + names[3]), "\xff\xfe");
  MakeDirectory("tree/" + names[4]);
  WriteFileBytes(Path("tree/" + names[4] + "/" + names[5]), "lone surrogate bytes");
  const std::string root = Path("tree");

  ToolResult pack = Pack(root, Path("out.qvlib"));

  EXPECT_EQ(pack.exit_status, 0);
  EXPECT_EQ(pack.after_banner, SuccessOutput(root, Path("out.qvlib"), ExpectedWalk(root)));
  EXPECT_EQ(TreeOfItems(ReadPackage(Path("out.qvlib"))), SnapshotTree(root));

  ToolResult extract = RunTool({"-e", "-i", Path("out.qvlib"), "-o", Path("copy")});

  EXPECT_EQ(extract.exit_status, 0);
  EXPECT_EQ(SnapshotTree(Path("copy")), SnapshotTree(root));
}

// POSIX only: links.
TEST_F(PackTaskTest, LinkBackIntoItsAncestryIsNotWalkedAgain) {
  WriteFileBytes(Path("tree/b/file.txt"), "b");
  MakeDirectory("tree/a");
  MakeDirectory("tree/c");
  ASSERT_EQ(symlink("..", Path("tree/a/loop").c_str()), 0);
  ASSERT_EQ(symlink(".", Path("tree/a/self").c_str()), 0);
  // A link to a directory outside its own ancestry is followed.
  ASSERT_EQ(symlink("../b", Path("tree/c/tob").c_str()), 0);
  const std::string root = Path("tree");
  std::vector<std::string> walk = ExpectedWalk(root, nullptr, {"a/loop", "a/self"});

  ToolResult result = Pack(root, Path("out.qvlib"));

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.after_banner, SuccessOutput(root, Path("out.qvlib"), walk));
  std::vector<PackedItem> expected = {Dir("a"),
                                      Dir("a/loop"),
                                      Dir("a/self"),
                                      Dir("b"),
                                      File("b/file.txt", "b"),
                                      Dir("c"),
                                      Dir("c/tob"),
                                      File("c/tob/file.txt", "b")};
  EXPECT_EQ(ReadPackage(Path("out.qvlib")), expected);
}
#else
// Windows only: names outside the ANSI code page (beyond the basic plane too),
// precomposed and decomposed, are packed and extracted intact; the console shows
// a name only as far as the code page holds it.
TEST_F(PackTaskTest, NamesOutsideTheAnsiCodePageArePackedAndExtractedIntact) {
  const std::string names[] = {"caf\xc3\xa9.txt", "cafe\xcc\x81.txt", "\xe6\x97\xa5\xe6\x9c\xac",
                               "\xd0\x96\xd0\xb8.bin", "\xf0\x9f\x98\x80 smile"};
  WriteFileBytes(Path("tree/" + names[0]), "precomposed");
  WriteFileBytes(Path("tree/" + names[1]), "decomposed");
  WriteFileBytes(Path("tree/" + names[2] + "/" + names[3]), "\xff\xfe");
  WriteFileBytes(Path("tree/" + names[4] + "/x"), "beyond the basic plane");
  const std::string root = Path("tree");

  ToolResult pack = Pack(root, Path("out.qvlib"));

  EXPECT_EQ(pack.exit_status, 0);
  EXPECT_EQ(pack.after_banner, SuccessOutput(root, Path("out.qvlib"), ExpectedWalk(root)));
  EXPECT_EQ(TreeOfItems(ReadPackage(Path("out.qvlib"))), SnapshotTree(root));

  ToolResult extract = RunTool({"-e", "-i", Path("out.qvlib"), "-o", Path("copy")});

  EXPECT_EQ(extract.exit_status, 0);
  EXPECT_EQ(SnapshotTree(Path("copy")), SnapshotTree(root));
}
#endif

// Makes path a sparse file of size bytes; false when the file system refuses.
bool MakeSparseFile(const std::string& path, std::uint64_t size) {
  std::error_code error;
  std::filesystem::resize_file(host::FsPath(path), size, error);
  return !error;
}

#ifndef _WIN32
// POSIX only: paths deeper than the host accepts, and permissions.
// Makes the chain of directories below base one level at a time through
// descriptors, so that it may reach deeper than a path the host accepts.
void MakeChainAt(const std::string& base, const std::vector<std::string>& levels) {
  int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0) << base;
  for (const std::string& level : levels) {
    ASSERT_EQ(mkdirat(fd, level.c_str(), 0777), 0) << level;
    int next = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(next, 0) << level;
    fd = next;
  }
  close(fd);
}

TEST_F(PackTaskTest, DirectoryThatCannotBeListedFailsWithoutAPackage) {
  // Levels of 200 bytes: the full path of one of them grows past what the host
  // accepts, so that directory cannot be listed, even by root.
  WriteFileBytes(Path("tree/keep.txt"), "k");
  const std::string root = Path("tree");
  std::vector<std::string> levels;
  std::string lines = "Add: keep.txt\n";
  std::string relative;
  for (int i = 0; root.size() + 1 + relative.size() < PATH_MAX; ++i) {
    levels.push_back(std::string(200, static_cast<char>('a' + i % 26)));
    relative += (relative.empty() ? "" : "/") + levels.back();
    lines += "Add: " + relative + "\n";
  }
  MakeChainAt(root, levels);
  WriteFileBytes(Path("out.qvlib"), "earlier package");

  ToolResult result = Pack(root, Path("out.qvlib"));

  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.after_banner,
            Header(root, Path("out.qvlib")) + lines + "Add failed: " + relative + "\n");
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(Path("out.qvlib"), &bytes));
  EXPECT_EQ(bytes, "earlier package");
}

#ifndef _WIN32
// POSIX only: permission bits; when the tests run as root, who passes them, the
// tool runs as an unprivileged user that owns the tree.
TEST_F(PackTaskTest, DirectoryWithoutReadPermissionFailsWithoutAPackage) {
  WriteFileBytes(Path("tree/locked/inside.txt"), "i");
  ASSERT_EQ(chmod(Path("tree/locked").c_str(), 0300), 0);
  if (RunningAsRoot()) {
    ASSERT_NO_FATAL_FAILURE(HandTreeToUnprivilegedUser(scratch()));
  }
  ToolSetup setup;
  setup.cwd = scratch();
  setup.unprivileged = true;

  ToolResult result = RunToolWith({"-c", "-i", Path("tree"), "-o", Path("out.qvlib")}, setup);
  // A root that cannot be listed has no relative path: its full path names it.
  ToolResult root = RunToolWith({"-c", "-i", Path("tree/locked"), "-o", Path("out.qvlib")}, setup);

  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.after_banner,
            Header(Path("tree"), Path("out.qvlib")) + "Add: locked\nAdd failed: locked\n");
  EXPECT_EQ(root.exit_status, 255);
  EXPECT_EQ(root.after_banner, Header(Path("tree/locked"), Path("out.qvlib")) +
                                   "Add failed: " + Path("tree/locked") + "\n");
  EXPECT_FALSE(PathExists(Path("out.qvlib")));
}

// A file without read permission where the walk's order and the name order differ
// a lot: the root's files come first in the walk and last by name, and names that
// sort before and after '/' ("m-x", "m.d", "m0" around "m/..."). The lines end at
// the file's own, whether it is short (read ahead of the others, to be known to the
// layout) or not, and an earlier package stays as it was.
TEST_F(PackTaskTest, UnreadableFileEndsTheLinesAtItsPlaceWhateverTheNameOrder) {
  struct Case {
    std::string locked;  // relative path of the unreadable file; none when empty
    std::size_t size;
  };
  const Case cases[] = {{"", 0},
                        {"a/locked", 10},
                        {"a/locked", 3000},
                        {"m/sub/locked", 4},
                        {"m/sub/locked", 22},
                        {"m/sub/locked", 23},
                        {"m.d/locked", 12},
                        {"zz/locked", 5},
                        {"zz/locked", 70000},
                        // Large enough to be read straight into the content area.
                        {"a/locked", std::size_t{4} << 20},
                        {"zz/locked", std::size_t{5} << 20}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string tree = "tree" + std::to_string(n);
    const std::string package = Path("out" + std::to_string(n) + ".qvlib");
    ++n;
    // Sizes on both sides of the short files' range, some the same bytes.
    const std::pair<const char*, std::size_t> files[] = {
        {"z.bin", 300},
        {"m-x", 7},
        {"m0", 40},
        {"a.txt", 10},
        {"m/q.txt", 10},
        {"m/sub/deep.dat", 5000},
        {"m/sub/s", 4},
        {"m/0.bin", 40},
        {"m.d/e", 0},
        {"m.d/f", 22},
        {"a/b.txt", 16},
        {"a/c/d/e.txt", 9},
        {"zz/big", 70000},
        {"zz/y", 3},
        // Read into the content area; the second, the same bytes, is found there.
        {"m/huge", std::size_t{4} << 20},
        {"zz/huge", std::size_t{4} << 20}};
    for (const auto& [name, size] : files) {
      std::string bytes;
      for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>('a' + (i * 7 + size) % 23));
      WriteFileBytes(Path(tree + "/" + name), bytes);
    }
    WriteFileBytes(package, "earlier package");
    if (c.locked.empty()) {
      // Every file readable: all the lines in the walk's order, and the whole tree.
      ToolSetup setup;
      setup.cwd = scratch();
      setup.unprivileged = true;
      if (RunningAsRoot()) {
        ASSERT_NO_FATAL_FAILURE(HandTreeToUnprivilegedUser(scratch()));
      }
      ToolResult result = RunToolWith({"-c", "-i", Path(tree), "-o", package}, setup);
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.after_banner, SuccessOutput(Path(tree), package, ExpectedWalk(Path(tree))));
      EXPECT_EQ(TreeOfItems(ReadPackage(package)), SnapshotTree(Path(tree)));
      continue;
    }
    WriteFileBytes(Path(tree + "/" + c.locked), std::string(c.size, 'L'));
    ASSERT_EQ(chmod(Path(tree + "/" + c.locked).c_str(), 0), 0);
    if (RunningAsRoot()) {
      ASSERT_NO_FATAL_FAILURE(HandTreeToUnprivilegedUser(scratch()));
    }
    std::vector<std::string> walk = ExpectedWalk(Path(tree));
    auto locked = std::find(walk.begin(), walk.end(), c.locked);
    ASSERT_NE(locked, walk.end()) << c.locked;
    walk.erase(locked, walk.end());
    ToolSetup setup;
    setup.cwd = scratch();
    setup.unprivileged = true;

    ToolResult result = RunToolWith({"-c", "-i", Path(tree), "-o", package}, setup);

    EXPECT_EQ(result.exit_status, 255) << c.locked << " " << c.size;
    EXPECT_EQ(result.after_banner,
              Header(Path(tree), package) + AddLines(walk) + "Add failed: " + c.locked + "\n")
        << c.locked << " " << c.size;
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(package, &bytes));
    EXPECT_EQ(bytes, "earlier package") << c.locked << " " << c.size;
    // Nothing is left beside the package: only the trees and the earlier packages.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch())) {
      names.insert(entry.path().filename().string());
    }
    std::set<std::string> expected;
    for (int i = 0; i < n; ++i) {
      expected.insert("tree" + std::to_string(i));
      expected.insert("out" + std::to_string(i) + ".qvlib");
    }
    EXPECT_EQ(names, expected) << c.locked << " " << c.size;
  }
}
#endif  // !_WIN32

#endif  // !_WIN32

TEST_F(PackTaskTest, FileOfFourGibibytesFailsAtOnceWithoutAPackage) {
  WriteFileBytes(Path("tree/small.txt"), "s");
  WriteFileBytes(Path("tree/big.bin"), "");
  if (!MakeSparseFile(Path("tree/big.bin"), std::uint64_t{1} << 32)) {
    GTEST_SKIP() << "file system refuses a 4 GiB sparse file";
  }
  std::vector<std::string> walk = ExpectedWalk(Path("tree"));
  walk.erase(std::find(walk.begin(), walk.end(), "big.bin"), walk.end());

  ToolResult result = Pack(Path("tree"), Path("out.qvlib"));

  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.after_banner,
            Header(Path("tree"), Path("out.qvlib")) + AddLines(walk) + "Add failed: big.bin\n");
  EXPECT_FALSE(PathExists(Path("out.qvlib")));
}

TEST_F(PackTaskTest, FilesTogetherPastTheImagesContentAreaEndTheWalkAtOnce) {
  // Four bytes, then a sparse file of 4 GiB - 4 bytes: each fits, but together they
  // are one byte more than the 32-bit image can lay out, so the walk ends at the
  // second before it is read. The files of a directory come before its
  // subdirectories, so the small file is added first.
  WriteFileBytes(Path("tree/a.txt"), "four");
  WriteFileBytes(Path("tree/sub/big.bin"), "");
  if (!MakeSparseFile(Path("tree/sub/big.bin"), (std::uint64_t{1} << 32) - 4)) {
    GTEST_SKIP() << "file system refuses a 4 GiB sparse file";
  }

  ToolResult result = Pack(Path("tree"), Path("out.qvlib"));

  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.after_banner, Header(Path("tree"), Path("out.qvlib")) +
                                     "Add: a.txt\nAdd: sub\nAdd failed: sub/big.bin\n");
  EXPECT_FALSE(PathExists(Path("out.qvlib")));
}

#ifndef _WIN32
// POSIX only: file size limits, a small file system, and chains and names past
// what Windows paths can reach.
// The names in a directory, hidden ones included.
std::set<std::string> NamesIn(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST_F(PackTaskTest, SaveThatRunsOutOfSpaceKeepsTheEarlierPackage) {
  // 3 MB that no overlap can shrink, saved where only 1 MB fits: on a small file
  // system when one can be mounted, and under a file size limit in any case.
  std::string noise;
  std::uint32_t x = 12345;
  for (int i = 0; i < 3'000'000; ++i) {
    x = x * 1664525u + 1013904223u;
    noise.push_back(static_cast<char>(x >> 24));
  }
  WriteFileBytes(Path("tree/noise.bin"), noise);
  WriteFileBytes(Path("small/a.txt"), "a");
  struct Place {
    const char* what;
    std::string directory;
    std::uint64_t file_size_limit;
  };
  std::vector<Place> places = {{"file size limit", Path("limited"), 1'000'000}};
  std::filesystem::create_directories(Path("limited"));
  std::filesystem::create_directories(Path("tmpfs"));
  // Unmounted on every way out of the test, so that the scratch directory can go.
  // NOLINTNEXTLINE(cppcoreguidelines-special-member-functions): one object, never copied
  struct Mount {
    std::string point;
    bool mounted = mount("tmpfs", point.c_str(), "tmpfs", 0, "size=1m") == 0;
    ~Mount() {
      if (mounted) umount2(point.c_str(), MNT_DETACH);
    }
  } tmpfs{Path("tmpfs")};
  if (tmpfs.mounted) places.push_back({"full file system", Path("tmpfs"), 0});
  for (const Place& place : places) {
    SCOPED_TRACE(place.what);
    const std::string package = place.directory + "/out.qvlib";
    ASSERT_EQ(Pack(Path("small"), package).exit_status, 0);
    std::string earlier;
    ASSERT_TRUE(ReadFileBytes(package, &earlier));
    ToolSetup setup;
    setup.file_size_limit = place.file_size_limit;

    ToolResult result = RunToolWith({"-c", "-i", Path("tree"), "-o", package}, setup);

    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.after_banner, Header(Path("tree"), package) + "Add: noise.bin\n" +
                                       kEndSeparator + "Save failed: " + package + "\n");
    std::string now;
    ASSERT_TRUE(ReadFileBytes(package, &now));
    EXPECT_EQ(now, earlier);
    EXPECT_EQ(NamesIn(place.directory), std::set<std::string>{"out.qvlib"});
  }
}

TEST_F(PackTaskTest, DeepChainsAndLongNamesRoundTrip) {
  // A chain of directories 1,000 deep, and entry names of 1,000 bytes and more in
  // components of up to 250 bytes, some of them in several-byte UTF-8.
  // (std::filesystem refuses to make so many levels at once, so they are made here.)
  MakeDirectory("tree/chain");
  MakeChainAt(Path("tree/chain"), std::vector<std::string>(1000, "d"));
  std::string chain = "tree/chain";
  for (int i = 0; i < 1000; ++i) chain += "/d";
  {
    std::ofstream bottom(Path(chain + "/bottom.txt"), std::ios::binary);
    bottom << "at the bottom";
    ASSERT_TRUE(bottom.good());
  }
  std::string long_name = "tree/long";
  for (int i = 0; i < 4; ++i) {
    long_name += "/" + std::string(i % 2 == 0 ? 250 : 83, 'n');
    if (i % 2 == 1) {
      for (int j = 0; j < 83; ++j) long_name += "\xc3\xa9";  // 83 more characters, 2 bytes each
    }
  }
  WriteFileBytes(Path(long_name + "/" + std::string(240, 'f')), "long");
  const std::string root = Path("tree");

  ToolResult pack = Pack(root, Path("out.qvlib"));
  ToolResult list = RunTool({"-l", "-i", Path("out.qvlib")});
  ToolResult extract = RunTool({"-e", "-i", Path("out.qvlib"), "-o", Path("copy")});

  EXPECT_EQ(pack.exit_status, 0);
  EXPECT_EQ(pack.after_banner, SuccessOutput(root, Path("out.qvlib"), ExpectedWalk(root)));
  const std::vector<PackedItem> items = ReadPackage(Path("out.qvlib"));
  EXPECT_EQ(TreeOfItems(items), SnapshotTree(root));
  std::string listed;
  for (const PackedItem& item : items) {
    listed += (item.is_directory ? "[d]: " : "[f]: ") + item.name + "\n";
  }
  EXPECT_EQ(list.exit_status, 0);
  EXPECT_EQ(list.after_banner, listed);
  EXPECT_EQ(extract.exit_status, 0);
  EXPECT_EQ(SnapshotTree(Path("copy")), SnapshotTree(root));
  EXPECT_GT(std::max_element(items.begin(), items.end(),
                             [](const PackedItem& a, const PackedItem& b) {
                               return a.name.size() < b.name.size();
                             })
                ->name.size(),
            2000u);
}
#endif  // !_WIN32

TEST_F(PackTaskTest, OutputInsideTheInputTreeIsLeftOutOfTheWalk) {
  MakeMixedTree("tree");
  const std::string root = Path("tree");
  const std::string package = Path("tree/out.qvlib");
  // Neither the package nor its temporary file is walked, on the first run (when
  // only the temporary file exists) and on the second (when the old package does).
  const std::vector<std::string> walk = ExpectedWalk(root);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ToolResult result = Pack(root, package);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.after_banner, SuccessOutput(root, package, walk));
    EXPECT_EQ(TreeOfItems(ReadPackage(package)), Without(SnapshotTree(root), {"out.qvlib"}));
  }
}

TEST_F(PackTaskTest, EmptyInputOrOutputAfterHelpFailsBeforeTheWalk) {
  MakeMixedTree("tree");
  const std::string message =
      "\xc3\xbb\xd3\xd0\xd6\xb8\xb6\xa8\xd3\xd0\xd0\xa7\xb5\xc4\xb2\xce\xca\xfd\n"
      "Please use -h or --help for usage\n";
  const std::vector<std::vector<std::string>> command_lines = {
      {"-c", "-i", Path("tree"), "-h"},
      {"-c", "-o", Path("out.qvlib"), "-h"},
  };
  const std::string usage = RunTool({"-h"}).after_banner;
  for (const auto& args : command_lines) {
    SCOPED_TRACE(args[2]);
    ToolResult result = RunTool(args);

    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.after_banner, usage + message);
    EXPECT_FALSE(PathExists(Path("out.qvlib")));
  }
}

}  // namespace
}  // namespace zzd::test_support
