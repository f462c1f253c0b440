// The pack walk's entries: their names, lines and host paths are their listed
// directory's joined with their leaf, or kept in full; the name order puts them
// in the package's order and fails a name met a second time; the content limit
// refuses the file that would pass it.
#include "tools/ZoZazuDade/pack_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "package/package_limits.h"
#include "package/package_writer.h"
#include "platform/paths.h"
#include "tools/ZoZazuDade/messages.h"

namespace zzd {
namespace {

using Kind = PackEntries::Entry::Kind;

// The root listed at root_path, which holds the directory d, listed too.
struct Tree {
  PackEntries entries;
  std::wstring root_path = L"in";
  std::wstring d_path = JoinHostPath(root_path, L"d");
  std::uint32_t root = entries.AddListedDirectory(root_path, L"");
  std::uint32_t d = entries.AddListedDirectory(d_path, L"d");

  void AddFile(std::uint32_t directory, const std::wstring& leaf, const std::wstring& line) {
    const std::wstring& path = directory == root ? root_path : d_path;
    entries.AddEntry(false, directory, leaf, JoinHostPath(path, leaf), line);
  }
};

TEST(PackEntriesTest, NameLineAndPathJoinTheDirectoryAndTheLeaf) {
  Tree tree;
  tree.entries.AddEntry(true, tree.root, L"d", tree.d_path, L"d");
  tree.AddFile(tree.d, L"caf\u00e9.txt", L"d/caf\u00e9.txt");
  tree.AddFile(tree.root, L"top", L"top");
  ASSERT_EQ(tree.entries.size(), 3u);
  EXPECT_EQ(tree.entries[0].kind(), Kind::kDirectory);
  EXPECT_TRUE(tree.entries[0].ready);
  EXPECT_EQ(tree.entries[1].kind(), Kind::kFile);
  EXPECT_FALSE(tree.entries[1].ready);
  EXPECT_TRUE(tree.entries[1].ends_walk);

  EXPECT_EQ(tree.entries.NameOf(1), "d/caf\xc3\xa9.txt");
  EXPECT_EQ(tree.entries.ShownOf(1), L"d/caf\u00e9.txt");
  EXPECT_EQ(tree.entries.PathOf(1), JoinHostPath(tree.d_path, L"caf\u00e9.txt"));
  EXPECT_EQ(tree.entries.NameOf(2), "top");
  EXPECT_EQ(tree.entries.ShownOf(2), L"top");
  EXPECT_EQ(tree.entries.PathOf(2), JoinHostPath(tree.root_path, L"top"));
}

TEST(PackEntriesTest, EntryWhoseLineIsNotTheJoinedOneIsKeptInFull) {
  Tree tree;
  tree.entries.AddEntry(false, tree.d, L"x", L"elsewhere", L"D/x");
  EXPECT_EQ(tree.entries.NameOf(0), "D/x");
  EXPECT_EQ(tree.entries.ShownOf(0), L"D/x");
  EXPECT_EQ(tree.entries.PathOf(0), L"elsewhere");
}

TEST(PackEntriesTest, FailedEntryKeepsItsLineAndReason) {
  Tree tree;
  tree.entries.AddFailed(L"shown", true, L"what", L"why");
  ASSERT_EQ(tree.entries.size(), 1u);
  EXPECT_EQ(tree.entries[0].kind(), Kind::kFailed);
  EXPECT_EQ(tree.entries.ShownOf(0), L"shown");
  const PackEntries::Failure* failure = tree.entries.FailureOf(0);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->what, L"what");
  EXPECT_EQ(failure->reason, L"why");
}

TEST(PackEntriesTest, NameOrderIsByteOrderAndFailsANameMetAgain) {
  Tree tree;
  // Long names equal in their first 16 bytes, a proper prefix, '-' and '.'
  // before '/', and a byte above 0x7F last.
  const std::vector<std::wstring> leaves = {L"b",
                                            L"aaaaaaaaaaaaaaaaY",
                                            L"a",
                                            L"aaaaaaaaaaaaaaaaX",
                                            L"aaaaaaaaaaaaaaaa",
                                            L"\u00e9",
                                            L"a-b",
                                            L"a.b",
                                            L"a"};
  for (const std::wstring& leaf : leaves) tree.AddFile(tree.root, leaf, leaf);
  tree.AddFile(tree.d, L"x", L"d/x");

  const std::vector<PackEntries::Index> order = tree.entries.NameOrder();
  std::vector<std::string> names;
  for (const PackEntries::Index i : order) names.emplace_back(tree.entries.NameOf(i));
  const std::vector<std::string> expected = {
      "a", "a-b", "a.b",     "aaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaX", "aaaaaaaaaaaaaaaaY",
      "b", "d/x", "\xc3\xa9"};
  EXPECT_EQ(names, expected);
  // The first "a" met is the one added; the second fails as a duplicate.
  EXPECT_EQ(order.front(), 2u);
  EXPECT_EQ(tree.entries[8].kind(), Kind::kFailed);
  const PackEntries::Failure* failure = tree.entries.FailureOf(8);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->what, L"a");
  EXPECT_EQ(failure->reason, kReasonDuplicate);
}

