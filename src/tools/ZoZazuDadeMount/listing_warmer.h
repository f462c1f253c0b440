// ListingWarmer: lists the directories of a fresh mount once, in the background,
// so that the kernel holds their entries, nodes and attributes before anyone
// walks the tree.
//
// A first walk of a FUSE tree pays, in the walking process, for one listing
// request per directory (and one more that finds its end) and for the kernel's
// making of every entry and node; over the same tree on a local disk all of
// that is in the caches already. The warmer walks the tree through a detached
// copy of the mount (open_tree with OPEN_TREE_CLONE), which keeps the mount
// itself free: `fusermount3 -u` never finds it busy because of the warmer, and
// once it is gone the warmer stops at its next directory. Where no such copy
// can be made (it takes CAP_SYS_ADMIN), nothing is warmed.

#ifndef ZZD_TOOLS_ZOZAZUDADEMOUNT_LISTING_WARMER_H_
#define ZZD_TOOLS_ZOZAZUDADEMOUNT_LISTING_WARMER_H_

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/threads.h"

namespace zzd {

class ListingWarmer {
 public:
  // At most one entry is listed per this many bytes of the host's memory: each
  // takes about 1 KiB of the kernel's memory (a node and a name entry), which it
  // may take back when it needs it; so a walk holds at most a sixty-fourth of it.
  static constexpr std::uint64_t kMemoryPerEntry = std::uint64_t{64} << 10;
  // And never more than this many, nor fewer than kFewestEntries.
  static constexpr std::uint64_t kMostEntries = std::uint64_t{1} << 20;
  static constexpr std::uint64_t kFewestEntries = std::uint64_t{1} << 14;

  // The entries that a walk lists at most on this host.
  static std::uint64_t EntryBudget();

  // The bytes of the host's memory, or 0 when it does not say.
  static std::uint64_t HostMemory();

  // Whether the path point shows the device major:minor: whether the mount made
  // there is still there (not unmounted, nor covered by another). Asks the file
  // system nothing.
  static bool MountedAt(const std::string& point, unsigned major, unsigned minor);

  // Threads that list at once, at most (and no more than CoreCount). Each listing
  // costs its lister two requests and the kernel's making of every entry (about
  // 80 us for a directory of a dozen entries): /usr/include's 876 directories took
  // 70 ms on one thread, 42 ms on two, 23 ms on four, 15 ms on eight.
  static constexpr unsigned kWalkers = 4;

  ListingWarmer() = default;
  ListingWarmer(const ListingWarmer&) = delete;
  ListingWarmer& operator=(const ListingWarmer&) = delete;
  ~ListingWarmer() { Stop(); }

  // Starts walking the tree mounted at mount_point (an absolute path) on threads
  // of its own. Must be called once the session is mounted, and before the
  // request loop needs to answer the walk. False when no thread can start.
  bool Start(const std::string& mount_point);

  // Ends the walk after the directories being listed and waits for the threads.
  // Needs the request loop to be answering still, or the session's device closed
  // (which ends every request the walk waits on). Any thread may call it, more
  // than once; once called, a Start walks nothing.
  void Stop();

  // Asks the walk to end, without waiting for it.
  void RequestStop();

  // Whether thread (as the kernel names the sender of a request) is one of the
  // walk's.
  bool IsWalker(pid_t thread) const;

 private:
  // The copy of the mount that is walked, and how to tell that the mount is gone.
  struct Mount {
    int tree = -1;
    std::string point;
    unsigned major = 0;
    unsigned minor = 0;
  };

  void Run(const std::string& mount_point);
  void Walk(const Mount& mount, unsigned walker);

  std::mutex stopping_;
  std::mutex mutex_;
  std::condition_variable more_;      // a directory to list, or the walk is over
  std::vector<std::string> pending_;  // directories to list, the next one last
  unsigned listing_ = 0;              // walkers listing a directory
  std::uint64_t entries_ = 0;         // entries listed
  std::uint64_t budget_ = 0;          // EntryBudget()
  bool ended_ = false;                // past the budget, or the mount is gone
  bool stop_ = false;
  std::atomic<pid_t> walkers_[kWalkers] = {};
  ThreadGroup thread_;
};

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADEMOUNT_LISTING_WARMER_H_
