// End-to-end tests of extract failures in the middle of packages of many items:
// the lines printed and the tree left behind are those of a walk that does one
// item at a time, whatever else was under way when the failing item was reached.

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/ZoZazuDade/task_test_support.h"
#include "tools/ZoZazuDade/tool_runner.h"

namespace zzd::test_support {
namespace {

// Directories d00 ... d09, each holding files f000 ... f039 of a few hundred bytes.
std::vector<PackedItem> ManyItems() {
  std::vector<PackedItem> items;
  for (int d = 0; d < 10; ++d) {
    const std::string directory = "d0" + std::to_string(d);
    items.push_back(Dir(directory));
    for (int f = 0; f < 40; ++f) {
      const std::string name = directory + "/f0" + (f < 10 ? "0" : "") + std::to_string(f);
      items.push_back(File(
          name, std::string(static_cast<std::size_t>(100 + f * 7), static_cast<char>('a' + d)) +
                    " of " + name));
    }
  }
  return items;
}

// The lines of a walk that reaches items[0] ... items[failing] and fails there.
std::string LinesUpTo(const std::vector<PackedItem>& items, std::size_t failing,
                      const std::string& failed_target) {
  std::string lines = "Item Count = " + std::to_string(items.size()) + "\n";
  for (std::size_t i = 0; i <= failing; ++i) {
    lines += (items[i].is_directory ? "[d]: " : "[f]: ") + host::Slashes(items[i].name) + "\n";
  }
  return lines + "write failed: " + failed_target + "\n";
}

// The index of the item called name.
std::size_t IndexOf(const std::vector<PackedItem>& items, const std::string& name) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].name == name) return i;
  }
  ADD_FAILURE() << "no item " << name;
  return 0;
}

// What items[0] ... items[count - 1] leave below the output directory.
TreeSnapshot TreeOfFirst(const std::vector<PackedItem>& items, std::size_t count) {
  return TreeOfItems(
      std::vector<PackedItem>(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count)));
}

class ExtractFailuresTest : public ScratchDirTest {
 protected:
  // Writes the package and gives its items in the order the walk meets them.
  std::vector<PackedItem> PackageWith(const std::vector<PackedItem>& items) {
    WritePackage(Path("in.qvlib"), items);
    return ReadPackage(Path("in.qvlib"));
  }
  ToolResult Extract() { return RunTool({"-e", "-i", Path("in.qvlib"), "-o", Path("out")}); }

  // An existing file among the items after the failing one: it must keep its bytes.
  void PlantOldFileLater() { WriteFileBytes(Path("out/d08/f001"), "old bytes"); }
  static void AddOldFileLater(TreeSnapshot* tree) {
    (*tree)["d08"] = {TreeNode::kDirectory, ""};
    (*tree)["d08/f001"] = {TreeNode::kFile, "old bytes"};
  }
};

TEST_F(ExtractFailuresTest, DirectoryWhereAFileGoesStopsTheWalkThereAndUndoesWhatCameAfter) {
  const std::vector<PackedItem> items = PackageWith(ManyItems());
  WriteFileBytes(Path("out/d03/f017/inside"), "kept");
  PlantOldFileLater();
  const std::size_t failing = IndexOf(items, "d03/f017");

  ToolResult result = Extract();

  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.after_banner, LinesUpTo(items, failing, Path("out/d03/f017")));
  TreeSnapshot expected = TreeOfFirst(items, failing);
  expected["d03/f017"] = {TreeNode::kDirectory, ""};
  expected["d03/f017/inside"] = {TreeNode::kFile, "kept"};
  AddOldFileLater(&expected);
  EXPECT_EQ(SnapshotTree(Path("out")), expected);
}

TEST_F(ExtractFailuresTest, UnsafeNameInTheMiddleStopsTheWalkThere) {
  std::vector<PackedItem> many = ManyItems();
  many.push_back(File("d03/f017/../../../escaped", "escaped"));
  const std::vector<PackedItem> items = PackageWith(many);
  PlantOldFileLater();
  const std::size_t failing = IndexOf(items, "d03/f017/../../../escaped");

  ToolResult result = Extract();

  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.after_banner, LinesUpTo(items, failing, Path("out/d03/f017/../../../escaped")));
  TreeSnapshot expected = TreeOfFirst(items, failing);
  AddOldFileLater(&expected);
  EXPECT_EQ(SnapshotTree(Path("out")), expected);
  EXPECT_FALSE(std::filesystem::exists(Path("escaped")));
}

