// zo_zazu_dade-mount: serves a package read-only as a file system through FUSE.
//
// The program is a thin layer between the kernel's FUSE requests and the reading
// library: PackageReader holds the package (mapped when it is bare, unscrambled
// into memory when it is a scrambled container) and PackageTree answers every
// request from its name index and item records. The package cannot change while
// it is served, so the kernel is told to keep every entry, attribute and page
// for the life of the mount; once a directory has been listed, a worker thread
// pushes its files' bytes into the kernel's page cache (Prefiller), so that a
// first read of them is served like a second one; and the requests that are left
// find a thread awake to answer them (RequestLoop).
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/threads.h"
#include "package/package_reader.h"
#include "platform/process.h"
#include "tools/ZoZazuDadeMount/listing_warmer.h"
#include "tools/ZoZazuDadeMount/package_tree.h"
#include "tools/ZoZazuDadeMount/request_loop.h"

namespace {

using zzd::PackageEntry;
using zzd::PackageReader;
using zzd::PackageTree;
using zzd::ThreadGroup;

constexpr const char* kProgram = "zo_zazu_dade-mount";

// Entries and attributes never go stale: the kernel keeps them for this long
// (about a century of seconds; it caps the figure at its own limit).
constexpr double kForever = 3.0e9;

// Offsets of a directory listing as the kernel hands them back: "." and "..",
// then PackageTree's resume points shifted past them.
constexpr off_t kAfterDot = 1;
constexpr off_t kAfterDotDot = 2;

// Files up to this size are pushed into the page cache once a reader has listed
// them; larger ones are read by the kernel when it needs them, in requests of its
// readahead size.
constexpr std::uint64_t kLargestPrefilled = std::uint64_t{1} << 20;

// Files listed by the ListingWarmer, ahead of any reader, are pushed whatever
// their size, since nobody is reading them yet (a file of many megabytes read by
// requests costs a reader one per readahead window), but no more bytes in all
// than kMostPushedAhead or a sixteenth of the host's memory.
constexpr std::uint64_t kMostPushedAhead = std::uint64_t{256} << 20;

// Threads that push files, at most (and no more than half of CoreCount). The
// kernel copies a pushed file into its pages on the thread that pushes it: with
// every directory of /usr/include listed ahead, its 160 MB were in the page cache
// 72 ms after mounting with one thread, 45 ms with two, 30 ms with four (before
// each page was also stored again, see Push); a first grep -r started at once
// took the least time with four.
constexpr unsigned kPushThreads = 4;

// The step by which a pushed file's pages are stored again (the page size, or a
// part of it on hosts of larger pages, which are then stored again more than once).
constexpr std::uint64_t kPage = 4096;

// A pushed file goes to the kernel in pieces of at most this many bytes.
constexpr std::uint64_t kPushPiece = std::uint64_t{1} << 20;

// How long a push may wait, after the listing reply that named its file went out,
// for the kernel to know the file: the process that asked for the listing links
// its entries once it runs again, which on a busy machine may take a while.
constexpr std::chrono::milliseconds kLinkWait{20};

// Pushes the bytes of listed files into the kernel's page cache, on threads of its
// own, so that a program that reads what it has just listed (tar, grep -r, diff -r,
// a build) finds the pages there instead of waiting for one READ request and its
// reply per file. The kernel takes pages only for a node it knows; it knows every
// entry of a listing reply once the process that asked has taken the reply in, so
// the files of a reply are pushed as soon as it is sent, a push that comes too
// early being tried again for a short while. The newest listing goes first and a
// READ of a file not yet pushed moves the pushing to the files after it: readers
// walk a tree depth first and read a directory's files in listing order, so the
// next file a reader opens is the one pushed next. The warmer's listings come
// after every reader's, in the order it walked, which is the order readers walk
// (and so the order of the nodes). Each file is pushed at most
// once; the pages are the kernel's to keep or drop.
class Prefiller {
 public:
  // A file of a listing reply, with its bytes in the package's memory.
  struct File {
    std::uint64_t node = 0;
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
  };

  explicit Prefiller(const PackageReader& reader)
      : reader_(reader),
        nodes_(reader.Count() + PackageTree::kRootNode + 1),
        pushed_(std::make_unique<std::atomic<bool>[]>(nodes_)),
        ahead_budget_(AheadBudget()) {}
  Prefiller(const Prefiller&) = delete;
  Prefiller& operator=(const Prefiller&) = delete;
  ~Prefiller() { Stop(); }

  // Whether file is one that is pushed once it has been listed, by a reader or
  // (ahead) by the warmer.
  static bool Worth(const PackageEntry& item, bool ahead) {
    return !PackageTree::IsDirectory(item) && item.size > 0 &&
           (ahead || item.size <= kLargestPrefilled);
  }

  // Starts the workers for session. Returns false when no thread can start (the
  // mount then serves every read by request).
  bool Start(fuse_session* session) {
    session_ = session;
    const unsigned threads = std::max(1u, std::min(kPushThreads, zzd::CoreCount() / 2));
    for (unsigned i = 0; i < threads; ++i) {
      if (!workers_.Start([this] { Run(); })) break;
    }
    if (workers_.empty()) return false;
    running_.store(true);
    return true;
  }

