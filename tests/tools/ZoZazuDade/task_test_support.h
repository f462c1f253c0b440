// Helpers shared by the end-to-end tests of the tasks: packages made by the
// writer or byte by byte, packages read back item by item, and snapshots of
// directory trees taken with the standard library (not with the tool's own
// platform layer), so that the tests compare the tool against the file system.
#ifndef ZZD_TESTS_TOOLS_ZOZAZUDADE_TASK_TEST_SUPPORT_H_
#define ZZD_TESTS_TOOLS_ZOZAZUDADE_TASK_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "index_image/coding.h"
#include "index_image/image_format.h"
#include "package/container.h"
#include "package/package_reader.h"
#include "package/package_writer.h"
#include "platform/text.h"
#include "tools/ZoZazuDade/tool_runner.h"

namespace zzd::testing {

// One item of a package as the tests describe it.
struct PackedItem {
  std::string name;
  bool is_directory = false;
  std::string content;  // empty for a directory
  bool operator==(const PackedItem&) const = default;
};

inline PackedItem File(std::string name, std::string content) {
  return {std::move(name), false, std::move(content)};
}
inline PackedItem Dir(std::string name) { return {std::move(name), true, ""}; }

inline void PrintTo(const PackedItem& item, std::ostream* os) {
  *os << (item.is_directory ? "dir " : "file ") << ::testing::PrintToString(item.name);
  if (!item.is_directory) *os << " = " << ::testing::PrintToString(item.content);
}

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

// One record of an image made byte by byte, so that a test can store what the
// writer never would: any type, names out of the writer's rules, a broken record.
struct HandItem {
  std::string name;
  std::uint32_t type = kItemTypeFile;
  std::string content;
  bool name_outside_names = false;  // the record's name range ends past "names"
  bool no_content_offset = false;   // the record has no content offset, yet its size
};

// A bare index image holding the items in the given order (give them in name
// order for lookups to work). Contents are stored back to back; an empty one has
// no content offset.
inline std::string HandImage(const std::vector<HandItem>& items) {
  std::string content;
  std::string names;
  for (const HandItem& item : items) {
    content += item.content;
    names += item.name;
  }
  const std::size_t count = items.size();
  const std::size_t names_offset = kBuiltPrefixSize + content.size();
  const std::size_t index_offset = names_offset + names.size();
  const std::size_t items_offset = index_offset + kNameIndexRecordSize * count;
  const std::size_t total = items_offset + kItemRecordSize * count;

  std::string image(total, '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(image.data());
  std::copy(std::begin(kImageMagic), std::end(kImageMagic), bytes + kMagicOffset);
  std::copy(std::begin(kImageSignature), std::end(kImageSignature), bytes + kSignatureOffset);
  EncodeFixed32(bytes + kTotalSizeOffset, static_cast<std::uint32_t>(total));
  EncodeFixed16(bytes + kSectionCountOffset, kBuiltSectionCount);
  struct Section {
    const char* name;
    std::size_t offset;
    std::size_t size;
  };
  const Section sections[] = {
      {kContentSectionName, kBuiltPrefixSize, content.size()},
      {kNamesSectionName, names_offset, names.size()},
      {kNameIndexSectionName, index_offset, kNameIndexRecordSize * count},
      {kItemsSectionName, items_offset, kItemRecordSize * count},
  };
  for (std::size_t i = 0; i < std::size(sections); ++i) {
    std::uint8_t* entry = bytes + kHeaderSize + kSectionEntrySize * i;
    std::string name = sections[i].name;
    std::copy(name.begin(), name.end(), entry + kSectionNameOffset);
    EncodeFixed32(entry + kSectionBodyOffsetOffset, static_cast<std::uint32_t>(sections[i].offset));
    EncodeFixed32(entry + kSectionBodySizeOffset, static_cast<std::uint32_t>(sections[i].size));
  }
  std::copy(content.begin(), content.end(), bytes + kBuiltPrefixSize);
  std::copy(names.begin(), names.end(), bytes + names_offset);

  std::uint32_t content_at = 0;
  std::uint32_t name_at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const HandItem& item = items[i];
    const auto name_length = static_cast<std::uint32_t>(item.name.size());
    const std::uint32_t stored_name_length =
        item.name_outside_names ? static_cast<std::uint32_t>(names.size()) + 1 : name_length;
    std::uint8_t* record = bytes + items_offset + kItemRecordSize * i;
    const auto content_size = static_cast<std::uint32_t>(item.content.size());
    EncodeFixed32(record + kItemContentOffset,
                  content_size == 0 || item.no_content_offset ? kNoContent : content_at);
    EncodeFixed32(record + kItemContentSize, content_size);
    EncodeFixed32(record + kItemNameOffset, name_at);
    EncodeFixed32(record + kItemNameLength, stored_name_length);
    EncodeFixed32(record + kItemTypeOffset, item.type);
    std::uint8_t* index = bytes + index_offset + kNameIndexRecordSize * i;
    EncodeFixed32(index + kNameIndexNameOffset, name_at);
    EncodeFixed32(index + kNameIndexNameLength, stored_name_length);
    EncodeFixed32(index + kNameIndexItemPosition, static_cast<std::uint32_t>(i));
    content_at += content_size;
    name_at += name_length;
  }
  return image;
}

// The image wrapped in a container header, its payload XORed with key.
inline std::string HandContainer(const std::string& image, std::uint8_t key) {
  std::string file(ContainerHeader::kSize, '\0');
  auto* header = reinterpret_cast<std::uint8_t*>(file.data());
  std::copy(std::begin(ContainerHeader::kMagic), std::end(ContainerHeader::kMagic),
            header + ContainerHeader::kMagicOffset);
  const auto payload_size = static_cast<std::uint32_t>(image.size());
  EncodeFixed32(header + ContainerHeader::kHeaderSizeOffset, ContainerHeader::kSize);
  EncodeFixed32(header + ContainerHeader::kFileSizeOffset,
                payload_size + static_cast<std::uint32_t>(ContainerHeader::kSize));
  EncodeFixed32(header + ContainerHeader::kPayloadOffsetOffset, ContainerHeader::kSize);
  EncodeFixed32(header + ContainerHeader::kPayloadSizeOffset, payload_size);
  EncodeFixed32(header + ContainerHeader::kScrambleMethodOffset,
                ContainerHeader::kScrambleXorMethod);
  header[ContainerHeader::kKeyOffset] = key;
  for (char c : image) file.push_back(static_cast<char>(c ^ static_cast<char>(key)));
  return file;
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
    *os << "file " << ::testing::PrintToString(node.content);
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

}  // namespace zzd::testing

#endif  // ZZD_TESTS_TOOLS_ZOZAZUDADE_TASK_TEST_SUPPORT_H_