TEST(PackEntriesTest, LongNamesEqualFarIntoThemSortInByteOrder) {
  Tree tree;
  // Leaves in d that agree through 16, 32 and 40 bytes of their names, proper
  // prefixes of each other at those lengths, and names met twice.
  const std::wstring same(38, L'x');
  const std::vector<std::wstring> leaves = {same + L"b",
                                            same + L"a",
                                            same,
                                            same.substr(0, 14),
                                            same.substr(0, 30) + L"-",
                                            same + L"ab",
                                            same + L"a",
                                            same.substr(0, 14) + L"/",
                                            same.substr(0, 30),
                                            same + L"b"};
  for (const std::wstring& leaf : leaves) tree.AddFile(tree.d, leaf, L"d/" + leaf);

  const std::vector<PackEntries::Index> order = tree.entries.NameOrder();
  std::vector<std::string> names;
  for (const PackEntries::Index i : order) names.emplace_back(tree.entries.NameOf(i));
  std::vector<std::string> expected;
  for (const std::wstring& leaf : leaves)
    expected.push_back("d/" + std::string(leaf.begin(), leaf.end()));
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(names, expected);
  // The names met a second time (6 and 9) are the ones refused; the first ones
  // met (1 and 0) are added.
  for (const PackEntries::Index i : {6u, 9u}) {
    EXPECT_EQ(std::count(order.begin(), order.end(), i), 0) << i;
    EXPECT_EQ(tree.entries[i].kind(), Kind::kFailed) << i;
  }
  for (const PackEntries::Index i : {0u, 1u}) {
    EXPECT_EQ(std::count(order.begin(), order.end(), i), 1) << i;
  }
}

TEST(PackEntriesTest, FileThatWouldPassTheContentLimitIsRefused) {
  // Four files of the largest size a package may hold: the fourth takes the
  // content one byte past its 32-bit area; the one after it is never looked at.
  Tree tree;
  for (const wchar_t* leaf : {L"a", L"b", L"c", L"d", L"e"}) tree.AddFile(tree.root, leaf, leaf);
  for (std::size_t i = 0; i < 5; ++i) tree.entries[i].size = kMaxPackageFileSize;
  ASSERT_EQ(4 * kMaxPackageFileSize, PackageWriter::kMaxContentTotal + 1);
  EXPECT_EQ(tree.entries.RefuseOverContentLimit(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(tree.entries[i].kind(), Kind::kFile);
  EXPECT_EQ(tree.entries[3].kind(), Kind::kFailed);
  EXPECT_FALSE(tree.entries[3].too_large);
  EXPECT_EQ(tree.entries[4].kind(), Kind::kFile);
  ASSERT_NE(tree.entries.FailureOf(3), nullptr);
  EXPECT_EQ(tree.entries.FailureOf(3)->reason, kReasonContentTotal);
}

TEST(PackEntriesTest, FileLargerThanAnyPackageIsRefusedAsTooLarge) {
  Tree tree;
  for (const wchar_t* leaf : {L"a", L"b"}) tree.AddFile(tree.root, leaf, leaf);
  tree.entries[0].size = 1;
  tree.entries[1].size = kMaxPackageFileSize + 1;
  EXPECT_EQ(tree.entries.RefuseOverContentLimit(), 1u);
  EXPECT_TRUE(tree.entries[1].too_large);
  EXPECT_EQ(tree.entries[1].kind(), Kind::kFailed);
}

TEST(PackEntriesTest, NothingRefusedWithinTheLimit) {
  Tree tree;
  tree.AddFile(tree.root, L"a", L"a");
  tree.entries[0].size = 10;
  EXPECT_EQ(tree.entries.RefuseOverContentLimit(), tree.entries.size());
  EXPECT_EQ(tree.entries[0].kind(), Kind::kFile);
}

}  // namespace
}  // namespace zzd
