// The extract task: recreates every directory and file of a package below an
// output directory.
//
// This thread walks the items in name order and makes every directory itself, in
// that order; the writing of a new file is handed to writer threads. Each item's
// line is printed once every earlier item has succeeded, so the lines, and what
// a failure leaves on disk, are those of a walk that does one item at a time: a
// writer only ever creates a file that did not exist, an existing file is
// replaced here when its turn comes, and after a failure whatever was made for a
// later item is taken away again.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/threads.h"
#include "package/package_reader.h"
#include "platform/directory.h"
#include "platform/host_error.h"
#include "platform/host_file.h"
#include "platform/output_tree.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tools/ZoZazuDade/console.h"
#include "tools/ZoZazuDade/messages.h"
#include "tools/ZoZazuDade/package_items.h"
#include "tools/ZoZazuDade/tasks.h"

namespace zzd {

namespace {

// Items started ahead of the one whose line is printed next.
constexpr std::size_t kItemsInFlight = 256;
// Threads that write files. More mostly wait for the same directories' locks.
constexpr unsigned kMostWriters = 6;

// The entry name as a host path below the output directory: '/' becomes the host
// separator.
std::wstring ToLocalName(const std::string& entry_name) {
  std::wstring local = Utf8ToWide(entry_name);
  if constexpr (kPathSeparator != L'/') {
    local = ReplaceAll(local, L"/", std::wstring(1, kPathSeparator));
  }
  return local;
}

// The local name as the walk resolves it: empty and "." components left out, so
// that two spellings of one path meet as one key, and letters in lower case, so
// that names a case-folding directory takes for one meet too. Keys that meet
// only make the walk wait for a file; they never change what is written.
std::wstring PathKey(const std::wstring& local) {
  std::wstring key;
  std::size_t start = 0;
  while (start <= local.size()) {
    std::size_t end = local.find(kPathSeparator, start);
    if (end == std::wstring::npos) end = local.size();
    const std::wstring_view component(local.data() + start, end - start);
    if (!component.empty() && component != L".") {
      if (!key.empty()) key.push_back(kPathSeparator);
      for (const wchar_t c : component) key.push_back(static_cast<wchar_t>(std::towlower(c)));
    }
    start = end + 1;
  }
  return key;
}

// Why a directory item's target is no directory after its chain was made.
std::wstring WhyNoDirectory(const std::wstring& target) {
  const HostError why = LastHostError();
  const PathKind kind = GetPathKind(target);
  if (kind != PathKind::kMissing && kind != PathKind::kDirectory) return kReasonNotDirectory;
  return ReasonOf(why);
}

// One item from its start to its printed line.
struct ItemInFlight {
  std::uint64_t number = 0;  // its place in the walk
  bool is_directory = false;
  std::wstring local;
  std::wstring key;                     // PathKey(local)
  std::optional<std::wstring> failure;  // why this thread's own step for it failed
  std::vector<OutputTree::Place> made;  // the directories made for it, outermost first
  // The new file handed to a writer (files only).
  bool has_write = false;
  OutputTree::Place place;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  OutputTree::NewFile result;     // set by the writer before done
  std::atomic<bool> done{false};  // set last by the writer, under the writers' mutex
};

// Threads that create new files, in the order handed over. Items are passed on
// in batches, so that a writer is woken once for several of them. With no
// threads, an item's file is created as it is handed over.
class FileWriters {
 public:
  explicit FileWriters(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      if (!threads_.Start([this] { Work(); })) break;
    }
  }
  // Lets the writers finish what was handed over, then joins them.
  ~FileWriters() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queue_.insert(queue_.end(), batch_.begin(), batch_.end());
      stopping_ = true;
    }
    work_ready_.notify_all();
    threads_.Join();
  }
  FileWriters(const FileWriters&) = delete;
  FileWriters& operator=(const FileWriters&) = delete;

  // REQUIRES: item stays where it is until it is done.
  void Hand(ItemInFlight* item) {
    if (threads_.empty()) {
      Write(item);
      item->done.store(true, std::memory_order_release);
      return;
    }
    batch_.push_back(item);
    if (batch_.size() >= kBatch) PassOn();
  }

  // Whether item's file is written (or it never had one).
  static bool IsDone(const ItemInFlight& item) {
    return !item.has_write || item.done.load(std::memory_order_acquire);
  }

  // Returns once item's file is written; at once for an item without one.
  void Wait(const ItemInFlight& item) {
    if (IsDone(item)) return;
    PassOn();
    std::unique_lock<std::mutex> lock(mutex_);
    item_done_.wait(lock, [&item] { return IsDone(item); });
  }

 private:
  static constexpr std::size_t kBatch = 16;

  static void Write(ItemInFlight* item) {
    item->result = OutputTree::CreateNewFile(item->place, item->data, item->size);
  }

  // Queues the batch for the writers.
  void PassOn() {
    if (batch_.empty()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queue_.insert(queue_.end(), batch_.begin(), batch_.end());
    }
    batch_.clear();
    work_ready_.notify_one();
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      ItemInFlight* item = queue_.front();
      queue_.pop_front();
      // The next writer is woken here rather than by the walking thread.
      if (!queue_.empty()) work_ready_.notify_one();
      lock.unlock();
      Write(item);
      lock.lock();
      item->done.store(true, std::memory_order_release);
      item_done_.notify_one();  // only the walking thread waits
    }
  }

  std::vector<ItemInFlight*> batch_;  // handed over, not yet queued; the walking thread's own
  std::mutex mutex_;
  std::condition_variable work_ready_;  // items were queued, or the writers are to stop
  std::condition_variable item_done_;   // an item's file was written
  std::deque<ItemInFlight*> queue_;     // queued, not yet taken by a writer
  bool stopping_ = false;
  ThreadGroup threads_;  // last: joined before the queue and the mutex go
};

