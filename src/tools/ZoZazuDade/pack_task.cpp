// The pack task: walks the input directory and saves every file and subdirectory
// below it, less the excluded ones, into one package.

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "package/package_writer.h"
#include "platform/directory.h"
#include "platform/host_file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tools/ZoZazuDade/console.h"
#include "tools/ZoZazuDade/tasks.h"

namespace zzd {

namespace {

// A directory waiting on the walk's stack, with the identities of every directory
// above it on its path from the root. A directory whose own identity is among them
// is a link back into its own ancestry and is not listed, so the walk ends.
struct PendingDirectory {
  std::wstring path;
  std::wstring entry_path;  // relative path with '/', as printed; empty for the root
  std::vector<DirectoryId> ancestors;
};

// host path, a separator, name; a path that already ends in the separator (the
// root "/", or an input typed with a trailing one) is not given a second.
std::wstring JoinPath(const std::wstring& directory, const std::wstring& name) {
  std::wstring path = directory;
  if (path.empty() || path.back() != kPathSeparator) path.push_back(kPathSeparator);
  path += name;
  return path;
}

// The relative path with '/' between components, as entry names and the progress
// lines have it.
std::wstring ToEntryPath(const std::wstring& relative) {
  if constexpr (kPathSeparator == L'/') {
    return relative;
  } else {
    return ReplaceAll(relative, std::wstring(1, kPathSeparator), L"/");
  }
}

// The walk and the state it shares between entries. Owns the writer; the package
// is written only by Save, after the whole walk.
class PackWalk {
 public:
  PackWalk(std::wstring root, const std::optional<std::regex>& exclude)
      : root_(std::move(root)), exclude_(exclude) {}

  // Walks the whole tree; false when a file could not be added or a directory could
  // not be listed (already reported).
  bool Run();

  PackageWriter& writer() { return writer_; }

 private:
  enum class EntryResult { kAdded, kExcluded, kFailed };

  // Forms the entry's relative path, applies the exclusion test and adds the entry,
  // printing its line. *entry_path receives the relative path in its '/' form.
  EntryResult AddEntry(const std::wstring& full_path, bool is_directory, std::wstring* entry_path);

  // Lists the directory into the two lists. A directory that cannot be listed, or
  // only in part, would leave its entries out of the package unnoticed: it is
  // reported, and false ends the walk. Only a root that is not a directory at all
  // (missing, or a file) is no failure: it simply has no entries.
  bool List(const PendingDirectory& directory, std::vector<std::wstring>& files,
            std::vector<std::wstring>& subdirectories) const;

  bool IsExcluded(const std::wstring& relative) const {
    return exclude_ && std::regex_match(WideToUtf8(relative), *exclude_);
  }

  std::wstring root_;                         // absolute input directory
  const std::optional<std::regex>& exclude_;  // compiled pattern; none when not given
  PackageWriter writer_;
};

bool PackWalk::Run() {
  std::vector<PendingDirectory> stack;
  stack.push_back({root_, std::wstring(), {}});
  std::vector<std::wstring> files;
  std::vector<std::wstring> subdirectories;
  while (!stack.empty()) {
    PendingDirectory directory = std::move(stack.back());
    stack.pop_back();

    DirectoryId id;
    bool known = GetDirectoryId(directory.path, &id);
    if (known && std::find(directory.ancestors.begin(), directory.ancestors.end(), id) !=
                     directory.ancestors.end()) {
      continue;
    }

    files.clear();
    subdirectories.clear();
    if (!List(directory, files, subdirectories)) return false;

    std::wstring entry_path;
    for (const std::wstring& name : files) {
      if (AddEntry(JoinPath(directory.path, name), false, &entry_path) == EntryResult::kFailed) {
        return false;
      }
    }

    std::vector<DirectoryId> ancestors = directory.ancestors;
    if (known) ancestors.push_back(id);
    for (const std::wstring& name : subdirectories) {
      std::wstring full_path = JoinPath(directory.path, name);
      // A directory that cannot be added is still walked.
      if (AddEntry(full_path, true, &entry_path) == EntryResult::kExcluded) continue;
      stack.push_back({std::move(full_path), std::move(entry_path), ancestors});
    }
  }
  return true;
}

bool PackWalk::List(const PendingDirectory& directory, std::vector<std::wstring>& files,
                    std::vector<std::wstring>& subdirectories) const {
  if (ListDirectory(directory.path, files, subdirectories)) return true;
  const bool is_root = directory.entry_path.empty();
  if (is_root && !IsDirectory(directory.path)) {
    files.clear();
    subdirectories.clear();
    return true;
  }
  // The root has no relative path; only its full path names it.
  PrintWideLine("Add failed: ", is_root ? directory.path : directory.entry_path);
  return false;
}

PackWalk::EntryResult PackWalk::AddEntry(const std::wstring& full_path, bool is_directory,
                                         std::wstring* entry_path) {
  std::wstring relative = RelativePath(root_, full_path);
  if (relative.empty()) {
    // Never an entry under the empty name: the entry counts as one that cannot be
    // added, and only the full path can name it.
    *entry_path = full_path;
    PrintWideLine("Add failed: ", full_path);
    return EntryResult::kFailed;
  }
  if (IsExcluded(relative)) return EntryResult::kExcluded;

  *entry_path = ToEntryPath(relative);
  std::string entry_name = WideToUtf8(*entry_path);
  bool added =
      is_directory ? writer_.AddDirectory(entry_name) : writer_.AddFile(entry_name, full_path);
  PrintWideLine(added ? "Add: " : "Add failed: ", *entry_path);
  return added ? EntryResult::kAdded : EntryResult::kFailed;
}

}  // namespace

std::int32_t RunPack(const Options& options) {
  std::wstring root = FullPath(AnsiToWide(options.input));
  std::wstring output = FullPath(AnsiToWide(options.output));
  // Possible only when -h ended the parse before its checks.
  if (root.empty() || output.empty()) {
    PrintCp936Text(kNoValidArgumentsMessage);
    PrintText(kUsageHintMessage);
    return -1;
  }

  // Compiled once for the whole walk; an invalid pattern ends the task before
  // anything is added.
  std::optional<std::regex> exclude;
  if (options.exclude[0] != '\0') {
    try {
      exclude.emplace(options.exclude, std::regex::ECMAScript);
    } catch (const std::regex_error&) {
      PrintText("Bad exclude pattern: ");
      PrintText(options.exclude);
      PrintText("\n");
      return -1;
    }
  }

  PackWalk walk(root, exclude);
  PrintWideLine("input:  ", root);
  PrintWideLine("output: ", output);
  PrintText("=================\n");
  if (!walk.Run()) return -1;
  PrintText("===============\n");

  walk.writer().SetOverlap(!options.disableOverlap);
  if (!walk.writer().Save(output)) {
    PrintWideLine("Save failed: ", output);
    return -1;
  }
  PrintText("Pack success\n");
  return 0;
}

}  // namespace zzd