  // A listing reply of directory naming files (in listing order) has been sent,
  // to a reader or (ahead) to the warmer.
  void Listed(std::uint64_t directory, std::vector<File> files, bool ahead) {
    if (files.empty() || !running_.load()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      if (ahead) {
        ListedAhead(directory, std::move(files));
      } else if (!batches_.empty() && batches_.back().directory == directory &&
                 batches_.back().files.back().node < files.front().node) {
        // The rest of a listing that is being pushed joins it.
        std::vector<File>& queued = batches_.back().files;
        queued.insert(queued.end(), files.begin(), files.end());
      } else {
        batches_.push_back({directory, std::move(files), 0, Clock::now()});
      }
    }
    work_.notify_all();
  }

  // A READ request for node, a file of directory, has come: the kernel is
  // reading it, and it need not be pushed. When it was not pushed yet, its reader
  // is ahead of the workers, which go on with the files listed after it.
  void Read(std::uint64_t node, std::uint64_t directory) {
    if (node >= nodes_ || pushed_[node].exchange(true, std::memory_order_relaxed)) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    // The innermost listing around node is the newest: a directory's subtree
    // follows it in node order.
    for (auto batch = batches_.rbegin(); batch != batches_.rend(); ++batch) {
      if (node <= batch->directory || node > batch->files.back().node) continue;
      SkipTo(node, &*batch);
      std::rotate(batch.base() - 1, batch.base(), batches_.end());
      return;
    }
    // A listing of the warmer's (which are in the order of their directories)
    // becomes a reader's, as if the reader had listed it: its files up to
    // kLargestPrefilled are pushed first now, and count against no budget.
    const auto batch = std::lower_bound(
        ahead_.begin(), ahead_.end(), directory,
        [](const Batch& listed, std::uint64_t wanted) { return listed.directory < wanted; });
    if (batch == ahead_.end() || batch->directory != directory) return;
    SkipTo(node, &*batch);
    std::vector<File> rest;
    for (std::size_t i = batch->next; i < batch->files.size(); ++i) {
      if (batch->files[i].size <= kLargestPrefilled) rest.push_back(batch->files[i]);
    }
    batch->next = batch->files.size();
    if (!rest.empty()) batches_.push_back({directory, std::move(rest), 0, batch->sent});
  }

  // Ends the workers after the files they are pushing; any thread may call it,
  // more than once. Best called while the loop still answers requests: a push may
  // wait for a page that the kernel is reading. Should that READ never be answered
  // (the loop has ended), the connection is aborted after a while, which ends
  // every request it holds and so the wait.
  void Stop() {
    const std::lock_guard<std::mutex> stopping(stopping_);
    if (workers_.empty()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!idle_.wait_for(lock, std::chrono::seconds(2), [&] { return busy_ == 0; })) {
        lock.unlock();
        AbortConnection();
      }
    }
    running_.store(false);
    workers_.Join();
  }

  // The connection's number in the FUSE control file system (taken from the mount
  // point's device without asking the file system; 0 if unknown) and the mount
  // point, for AbortConnection and for seeing that the mount has gone.
  void SetConnection(unsigned connection, const std::string& mount_point) {
    connection_ = connection;
    mount_point_ = mount_point;
  }

 private:
  using Clock = std::chrono::steady_clock;

  // The files of one listing, pushed from next on.
  struct Batch {
    std::uint64_t directory;
    std::vector<File> files;  // in listing order, so by growing node
    std::size_t next;
    Clock::time_point sent;  // when the first reply went out
  };

  static std::uint64_t AheadBudget() {
    const std::uint64_t memory = zzd::ListingWarmer::HostMemory();
    return memory == 0 ? kMostPushedAhead : std::min(kMostPushedAhead, memory / 16);
  }

  // Files of a listing of the warmer's. Its walkers list several directories at
  // once, so a listing may come after that of a directory after it; each is put in
  // its place (near the end), and pushing goes back to it when it has gone past.
  // REQUIRES: mutex_ held.
  void ListedAhead(std::uint64_t directory, std::vector<File> files) {
    auto place = std::upper_bound(
        ahead_.begin(), ahead_.end(), directory,
        [](std::uint64_t wanted, const Batch& listed) { return wanted < listed.directory; });
    if (place != ahead_.begin()) {
      Batch& before = *(place - 1);
      if (before.directory == directory && before.files.back().node < files.front().node) {
        // The rest of a listing joins it.
        before.files.insert(before.files.end(), files.begin(), files.end());
        ahead_next_ = std::min(ahead_next_, static_cast<std::size_t>(place - 1 - ahead_.begin()));
        return;
      }
    }
    const auto at = static_cast<std::size_t>(place - ahead_.begin());
    ahead_.insert(place, Batch{directory, std::move(files), 0, Clock::now()});
    ahead_next_ = std::min(ahead_next_, at);
  }

