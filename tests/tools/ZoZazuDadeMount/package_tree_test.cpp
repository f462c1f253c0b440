/*
 * Checks how a tree of directories is read out of a package's flat list of item names. A test
 * builds an image from hand-written entries, writes it to a scratch file, opens it with
 * PackageReader and puts PackageTree on top; then it looks up nodes, lists children or asks which
 * items were left out. Opening has to come first, since the helpers use the tree without checking
 * that it exists. Well-formed lists come first, then bad names, absent parents, damaged records
 * and wrong order, and finally random trees compared with a plain scan.
 */
#include "tools/ZoZazuDadeMount/package_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "index_image/hand_image.h"
#include "package/package_test_support.h"

namespace zzd {
namespace {

using test_support::HandEntry;
using test_support::HandImage;
using Answer = PackageTree::Answer;
using LeftOut = PackageTree::LeftOut;

constexpr std::uint32_t kFile = kItemTypeFile;
constexpr std::uint32_t kDir = kItemTypeDirectory;

class PackageTreeTest : public test_support::ScratchDirTest {
 protected:
  // Opens the image of entries (sorted into name order here) with reader_.
  void Open(std::vector<HandEntry> entries) { OpenImage(HandImage(Sorted(std::move(entries)))); }

  // Takes the image just as built, so tests that need unsorted names or altered records call this
  // directly instead of Open.
  void OpenImage(const HandImage& image) {
    // A new name per opening ("p0", "p1", ...), because the previous reader_ still exists while
    // the next file is written.
    const std::string path = Path("p" + std::to_string(files_++));
    test_support::WriteBytes(path, image.Encode());
    reader_ = std::make_unique<PackageReader>();
    ASSERT_TRUE(reader_->Open(test_support::Wide(path), true));
    tree_ = std::make_unique<PackageTree>(*reader_);
  }

  static std::vector<HandEntry> Sorted(std::vector<HandEntry> entries) {
    // std::string compares bytes, so '-' (0x2D) and '.' (0x2E) sort before '/' (0x2F), and digits
    // and letters after it.
    std::sort(entries.begin(), entries.end(),
              [](const HandEntry& a, const HandEntry& b) { return a.name < b.name; });
    return entries;
  }

  // Every child of directory, listed in one go.
  std::vector<std::string> Children(std::uint64_t directory) const {
    std::vector<std::string> names;
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
    // returning a vector cannot do.
    EXPECT_EQ(tree_->ListChildren(directory, 0,
                                  [&](const PackageTree::Child& child) {
                                    names.emplace_back(child.name);
                                    return true;
                                  }),
              Answer::kOk);
    return names;
  }

  // The node of a '/'-separated path, looked up one component at a time.
  std::uint64_t NodeOf(const std::string& path) const {
    // An empty path skips the loop and gives the root. A failed lookup gives 0, which is no node,
    // so callers can tell the two apart.
    std::uint64_t node = PackageTree::kRootNode;
    std::size_t start = 0;
    while (start <= path.size() && !path.empty()) {
      // min turns npos into the path's length for the last component. For "x/y": start 0 and slash
      // 1 give "x", start 2 and slash 3 give "y", then start 4 is past the size 3 and the loop
      // ends.
      const std::size_t slash = std::min(path.find('/', start), path.size());
      PackageEntry item;
      std::uint64_t child = 0;
      if (tree_->Lookup(node, path.substr(start, slash - start), &child, &item) != Answer::kOk) {
        return 0;
      }
      node = child;
      start = slash + 1;
    }
    return node;
  }