// The items of one extract between their start and their printed line, oldest
// first.
class Extraction {
 public:
  Extraction(const std::wstring& output, unsigned writers)
      : output_(output), tree_(output), writers_(writers) {}

  // Starts item (a file or a directory). False when the extract ends here: this
  // item or an earlier one failed, and the lines up to the failure are printed.
  bool Start(const PackageItem& item) {
    ItemInFlight& entry = window_.emplace_back();
    entry.number = started_++;
    entry.is_directory = item.is_directory == 1;
    entry.local = ToLocalName(item.name);
    // Every target must stay below the output directory and name a plain entry
    // there (on Windows, no device and no name the host would trim).
    if (IsUnsafeRelativeName(entry.local)) {
      entry.failure = kReasonUnsafeName;
      FinishAll();  // ends at this item, once the earlier ones are done
      return false;
    }
    entry.key = PathKey(entry.local);
    // A file still being written under one of the levels' names (or the item's
    // own) is finished first: it decides what those levels find.
    if (!FinishFilesOnTheWay(entry.key)) return false;
    if (entry.is_directory) {
      // A file of the same name in the way, a link, or a level that cannot be made
      // leaves no directory for the items below it.
      if (!tree_.MakeDirectory(entry.local, &entry.made)) {
        entry.failure = WhyNoDirectory(TargetOf(entry));
      }
    } else if (!tree_.PlaceFile(entry.local, &entry.place, &entry.made)) {
      entry.failure = ReasonOf(LastHostError());
    } else {
      entry.has_write = true;
      entry.data = item.data;
      entry.size = item.size;
    }
    if (entry.failure) {
      FinishAll();  // ends at this item, or at an earlier one that failed
      return false;
    }
    if (entry.has_write) {
      writing_[entry.key] = entry.number;
      writers_.Hand(&entry);
    }
    while (!window_.empty() &&
           (window_.size() >= kItemsInFlight || FileWriters::IsDone(window_.front()))) {
      if (!FinishOldest()) return false;
    }
    return true;
  }

  // Prints the lines of every item still in flight. False when one failed.
  bool FinishAll() {
    while (!window_.empty()) {
      if (!FinishOldest()) return false;
    }
    return true;
  }

 private:
  // The item's path as the failure line shows it.
  std::wstring TargetOf(const ItemInFlight& item) const {
    std::wstring target = output_;
    target.push_back(kPathSeparator);
    return target + item.local;
  }

  // Finishes the items up to the last one whose file, still being written, has a
  // name that key passes through or is. False when one of them failed.
  bool FinishFilesOnTheWay(const std::wstring& key) {
    if (writing_.empty()) return true;
    std::optional<std::uint64_t> last;
    std::size_t end = 0;
    while (end != std::wstring::npos) {
      end = key.find(kPathSeparator, end + 1);
      const auto found = writing_.find(key.substr(0, end));
      if (found != writing_.end()) last = std::max(last.value_or(0), found->second);
    }
    while (last && !window_.empty() && window_.front().number <= *last) {
      if (!FinishOldest()) return false;
    }
    return true;
  }