  // Moves batch past the files up to node.
  static void SkipTo(std::uint64_t node, Batch* batch) {
    const auto after =
        std::upper_bound(batch->files.begin(), batch->files.end(), node,
                         [](std::uint64_t wanted, const File& file) { return wanted < file.node; });
    const auto next = static_cast<std::size_t>(after - batch->files.begin());
    if (next > batch->next) batch->next = next;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      File file;
      Clock::time_point sent;
      if (!Claim(&file, &sent)) {
        work_.wait(lock);
        continue;
      }
      ++busy_;
      lock.unlock();
      const bool more = StillMounted() && Push(file, sent);
      lock.lock();
      --busy_;
      if (!more) {
        // Unmounted: the kernel takes no more pages, and libfuse would print
        // every refusal.
        gone_ = true;
        batches_.clear();
        ahead_.clear();
        ahead_next_ = 0;
      }
    }
    if (busy_ == 0) idle_.notify_all();
  }

  // The next file to push, from the newest listing of a reader's, else from the
  // warmer's in their order while the budget lasts; false when none is left.
  // Past the budget the warmer's listings stay, for READs to make them readers'.
  // REQUIRES: mutex_ held.
  bool Claim(File* file, Clock::time_point* sent) {
    if (gone_) return false;
    while (!batches_.empty()) {
      if (ClaimFrom(&batches_.back(), UINT64_MAX, file, sent)) return true;
      batches_.pop_back();
    }
    for (; ahead_next_ < ahead_.size(); ++ahead_next_) {
      Batch& batch = ahead_[ahead_next_];
      if (ClaimFrom(&batch, ahead_budget_, file, sent)) {
        ahead_budget_ -= file->size;
        return true;
      }
      if (batch.next < batch.files.size()) return false;  // the budget is spent
    }
    ahead_.clear();
    ahead_next_ = 0;
    return false;
  }

  // The next file of batch that is neither pushed nor read and of at most most
  // bytes, or false. A larger one is passed over, unless most is below
  // kLargestPrefilled: then batch stays at it (the budget is spent).
  bool ClaimFrom(Batch* batch, std::uint64_t most, File* file, Clock::time_point* sent) {
    while (batch->next < batch->files.size()) {
      const File& candidate = batch->files[batch->next];
      if (candidate.size > most && most < kLargestPrefilled) return false;
      ++batch->next;
      if (candidate.size > most) continue;
      if (candidate.node < nodes_ &&
          !pushed_[candidate.node].exchange(true, std::memory_order_relaxed)) {
        *file = candidate;
        *sent = batch->sent;
        return true;
      }
    }
    return false;
  }

  bool Stopping() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
  }

  // Whether the mount is still there (true when its device is not known).
  bool StillMounted() const {
    return connection_ == 0 || zzd::ListingWarmer::MountedAt(mount_point_, 0, connection_);
  }

  // Pushes file; false when the kernel refused it for a reason other than not
  // knowing the node (the connection takes no more).
  bool Push(const File& file, Clock::time_point sent) {
    if (!reader_.Intact()) return true;
    // In pieces of kPushPiece, the mount looked at between them, so that a push
    // under way when the mount goes stops at the next piece. The first piece is
    // tried again while it is refused for the kernel not knowing the node yet (the
    // listing not taken in, or the node dropped meanwhile): a read that misses the
    // pages asks for them as ever.
    int pushed = 0;
    for (std::uint64_t at = 0; at < file.size && pushed == 0; at += kPushPiece) {
      if (at > 0 && !StillMounted()) return false;
      while ((pushed = Store(file, at, std::min(kPushPiece, file.size - at))) == -ENOENT &&
             at == 0 && Clock::now() - sent < kLinkWait && !Stopping()) {
        std::this_thread::yield();
      }
    }
    // The kernel marks each page it stores as used; the first read of it then
    // counts as the second use and moves it to the list of pages in active use,
    // under a lock shared with every other such move (on /usr/include a tenth of a
    // first grep -r went to that). One byte stored again in each page makes that
    // move here, before a reader comes.
    for (std::uint64_t at = 0; at < file.size && pushed == 0; at += kPage) {
      if (at % kPushPiece == 0 && at > 0 && !StillMounted()) return false;
      pushed = Store(file, at, 1);
    }
    // Pages copied from a package cut short meanwhile may hold zeros where
    // requests would have given EIO: they are dropped again.
    if (!reader_.Intact()) fuse_lowlevel_notify_inval_inode(session_, file.node, 0, 0);
    return pushed == 0 || pushed == -ENOENT;
  }

  // Stores size bytes of file from at: 0, or the negative error.
  int Store(const File& file, std::uint64_t at, std::uint64_t size) {
    fuse_bufvec buffer = {};
    buffer.count = 1;
    buffer.buf[0].size = static_cast<size_t>(size);
    buffer.buf[0].fd = -1;
    buffer.buf[0].mem = const_cast<std::uint8_t*>(file.data + at);
    return fuse_lowlevel_notify_store(session_, file.node, static_cast<off_t>(at), &buffer,
                                      fuse_buf_copy_flags{});
  }

  // By the control file system where it is mounted, else by a forced unmount
  // (which aborts the connection before it finds the mount busy). libfuse does
  // not unmount an aborted connection, so the mount is detached here (where the
  // program may: as root).
  void AbortConnection() const {
    bool aborted = false;
    if (connection_ != 0) {
      const std::string path = "/sys/fs/fuse/connections/" + std::to_string(connection_) + "/abort";
      const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (descriptor >= 0) {
        aborted = ::write(descriptor, "1", 1) == 1;
        ::close(descriptor);
      }
    }
    if (!aborted) ::umount2(mount_point_.c_str(), MNT_FORCE);
    ::umount2(mount_point_.c_str(), MNT_DETACH);
  }

  const PackageReader& reader_;
  fuse_session* session_ = nullptr;
  unsigned connection_ = 0;
  std::string mount_point_;
  std::uint64_t nodes_;
  std::unique_ptr<std::atomic<bool>[]> pushed_;  // by node: pushed, or read by a request
  std::mutex stopping_;
  std::mutex mutex_;
  std::condition_variable work_;  // a listing came, or the workers are to end
  std::condition_variable idle_;  // no worker is pushing any more
  std::vector<Batch> batches_;    // readers' listings with files left; the newest last
  std::vector<Batch> ahead_;      // the warmer's listings, by directory node
  std::size_t ahead_next_ = 0;    // the first of ahead_ that may have files left
  std::uint64_t ahead_budget_;    // bytes that the warmer's listings may still push
  bool gone_ = false;             // the mount is gone: nothing more is pushed
  unsigned busy_ = 0;             // workers pushing a file
  bool stop_ = false;
  std::atomic<bool> running_{false};  // the workers were started and are not yet being joined
  ThreadGroup workers_;
};

