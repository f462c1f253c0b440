// End-to-end tests of the extract task: the built program extracts packages made
// by the tool itself, by PackageWriter and byte by byte; the tests compare its
// lines and exit status, then the tree on disk.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/ZoZazuDade/task_test_support.h"
#include "tools/ZoZazuDade/tool_runner.h"

namespace zzd::test_support {
namespace {

// The lines for items in name order, framed by the count and the closing line.
std::string SuccessOutput(const TreeSnapshot& tree) {
  std::string lines = "Item Count = " + std::to_string(tree.size()) + "\n";
  for (const auto& [name, node] : tree) {
    lines += (node.kind == TreeNode::kDirectory ? "[d]: " : "[f]: ") +
             host::ConsoleText(host::Slashes(name)) + "\n";
  }
  return lines + "Extract success\n";
}

// A small deterministic generator, so that a failing tree can be made again.
class TreeGenerator {
 public:
  explicit TreeGenerator(std::uint32_t seed) : state_(seed) {}

  // Directories up to depth levels deep, each with a few files of 0 to 3000 bytes
  // (some of them repeating bytes of others) and a few subdirectories.
  void Make(const std::string& directory, int depth) {
    std::filesystem::create_directories(directory);
    const int files = static_cast<int>(Next() % 5);
    for (int i = 0; i < files; ++i) {
      std::string content;
      const std::uint32_t size = Next() % 4 == 0 ? 0 : Next() % 3000;
      for (std::uint32_t b = 0; b < size; ++b) content.push_back(static_cast<char>(Next()));
      if (!previous_.empty() && Next() % 3 == 0) content += previous_;
      previous_ = content.substr(0, content.size() / 2);
      WriteFileBytes(directory + "/" + Name(i), content);
    }
    if (depth == 0) return;
    const int subdirectories = static_cast<int>(Next() % 4);
    for (int i = 0; i < subdirectories; ++i) Make(directory + "/d" + Name(i), depth - 1);
  }

 private:
  std::uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  std::string Name(int i) {
    static const char* const kStems[] = {
        "file", "with space", "dots.in.name", "-dash", "\xc3\xa9t\xc3\xa9", "UPPER", "x"};
    return kStems[Next() % std::size(kStems)] + std::to_string(i) + (Next() % 2 ? ".txt" : "");
  }

  std::uint32_t state_;
  std::string previous_;
};

class ExtractTaskTest : public ScratchDirTest {
 protected:
  ToolResult Extract(const std::string& package, const std::string& output) {
    return RunTool({"-e", "-i", package, "-o", output});
  }
  std::string PackageWith(const std::vector<PackedItem>& items) {
    std::string path = Path("in.qvlib");
    WritePackage(path, items);
    return path;
  }
};

TEST_F(ExtractTaskTest, RoundTripRecreatesEveryFileAndDirectory) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const std::string tree = Path("tree" + std::to_string(seed));
    TreeGenerator(seed).Make(tree, 4);
    ASSERT_EQ(RunTool({"-c", "-i", tree, "-o", tree + ".qvlib"}).exit_status, 0);
    // The output directory and its parent do not exist yet.
    const std::string copy = Path("copies/" + std::to_string(seed));

    ToolResult result = Extract(tree + ".qvlib", copy);

    ASSERT_TRUE(result.banner_ok) << result.output;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.after_banner, SuccessOutput(SnapshotTree(tree)));
    EXPECT_EQ(SnapshotTree(copy), SnapshotTree(tree));
  }
}

