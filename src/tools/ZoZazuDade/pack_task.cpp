// The pack task: walks the input directory and saves every file and subdirectory
// below it, less the excluded ones, into one package.
//
// Packing goes in two steps. The walk lists the whole tree first, which is quick,
// and notes every entry in its own order, each file with the size it has now
// (TreeWalk, PackEntries). Then the files are read on worker threads in the
// package's name order (ReadSchedule), and each file goes into the package stream
// as soon as it is read (StreamFeeder), while the lines are printed in the walk's
// order (WalkOrderLines).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "package/package_stream.h"
#include "platform/host_file.h"
#include "platform/interrupt_cleanup.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tools/ZoZazuDade/console.h"
#include "tools/ZoZazuDade/exclude_patterns.h"
#include "tools/ZoZazuDade/messages.h"
#include "tools/ZoZazuDade/pack_entries.h"
#include "tools/ZoZazuDade/pack_feed.h"
#include "tools/ZoZazuDade/pack_walk.h"
#include "tools/ZoZazuDade/tasks.h"

namespace zzd {

namespace {

// One pack run: the output it writes, the walk of the tree and its entries.
class PackRun {
 public:
  PackRun(std::wstring root, const ExcludePatterns& exclude)
      : walk_(std::move(root), exclude, entries_) {}

  // Makes the file that the package is written to, before the walk, so that an
  // output that can never be written fails before any work is done. The output
  // and that file are left out of the walk should they lie in the tree.
  // With to_standard_output the package goes to standard output instead.
  bool OpenOutput(const std::wstring& output, bool to_standard_output, bool overlap);

  // The temporary file being written; empty when the output is written in place.
  const std::wstring& temporary() const { return stream_->output().temporary(); }

  // Walks the whole tree and streams it into the package at output; false when a
  // file could not be added or a directory could not be listed (already
  // reported). Finish then completes the package. REQUIRES: OpenOutput succeeded.
  bool Run(const std::wstring& output);

  // Why OpenOutput or Finish failed.
  std::wstring SaveReason() const {
    return stream_ == nullptr ? std::wstring(kReasonUnknown) : ReasonOf(stream_->error());
  }

  // Writes the rest of the package; false when it could not be saved.
  bool Finish() { return stream_ != nullptr && stream_opened_ && stream_->Finish(); }

 private:
  PackEntries entries_;
  TreeWalk walk_;
  std::unique_ptr<PackageStream> stream_;
  bool stream_opened_ = false;
};

bool PackRun::OpenOutput(const std::wstring& output, bool to_standard_output, bool overlap) {
  stream_ = std::make_unique<PackageStream>(overlap);
  if (to_standard_output) return stream_->OpenStandardOutputFile();
  if (!stream_->OpenOutput(output)) return false;
  walk_.LeaveOut(stream_->output().target());
  walk_.LeaveOut(stream_->output().temporary());
  return true;
}

bool PackRun::Run(const std::wstring& output) {
  const bool listed = walk_.List();
  entries_.LookUpSizes();
  // The file that would take the total past the image's 32-bit content area ends
  // the walk at its line; it and every entry after it in the walk are never read,
  // so a tree far too large is refused without reading it first. (A file that has
  // grown since is refused by its line too, once read.)
  const std::size_t walk_end = entries_.RefuseOverContentLimit();
  std::vector<PackEntries::Index> order = entries_.NameOrder();
  if (walk_end < entries_.size()) {
    order.erase(std::remove_if(order.begin(), order.end(),
                               [walk_end](PackEntries::Index i) { return i > walk_end; }),
                order.end());
  }

  std::uint64_t expected = 0;
  std::size_t files = 0;
  for (const PackEntries::Index i : order) {
    expected += entries_[i].size;
    if (entries_[i].kind() == PackEntries::Entry::Kind::kFile) ++files;
  }
  // A package that cannot be started is reported when saving, after the walk's
  // lines, as a failed save.
  stream_opened_ = stream_->Open(output, expected, files);

  // Once an entry has failed, nothing more goes into the package.
  StreamFeeder feeder(entries_, *stream_);
  const bool fed = feeder.Feed(order, walk_end == entries_.size());
  return fed && listed;
}

}  // namespace

std::int32_t RunPack(const Options& options) {
  std::wstring root = FullPath(AnsiToWide(options.input));
  const bool to_standard_output = IsStandardStream(options.output);
  std::wstring output =
      to_standard_output ? AnsiToWide(options.output) : FullPath(AnsiToWide(options.output));
  // Possible only when -h ended the parse before its checks.
  if (root.empty() || output.empty()) {
    PrintNoValidArguments(L"-c");
    return -1;
  }
  // A package is bytes for a program, never for a person's screen.
  if (to_standard_output && FileIsTerminal(StandardOutputFile())) {
    PrintSaveFailed(output, kReasonTerminal);
    return -1;
  }

  // Compiled once for the whole walk; a pattern that is refused ends the task
  // before anything is added. An empty pattern excludes nothing, as none given.
  ExcludePatterns exclude;
  for (const std::string& pattern : options.excludes) {
    if (pattern.empty()) continue;
    std::string reason;
    if (!exclude.Add(pattern, &reason)) {
      PrintBadExcludePattern(pattern, reason);
      return -1;
    }
  }

  // Readers allocate and free a buffer per file while the layout commits its
  // area: heaps that seldom resize keep the address space free for those commits.
  KeepHeapsLarge();

  // Disarms the removal of the temporary file on an interruption once the walk
  // (and with it the temporary file) is gone.
  // NOLINTNEXTLINE(cppcoreguidelines-special-member-functions): one object, never copied
  struct Disarm {
    ~Disarm() { KeepOnInterrupt(); }
  } disarm;
  PackRun walk(root, exclude);
  if (!IsQuiet()) {
    PrintPackHeader(root, output);
  }
  // A mistyped input would otherwise give an empty package and a success.
  if (const PathKind kind = GetPathKind(root); kind != PathKind::kDirectory) {
    PrintInputNotDirectory(root, kind == PathKind::kMissing);
    return -1;
  }
  if (!walk.OpenOutput(output, to_standard_output, !options.disableOverlap)) {
    PrintSaveFailed(output, walk.SaveReason());
    return -1;
  }
  // An interruption from here on leaves no temporary file behind.
  if (!walk.temporary().empty()) RemoveOnInterrupt(walk.temporary());
  if (!walk.Run(output)) return -1;
  if (!IsQuiet()) PrintPackFooter();

  // The package may go to standard output itself (/dev/stdout, a pipe): the lines
  // printed so far come before it.
  FlushStandardOutput();
  if (!walk.Finish()) {
    PrintSaveFailed(output, walk.SaveReason());
    return -1;
  }
  if (!IsQuiet()) PrintPackSuccess();
  return 0;
}

}  // namespace zzd