// Unmounting on SIGINT, SIGTERM and SIGHUP. libfuse's own handlers end the loop
// at once, which may leave READ requests unanswered while the prefiller waits
// for their pages. These hand the signal to a thread instead, which first stops
// the prefiller (the loop still answering), then ends the loop.
class SignalWatcher {
 public:
  SignalWatcher() = default;
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;
  ~SignalWatcher() { Remove(); }

  // Installs the handlers; false (with the reason printed) when it cannot.
  bool Install() {
    if (::pipe2(pipe_, O_CLOEXEC) != 0) {
      std::fprintf(stderr, "%s: cannot set up signal handling: %s\n", kProgram,
                   std::strerror(errno));
      pipe_[0] = pipe_[1] = -1;
      return false;
    }
    write_end_ = pipe_[1];
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : kSignals) ::sigaction(number, &action, nullptr);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    return true;
  }

  // Starts the thread that unmounts session at mount_point when a signal comes,
  // after stopping warmer and prefiller (either may be null). Must come after
  // fuse_daemonize.
  bool Start(fuse_session* session, const std::string& mount_point, zzd::ListingWarmer* warmer,
             Prefiller* prefiller) {
    return thread_.Start([this, session, mount_point, warmer, prefiller] {
      unsigned char number = 0;
      ssize_t got = 0;
      do {
        got = ::read(pipe_[0], &number, 1);
      } while (got < 0 && errno == EINTR);
      if (got != 1 || number == 0) return;
      if (warmer != nullptr) warmer->Stop();
      if (prefiller != nullptr) prefiller->Stop();
      fuse_session_exit(session);
      // The loop sees that it is to end once it has answered a request: one more
      // is asked for here.
      struct statx unused = {};
      ::statx(AT_FDCWD, mount_point.c_str(), AT_STATX_FORCE_SYNC, STATX_MODE, &unused);
    });
  }

  // Ends the thread (if it is still waiting) and restores the default handlers.
  void Remove() {
    if (pipe_[1] < 0) return;
    for (const int number : kSignals) ::signal(number, SIG_DFL);
    if (!thread_.empty()) {
      const unsigned char none = 0;
      if (::write(pipe_[1], &none, 1) < 0) {
        // The thread has gone already.
      }
      thread_.Join();
    }
    write_end_ = -1;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
    pipe_[0] = pipe_[1] = -1;
  }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

  static void OnSignal(int number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    if (write_end_ >= 0 && ::write(write_end_, &byte, 1) < 0) {
      // A full pipe already holds a signal to act on.
    }
    errno = saved;
  }

  static inline volatile sig_atomic_t write_end_ = -1;
  int pipe_[2] = {-1, -1};
  ThreadGroup thread_;
};

struct MountState {
  std::unique_ptr<PackageReader> reader;
  std::unique_ptr<PackageTree> tree;
  struct stat package = {};  // owner, times and size of the package file
  // The kernel opens files and directories without asking (set by OnInit when it
  // can): with nothing to check at open, a request per open and close is saved.
  bool no_open = false;
  bool no_open_dir = false;
  std::unique_ptr<Prefiller> prefiller;        // null when files are not pushed
  std::unique_ptr<zzd::ListingWarmer> warmer;  // null when nothing is listed ahead
};

MountState& State(fuse_req_t request) {
  return *static_cast<MountState*>(fuse_req_userdata(request));
}

int ErrorOf(PackageTree::Answer answer) {
  switch (answer) {
    case PackageTree::Answer::kOk:
      return 0;
    case PackageTree::Answer::kMissing:
      return ENOENT;
    case PackageTree::Answer::kDamaged:
      return EIO;
    case PackageTree::Answer::kNotDirectory:
      return ENOTDIR;
  }
  return EIO;
}

// A mapped package whose file was cut short since it was opened reads as zeros
// there; nothing read from it is trusted then.
bool Intact(const MountState& state) { return state.reader->Intact(); }