TEST_F(ExtractTaskTest, PackageMayBeOverwrittenByItsOwnItem) {
  // The second package holds the first under the name of the package itself (pack
  // leaves its own output out, so the second is made beside the tree and then put
  // in the first's place); extracting it over the tree writes that item over the
  // package being read.
  WriteFileBytes(Path("tree/a.txt"), "a");
  const std::string package = Path("tree/out.qvlib");
  ASSERT_EQ(RunTool({"-c", "-i", Path("tree"), "-o", package}).exit_status, 0);
  std::string first;
  ASSERT_TRUE(ReadFileBytes(package, &first));
  ASSERT_EQ(RunTool({"-c", "-i", Path("tree"), "-o", Path("second.qvlib")}).exit_status, 0);
  std::filesystem::rename(host::FsPath(Path("second.qvlib")), host::FsPath(package));

  ToolResult result = Extract(package, Path("tree"));

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.after_banner, "Item Count = 2\n[f]: a.txt\n[f]: out.qvlib\nExtract success\n");
  std::string now;
  ASSERT_TRUE(ReadFileBytes(package, &now));
  EXPECT_EQ(now, first);
}

TEST_F(ExtractTaskTest, FilesWithoutDirectoryItemsGetTheirDirectoriesMade) {
  std::string package =
      PackageWith({Dir("a"), File("a/b", "12345"), File("x/y/z/empty", ""), File("x/y/f", "f")});

  ToolResult result = Extract(package, Path("out"));

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.after_banner,
            host::Slashes("Item Count = 4\n[d]: a\n[f]: a/b\n[f]: x/y/f\n[f]: x/y/z/empty\n"
                          "Extract success\n"));
  TreeSnapshot expected = {
      {"a", {TreeNode::kDirectory, ""}},     {"a/b", {TreeNode::kFile, "12345"}},
      {"x", {TreeNode::kDirectory, ""}},     {"x/y", {TreeNode::kDirectory, ""}},
      {"x/y/f", {TreeNode::kFile, "f"}},     {"x/y/z", {TreeNode::kDirectory, ""}},
      {"x/y/z/empty", {TreeNode::kFile, ""}}};
  EXPECT_EQ(SnapshotTree(Path("out")), expected);
}

TEST_F(ExtractTaskTest, ExtractingTwiceReplacesFilesAndKeepsOthers) {
  std::string package = PackageWith({Dir("d"), File("d/f", "content"), File("g", "")});
  ASSERT_EQ(Extract(package, Path("out")).exit_status, 0);
  const TreeSnapshot first = SnapshotTree(Path("out"));
  WriteFileBytes(Path("out/d/f"), "a longer content that must be cut back");
  WriteFileBytes(Path("out/g"), "no longer empty");
  WriteFileBytes(Path("out/d/stray"), "not in the package");

  ToolResult result = Extract(package, Path("out"));

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.after_banner,
            host::Slashes("Item Count = 3\n[d]: d\n[f]: d/f\n[f]: g\nExtract success\n"));
  TreeSnapshot expected = first;
  expected["d/stray"] = {TreeNode::kFile, "not in the package"};
  EXPECT_EQ(SnapshotTree(Path("out")), expected);
}

TEST_F(ExtractTaskTest, EmptyPackageCreatesNoOutputDirectory) {
  std::string package = PackageWith({});

  ToolResult result = Extract(package, Path("out"));

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.after_banner, "Item Count = 0\nExtract success\n");
  EXPECT_FALSE(std::filesystem::exists(Path("out")));
}

TEST_F(ExtractTaskTest, NamesLeadingOutOfTheOutputDirectoryAreRefused) {
  const std::string names[] = {"../x", "/x", "c:x", "a/../../x", "..", "a/..", "a/b/../../../x",
                               "a/b:c", "x/..",
                               // The host would see "<out>/.." if the name were cut at its NUL.
                               std::string("..\0x", 4)};
  const std::string output = Path("work/out");
  for (const std::string& name : names) {
    for (bool directory : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(name) + (directory ? " directory" : " file"));
      std::filesystem::remove_all(Path("work"));
      std::filesystem::create_directories(Path("work"));
      std::string package = PackageWith({directory ? Dir(name) : File(name, "escaped")});
      const TreeSnapshot before = SnapshotTree(scratch());

      ToolResult result = Extract(package, output);

      const std::string printed = name.substr(0, name.find('\0'));
      EXPECT_EQ(result.exit_status, 255);
      EXPECT_EQ(result.after_banner,
                std::string("Item Count = 1\n") + (directory ? "[d]: " : "[f]: ") +
                    host::Slashes(printed) +
                    "\nwrite failed: " + host::Slashes(output + "/" + printed) + "\n");
      EXPECT_EQ(SnapshotTree(scratch()), before);
    }
  }
}

