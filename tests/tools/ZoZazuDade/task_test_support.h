// Helpers shared by the end-to-end tests of the tasks: packages made by the
// writer or by hand (index_image/hand_image.h, package/hand_container.h), packages read back item
// by item, and snapshots of directory trees taken with the standard library (not with the tool's
// own platform layer), so that the tests compare the tool against the file system.
#ifndef ZZD_TESTS_TOOLS_ZOZAZUDADE_TASK_TEST_SUPPORT_H_
#define ZZD_TESTS_TOOLS_ZOZAZUDADE_TASK_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "index_image/hand_image.h"
#include "index_image/image_format.h"
#include "package/hand_container.h"
#include "package/package_reader.h"
#include "package/package_writer.h"
#include "platform/text.h"
#include "support/packed_item.h"
#include "tools/ZoZazuDade/tool_runner.h"

namespace zzd::test_support {

// Every item of the package at path, in the reader's order; fails the test when
// the package does not open or an item has another type.
inline std::vector<PackedItem> ReadPackage(const std::string& path) {
  std::vector<PackedItem> items;
  PackageReader reader;
  EXPECT_TRUE(reader.Open(Utf8ToWide(path), false)) << path;
  PackageItem item;
  for (bool more = reader.First(&item); more; more = reader.Next(&item)) {
    EXPECT_TRUE(item.is_directory == 0 || item.is_directory == 1) << item.name;
    const char* data = reinterpret_cast<const char*>(item.data);
    items.push_back({item.name, item.is_directory == 1,
                     data == nullptr ? std::string() : std::string(data, item.size)});
  }
  EXPECT_EQ(items.size(), static_cast<std::size_t>(reader.Count())) << path;
  return items;
}

// Saves the items with PackageWriter (bare image, overlap on).
inline void WritePackage(const std::string& path, const std::vector<PackedItem>& items) {
  PackageWriter writer;
  for (const PackedItem& item : items) {
    bool added = item.is_directory
                     ? writer.AddDirectory(item.name)
                     : writer.AddFileData(
                           item.name, reinterpret_cast<const std::uint8_t*>(item.content.data()),
                           static_cast<std::uint32_t>(item.content.size()));
    ASSERT_TRUE(added) << item.name;
  }
  writer.SetOverlap(true);
  ASSERT_TRUE(writer.Save(Utf8ToWide(path))) << path;
}

// Makes the name of entry i of a hand-made image end one byte past the "names"
// body, in its item record and its name-index record alike.
inline void PointNamePastNames(HandImage* image, std::size_t i) {
  const auto past = static_cast<std::uint32_t>(image->names.size()) + 1;
  image->items[i].name_length = past;
  image->name_index[i].name_length = past;
}

// Takes the content offset of entry i of a hand-made image away and leaves its
// size: a record that claims bytes it does not point at.
inline void DropContentOffset(HandImage* image, std::size_t i) {
  image->items[i].content_offset = kNoContent;
}

// What a tree holds: relative path ('/'-separated host bytes; UTF-8 on Windows)
// to the node found there. Links are reported as links, not followed.
struct TreeNode {
  enum Kind { kFile, kDirectory, kOther } kind = kOther;
  std::string content;  // files only
  bool operator==(const TreeNode&) const = default;
};
using TreeSnapshot = std::map<std::string, TreeNode>;

inline void PrintTo(const TreeNode& node, std::ostream* os) {
  if (node.kind == TreeNode::kFile) {
    *os << "file " << testing::PrintToString(node.content);
  } else {
    *os << (node.kind == TreeNode::kDirectory ? "directory" : "other");
  }
}

// Every node below root (root itself excluded); empty for a missing root.
inline TreeSnapshot SnapshotTree(const std::string& root) {
  namespace fs = std::filesystem;
  TreeSnapshot snapshot;
  std::error_code error;
  const fs::path root_path = host::FsPath(root);
  if (!fs::exists(fs::symlink_status(root_path, error))) return snapshot;
  for (fs::recursive_directory_iterator it(root_path, error), end; !error && it != end;
       it.increment(error)) {
    const fs::path& path = it->path();
    std::string relative = host::GenericUtf8Of(path.lexically_relative(root_path));
    TreeNode node;
    fs::file_status status = it->symlink_status();
    if (fs::is_regular_file(status)) {
      node.kind = TreeNode::kFile;
      EXPECT_TRUE(ReadFileBytes(host::Utf8Of(path), &node.content)) << path;
    } else if (fs::is_directory(status)) {
      node.kind = TreeNode::kDirectory;
    }
    snapshot[relative] = node;
  }
  EXPECT_FALSE(error) << root << ": " << error.message();
  return snapshot;
}

// The tree that a package's items describe, in the terms of SnapshotTree.
inline TreeSnapshot TreeOfItems(const std::vector<PackedItem>& items) {
  TreeSnapshot tree;
  for (const PackedItem& item : items) {
    tree[item.name] = item.is_directory ? TreeNode{TreeNode::kDirectory, ""}
                                        : TreeNode{TreeNode::kFile, item.content};
  }
  return tree;
}

}  // namespace zzd::test_support

#endif  // ZZD_TESTS_TOOLS_ZOZAZUDADE_TASK_TEST_SUPPORT_H_