void FillAttributes(const MountState& state, std::uint64_t node, const PackageEntry& item,
                    struct stat* attributes) {
  *attributes = {};
  attributes->st_ino = node;
  if (PackageTree::IsDirectory(item)) {
    attributes->st_mode = S_IFDIR | 0555;
    attributes->st_nlink = 2;
  } else {
    attributes->st_mode = S_IFREG | 0444;
    attributes->st_nlink = 1;
    attributes->st_size = item.size;
    attributes->st_blocks = (static_cast<blkcnt_t>(item.size) + 511) / 512;
  }
  attributes->st_uid = state.package.st_uid;
  attributes->st_gid = state.package.st_gid;
  attributes->st_blksize = 4096;
  attributes->st_atim = state.package.st_atim;
  attributes->st_mtim = state.package.st_mtim;
  attributes->st_ctim = state.package.st_ctim;
}

void FillEntry(const MountState& state, std::uint64_t node, const PackageEntry& item,
               fuse_entry_param* entry) {
  *entry = {};
  entry->ino = node;
  entry->generation = 1;
  FillAttributes(state, node, item, &entry->attr);
  entry->attr_timeout = kForever;
  entry->entry_timeout = kForever;
}

void OnInit(void* userdata, fuse_conn_info* connection) {
  MountState& state = *static_cast<MountState*>(userdata);
  // The first open answered ENOSYS tells the kernel to open every file (or
  // directory) itself from then on, keeping its cached pages and listings.
  state.no_open = (connection->capable & FUSE_CAP_NO_OPEN_SUPPORT) != 0;
  state.no_open_dir = (connection->capable & FUSE_CAP_NO_OPENDIR_SUPPORT) != 0;
  // Listings and their entries' attributes in one request each.
  if (connection->capable & FUSE_CAP_READDIRPLUS) connection->want |= FUSE_CAP_READDIRPLUS;
  connection->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
}

void OnLookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
  const MountState& state = State(request);
  std::uint64_t node = 0;
  PackageEntry item;
  const PackageTree::Answer answer = state.tree->Lookup(parent, name, &node, &item);
  if (!Intact(state)) {
    fuse_reply_err(request, EIO);
  } else if (answer == PackageTree::Answer::kMissing) {
    // A name that is not there now never will be: the kernel may keep that too.
    fuse_entry_param entry = {};
    entry.entry_timeout = kForever;
    fuse_reply_entry(request, &entry);
  } else if (answer != PackageTree::Answer::kOk) {
    fuse_reply_err(request, ErrorOf(answer));
  } else {
    fuse_entry_param entry;
    FillEntry(state, node, item, &entry);
    fuse_reply_entry(request, &entry);
  }
}

void OnGetAttr(fuse_req_t request, fuse_ino_t node, fuse_file_info* /*file*/) {
  const MountState& state = State(request);
  PackageEntry item;
  const PackageTree::Answer answer = state.tree->Get(node, &item);
  if (answer != PackageTree::Answer::kOk || !Intact(state)) {
    fuse_reply_err(request, answer == PackageTree::Answer::kOk ? EIO : ErrorOf(answer));
    return;
  }
  struct stat attributes;
  FillAttributes(state, node, item, &attributes);
  fuse_reply_attr(request, &attributes, kForever);
}

void OnOpen(fuse_req_t request, fuse_ino_t node, fuse_file_info* file) {
  const MountState& state = State(request);
  // The mount is read-only, so the kernel refuses every open for writing itself.
  if (state.no_open) {
    fuse_reply_err(request, ENOSYS);
    return;
  }
  PackageEntry item;
  const PackageTree::Answer answer = state.tree->Get(node, &item);
  if (answer != PackageTree::Answer::kOk) {
    fuse_reply_err(request, ErrorOf(answer));
  } else if (PackageTree::IsDirectory(item)) {
    fuse_reply_err(request, EISDIR);
  } else if ((file->flags & O_ACCMODE) != O_RDONLY) {
    fuse_reply_err(request, EROFS);
  } else {
    file->keep_cache = 1;
    file->noflush = 1;
    fuse_reply_open(request, file);
  }
}

void OnRead(fuse_req_t request, fuse_ino_t node, size_t size, off_t offset,
            fuse_file_info* /*file*/) {
  const MountState& state = State(request);
  PackageEntry item;
  const PackageTree::Answer answer = state.tree->Get(node, &item);
  if (answer != PackageTree::Answer::kOk) {
    fuse_reply_err(request, ErrorOf(answer));
    return;
  }
  if (PackageTree::IsDirectory(item)) {
    fuse_reply_err(request, EISDIR);
    return;
  }
  if (!Intact(state)) {
    fuse_reply_err(request, EIO);
    return;
  }
  if (state.prefiller != nullptr) {
    std::uint64_t directory = PackageTree::kRootNode;
    state.tree->Parent(node, &directory);
    state.prefiller->Read(node, directory);
  }
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= item.size) {
    fuse_reply_buf(request, nullptr, 0);
    return;
  }
  const std::uint64_t rest = item.size - static_cast<std::uint64_t>(offset);
  const size_t length = rest < size ? static_cast<size_t>(rest) : size;
  // Straight from the package's memory to the kernel: libfuse writes the reply
  // header and these bytes with one writev. Should the kernel find part of a
  // mapping gone (the file cut short meanwhile), it fails the copy and the read
  // gets EIO; no signal is raised for a copy made by the kernel.
  // FUSE_BUFVEC_INIT, spelled out: the macro is a C compound literal.
  fuse_bufvec buffer = {};
  buffer.count = 1;
  buffer.buf[0].size = length;
  buffer.buf[0].fd = -1;
  buffer.buf[0].mem = const_cast<std::uint8_t*>(item.data + offset);
  fuse_reply_data(request, &buffer, FUSE_BUF_SPLICE_MOVE);
}