  std::unique_ptr<PackageReader> reader_;
  // Declared after reader_ so that it is destroyed first; the tree is built on *reader_.
  std::unique_ptr<PackageTree> tree_;
  int files_ = 0;
};

// Names around the separator: "x-1", "x.2" and "x0" sort between "x" and below
// it, yet are the root's children, not x's.
const std::vector<HandEntry>& SeparatorEntries() {
  // Keep this list in byte order: the lookup test takes an entry's index here as its position in
  // the opened package, which Open sorts.
  static const std::vector<HandEntry> entries = {
      {"x", kDir, ""},       {"x-1", kFile, "1"},   {"x.2", kFile, "2"}, {"x/y", kDir, ""},
      {"x/y-z", kFile, "4"}, {"x/y/z", kFile, "5"}, {"x0", kFile, "3"},  {"xy", kFile, "6"},
  };
  return entries;
}

TEST_F(PackageTreeTest, ChildrenAreTheRunBelowTheirDirectory) {
  Open(SeparatorEntries());
  // "x" and "x0" are neighbours here although "x/y", "x/y-z" and "x/y/z" stand between them in the
  // package; the listing has to pass over what lies below x.
  EXPECT_EQ(Children(PackageTree::kRootNode),
            (std::vector<std::string>{"x", "x-1", "x.2", "x0", "xy"}));
  EXPECT_EQ(Children(NodeOf("x")), (std::vector<std::string>{"y", "y-z"}));
  EXPECT_EQ(Children(NodeOf("x/y")), (std::vector<std::string>{"z"}));
}

TEST_F(PackageTreeTest, LookupFindsEveryItemByItsComponents) {
  Open(SeparatorEntries());
  for (std::uint32_t i = 0; i < SeparatorEntries().size(); ++i) {
    const HandEntry& entry = SeparatorEntries()[i];
    const std::uint64_t node = NodeOf(entry.name);
    // An item's node is its position plus 2: "x" at position 0 is node 2, "xy" at position 7 is
    // node 9.
    EXPECT_EQ(node, i + 2u) << entry.name;
    PackageEntry item;
    ASSERT_EQ(tree_->Get(node, &item), Answer::kOk);
    EXPECT_EQ(item.name, entry.name);
    EXPECT_EQ(item.type, entry.type);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.data), item.size), entry.content);
  }
  // Names that are not children of the directory asked.
  const struct {
    // Several pairs would hit a real item if names were joined or split carelessly: "x" and "-1"
    // without a separator make "x-1", while "x" with "y/z" makes "x/y/z", which exists but is not
    // a direct child. "x-" is only the start of a name, and "z0" sorts after the last name below
    // "x/y".
    const char* parent;
    const char* name;
  } missing[] = {{"", "y"}, {"x", "1"}, {"x", "-1"}, {"x", "y/z"}, {"", "x/y"},
                 {"x", ""}, {"x", "."}, {"x", ".."}, {"", "x-"},   {"x/y", "z0"}};
  for (const auto& m : missing) {
    const std::uint64_t parent = NodeOf(m.parent);
    // Without this, a parent that NodeOf failed to find would be passed on as 0, and kMissing
    // could then come for the wrong reason.
    ASSERT_NE(parent, 0u) << m.parent;
    std::uint64_t node = 0;
    PackageEntry item;
    EXPECT_EQ(tree_->Lookup(parent, m.name, &node, &item), Answer::kMissing)
        << m.parent << " " << m.name;
  }
  std::uint64_t node = 0;
  PackageEntry item;
  EXPECT_EQ(tree_->Lookup(NodeOf("xy"), "a", &node, &item), Answer::kNotDirectory);
}

TEST_F(PackageTreeTest, NodesOutsideThePackageAreMissing) {
  Open(SeparatorEntries());
  PackageEntry item;
  // With 8 entries the items are nodes 2 to 9, so 0 and 10 lie just outside. The largest 64-bit
  // value must not wrap or be cut down to a valid position.
  const auto count = static_cast<std::uint64_t>(SeparatorEntries().size());
  EXPECT_EQ(tree_->Get(0, &item), Answer::kMissing);
  EXPECT_EQ(tree_->Get(count + 2, &item), Answer::kMissing);
  EXPECT_EQ(tree_->Get(~std::uint64_t{0}, &item), Answer::kMissing);
  ASSERT_EQ(tree_->Get(count + 1, &item), Answer::kOk);
  EXPECT_EQ(item.name, "xy");
  // The root has no entry in the list, yet it answers as a directory with an empty name.
  ASSERT_EQ(tree_->Get(PackageTree::kRootNode, &item), Answer::kOk);
  EXPECT_EQ(item.type, kDir);
  EXPECT_TRUE(item.name.empty());
}

