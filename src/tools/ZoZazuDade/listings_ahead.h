// Listings of the walk's directories, made ahead of the walk on a few threads.
//
// The walk asks for a directory's listing when it knows that it is going to walk
// the directory (when it puts it on its stack), and takes the listing when it
// gets there. Threads of the object's own make the listings asked for, the
// newest first, which is the order in which the walk takes them. With
// expand_ahead, a thread that has listed a directory also asks for the listings
// of its subdirectories, under the walk's own rule (none of a directory that is
// its own ancestor), so that the threads run ahead of the walk instead of waiting
// for it to ask; the walk then takes those (Child) rather than ask again. That
// holds only while the walk itself walks every subdirectory, which an exclusion
// pattern can change: the walk then asks for each one itself. A listing that no
// thread has begun by the time the walk wants it is made on the walk's own
// thread. Every listing is made the same way whatever thread makes it, so the
// walk's result does not depend on which one did.
//
// Each listing holds the directory's identity and its names. The listings made
// ahead and not yet taken are bounded (kMostHeldNames); past that the threads
// list only what the walk asks for.
#ifndef ZZD_TOOLS_ZOZAZUDADE_LISTINGS_AHEAD_H_
#define ZZD_TOOLS_ZOZAZUDADE_LISTINGS_AHEAD_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/threads.h"
#include "platform/directory.h"
#include "platform/host_error.h"
#include "platform/host_file.h"

namespace zzd {

struct DirectoryListing {
  bool known = false;  // id holds the directory's identity
  DirectoryId id;
  bool listed = false;  // the whole directory was listed; else why says why not
  HostError why;
  std::vector<std::wstring> files;
  std::vector<std::wstring> subdirectories;
  // Per subdirectory, the ticket of its listing asked for ahead; empty when none
  // was (ListingsAhead::Child).
  std::vector<std::size_t> children;

  // Makes the listing of the directory at path on the calling thread.
  void Make(const std::wstring& path);
};

class ListingsAhead {
 public:
  using Ticket = std::size_t;

  // Lists on up to threads threads of its own, started as listings are asked
  // for; 0: every listing on the thread that takes it.
  ListingsAhead(unsigned threads, bool expand_ahead)
      : most_threads_(threads), expand_ahead_(expand_ahead && threads > 0) {}
  // Stops the threads, once each has finished the listing it is making; the
  // listings not taken are dropped.
  ~ListingsAhead();
  ListingsAhead(const ListingsAhead&) = delete;
  ListingsAhead& operator=(const ListingsAhead&) = delete;

  // Asks for the listing of the directory at path, below the directories whose
  // identities are ancestors.
  Ticket Ask(const std::wstring& path, const std::vector<DirectoryId>& ancestors);

  // The ticket of the listing asked for ahead for the listing's subdirectory
  // number index, or Ask(path, ancestors) when there is none. path and ancestors
  // must be the ones the subdirectory was asked for under: the directory's path
  // joined with the name, and the directory's ancestors with its own identity.
  Ticket Child(const DirectoryListing& listing, std::size_t index, const std::wstring& path,
               const std::vector<DirectoryId>& ancestors);

  // The listing asked for under ticket, made here should no thread have begun it.
  // REQUIRES: each ticket taken once.
  void Take(Ticket ticket, DirectoryListing* listing);

  // Names (of files and subdirectories) held in listings made ahead and not yet
  // taken, past which the threads stop asking for subdirectories themselves.
  static constexpr std::size_t kMostHeldNames = std::size_t{1} << 16;

 private:
  enum class State { kAsked, kListing, kDone, kLeft };
  struct Slot {
    std::wstring path;
    std::vector<DirectoryId> ancestors;  // only while it may be expanded ahead
    // Changed under the mutex; read without it while the walk waits for a thread.
    std::atomic<State> state{State::kAsked};
    DirectoryListing listing;
  };

  // Adds the slot for a new ticket; REQUIRES: the mutex held where there are threads.
  Ticket AddSlot(std::unique_ptr<Slot> slot);
  std::vector<std::unique_ptr<Slot>> ChildrenOf(Slot& slot) const;
  void StartThreadIfDue();
  void Run();

  const unsigned most_threads_;
  const bool expand_ahead_;
  std::mutex mutex_;
  std::condition_variable work_;  // to the threads: a listing is asked for, or stop
  std::condition_variable done_;  // to the walk: a listing is made
  // By ticket, until taken; a slot stays where it is while others come and go, so
  // a thread fills its slot's listing without holding the mutex.
  std::deque<std::unique_ptr<Slot>> slots_;
  std::vector<Ticket> asked_;  // not yet begun, the newest last
  // Names in listings made and not yet taken; changed under the mutex.
  std::atomic<std::size_t> held_names_{0};
  bool stop_ = false;
  int sleeping_ = 0;  // threads waiting on work_
  // asked_.size() and stop_, for the threads to look at without the mutex.
  std::atomic<std::size_t> asked_count_{0};
  std::atomic<bool> stop_flag_{false};
  ThreadGroup threads_;
};

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADE_LISTINGS_AHEAD_H_