void OnOpenDir(fuse_req_t request, fuse_ino_t node, fuse_file_info* file) {
  const MountState& state = State(request);
  if (state.no_open_dir) {
    fuse_reply_err(request, ENOSYS);
    return;
  }
  PackageEntry item;
  const PackageTree::Answer answer = state.tree->Get(node, &item);
  if (answer != PackageTree::Answer::kOk) {
    fuse_reply_err(request, ErrorOf(answer));
  } else if (!PackageTree::IsDirectory(item)) {
    fuse_reply_err(request, ENOTDIR);
  } else {
    file->keep_cache = 1;
    file->cache_readdir = 1;
    fuse_reply_open(request, file);
  }
}

// One listing request: entries from offset while they fit in size bytes.
void ReadDirectory(fuse_req_t request, fuse_ino_t node, size_t size, off_t offset, bool plus) {
  MountState& state = State(request);
  // Each thread builds its replies in a buffer of its own, kept for the next one
  // (and so not cleared for every request).
  thread_local std::vector<char> buffer;
  if (buffer.size() < size) buffer.resize(size);
  size_t used = 0;

  // Adds one entry; false when it does not fit. A "plus" entry also hands the
  // kernel the node and its attributes.
  auto add = [&](const char* name, std::uint64_t entry_node, const PackageEntry& item, off_t next,
                 bool counted) {
    size_t needed = 0;
    if (plus) {
      fuse_entry_param entry;
      FillEntry(state, entry_node, item, &entry);
      // "." and ".." are not looked up by the kernel and so carry no node.
      if (!counted) entry.ino = 0;
      needed =
          fuse_add_direntry_plus(request, buffer.data() + used, size - used, name, &entry, next);
    } else {
      struct stat attributes;
      FillAttributes(state, entry_node, item, &attributes);
      needed =
          fuse_add_direntry(request, buffer.data() + used, size - used, name, &attributes, next);
    }
    if (needed > size - used) return false;
    used += needed;
    return true;
  };

  PackageEntry directory;
  PackageTree::Answer answer = state.tree->Get(node, &directory);
  if (answer == PackageTree::Answer::kOk && !PackageTree::IsDirectory(directory)) {
    answer = PackageTree::Answer::kNotDirectory;
  }
  if (answer != PackageTree::Answer::kOk) {
    fuse_reply_err(request, ErrorOf(answer));
    return;
  }
  // The files of a "plus" reply, which the kernel links to their nodes, one and
  // all, once it has taken the reply in.
  const bool prefill = plus && state.prefiller != nullptr;
  const bool ahead =
      prefill && state.warmer != nullptr && state.warmer->IsWalker(fuse_req_ctx(request)->pid);
  std::vector<Prefiller::File> listed;
  bool room = true;
  if (offset < kAfterDot) room = add(".", node, directory, kAfterDot, false);
  if (room && offset < kAfterDotDot) {
    std::uint64_t parent = PackageTree::kRootNode;
    PackageEntry parent_item;
    if (state.tree->Parent(node, &parent) != PackageTree::Answer::kOk ||
        state.tree->Get(parent, &parent_item) != PackageTree::Answer::kOk) {
      parent = PackageTree::kRootNode;
      state.tree->Get(parent, &parent_item);
    }
    room = add("..", parent, parent_item, kAfterDotDot, false);
  }
  if (room) {
    const std::uint64_t resume_at =
        offset <= kAfterDotDot ? 0 : static_cast<std::uint64_t>(offset - kAfterDotDot);
    std::string name;
    answer = state.tree->ListChildren(node, resume_at, [&](const PackageTree::Child& child) {
      name.assign(child.name);
      if (!add(name.c_str(), child.node, *child.entry,
               static_cast<off_t>(child.resume_at) + kAfterDotDot, true)) {
        return false;
      }
      if (prefill && Prefiller::Worth(*child.entry, ahead)) {
        listed.push_back({child.node, child.entry->data, child.entry->size});
      }
      return true;
    });
  }
  if (answer != PackageTree::Answer::kOk || !Intact(state)) {
    fuse_reply_err(request, answer == PackageTree::Answer::kOk ? EIO : ErrorOf(answer));
    return;
  }
  if (fuse_reply_buf(request, buffer.data(), used) == 0 && prefill) {
    state.prefiller->Listed(node, std::move(listed), ahead);
  }
}

void OnReadDir(fuse_req_t request, fuse_ino_t node, size_t size, off_t offset,
               fuse_file_info* /*file*/) {
  ReadDirectory(request, node, size, offset, false);
}

