/*
 * Creates, replaces and removes files and directories through OutputTree inside a scratch
 * directory, then looks at the disk with the fixture's own helpers. PlaceFile walks a relative
 * name, makes the missing directories and yields a Place for the last component; the static calls
 * then act on that Place without the tree. Directories made on the way are recorded outermost
 * first, so they can be removed again from the back of the list. The link tests run only where
 * symlink(2) is available.
 */
#include "platform/output_tree.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host_file.h"
#include "support/scratch_dir.h"

namespace zzd {
namespace {

// A relative name with '/' between components, in the host's form.
std::wstring Relative(const std::string& slashed) {
  // Widens byte by byte, which is right only for ASCII names such as those used here.
  std::wstring wide(slashed.begin(), slashed.end());
  for (wchar_t& c : wide) {
    if (c == L'/') c = kPathSeparator;
  }
  return wide;
}

// The pointer belongs to the string passed in. A temporary made from a literal lasts until the end
// of the full expression, long enough for a call that takes the pointer directly.
const std::uint8_t* BytesOf(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

std::uint32_t SizeOf(const std::string& text) { return static_cast<std::uint32_t>(text.size()); }

// Each name is a single component, so the directories made for "d/e/f" read "d" and "e", not
// "d/e".
std::vector<std::wstring> NamesOf(const std::vector<OutputTree::Place>& places) {
  std::vector<std::wstring> names;
  for (const OutputTree::Place& place : places) names.push_back(place.name);
  return names;
}

class OutputTreeTest : public test_support::ScratchDirTest {};

// "out" is not made beforehand, so the root has to appear as well, yet the list names only the
// levels below it.
TEST_F(OutputTreeTest, CreateNewFileMakesAMissingFileAndItsDirectories) {
  OutputTree tree(WidePath("out"));
  OutputTree::Place place;
  std::vector<OutputTree::Place> made;
  ASSERT_TRUE(tree.PlaceFile(Relative("d/e/f"), &place, &made));
  EXPECT_EQ(place.name, L"f");
  EXPECT_EQ(NamesOf(made), (std::vector<std::wstring>{L"d", L"e"}));

  const std::string bytes = "new bytes";
  const OutputTree::NewFile result =
      OutputTree::CreateNewFile(place, BytesOf(bytes), SizeOf(bytes));

  EXPECT_TRUE(result.created);
  EXPECT_TRUE(result.written);
  EXPECT_EQ(Contents("out/d/e/f"), bytes);
}

// Placing succeeds even for a taken name, since only the directories leading to it are walked; it
// is CreateNewFile that refuses, for a file and a directory alike.
TEST_F(OutputTreeTest, CreateNewFileLeavesATakenNameAlone) {
  MakeDir("out");
  MakeFile("out/file", "old bytes");
  MakeDir("out/dir");
  OutputTree tree(WidePath("out"));
  for (const char* name : {"file", "dir"}) {
    SCOPED_TRACE(name);
    OutputTree::Place place;
    std::vector<OutputTree::Place> made;
    ASSERT_TRUE(tree.PlaceFile(Relative(name), &place, &made));
    EXPECT_TRUE(made.empty());

    const std::string bytes = "new";
    const OutputTree::NewFile result =
        OutputTree::CreateNewFile(place, BytesOf(bytes), SizeOf(bytes));

    EXPECT_FALSE(result.created);
    EXPECT_FALSE(result.written);
  }
  EXPECT_EQ(Contents("out/file"), "old bytes");
  EXPECT_TRUE(IsDir("out/dir"));
}

// The old text is the longer one, so a write that did not cut the file would show as "new and
// longer bytes".
TEST_F(OutputTreeTest, WriteFileAtReplacesAnExistingFile) {
  MakeDir("out");
  MakeFile("out/file", "old and longer bytes");
  OutputTree tree(WidePath("out"));
  OutputTree::Place place;
  std::vector<OutputTree::Place> made;
  ASSERT_TRUE(tree.PlaceFile(Relative("file"), &place, &made));

  const std::string bytes = "new";
  EXPECT_TRUE(OutputTree::WriteFileAt(place, BytesOf(bytes), SizeOf(bytes)));

  EXPECT_EQ(Contents("out/file"), "new");
}

TEST_F(OutputTreeTest, MakeDirectoryReportsOnlyTheLevelsItMade) {
  MakeDir("out");
  MakeDir("out/a");
  OutputTree tree(WidePath("out"));
  std::vector<OutputTree::Place> made;

  ASSERT_TRUE(tree.MakeDirectory(Relative("a/b/c"), &made));

  EXPECT_EQ(NamesOf(made), (std::vector<std::wstring>{L"b", L"c"}));
  EXPECT_TRUE(IsDir("out/a/b/c"));
}

// The second path makes c and c/d, climbs back to "out" and stops at the file. A failed call still
// fills the list, so its caller knows what there is to undo.
TEST_F(OutputTreeTest, MakeDirectoryThatFailsPartWayReportsWhatItMade) {
  MakeDir("out");
  MakeFile("out/file", "in the way");
  OutputTree tree(WidePath("out"));
  std::vector<OutputTree::Place> made;

  EXPECT_FALSE(tree.MakeDirectory(Relative("file/e"), &made));
  EXPECT_TRUE(made.empty());
  EXPECT_FALSE(tree.MakeDirectory(Relative("c/d/../../file/e"), &made));

  // "c" and "c/d" were made before ".." led back to the file.
  EXPECT_EQ(NamesOf(made), (std::vector<std::wstring>{L"c", L"d"}));
  EXPECT_EQ(Contents("out/file"), "in the way");
}

// Removal goes in the reverse order of making, because a directory can go only when it is empty:
// first f, then e, then d.
TEST_F(OutputTreeTest, RemoveTakesAwayWhatWasMade) {
  OutputTree tree(WidePath("out"));
  OutputTree::Place place;
  std::vector<OutputTree::Place> made;
  ASSERT_TRUE(tree.PlaceFile(Relative("d/e/f"), &place, &made));
  // A null pointer with size 0 is a valid request for an empty file.
  ASSERT_TRUE(OutputTree::CreateNewFile(place, nullptr, 0).written);
  ASSERT_EQ(made.size(), 2u);

  // A directory that still holds something stays.
  EXPECT_FALSE(OutputTree::RemoveMadeDirectory(made[1]));
  EXPECT_TRUE(Exists("out/d/e/f"));

  EXPECT_TRUE(OutputTree::RemoveMadeFile(place));
  // The place lies inside d/e, so it is given up before that directory is removed; in the same way
  // the entry for e is popped before d goes.
  place = OutputTree::Place();
  EXPECT_FALSE(Exists("out/d/e/f"));
  EXPECT_TRUE(OutputTree::RemoveMadeDirectory(made[1]));
  made.pop_back();
  EXPECT_TRUE(OutputTree::RemoveMadeDirectory(made[0]));
  made.pop_back();
  EXPECT_FALSE(Exists("out/d"));
  EXPECT_TRUE(IsDir("out"));
}

// If a Place merely followed the tree's current position, f would land in y/z after the later
// calls. It must still go to x.
TEST_F(OutputTreeTest, PlaceStaysUsableAfterTheTreeWalksOn) {
  OutputTree tree(WidePath("out"));
  OutputTree::Place place;
  std::vector<OutputTree::Place> made;
  ASSERT_TRUE(tree.PlaceFile(Relative("x/f"), &place, &made));
  ASSERT_TRUE(tree.MakeDirectory(Relative("y/z"), &made));
  ASSERT_TRUE(tree.WriteFile(Relative("y/z/g"), BytesOf("g"), 1));

  const std::string bytes = "f bytes";
  EXPECT_TRUE(OutputTree::CreateNewFile(place, BytesOf(bytes), SizeOf(bytes)).written);

  EXPECT_EQ(Contents("out/x/f"), bytes);
  EXPECT_EQ(Contents("out/y/z/g"), "g");
}

#ifndef _WIN32
// POSIX only: the links are made with symlink(2); under Wine a host link is seen
// as what it points at.

TEST_F(OutputTreeTest, LinkOnTheWayIsRefused) {
  // The link leads to a real directory, so a walk that followed it would succeed and leave f or b
  // in "outside".
  MakeDir("outside");
  MakeDir("out");
  MakeLink(Path("outside"), "out/a");
  OutputTree tree(WidePath("out"));
  OutputTree::Place place;
  std::vector<OutputTree::Place> made;

  EXPECT_FALSE(tree.PlaceFile(Relative("a/f"), &place, &made));
  EXPECT_FALSE(tree.PlaceFile(Relative("a/b/f"), &place, &made));
  EXPECT_FALSE(tree.MakeDirectory(Relative("a/b"), &made));

  EXPECT_TRUE(made.empty());
  EXPECT_FALSE(Exists("outside/f"));
  EXPECT_FALSE(Exists("outside/b"));
}

// Here the link is the last component, so placing succeeds and the refusal comes from the write.
// The dangling link matters because a create that followed it would make "nowhere".
TEST_F(OutputTreeTest, CreateNewFileAtALinkLeavesTheLinkAndItsTarget) {
  MakeDir("out");
  MakeFile("victim", "victim bytes");
  MakeLink(Path("victim"), "out/file_link");
  MakeLink(Path("nowhere"), "out/dangling");
  OutputTree tree(WidePath("out"));
  for (const char* name : {"file_link", "dangling"}) {
    SCOPED_TRACE(name);
    OutputTree::Place place;
    std::vector<OutputTree::Place> made;
    ASSERT_TRUE(tree.PlaceFile(Relative(name), &place, &made));

    const OutputTree::NewFile result = OutputTree::CreateNewFile(place, BytesOf("new"), 3);

    EXPECT_FALSE(result.created);
    // The checked path refuses it too.
    EXPECT_FALSE(OutputTree::WriteFileAt(place, BytesOf("new"), 3));
  }
  EXPECT_EQ(Contents("victim"), "victim bytes");
  EXPECT_FALSE(Exists("nowhere"));
  // Asks about the link itself; a check that followed it would find no target.
  EXPECT_TRUE(std::filesystem::is_symlink(Path("out/dangling")));
}
#endif  // !_WIN32

}  // namespace
}  // namespace zzd
