/*
 * Checks that a full name can be rebuilt from a directory and a leaf, and then serves slices and
 * comparisons straight from those two views, so they must outlive every call.
 */
#include "tools/ZoZazuDade/entry_names.h"

#include <algorithm>
#include <cstring>

#include "package/package_stream.h"
#include "platform/text.h"

namespace zzd {

std::size_t EntryNameParts::CopyAt(std::size_t offset, char* out, std::size_t n) const {
  std::size_t written = 0;
  // Each part is copied from offset on; offset counts down over the parts skipped.
  auto copy = [&](std::string_view part) {
    const std::size_t skip = std::min(offset, part.size());
    offset -= skip;
    // With directory "ab", leaf "cde", offset 4 and n 8, the directory uses up 2 of the offset,
    // the slash 1 and the leaf 1, which leaves "de" to copy.
    const std::size_t part_size = std::min(part.size() - skip, n - written);
    if (part_size > 0) std::memcpy(out + written, part.data() + skip, part_size);
    written += part_size;
  };
  if (!directory.empty()) {
    copy(directory);
    copy("/");
  }
  copy(leaf);
  return written;
}

int CompareNames(const EntryNameParts& a, const EntryNameParts& b) {
  return CompareSplitNames(a.directory, a.leaf, b.directory, b.leaf);
}

bool SplitIntoDirectoryAndLeaf(std::string_view directory_name,
                               std::wstring_view directory_entry_path, const std::wstring& leaf,
                               std::string_view name, std::wstring_view entry_path,
                               std::string_view* leaf_name) {
  std::size_t skip = 0;
  if (!directory_name.empty()) {
    skip = directory_name.size() + 1;
    // The length test comes first: it keeps the index of the slash and the later substr(skip)
    // inside name.
    if (name.size() < skip || name.substr(0, directory_name.size()) != directory_name ||
        name[directory_name.size()] != '/') {
      return false;
    }
  }
  const std::string_view rest = name.substr(skip);
  // A leaf that does not survive the round trip through UTF-8 is turned down here, since the
  // stored bytes could not give it back.
  if (Utf8ToWide(std::string(rest)) != leaf) return false;
  if (directory_entry_path.empty()) {
    if (entry_path != leaf) return false;
  } else if (entry_path.size() != directory_entry_path.size() + 1 + leaf.size() ||
             entry_path.substr(0, directory_entry_path.size()) != directory_entry_path ||
             entry_path[directory_entry_path.size()] != L'/' ||
             entry_path.substr(directory_entry_path.size() + 1) != leaf) {
    // As on every false return, *leaf_name is left untouched.
    return false;
  }
  *leaf_name = rest;
  return true;
}

}  // namespace zzd