TEST_F(PackageTreeTest, ParentsOfNodes) {
  Open(SeparatorEntries());
  // The root is its own parent. "x/y-z" belongs to "x" although it sorts between "x/y" and
  // "x/y/z".
  const struct {
    const char* path;
    const char* parent;
  } cases[] = {{"", ""}, {"x", ""}, {"x-1", ""}, {"x/y", "x"}, {"x/y/z", "x/y"}, {"x/y-z", "x"}};
  for (const auto& c : cases) {
    std::uint64_t parent = 0;
    ASSERT_EQ(tree_->Parent(NodeOf(c.path), &parent), Answer::kOk) << c.path;
    EXPECT_EQ(parent, NodeOf(c.parent)) << c.path;
  }
}

TEST_F(PackageTreeTest, ListingResumesAfterEveryChild) {
  Open(SeparatorEntries());
  // Stopping after each child in turn and resuming where it says lists every
  // child exactly once.
  const std::vector<std::string> all = Children(PackageTree::kRootNode);
  for (std::size_t stop = 1; stop <= all.size(); ++stop) {
    std::vector<std::string> seen;
    std::uint64_t resume = 0;
    std::size_t in_call = 0;
    auto take = [&](const PackageTree::Child& child) {
      // Refuses before recording, so resume still belongs to the last child taken and the refused
      // one must be offered again. With stop 2, the calls take "x" and "x-1", then "x.2" and "x0",
      // then "xy".
      if (in_call == stop) return false;
      ++in_call;
      seen.emplace_back(child.name);
      resume = child.resume_at;
      return true;
    };
    ASSERT_EQ(tree_->ListChildren(PackageTree::kRootNode, 0, take), Answer::kOk);
    // The guard ends the loop if resuming makes no progress; stop 1 needs the most calls, four
    // after the first.
    for (int guard = 0; seen.size() < all.size() && guard < 20; ++guard) {
      in_call = 0;
      ASSERT_EQ(tree_->ListChildren(PackageTree::kRootNode, resume, take), Answer::kOk);
    }
    EXPECT_EQ(seen, all) << stop;
  }
}

TEST_F(PackageTreeTest, NamesThatCannotBePathsAreLeftOut) {
  // A name is no path if it has an empty component (as in "a/", "a//b" or "/lead"), a "." or ".."
  // component, or a NUL byte; "..." is an ordinary name. The explicit length 6 keeps the bytes
  // after the NUL, where a plain literal would end at "a/n".
  Open({{"", kFile, "e"},
        {".", kFile, "d"},
        {"..", kDir, ""},
        {"../up", kFile, "u"},
        {"/lead", kFile, "l"},
        {"a", kDir, ""},
        {"a/", kFile, "t"},
        {"a//b", kFile, "b"},
        {"a/./c", kFile, "c"},
        {"a/ok", kFile, "ok"},
        {std::string("a/n\0ul", 6), kFile, "n"},
        {"b", kFile, "b"},
        {"...", kFile, "3"}});
  EXPECT_EQ(Children(PackageTree::kRootNode), (std::vector<std::string>{"...", "a", "b"}));
  EXPECT_EQ(Children(NodeOf("a")), (std::vector<std::string>{"ok"}));

  std::vector<std::pair<std::string, LeftOut>> left_out;
  tree_->FindLeftOut(
      [&](std::uint32_t, std::string_view name, LeftOut why) { left_out.emplace_back(name, why); });
  // In package order, so "a/./c" precedes "a//b": '.' sorts before '/'.
  const std::vector<std::pair<std::string, LeftOut>> expected = {
      {"", LeftOut::kNotAPath},
      {".", LeftOut::kNotAPath},
      {"..", LeftOut::kNotAPath},
      {"../up", LeftOut::kNotAPath},
      {"/lead", LeftOut::kNotAPath},
      {"a/", LeftOut::kNotAPath},
      {"a/./c", LeftOut::kNotAPath},
      {"a//b", LeftOut::kNotAPath},
      {std::string("a/n\0ul", 6), LeftOut::kNotAPath}};
  EXPECT_EQ(left_out, expected);
}