TEST_F(ExtractTaskTest, RefusedItemStopsTheExtractWhereItStands) {
  std::string package = PackageWith({File("a", "1"), Dir("b/../../evil"), File("c", "3")});

  ToolResult result = Extract(package, Path("out"));

  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.after_banner, "Item Count = 3\n[f]: a\n[d]: " + host::Slashes("b/../../evil") +
                                     "\nwrite failed: " + Path("out/b/../../evil") + "\n");
  EXPECT_EQ(SnapshotTree(Path("out")), (TreeSnapshot{{"a", {TreeNode::kFile, "1"}}}));
  EXPECT_FALSE(std::filesystem::exists(Path("evil")));
}

TEST_F(ExtractTaskTest, OutputPathThatIsAFileFailsAtTheFirstItem) {
  WriteFileBytes(Path("plain"), "a file");
  const std::vector<PackedItem> packages[] = {
      {Dir("d"), File("d/f", "1"), File("e", "2")},
      {File("d/f", "1"), File("e", "2")},
  };
  for (const std::vector<PackedItem>& items : packages) {
    SCOPED_TRACE(items.front().name);
    std::string package = PackageWith(items);

    ToolResult result = Extract(package, Path("plain"));

    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.after_banner,
              "Item Count = " + std::to_string(items.size()) + "\n" +
                  (items.front().is_directory ? "[d]: d" : "[f]: " + host::Slashes("d/f")) +
                  "\nwrite failed: " + Path("plain/" + items.front().name) + "\n");
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(Path("plain"), &bytes));
    EXPECT_EQ(bytes, "a file");
  }
}

TEST_F(ExtractTaskTest, DirectoryItemBlockedByAFileStopsTheExtract) {
  WriteFileBytes(Path("out/a"), "a file where the directory goes");
  std::string package = PackageWith({Dir("a"), File("a/b", "1"), File("c", "3")});

  ToolResult result = Extract(package, Path("out"));

  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.after_banner, "Item Count = 3\n[d]: a\nwrite failed: " + Path("out/a") + "\n");
  EXPECT_EQ(SnapshotTree(Path("out")),
            (TreeSnapshot{{"a", {TreeNode::kFile, "a file where the directory goes"}}}));
}

// Found by the reading tasks' fuzz target: the file of an earlier item stands where
// a later directory item's chain passes.
TEST_F(ExtractTaskTest, DirectoryItemBelowAFileItemStopsTheExtract) {
  std::string package = PackageWith({File("a/b", "1"), Dir("a/b/c/d"), File("e", "2")});

  ToolResult result = Extract(package, Path("out"));

  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.after_banner, host::Slashes("Item Count = 3\n[f]: a/b\n[d]: a/b/c/d\n") +
                                     "write failed: " + Path("out/a/b/c/d") + "\n");
  EXPECT_EQ(SnapshotTree(Path("out")),
            (TreeSnapshot{{"a", {TreeNode::kDirectory, ""}}, {"a/b", {TreeNode::kFile, "1"}}}));
}

TEST_F(ExtractTaskTest, FileItemWhereADirectoryStandsStopsTheExtract) {
  WriteFileBytes(Path("out/a/inside"), "kept");
  std::string package = PackageWith({File("a", "1"), File("b", "2")});

  ToolResult result = Extract(package, Path("out"));

  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.after_banner, "Item Count = 2\n[f]: a\nwrite failed: " + Path("out/a") + "\n");
  EXPECT_EQ(SnapshotTree(Path("out")), (TreeSnapshot{{"a", {TreeNode::kDirectory, ""}},
                                                     {"a/inside", {TreeNode::kFile, "kept"}}}));

  // An output typed with a trailing separator keeps it: the target has two in a row.
  ToolResult trailing = Extract(package, Path("out") + host::kSeparator);

  EXPECT_EQ(trailing.exit_status, 255);
  EXPECT_EQ(trailing.after_banner,
            "Item Count = 2\n[f]: a\nwrite failed: " + host::Slashes(Path("out") + "//a") + "\n");
}