  // Waits for the oldest item, completes it and prints its line. On a failure,
  // prints why and undoes every later item, and returns false.
  bool FinishOldest() {
    ItemInFlight& oldest = window_.front();
    writers_.Wait(oldest);
    if (oldest.has_write) writing_.erase(oldest.key);
    if (!IsQuiet()) PrintItemLine(oldest.is_directory, oldest.local);
    std::optional<std::wstring> failure = std::move(oldest.failure);
    if (!failure && oldest.has_write) {
      if (!oldest.result.created) {
        // The name was taken: the file is replaced now that its turn has come.
        if (!OutputTree::WriteFileAt(oldest.place, oldest.data, oldest.size)) {
          failure = ReasonOf(LastHostError());
        }
      } else if (!oldest.result.written) {
        failure = ReasonOf(oldest.result.error);  // the partly written file stays
      }
    }
    const std::wstring target = TargetOf(oldest);
    window_.pop_front();
    if (!failure) return true;
    PrintWriteFailed(target, *failure);
    UndoTheRest();
    return false;
  }

  // After a failure: waits for every file still being written, then removes what
  // was made for the items after it, the latest first.
  void UndoTheRest() {
    for (const ItemInFlight& item : window_) writers_.Wait(item);
    while (!window_.empty()) {
      ItemInFlight& latest = window_.back();
      if (latest.has_write && latest.result.created) OutputTree::RemoveMadeFile(latest.place);
      latest.place = OutputTree::Place();  // lets go of the levels it holds
      while (!latest.made.empty()) {
        OutputTree::RemoveMadeDirectory(latest.made.back());
        latest.made.pop_back();
      }
      window_.pop_back();
    }
    writing_.clear();
  }

  const std::wstring& output_;
  OutputTree tree_;
  std::uint64_t started_ = 0;
  std::deque<ItemInFlight> window_;  // started, line not yet printed; oldest first
  // The keys of the items whose file is handed to the writers, to their numbers.
  std::unordered_map<std::wstring, std::uint64_t> writing_;
  FileWriters writers_;  // last: joined before the items they write go
};

// The writer threads for this host: none on one core, or where new files may
// not be created beside the walk.
unsigned WriterCount() {
  if (!OutputTree::NewFilesOnAnyThread()) return 0;
  return std::min(CoreCount(), kMostWriters + 1) - 1;
}

}  // namespace

std::int32_t RunExtract(const Options& options) {
  std::wstring output = FullPath(AnsiToWide(options.output));
  const bool from_standard_input = IsStandardStream(options.input);
  std::wstring package =
      from_standard_input ? AnsiToWide(options.input) : FullPath(AnsiToWide(options.input));
  // Possible only when -h ended the parse before its checks. Without this the
  // targets would be the item names below the root of the file system.
  if (output.empty()) {
    PrintNoValidArguments(L"-e");
    return -1;
  }

  // Read whole into memory, never mapped: a file written below may be the package.
  InputBytes bytes;  // declared first: the reader may borrow them
  std::optional<PackageReader> opened;
  PackageError error;
  bool loaded = false;
  if (from_standard_input) {
    loaded = OpenPackageFromStandardInput(&bytes, &opened, &error);
  } else {
    opened.emplace();
    loaded = opened->Open(package, false);
    error = opened->error();
  }
  if (!loaded) {
    PrintLoadFailed(package, ReasonOf(error));
    return -1;
  }
  const PackageReader& reader = *opened;
  if (!IsQuiet()) PrintItemCount(reader.Count());

  // Every target is reached from the output directory down without following a
  // link below it, so that no item lands outside it.
  Extraction extraction(output, WriterCount());
  std::int32_t read = 0;
  PackageItem item;
  for (bool have_item = FetchFirstItem(reader, &item); have_item;
       have_item = FetchNextItem(reader, &item)) {
    ++read;
    if (item.is_directory != 0 && item.is_directory != 1) continue;
    if (!extraction.Start(item)) return -1;
  }
  if (!extraction.FinishAll()) return -1;
  // A record that cannot be fetched ends the walk; what was written stays.
  if (read < reader.Count()) {
    PrintDamagedPackage(read, reader.Count(), package, ReasonOf(WhyWalkStopped(reader, read)));
    return -1;
  }
  if (!IsQuiet()) PrintExtractSuccess();
  return 0;
}

}  // namespace zzd