void OnReadDirPlus(fuse_req_t request, fuse_ino_t node, size_t size, off_t offset,
                   fuse_file_info* /*file*/) {
  ReadDirectory(request, node, size, offset, true);
}

void OnStatFs(fuse_req_t request, fuse_ino_t /*node*/) {
  const MountState& state = State(request);
  struct statvfs totals = {};
  totals.f_bsize = 4096;
  totals.f_frsize = 4096;
  totals.f_blocks = (static_cast<fsblkcnt_t>(state.package.st_size) + 4095) / 4096;
  totals.f_files = static_cast<fsfilcnt_t>(state.reader->Count()) + 1;
  totals.f_namemax = 255;
  totals.f_flag = ST_RDONLY;
  fuse_reply_statfs(request, &totals);
}

// A name as it may be shown on a terminal: bytes below 32, 127 and the backslash
// are escaped.
std::string Printable(std::string_view name) {
  std::string shown;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

void ReportLeftOut(std::uint32_t position, std::string_view name, PackageTree::LeftOut why) {
  switch (why) {
    case PackageTree::LeftOut::kDamaged:
      std::fprintf(stderr, "%s: warning: item %u is damaged and is left out\n", kProgram, position);
      break;
    case PackageTree::LeftOut::kNotAPath:
      std::fprintf(stderr, "%s: warning: \"%s\" cannot be a path and is left out\n", kProgram,
                   Printable(name).c_str());
      break;
    case PackageTree::LeftOut::kOutOfOrder:
      std::fprintf(stderr,
                   "%s: warning: \"%s\" is out of name order (a second item of that name?) and "
                   "may be left out\n",
                   kProgram, Printable(name).c_str());
      break;
    case PackageTree::LeftOut::kNoDirectory:
      std::fprintf(stderr, "%s: warning: \"%s\" is left out: its directory is not in the package\n",
                   kProgram, Printable(name).c_str());
      break;
  }
}

// Opens the package once: mapped when it is bare (or a container that is not
// scrambled), else read whole into memory and unscrambled there. The owner,
// times and size are those of the file opened. Prints why the package cannot be
// served.
bool OpenPackage(const std::string& path, MountState* state) {
  // Non-blocking, so that a FIFO named by mistake is refused instead of waited on.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", kProgram, path.c_str(), std::strerror(errno));
    return false;
  }
  bool opened = false;
  zzd::PackageError error;
  if (::fstat(descriptor, &state->package) != 0) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", kProgram, path.c_str(), std::strerror(errno));
  } else if (!S_ISREG(state->package.st_mode)) {
    std::fprintf(stderr, "%s: cannot open %s: not a regular file\n", kProgram, path.c_str());
  } else {
    state->reader = std::make_unique<PackageReader>();
    opened = state->reader->OpenDescriptor(descriptor, zzd::ReadMode::kMapOrCopy, &error);
    if (!opened) {
      std::fprintf(stderr, "%s: cannot open %s: %s\n", kProgram, path.c_str(),
                   zzd::PackageErrorText(error).c_str());
    }
  }
  // The reader keeps what it needs of the file (a mapping or a copy).
  ::close(descriptor);
  if (!opened) return false;

  state->tree = std::make_unique<PackageTree>(*state->reader);
  state->tree->FindLeftOut(ReportLeftOut);
  if (!state->reader->Intact()) {
    std::fprintf(stderr, "%s: cannot open %s: the file was cut short while it was read\n", kProgram,
                 path.c_str());
    return false;
  }
  return true;
}

void PrintUsage(FILE* to) {
  std::fprintf(to,
               "usage: %s PACKAGE MOUNTPOINT [-f] [-d] [-s] [--no-prefill] [--no-list-ahead]\n"
               "       [-o OPTIONS]\n"
               "Serves the package read-only at MOUNTPOINT; fusermount3 -u MOUNTPOINT\n"
               "(or SIGINT, SIGTERM) unmounts it.\n"
               "  -f            stay in the foreground\n"
               "  -d            print every FUSE request (implies -f)\n"
               "  -s            serve requests on one thread\n"
               "  --no-prefill  do not hand listed files to the page cache before they are read\n"
               "  --no-list-ahead\n"
               "                do not list every directory once, in the background, when\n"
               "                mounted (done only where the program may copy a mount: as root)\n"
               "  -o OPTIONS    FUSE mount options, separated by commas (allow_other, ...)\n"
               "  -h, --help    print this text\n",
               kProgram);
}