#ifndef _WIN32
// POSIX only: a memory limit on the run.
TEST_F(ExtractTaskTest, NameOfTwentyThousandLevelsFailsInLittleMemory) {
  // 40 KB of "a/": far past what the host accepts as a path. Making its chain once
  // took memory in proportion to the square of its length (1.5 GB here).
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "a/";
  ToolSetup setup;
#if !defined(__SANITIZE_ADDRESS__)
  setup.memory_limit = std::uint64_t{512} << 20;
#endif
  for (const PackedItem& item : {Dir(deep), File(deep + "f", "x")}) {
    SCOPED_TRACE(item.is_directory ? "directory" : "file");
    std::string package = PackageWith({item});

    ToolResult result = RunToolWith({"-e", "-i", package, "-o", Path("out")}, setup);

    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.after_banner,
              "Item Count = 1\n" + std::string(item.is_directory ? "[d]: " : "[f]: ") + item.name +
                  "\nwrite failed: " + Path("out") + "/" + item.name + "\n");
  }
}
#endif

TEST_F(ExtractTaskTest, PackageThatDoesNotLoadFails) {
  std::string valid = HandImage({{"a", kItemTypeFile, "abc"}}).EncodeAsText();
  WriteFileBytes(Path("empty.qvlib"), "");
  WriteFileBytes(Path("garbage.qvlib"), std::string(400, 'g'));
  WriteFileBytes(Path("truncated.qvlib"), valid.substr(0, valid.size() - 1));
  WriteFileBytes(Path("directory.qvlib/x"), "a directory, not a package");
  for (const char* name :
       {"missing.qvlib", "empty.qvlib", "garbage.qvlib", "truncated.qvlib", "directory.qvlib"}) {
    SCOPED_TRACE(name);
    ToolResult result = Extract(Path(name), Path("out"));

    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.after_banner, "Load failed\n");
    EXPECT_FALSE(std::filesystem::exists(Path("out")));
  }
}

TEST_F(ExtractTaskTest, ScrambledContainerExtractsLikeABareImage) {
  std::string image =
      HandImage({{"d", kItemTypeDirectory, ""}, {"d/f", kItemTypeFile, "bytes"}}).EncodeAsText();
  WriteFileBytes(Path("in.qvlib"), HandContainer(image, PackageWriter::kContainerKey));

  ToolResult result = Extract(Path("in.qvlib"), Path("out"));

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.after_banner,
            host::Slashes("Item Count = 2\n[d]: d\n[f]: d/f\nExtract success\n"));
  EXPECT_EQ(SnapshotTree(Path("out")),
            (TreeSnapshot{{"d", {TreeNode::kDirectory, ""}}, {"d/f", {TreeNode::kFile, "bytes"}}}));
}

TEST_F(ExtractTaskTest, DamagedRecordEndsTheWalkWithAReportKeepingWhatWasWritten) {
  const HandImage plain(
      {{"a", kItemTypeFile, "1"}, {"b", kItemTypeFile, "2"}, {"c", kItemTypeFile, "3"}});
  HandImage damaged_name = plain;
  PointNamePastNames(&damaged_name, 1);
  HandImage size_without_content = plain;
  DropContentOffset(&size_without_content, 1);
  for (const HandImage& image : {damaged_name, size_without_content}) {
    std::filesystem::remove_all(Path("out"));
    WriteFileBytes(Path("in.qvlib"), image.EncodeAsText());

    ToolResult result = Extract(Path("in.qvlib"), Path("out"));

    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.after_banner, "Item Count = 3\n[f]: a\nDamaged package: 1 of 3 items read\n");
    EXPECT_EQ(SnapshotTree(Path("out")), (TreeSnapshot{{"a", {TreeNode::kFile, "1"}}}));
  }
}