TEST_F(PackageTreeTest, ItemsWithoutTheirDirectoryAreLeftOut) {
  // "p" is missing, "f" is a file, and "q" hangs below the missing "p".
  Open({{"f", kFile, "f"},
        {"f/under_file", kFile, "u"},
        {"p/q", kDir, ""},
        {"p/q/r", kFile, "r"},
        {"s", kDir, ""},
        {"s/t", kFile, "t"}});
  // No "p" appears: a directory is not made up from the names below it.
  EXPECT_EQ(Children(PackageTree::kRootNode), (std::vector<std::string>{"f", "s"}));
  std::vector<std::string> left_out;
  tree_->FindLeftOut([&](std::uint32_t, std::string_view name, LeftOut why) {
    EXPECT_EQ(why, LeftOut::kNoDirectory) << name;
    left_out.emplace_back(name);
  });
  // "p/q/r" is left out although "p/q" is a directory item, because that directory cannot be
  // reached from the root itself.
  EXPECT_EQ(left_out, (std::vector<std::string>{"f/under_file", "p/q", "p/q/r"}));
}

TEST_F(PackageTreeTest, DamagedItemAnswersDamagedAndTheRestStays) {
  HandImage image(Sorted({{"d", kDir, ""},
                          {"d/a", kFile, "aa"},
                          {"d/b", kFile, "bb"},
                          {"d/c", kFile, "cc"},
                          {"e", 7, "odd type"}}));
  // Item 2 is "d/b". Its two bytes now start where the content ends, so they lie outside it. The
  // type 7 of "e" is the other kind of damage: neither file nor directory.
  image.items[2].content_offset = static_cast<std::uint32_t>(image.content.size());
  OpenImage(image);
  std::uint64_t node = 0;
  PackageEntry item;
  const std::uint64_t d = NodeOf("d");
  EXPECT_EQ(tree_->Lookup(d, "b", &node, &item), Answer::kDamaged);
  // Node 4 is position 2, the same item reached without its name.
  EXPECT_EQ(tree_->Get(4, &item), Answer::kDamaged);
  EXPECT_EQ(tree_->Lookup(PackageTree::kRootNode, "e", &node, &item), Answer::kDamaged);
  ASSERT_EQ(tree_->Lookup(d, "c", &node, &item), Answer::kOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.data), item.size), "cc");
  // Damaged children are skipped and the listing still answers kOk, which Children checks.
  EXPECT_EQ(Children(d), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(Children(PackageTree::kRootNode), (std::vector<std::string>{"d"}));
  std::vector<std::uint32_t> damaged;
  tree_->FindLeftOut([&](std::uint32_t position, std::string_view, LeftOut why) {
    EXPECT_EQ(why, LeftOut::kDamaged);
    damaged.push_back(position);
  });
  // Positions count from 0, unlike nodes: these are "d/b" and "e".
  EXPECT_EQ(damaged, (std::vector<std::uint32_t>{2, 4}));
}

TEST_F(PackageTreeTest, NameIndexThatDisagreesWithTheItemsStillEnds) {
  HandImage image(Sorted({{"a", kDir, ""}, {"a/b", kFile, "b"}, {"c", kFile, "c"}}));
  // The name index sends "a/b" to the record of "c": lookups notice, listings end.
  std::swap(image.name_index[1], image.name_index[2]);
  OpenImage(image);
  std::uint64_t node = 0;
  PackageEntry item;
  // Any answer but kOk will do; what matters is that the record of "c" is not handed out as "a/b".
  EXPECT_NE(tree_->Lookup(NodeOf("a"), "b", &node, &item), Answer::kOk);
  // The names are ignored on purpose: the test is that both listings return, with kOk.
  Children(PackageTree::kRootNode);
  Children(NodeOf("a"));
}

