#include "tools/ZoZazuDade/pack_walk.h"

#include <algorithm>
#include <cwctype>
#include <utility>

#include "base/threads.h"
#include "platform/directory.h"
#include "platform/host_error.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tools/ZoZazuDade/messages.h"

namespace zzd {

namespace {

// The relative path with '/' between components, as entry names and the progress
// lines have it.
std::wstring ToEntryPath(const std::wstring& relative) {
  if constexpr (kPathSeparator == L'/') {
    return relative;
  } else {
    return ReplaceAll(relative, std::wstring(1, kPathSeparator), L"/");
  }
}

// The last component of a host path.
std::wstring LeafOfPath(const std::wstring& path) {
  const std::wstring::size_type cut = path.rfind(kPathSeparator);
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

bool SameLeaf(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  // Windows names ignore letter case; the identities decide in the end.
  if constexpr (kPathSeparator == L'\\') {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    }
    return true;
  } else {
    return a == b;
  }
}

}  // namespace

void TreeWalk::LeaveOut(const std::wstring& path) {
  FileIdentity identity;
  if (path.empty() || !GetFileIdentity(path, &identity)) return;
  own_leaves_.push_back(LeafOfPath(path));
  own_files_.push_back(identity);
}

bool TreeWalk::IsOwnOutput(const std::wstring& leaf, const std::wstring& full_path) const {
  bool named = false;
  for (const std::wstring& own : own_leaves_) named = named || SameLeaf(leaf, own);
  FileIdentity identity;
  if (!named || !GetFileIdentity(full_path, &identity)) return false;
  return std::find(own_files_.begin(), own_files_.end(), identity) != own_files_.end();
}

bool TreeWalk::IsExcluded(const std::wstring& relative) const {
  return !exclude_.empty() && exclude_.Matches(WideToUtf8(relative));
}

bool TreeWalk::List() {
  // A few threads list the directories ahead while this one takes each listing
  // in turn and notes its entries. Without exclusion patterns every subdirectory
  // is walked, so the threads go on to the subdirectories by themselves. With
  // few cores this thread would mostly wait for the one or two listing threads,
  // which list in its own order: it lists every directory itself instead.
  constexpr unsigned kMostListingThreads = 7;
  constexpr unsigned kCoresForListingThreads = 4;
  const unsigned listing_threads =
      CoreCount() >= kCoresForListingThreads ? std::min(CoreCount() - 1, kMostListingThreads) : 0;
  ListingsAhead ahead(listing_threads, exclude_.empty());
  std::vector<PendingDirectory> stack;
  stack.push_back({root_, std::wstring(), {}, std::wstring(), ahead.Ask(root_, {})});
  DirectoryListing listing;
  while (!stack.empty()) {
    PendingDirectory directory = std::move(stack.back());
    stack.pop_back();

    ahead.Take(directory.listing, &listing);
    if (listing.known && std::find(directory.ancestors.begin(), directory.ancestors.end(),
                                   listing.id) != directory.ancestors.end()) {
      continue;
    }

    if (!CheckListing(directory, listing)) return false;
    const std::uint32_t listed = entries_.AddListedDirectory(directory.path, directory.entry_path);

    std::wstring entry_path;
    std::wstring relative;
    for (const std::wstring& name : listing.files) {
      // A file that can never be added ends the walk at its line.
      if (QueueEntry(directory, listed, name, JoinHostPath(directory.path, name), false,
                     &entry_path, &relative) == EntryResult::kFailed) {
        return false;
      }
    }

    std::vector<DirectoryId> ancestors = directory.ancestors;
    if (listing.known) ancestors.push_back(listing.id);
    for (std::size_t i = 0; i < listing.subdirectories.size(); ++i) {
      const std::wstring& name = listing.subdirectories[i];
      std::wstring full_path = JoinHostPath(directory.path, name);
      // A directory that cannot be added is still walked.
      if (QueueEntry(directory, listed, name, full_path, true, &entry_path, &relative) ==
          EntryResult::kExcluded) {
        continue;
      }
      const ListingsAhead::Ticket ticket = ahead.Child(listing, i, full_path, ancestors);
      stack.push_back({std::move(full_path), std::move(entry_path), ancestors, relative, ticket});
    }
  }
  return true;
}

bool TreeWalk::CheckListing(const PendingDirectory& directory, DirectoryListing& listing) {
  if (listing.listed) return true;
  const bool is_root = directory.entry_path.empty();
  if (is_root && !IsDirectory(directory.path)) {
    listing.files.clear();
    listing.subdirectories.clear();
    return true;
  }
  // The root has no relative path; only its full path names it.
  entries_.AddFailed(is_root ? directory.path : directory.entry_path, true, directory.path,
                     ReasonOf(listing.why));
  return false;
}

TreeWalk::EntryResult TreeWalk::QueueEntry(const PendingDirectory& parent, std::uint32_t directory,
                                           const std::wstring& leaf, const std::wstring& full_path,
                                           bool is_directory, std::wstring* entry_path,
                                           std::wstring* relative_out) {
  *relative_out = ChildRelativePath(root_, full_path, parent.path, parent.relative, leaf);
  const std::wstring& relative = *relative_out;
  if (relative.empty()) {
    // Never an entry under the empty name: the entry counts as one that cannot be
    // added, and only the full path can name it.
    *entry_path = full_path;
    entries_.AddFailed(full_path, !is_directory, full_path, kReasonNoRelativePath);
    return EntryResult::kFailed;
  }
  if (IsExcluded(relative)) return EntryResult::kExcluded;
  if (!is_directory && IsOwnOutput(leaf, full_path)) {
    // Packing the package into itself would only ever grow it.
    PrintLeftOutOwnPackage(ToEntryPath(relative));
    return EntryResult::kExcluded;
  }

  *entry_path = ToEntryPath(relative);
  entries_.AddEntry(is_directory, directory, leaf, full_path, *entry_path);
  return EntryResult::kQueued;
}

}  // namespace zzd