TEST_F(ExtractTaskTest, ItemOfAnotherTypeIsSkipped) {
  // The odd item follows a file and a directory: it takes the type of neither.
  WriteFileBytes(Path("in.qvlib"), HandImage({{"a", kItemTypeFile, "1"},
                                              {"b", 3, "odd"},
                                              {"c", kItemTypeDirectory, ""},
                                              {"d", 7, ""},
                                              {"e", kItemTypeFile, "5"}})
                                       .EncodeAsText());

  ToolResult result = Extract(Path("in.qvlib"), Path("out"));

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.after_banner, "Item Count = 5\n[f]: a\n[d]: c\n[f]: e\nExtract success\n");
  EXPECT_EQ(SnapshotTree(Path("out")), (TreeSnapshot{{"a", {TreeNode::kFile, "1"}},
                                                     {"c", {TreeNode::kDirectory, ""}},
                                                     {"e", {TreeNode::kFile, "5"}}}));
}

TEST_F(ExtractTaskTest, EmptyOutputAfterHelpWritesNothing) {
  // Were the empty output taken as a directory, this would land in the root.
  const std::string name = "zzd_extract_task_test_guard";
  std::string package = PackageWith({Dir(name), File(name + "/f", "x")});
  const std::string usage = RunTool({"-h"}).after_banner;

  ToolResult result = RunTool({"-e", "-i", package, "-h"}, scratch());

  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.after_banner,
            usage +
                "\xc3\xbb\xd3\xd0\xd6\xb8\xb6\xa8\xd3\xd0\xd0\xa7\xb5\xc4\xb2\xce\xca\xfd\n"
                "Please use -h or --help for usage\n");
  EXPECT_FALSE(std::filesystem::exists("/" + name));
  EXPECT_EQ(SnapshotTree(scratch()).size(), 1u);  // the package alone
}

#ifdef _WIN32
// Windows only: names that the host would trim or open as a device, and
// backslashes that the host takes as separators, are refused like an escape.
TEST_F(ExtractTaskTest, NamesTheWindowsHostWouldReinterpretAreRefused) {
  const std::string names[] = {"a.",           "d/b ",       "..\x20",   "CON",
                               "nul.txt",      "d/COM1",     "lpt9.log", "Aux .x",
                               "a\\..\\..\\x", "\\\\srv\\s", "d/a:alt",  "CONOUT$"};
  const std::string output = Path("work/out");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(host::FsPath(Path("work")));
    std::filesystem::create_directories(host::FsPath(Path("work")));
    std::string package = PackageWith({File("first", "1"), File(name, "device bytes")});
    const TreeSnapshot before = SnapshotTree(scratch());

    ToolResult result = Extract(package, output);

    EXPECT_EQ(result.exit_status, 255);
    const std::string local = host::Slashes(name);
    // "first" sorts after a name that begins with a backslash or an upper-case letter.
    const bool first_before = name < std::string("first");
    EXPECT_EQ(result.after_banner,
              "Item Count = 2\n" + std::string(first_before ? "" : "[f]: first\n") +
                  "[f]: " + local + "\nwrite failed: " + output + "\\" + local + "\n");
    TreeSnapshot expected = before;
    if (!first_before) {
      expected["work/out"] = {TreeNode::kDirectory, ""};
      expected["work/out/first"] = {TreeNode::kFile, "1"};
    }
    EXPECT_EQ(SnapshotTree(scratch()), expected);
  }
}

// Windows only: names that differ only in letter case name one file on the host,
// so the item that comes later in name order is the one left on disk.
TEST_F(ExtractTaskTest, NamesDifferingOnlyInLetterCaseShareOneFile) {
  std::string package = PackageWith({File("READ.ME", "upper"), File("Read.me", "mixed")});

  ToolResult result = Extract(package, Path("out"));

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.after_banner, "Item Count = 2\n[f]: READ.ME\n[f]: Read.me\nExtract success\n");
  const TreeSnapshot tree = SnapshotTree(Path("out"));
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree.begin()->second, (TreeNode{TreeNode::kFile, "mixed"}));
}
#endif

}  // namespace
}  // namespace zzd::test_support
