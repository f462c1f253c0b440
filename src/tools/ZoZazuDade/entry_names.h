// Entry names in parts, as the pack walk keeps them.
//
// The walk meets many more entries than directories, so it keeps of each entry
// only its leaf, the UTF-8 form of its name in its directory; the entry name is
// the directory's entry name, '/' and the leaf (for an entry in the root, the leaf
// alone). EntryNameParts is a name in those two parts, and CompareNames puts such
// names in the image's name order without joining them. SplitIntoDirectoryAndLeaf
// tells whether an entry's name and line really are its directory's joined with
// its leaf; an entry whose are not is kept in full.
#ifndef ZZD_TOOLS_ZOZAZUDADE_ENTRY_NAMES_H_
#define ZZD_TOOLS_ZOZAZUDADE_ENTRY_NAMES_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace zzd {

// An entry name in two parts: its directory's name (empty in the root), a '/'
// when that is not empty, and the leaf. The views are borrowed.
struct EntryNameParts {
  std::string_view directory;
  std::string_view leaf;

  std::size_t size() const {
    return directory.empty() ? leaf.size() : directory.size() + 1 + leaf.size();
  }

  // Writes the first min(n, size()) bytes of the name to out; returns how many.
  std::size_t CopyStart(char* out, std::size_t n) const { return CopyAt(0, out, n); }

  // Writes the bytes of the name from offset on, at most n of them, to out;
  // returns how many (none when offset is past the end).
  std::size_t CopyAt(std::size_t offset, char* out, std::size_t n) const;
};

// Negative, zero or positive as a sorts before, with or after b in the image's
// name order (bytes compared as unsigned char, a proper prefix first).
int CompareNames(const EntryNameParts& a, const EntryNameParts& b);

// Whether an entry met in a directory under leaf (its host name there) has the
// name and line of the directory joined with the leaf: name (the entry's
// UTF-8 name) is directory_name, '/' and the rest, which converts back to leaf;
// and entry_path (its line) is directory_entry_path, '/' and leaf. An empty
// directory name and path are the root's: the rest is then the whole name. When
// true, *leaf_name receives the rest (a view into name).
bool SplitIntoDirectoryAndLeaf(std::string_view directory_name,
                               std::wstring_view directory_entry_path, const std::wstring& leaf,
                               std::string_view name, std::wstring_view entry_path,
                               std::string_view* leaf_name);

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADE_ENTRY_NAMES_H_
