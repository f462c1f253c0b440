// The walk of the input tree: it lists every directory below the root, depth
// first from a stack as the host lists them, and notes every file and
// subdirectory in PackEntries, less the excluded ones and the package's own
// files. A directory that is a link back into its own ancestry is not listed
// again, so the walk ends.
#ifndef ZZD_TOOLS_ZOZAZUDADE_PACK_WALK_H_
#define ZZD_TOOLS_ZOZAZUDADE_PACK_WALK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_identity.h"
#include "platform/host_file.h"
#include "tools/ZoZazuDade/exclude_patterns.h"
#include "tools/ZoZazuDade/listings_ahead.h"
#include "tools/ZoZazuDade/pack_entries.h"

namespace zzd {

class TreeWalk {
 public:
  // REQUIRES: exclude and entries outlive the walk.
  TreeWalk(std::wstring root, const ExcludePatterns& exclude, PackEntries& entries)
      : root_(std::move(root)), exclude_(exclude), entries_(entries) {}

  // Leaves the file at path (the package being written, or the file it replaces)
  // out of the walk should it lie in the tree. Nothing when it does not exist.
  void LeaveOut(const std::wstring& path);

  // Lists the whole tree into the entries; false when the walk met a failure that
  // ends it (noted as the last entry).
  bool List();

 private:
  enum class EntryResult { kQueued, kExcluded, kFailed };

  // A directory waiting on the walk's stack, with the identities of every
  // directory above it on its path from the root.
  struct PendingDirectory {
    std::wstring path;
    std::wstring entry_path;  // relative path with '/', as printed; empty for the root
    std::vector<DirectoryId> ancestors;
    std::wstring relative;          // its relative path in the host's form; empty for the root
    ListingsAhead::Ticket listing;  // its listing, asked for when it was put on the stack
  };

  // Checks one directory's listing. A directory that cannot be listed, or only in
  // part, would leave its entries out of the package unnoticed: it is noted as a
  // failure, and false ends the walk. Only a root that is not a directory at all
  // (missing, or a file) is no failure: its listing is emptied, as it has no entries.
  bool CheckListing(const PendingDirectory& directory, DirectoryListing& listing);

  // Forms the entry's relative path, applies the exclusion test and notes the
  // entry. *entry_path receives the relative path in its '/' form.
  EntryResult QueueEntry(const PendingDirectory& parent, std::uint32_t directory,
                         const std::wstring& leaf, const std::wstring& full_path, bool is_directory,
                         std::wstring* entry_path, std::wstring* relative);

  // Whether the file is one left out by LeaveOut.
  bool IsOwnOutput(const std::wstring& leaf, const std::wstring& full_path) const;

  bool IsExcluded(const std::wstring& relative) const;

  std::wstring root_;               // absolute input directory
  const ExcludePatterns& exclude_;  // compiled patterns; may be empty
  PackEntries& entries_;
  // The files left out: their leaves, to compare names with, and their
  // identities, to decide.
  std::vector<std::wstring> own_leaves_;
  std::vector<FileIdentity> own_files_;
};

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADE_PACK_WALK_H_