// libfuse splits -o values at commas; a comma or backslash inside the one value
// that this program builds must be escaped.
std::string EscapeOption(const std::string& value) {
  std::string escaped;
  for (const char c : value) {
    if (c == ',' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

struct CommandLine {
  std::string package;
  std::string mount_point;
  bool foreground = false;
  bool debug = false;
  bool single_thread = false;
  bool prefill = true;
  bool list_ahead = true;
  std::vector<std::string> options;
};

// 0 to go on, or the exit status to end with.
int ParseCommandLine(int argc, char** argv, CommandLine* line) {
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      PrintUsage(stdout);
      return -1;
    } else if (argument == "-f") {
      line->foreground = true;
    } else if (argument == "-d") {
      line->debug = true;
      line->foreground = true;
    } else if (argument == "-s") {
      line->single_thread = true;
    } else if (argument == "--no-prefill") {
      line->prefill = false;
    } else if (argument == "--no-list-ahead") {
      line->list_ahead = false;
    } else if (argument == "-o") {
      if (i + 1 == argc) {
        std::fprintf(stderr, "%s: -o needs an argument\n", kProgram);
        return 2;
      }
      line->options.push_back(argv[++i]);
    } else if (argument.size() > 2 && argument.compare(0, 2, "-o") == 0) {
      line->options.push_back(argument.substr(2));
    } else if (argument.size() > 1 && argument[0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s\n", kProgram, argument.c_str());
      PrintUsage(stderr);
      return 2;
    } else {
      operands.push_back(argument);
    }
  }
  if (operands.size() != 2) {
    PrintUsage(stderr);
    return 2;
  }
  line->package = operands[0];
  line->mount_point = operands[1];
  return 0;
}

int Serve(const CommandLine& line, MountState* state) {
  fuse_lowlevel_ops operations = {};
  operations.init = OnInit;
  operations.lookup = OnLookup;
  operations.getattr = OnGetAttr;
  operations.open = OnOpen;
  operations.read = OnRead;
  operations.opendir = OnOpenDir;
  operations.readdir = OnReadDir;
  operations.readdirplus = OnReadDirPlus;
  operations.statfs = OnStatFs;

  // The user's options may name the file system otherwise; "ro" comes last, so
  // that no "rw" among them can undo it.
  std::vector<std::string> arguments = {
      kProgram, "-o",
      "default_permissions,subtype=zo_zazu_dade,fsname=" + EscapeOption(line.package)};
  if (line.debug) arguments.push_back("-d");
  for (const std::string& option : line.options) {
    arguments.push_back("-o");
    arguments.push_back(option);
  }
  arguments.push_back("-o");
  arguments.push_back("ro");
  std::vector<char*> pointers;
  pointers.reserve(arguments.size());
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(pointers.size()), pointers.data());

  // The mount point by its absolute path: libfuse unmounts by the path it was
  // given, and a relative one fails to name it once the server has left the
  // directory it started in.
  const std::unique_ptr<char, void (*)(void*)> absolute(
      ::realpath(line.mount_point.c_str(), nullptr), &std::free);
  if (absolute == nullptr) {
    std::fprintf(stderr, "%s: cannot mount at %s: %s\n", kProgram, line.mount_point.c_str(),
                 std::strerror(errno));
    return 1;
  }
  const std::string mount_point = absolute.get();

  fuse_session* session = fuse_session_new(&args, &operations, sizeof operations, state);
  fuse_opt_free_args(&args);
  if (session == nullptr) return 1;
  int status = 1;
  SignalWatcher signals;
  if (signals.Install()) {
    if (fuse_session_mount(session, mount_point.c_str()) == 0) {
      fuse_daemonize(line.foreground ? 1 : 0);
      // Started after fuse_daemonize, whose fork would leave the thread behind.
      if (line.prefill) {
        state->prefiller = std::make_unique<Prefiller>(*state->reader);
        struct statx device = {};
        unsigned connection = 0;
        if (::statx(AT_FDCWD, mount_point.c_str(), AT_STATX_DONT_SYNC, 0, &device) == 0 &&
            device.stx_dev_major == 0) {
          connection = device.stx_dev_minor;
        }
        state->prefiller->SetConnection(connection, mount_point);
        if (!state->prefiller->Start(session)) state->prefiller.reset();
      }
      if (line.list_ahead) state->warmer = std::make_unique<zzd::ListingWarmer>();
      if (!signals.Start(session, mount_point, state->warmer.get(), state->prefiller.get())) {
        std::fprintf(stderr, "%s: cannot start a thread: %s\n", kProgram, std::strerror(errno));
        state->warmer.reset();
        state->prefiller.reset();
        fuse_session_unmount(session);
        fuse_session_destroy(session);
        return 1;
      }
      // The walk waits for the loop below to answer it.
      if (state->warmer != nullptr && !state->warmer->Start(mount_point)) state->warmer.reset();
      int loop = 0;
      if (line.single_thread) {
        loop = fuse_session_loop(session);
      } else {
        zzd::RequestLoop requests(session);
        loop = requests.Run();
      }
      // The loop ends with 0 when a signal or fusermount3 -u asked for the
      // unmount, which is done below. A walk that still waits on a request (the
      // loop ended by a signal that came before the walk started) ends once the
      // session's device is closed, and is waited for after that.
      if (state->warmer != nullptr) state->warmer->RequestStop();
      if (state->prefiller != nullptr) state->prefiller->Stop();
      status = loop == 0 || loop == SIGINT || loop == SIGTERM || loop == SIGHUP ? 0 : 1;
      fuse_session_unmount(session);
    }
    signals.Remove();
  }
  fuse_session_destroy(session);
  if (state->warmer != nullptr) state->warmer->Stop();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  const int parsed = ParseCommandLine(argc, argv, &line);
  if (parsed != 0) return parsed < 0 ? 0 : parsed;
  // Threads are planned for the processors this process may run on.
  zzd::SetCoreCount(zzd::UsableCoreCount());
  MountState state;
  if (!OpenPackage(line.package, &state)) return 1;
  return Serve(line, &state);
}