// A hostile package: a file item whose name is a directory of the items after it.
TEST_F(ExtractFailuresTest, FileItemThatLaterItemsTakeForADirectoryStopsTheWalkAtTheFirstOfThem) {
  for (const bool as_directory_item : {false, true}) {
    SCOPED_TRACE(as_directory_item ? "a directory item below the file" : "a file below the file");
    std::filesystem::remove_all(Path("out"));
    std::vector<PackedItem> many = ManyItems();
    many.push_back(as_directory_item ? Dir("d03/f017/below") : File("d03/f017/below", "x"));
    many.push_back(File("d03/f017/below/deeper", "y"));
    const std::vector<PackedItem> items = PackageWith(many);
    PlantOldFileLater();
    const std::size_t failing = IndexOf(items, "d03/f017/below");

    ToolResult result = Extract();

    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.after_banner, LinesUpTo(items, failing, Path("out/d03/f017/below")));
    TreeSnapshot expected = TreeOfFirst(items, failing);
    AddOldFileLater(&expected);
    EXPECT_EQ(SnapshotTree(Path("out")), expected);
  }
}

// Names that are prefixes of each other: a file "x" and directories "x.d", "x/..."
// meet the file first, whatever is under way.
TEST_F(ExtractFailuresTest, NamesThatArePrefixesOfEachOtherGiveTheOneAtATimeResult) {
  std::vector<PackedItem> many;
  for (int i = 0; i < 60; ++i) many.push_back(File("a" + std::to_string(100 + i), "first"));
  many.push_back(File("x", "the file"));
  many.push_back(File("x.d/f", "beside"));
  many.push_back(File("x/y", "below the file"));
  for (int i = 0; i < 60; ++i) many.push_back(File("z" + std::to_string(100 + i), "after"));
  const std::vector<PackedItem> items = PackageWith(many);
  const std::size_t failing = IndexOf(items, "x/y");

  ToolResult result = Extract();

  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.after_banner, LinesUpTo(items, failing, Path("out/x/y")));
  TreeSnapshot expected = TreeOfFirst(items, failing);
  expected["x.d"] = {TreeNode::kDirectory, ""};
  EXPECT_EQ(SnapshotTree(Path("out")), expected);
}

TEST_F(ExtractFailuresTest, DamagedRecordInTheMiddleKeepsWhatCameBefore) {
  std::vector<HandEntry> entries;
  for (const PackedItem& item : ManyItems()) {
    entries.push_back(
        {item.name, item.is_directory ? kItemTypeDirectory : kItemTypeFile, item.content});
  }
  HandImage image(entries);
  const std::size_t damaged = 150;
  PointNamePastNames(&image, damaged);
  WriteFileBytes(Path("in.qvlib"), image.EncodeAsText());
  PlantOldFileLater();

  ToolResult result = Extract();

  EXPECT_EQ(result.exit_status, 255);
  std::string lines = "Item Count = " + std::to_string(entries.size()) + "\n";
  std::vector<PackedItem> before;
  for (std::size_t i = 0; i < damaged; ++i) {
    const HandEntry& entry = entries[i];
    const bool is_directory = entry.type == kItemTypeDirectory;
    lines += (is_directory ? "[d]: " : "[f]: ") + host::Slashes(entry.name) + "\n";
    before.push_back(is_directory ? Dir(entry.name) : File(entry.name, entry.content));
  }
  EXPECT_EQ(result.after_banner, lines + "Damaged package: " + std::to_string(damaged) + " of " +
                                     std::to_string(entries.size()) + " items read\n");
  TreeSnapshot expected = TreeOfItems(before);
  AddOldFileLater(&expected);
  EXPECT_EQ(SnapshotTree(Path("out")), expected);
}

#ifndef _WIN32
// POSIX only: the links are made with symlink(2).
TEST_F(ExtractFailuresTest, PlantedLinkInTheMiddleStopsTheWalkThereAndIsLeftAlone) {
  struct Case {
    const char* what;
    const char* link;  // below out/
    const char* failing;
  };
  const Case cases[] = {
      {"a link where a file goes", "d03/f017", "d03/f017"},
      {"a link where a directory item goes", "d04", "d04"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Path("out"));
    std::filesystem::remove_all(Path("outside"));
    const std::vector<PackedItem> items = PackageWith(ManyItems());
    WriteFileBytes(Path("outside/keep"), "kept");
    std::filesystem::create_directories(
        std::filesystem::path(Path(std::string("out/") + c.link)).parent_path());
    ASSERT_EQ(symlink(Path("outside").c_str(), Path(std::string("out/") + c.link).c_str()), 0);
    PlantOldFileLater();
    const std::size_t failing = IndexOf(items, c.failing);

    ToolResult result = Extract();

    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.after_banner,
              LinesUpTo(items, failing, Path(std::string("out/") + c.failing)));
    TreeSnapshot expected = TreeOfFirst(items, failing);
    expected[c.link] = {TreeNode::kOther, ""};
    expected["d03"] = {TreeNode::kDirectory, ""};
    AddOldFileLater(&expected);
    EXPECT_EQ(SnapshotTree(Path("out")), expected);
    EXPECT_EQ(SnapshotTree(Path("outside")), (TreeSnapshot{{"keep", {TreeNode::kFile, "kept"}}}));
  }
}
#endif  // !_WIN32

}  // namespace
}  // namespace zzd::test_support
