#include "tools/ZoZazuDadeMount/listing_warmer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zzd {

namespace {

// The device of what path names, or false.
bool DeviceOf(int at, const char* path, int flags, unsigned* major, unsigned* minor) {
  struct statx found = {};
  if (::statx(at, path, flags | AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_TYPE, &found) !=
      0) {
    return false;
  }
  *major = found.stx_dev_major;
  *minor = found.stx_dev_minor;
  return true;
}

// Entries between two looks at whether the walk is to end, within one directory.
constexpr std::uint64_t kEntriesBetweenLooks = 1024;

}  // namespace

std::uint64_t ListingWarmer::HostMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

std::uint64_t ListingWarmer::EntryBudget() {
  return std::clamp(HostMemory() / kMemoryPerEntry, kFewestEntries, kMostEntries);
}

bool ListingWarmer::Start(const std::string& mount_point) {
  return thread_.Start([this, mount_point] { Run(mount_point); });
}

void ListingWarmer::RequestStop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  more_.notify_all();
}

void ListingWarmer::Stop() {
  const std::lock_guard<std::mutex> stopping(stopping_);
  RequestStop();
  thread_.Join();
}

bool ListingWarmer::IsWalker(pid_t thread) const {
  if (thread == 0) return false;
  for (const std::atomic<pid_t>& walker : walkers_) {
    if (walker.load(std::memory_order_relaxed) == thread) return true;
  }
  return false;
}

void ListingWarmer::Run(const std::string& mount_point) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
  }
  const int tree = ::open_tree(AT_FDCWD, mount_point.c_str(),
                               OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_SYMLINK_NOFOLLOW);
  // The copy must be of the mount that is at mount_point now: the mount point's
  // device is read after the copy was made, and both must be the same.
  Mount mount;
  unsigned copy_major = 0;
  unsigned copy_minor = 0;
  if (tree < 0 || !DeviceOf(tree, "", AT_EMPTY_PATH, &copy_major, &copy_minor) ||
      !DeviceOf(AT_FDCWD, mount_point.c_str(), 0, &mount.major, &mount.minor) ||
      mount.major != copy_major || mount.minor != copy_minor) {
    if (tree >= 0) ::close(tree);
    return;
  }
  mount.tree = tree;
  mount.point = mount_point;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    pending_.assign(1, ".");
    listing_ = 0;
    entries_ = 0;
    budget_ = EntryBudget();
    ended_ = false;
  }
  ThreadGroup helpers;
  const unsigned walkers = std::min(kWalkers, CoreCount());
  for (unsigned i = 1; i < walkers; ++i) {
    if (!helpers.Start([this, &mount, i] { Walk(mount, i); })) break;
  }
  Walk(mount, 0);
  helpers.Join();
  ::close(tree);
}

bool ListingWarmer::MountedAt(const std::string& point, unsigned major, unsigned minor) {
  unsigned shown_major = 0;
  unsigned shown_minor = 0;
  return DeviceOf(AT_FDCWD, point.c_str(), 0, &shown_major, &shown_minor) && shown_major == major &&
         shown_minor == minor;
}

void ListingWarmer::Walk(const Mount& mount, unsigned walker) {
  walkers_[walker].store(::gettid(), std::memory_order_relaxed);
  std::vector<std::string> children;
  std::string path;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // A walker with nothing to list waits for the directories that the others
    // are listing; the walk is over when none is left and nobody is listing.
    more_.wait(lock, [&] { return stop_ || ended_ || !pending_.empty() || listing_ == 0; });
    if (stop_ || ended_ || pending_.empty()) break;
    path = std::move(pending_.back());
    pending_.pop_back();
    ++listing_;
    lock.unlock();

    children.clear();
    std::uint64_t entries = 0;
    bool over = !MountedAt(mount.point, mount.major, mount.minor);
    const int descriptor =
        over ? -1
             : ::openat(mount.tree, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* const directory = descriptor < 0 ? nullptr : ::fdopendir(descriptor);
    if (directory == nullptr && descriptor >= 0) ::close(descriptor);
    if (directory != nullptr) {
      while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        ++entries;
        if (entries % kEntriesBetweenLooks == 0) {
          lock.lock();
          over = stop_ || entries_ + entries >= budget_;
          lock.unlock();
          if (over || !MountedAt(mount.point, mount.major, mount.minor)) {
            over = true;
            break;
          }
        }
        if (entry->d_type == DT_DIR) {
          children.push_back(path == "." ? std::string(name) : path + "/" + std::string(name));
        }
      }
      ::closedir(directory);
    }

    lock.lock();
    --listing_;
    entries_ += entries;
    if (over || entries_ >= budget_) ended_ = true;
    // Depth first, each directory's subdirectories in listing order, as tar,
    // grep -r and find walk a tree: the directories they come to first are warm
    // first.
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      pending_.push_back(std::move(*child));
    }
    more_.notify_all();
  }
  more_.notify_all();
  lock.unlock();
  walkers_[walker].store(0, std::memory_order_relaxed);
}

}  // namespace zzd
