// The pack task: walks the input directory and saves every file and subdirectory
// below it, less the excluded ones, into one package.

#include <algorithm>
#include <deque>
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
#include "tools/ZoZazuDade/read_ahead.h"
#include "tools/ZoZazuDade/tasks.h"

namespace zzd {

namespace {

// A directory waiting on the walk's stack, with the identities of every directory
// above it on its path from the root. A directory whose own identity is among them
// is a link back into its own ancestry and is not listed, so the walk ends.
struct PendingDirectory {
  std::wstring path;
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
//
// Files are read ahead on worker threads while the walk goes on; each entry the
// walk meets becomes a pending line, and the lines are settled strictly in the
// walk's order: a file is added to the writer, and its line printed, only once
// every entry before it has been, so the output is the one a walk that reads each
// file in turn prints, and a file that cannot be added still ends the task at its
// own line.
class PackWalk {
 public:
  PackWalk(std::wstring root, const std::optional<std::regex>& exclude)
      : root_(std::move(root)), exclude_(exclude), reader_(ReadAhead::DefaultThreads()) {}

  // Walks the whole tree; false when a file could not be added (already reported).
  bool Run();

  PackageWriter& writer() { return writer_; }

 private:
  enum class EntryResult { kQueued, kExcluded, kFailed };

  // An entry met by the walk whose line is not yet printed.
  struct Pending {
    enum class Kind { kFile, kDirectory, kNoRelativePath } kind;
    bool is_directory;
    std::wstring shown;  // the path its line shows
    std::string name;    // its entry name
  };

  // Forms the entry's relative path, applies the exclusion test and queues the
  // entry, the file to be read.
  EntryResult QueueEntry(const std::wstring& full_path, bool is_directory);

  // Settles pending lines from the oldest on: all of them when wait is set, else
  // as long as the oldest needs no wait for a read. False when a file could not be
  // added, its line printed.
  bool Settle(bool wait);

  bool IsExcluded(const std::wstring& relative) const {
    return exclude_ && std::regex_match(WideToUtf8(relative), *exclude_);
  }

  std::wstring root_;                         // absolute input directory
  const std::optional<std::regex>& exclude_;  // compiled pattern; none when not given
  PackageWriter writer_;
  std::deque<Pending> pending_;  // in the walk's order
  ReadAhead reader_;             // the files of pending_, in the same order
};

bool PackWalk::Run() {
  std::vector<PendingDirectory> stack;
  stack.push_back({root_, {}});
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
    ListDirectory(directory.path, files, subdirectories);

    for (const std::wstring& name : files) {
      // A file that can never be added ends the walk at its line.
      if (QueueEntry(JoinPath(directory.path, name), false) == EntryResult::kFailed) {
        reader_.Flush();
        return Settle(true);
      }
    }

    std::vector<DirectoryId> ancestors = directory.ancestors;
    if (known) ancestors.push_back(id);
    for (const std::wstring& name : subdirectories) {
      std::wstring full_path = JoinPath(directory.path, name);
      // A directory that cannot be added is still walked.
      if (QueueEntry(full_path, true) == EntryResult::kExcluded) continue;
      stack.push_back({std::move(full_path), ancestors});
    }
    reader_.Flush();
    if (!Settle(false)) return false;
  }
  reader_.Flush();
  return Settle(true);
}

PackWalk::EntryResult PackWalk::QueueEntry(const std::wstring& full_path, bool is_directory) {
  std::wstring relative = RelativePath(root_, full_path);
  if (relative.empty()) {
    // Never an entry under the empty name: the entry counts as one that cannot be
    // added, and only the full path can name it.
    pending_.push_back({Pending::Kind::kNoRelativePath, is_directory, full_path, std::string()});
    return EntryResult::kFailed;
  }
  if (IsExcluded(relative)) return EntryResult::kExcluded;

  std::wstring entry_path = ToEntryPath(relative);
  std::string entry_name = WideToUtf8(entry_path);
  pending_.push_back({is_directory ? Pending::Kind::kDirectory : Pending::Kind::kFile, is_directory,
                      std::move(entry_path), std::move(entry_name)});
  if (!is_directory) reader_.Submit(full_path);
  return EntryResult::kQueued;
}

bool PackWalk::Settle(bool wait) {
  while (!pending_.empty()) {
    Pending& line = pending_.front();
    bool added = false;
    switch (line.kind) {
      case Pending::Kind::kNoRelativePath:
        PrintWideLine("Add failed: ", line.shown);
        if (!line.is_directory) return false;
        pending_.pop_front();
        continue;
      case Pending::Kind::kDirectory:
        added = writer_.AddDirectory(line.name);
        break;
      case Pending::Kind::kFile: {
        if (!wait && !reader_.FrontReady()) return true;
        FileBytes bytes;
        added = reader_.Take(&bytes) && writer_.AddFileBytes(line.name, std::move(bytes));
        break;
      }
    }
    PrintWideLine(added ? "Add: " : "Add failed: ", line.shown);
    if (!added && !line.is_directory) return false;
    pending_.pop_front();
  }
  return true;
}

}  // namespace

std::int32_t RunPack(const Options& options) {
  std::wstring root = FullPath(AnsiToWide(options.input));
  std::wstring output = FullPath(AnsiToWide(options.output));
  // Possible only when -h ended the parse before its checks.
  if (root.empty() || output.empty()) {
    PrintText(kNoValidArgumentsMessage);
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
  // The task saves once, so the bytes need not be held twice over while it does.
  walk.writer().ReleaseContentOnSave(true);
  if (!walk.writer().Save(output)) {
    PrintWideLine("Save failed: ", output);
    return -1;
  }
  PrintText("Pack success\n");
  return 0;
}

}  // namespace zzd