TEST_F(PackageTreeTest, NamesOutOfOrderAreListedOnce) {
  // Unsorted on purpose: a second "b", and "a" after "c".
  OpenImage(
      HandImage({{"b", kFile, "1"}, {"b", kFile, "2"}, {"c", kFile, "3"}, {"a", kFile, "4"}}));
  // The second "b" does not sort after the first, nor "a" after "c", so neither is listed.
  EXPECT_EQ(Children(PackageTree::kRootNode), (std::vector<std::string>{"b", "c"}));
  // Resumed after each child, the same.
  std::uint64_t resume = 0;
  std::vector<std::string> seen;
  // The callback takes one child and then stops, so the calls give "b", "c" and nothing, which
  // leaves more false. A resumed call must still skip the second "b", though it did not see the
  // first in that call.
  for (int guard = 0; guard < 5; ++guard) {
    bool more = false;
    ASSERT_EQ(tree_->ListChildren(PackageTree::kRootNode, resume,
                                  [&](const PackageTree::Child& child) {
                                    seen.emplace_back(child.name);
                                    resume = child.resume_at;
                                    more = true;
                                    return false;
                                  }),
              Answer::kOk);
    if (!more) break;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "c"}));
  std::vector<std::pair<std::string, LeftOut>> left_out;
  tree_->FindLeftOut(
      [&](std::uint32_t, std::string_view name, LeftOut why) { left_out.emplace_back(name, why); });
  EXPECT_EQ(left_out, (std::vector<std::pair<std::string, LeftOut>>{{"b", LeftOut::kOutOfOrder},
                                                                    {"a", LeftOut::kOutOfOrder}}));
}

// Random trees: every directory's listing is what a plain scan of all names says.
TEST_F(PackageTreeTest, ListingsOfGeneratedTreesMatchAScanOfAllNames) {
  // A fixed seed, with % instead of a library distribution, gives the same trees with any standard
  // library, so a failing round can be repeated.
  std::mt19937 random(22);
  const std::string letters = "ab-.0";
  for (int round = 0; round < 30; ++round) {
    // Starts with the root, so that the first entry has a directory to go into.
    std::set<std::string> directories = {""};
    std::map<std::string, std::uint32_t> entries;
    for (int i = 0; i < 60; ++i) {
      // A new entry below a random directory seen so far, named from a few bytes
      // that sort around the separator.
      auto it = directories.begin();
      std::advance(it, random() % directories.size());
      std::string name;
      const std::size_t length = 1 + random() % 3;
      for (std::size_t k = 0; k < length; ++k) name += letters[random() % letters.size()];
      // These would be left out of the tree, while the scan below would expect them.
      if (name == "." || name == "..") continue;
      const std::string full = it->empty() ? name : *it + "/" + name;
      // The first entry of a name stays: turning a directory into a file would cut off what is
      // already below it.
      if (entries.count(full) != 0) continue;
      const bool is_directory = random() % 3 == 0;
      entries[full] = is_directory ? kDir : kFile;
      if (is_directory) directories.insert(full);
    }
    std::vector<HandEntry> list;
    for (const auto& [name, type] : entries) list.push_back({name, type, type == kDir ? "" : name});
    Open(list);
    for (const std::string& directory : directories) {
      const std::string prefix = directory.empty() ? "" : directory + "/";
      std::vector<std::string> expected;
      for (const auto& [name, type] : entries) {
        // A direct child has the prefix and no further separator: for "a/", the name "a/b" gives
        // "b", while "a/b/0" is passed over. The map's order is byte order, so expected comes out
        // in listing order.
        if (name.compare(0, prefix.size(), prefix) == 0 && name.size() > prefix.size() &&
            name.find('/', prefix.size()) == std::string::npos) {
          expected.push_back(name.substr(prefix.size()));
        }
      }
      const std::uint64_t node = NodeOf(directory);
      ASSERT_NE(node, 0u) << directory;
      EXPECT_EQ(Children(node), expected) << "round " << round << " dir '" << directory << "'";
    }
  }
}

}  // namespace
}  // namespace zzd
