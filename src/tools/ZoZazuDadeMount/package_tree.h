// PackageTree presents an open package as a tree of numbered nodes, the way a
// file system serves it: the root is node 1 and the item at position i is node
// i + 2, so a node number never needs a table. Every answer comes from the
// reader's name index and item records, found by binary search, and points into
// the reader's memory: nothing is copied from the package but the names searched.
//
// A directory's children are the items whose names are its name, '/', and one
// more component. In name order they form one run that starts at the lower bound
// of that prefix; items further below a child are stepped over with one more
// search past the child's own prefix.
//
// Left out of the tree: items whose name has a component that cannot name a file
// (empty, ".", "..", or holding a NUL byte), items whose directory is not in the
// package as a directory, and items whose record is damaged or stores a type that
// is neither file nor directory. Such an item asked for by name answers kDamaged.
//
// Thread safety: every method is const and only reads the reader, so one tree
// serves any number of threads at once. REQUIRES: the reader is loaded and
// outlives the tree.
#ifndef ZZD_TOOLS_ZOZAZUDADEMOUNT_PACKAGE_TREE_H_
#define ZZD_TOOLS_ZOZAZUDADEMOUNT_PACKAGE_TREE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "package/package_reader.h"

namespace zzd {

class PackageTree {
 public:
  static constexpr std::uint64_t kRootNode = 1;

  enum class Answer {
    kOk,
    kMissing,       // no such node or name
    kDamaged,       // the record that answers is damaged
    kNotDirectory,  // a directory was needed
  };

  // One child of a directory, as ListChildren hands it out. resume_at, given back
  // to ListChildren, continues with the child after this one.
  struct Child {
    std::string_view name;  // the last component, inside the reader's memory
    std::uint64_t node = 0;
    const PackageEntry* entry = nullptr;  // valid during the call only
    std::uint64_t resume_at = 0;
  };

  explicit PackageTree(const PackageReader& reader) : reader_(reader) {}

  // Whether name can stand as one component of a path.
  static bool IsPathComponent(std::string_view name);

  static bool IsDirectory(const PackageEntry& entry) {
    return entry.type == PackageEntry::kDirectory;
  }

  // The item of node; the root is a directory with an empty name and no content.
  Answer Get(std::uint64_t node, PackageEntry* entry) const;

  // The child called name of the directory parent.
  Answer Lookup(std::uint64_t parent, std::string_view name, std::uint64_t* node,
                PackageEntry* entry) const;

  // The directory of node: the parent directory's node (the root's is the root).
  Answer Parent(std::uint64_t node, std::uint64_t* parent) const;

  // Hands the children of directory to emit in name order, from resume_at (0: the
  // first child), until emit returns false or none is left.
  Answer ListChildren(std::uint64_t directory, std::uint64_t resume_at,
                      const std::function<bool(const Child&)>& emit) const;

  // Calls report for every item that the tree leaves out, with its position,
  // its name (empty when the record is damaged or of an unknown type) and why.
  // kOutOfOrder: the name does not sort after the item before it (a second item
  // of one name, or a package whose items are out of name order); listings leave
  // out every name that does not sort after the child listed before it.
  enum class LeftOut { kDamaged, kNotAPath, kNoDirectory, kOutOfOrder };
  void FindLeftOut(
      const std::function<void(std::uint32_t, std::string_view, LeftOut)>& report) const;

 private:
  // The item at position; false when its record is damaged or of an unknown type.
  bool Fetch(std::uint32_t position, PackageEntry* entry) const;

  // The prefix that every name below directory begins with ("" for the root).
  Answer PrefixOf(std::uint64_t directory, std::string* prefix) const;

  const PackageReader& reader_;
};

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADEMOUNT_PACKAGE_TREE_H_
