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

  // Walks the whole tree; false when a file could not be added or a directory could
  // not be listed (already reported).
  bool Run();

  PackageWriter& writer() { return writer_; }

 private:
  enum class EntryResult { kQueued, kExcluded, kFailed };

  // An entry met by the walk whose line is not yet printed.
  struct Pending {
    enum class Kind {
      kFile,       // read ahead; added when settled
      kDirectory,  // added when settled
      kFailed,     // cannot be added: its line is "Add failed"
    } kind;
    bool ends_walk;      // a failure here ends the task
    std::wstring shown;  // the path its line shows
    std::string name;    // its entry name
  };

  // Forms the entry's relative path, applies the exclusion test and queues the
  // entry, the file to be read. *entry_path receives the relative path in its '/'
  // form.
  EntryResult QueueEntry(const std::wstring& full_path, bool is_directory,
                         std::wstring* entry_path);

  // Lists the directory into the two lists. A directory that cannot be listed, or
  // only in part, would leave its entries out of the package unnoticed: it is
  // queued as a failure, and false ends the walk. Only a root that is not a
  // directory at all (missing, or a file) is no failure: it simply has no entries.
  bool List(const PendingDirectory& directory, std::vector<std::wstring>& files,
            std::vector<std::wstring>& subdirectories);

  // Settles pending lines from the oldest on: all of them when wait is set, else
  // as long as the oldest needs no wait for a read. False when an entry that ends
  // the walk could not be added, its line printed.
  bool Settle(bool wait);

  // Hands the queued files to the readers and settles every line: the end of the
  // walk, or a failure met by the walk itself. False as Settle.
  bool Finish() {
    reader_.Flush();
    return Settle(true);
  }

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
    if (!List(directory, files, subdirectories)) return Finish();

    std::wstring entry_path;
    for (const std::wstring& name : files) {
      // A file that can never be added ends the walk at its line.
      if (QueueEntry(JoinPath(directory.path, name), false, &entry_path) == EntryResult::kFailed) {
        return Finish();
      }
    }

    std::vector<DirectoryId> ancestors = directory.ancestors;
    if (known) ancestors.push_back(id);
    for (const std::wstring& name : subdirectories) {
      std::wstring full_path = JoinPath(directory.path, name);
      // A directory that cannot be added is still walked.
      if (QueueEntry(full_path, true, &entry_path) == EntryResult::kExcluded) continue;
      stack.push_back({std::move(full_path), std::move(entry_path), ancestors});
    }
    reader_.Flush();
    if (!Settle(false)) return false;
  }
  return Finish();
}

bool PackWalk::List(const PendingDirectory& directory, std::vector<std::wstring>& files,
                    std::vector<std::wstring>& subdirectories) {
  if (ListDirectory(directory.path, files, subdirectories)) return true;
  const bool is_root = directory.entry_path.empty();
  if (is_root && !IsDirectory(directory.path)) {
    files.clear();
    subdirectories.clear();
    return true;
  }
  // The root has no relative path; only its full path names it.
  pending_.push_back({Pending::Kind::kFailed, true, is_root ? directory.path : directory.entry_path,
                      std::string()});
  return false;
}

PackWalk::EntryResult PackWalk::QueueEntry(const std::wstring& full_path, bool is_directory,
                                           std::wstring* entry_path) {
  std::wstring relative = RelativePath(root_, full_path);
  if (relative.empty()) {
    // Never an entry under the empty name: the entry counts as one that cannot be
    // added, and only the full path can name it.
    *entry_path = full_path;
    pending_.push_back({Pending::Kind::kFailed, !is_directory, full_path, std::string()});
    return EntryResult::kFailed;
  }
  if (IsExcluded(relative)) return EntryResult::kExcluded;

  *entry_path = ToEntryPath(relative);
  pending_.push_back({is_directory ? Pending::Kind::kDirectory : Pending::Kind::kFile,
                      !is_directory, *entry_path, WideToUtf8(*entry_path)});
  if (!is_directory) reader_.Submit(full_path);
  return EntryResult::kQueued;
}

bool PackWalk::Settle(bool wait) {
  while (!pending_.empty()) {
    Pending& line = pending_.front();
    bool added = false;
    switch (line.kind) {
      case Pending::Kind::kFailed:
        break;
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
    if (!added && line.ends_walk) return false;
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
