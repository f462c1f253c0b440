// The one way this project starts threads.
//
// Two shapes cover every use: a share of work split over a few threads that the
// caller waits for (RunShares), and threads that an object keeps for its life and
// joins when it ends (ThreadGroup). Both treat a thread the host refuses to start
// the same way: the work still gets done, on fewer threads.
#ifndef ZZD_BASE_THREADS_H_
#define ZZD_BASE_THREADS_H_

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace zzd {

// The number of cores to plan for: at least 1, also where the host does not say.
// The standard library's count of the machine's processors, unless a program has
// set the number its process may run on (SetCoreCount).
unsigned CoreCount();

// Makes CoreCount give cores from now on (0: the standard library's count again).
// A program sets the host's count of the processors it may run on (platform's
// UsableCoreCount) before it starts any work, so that a process kept to a few
// processors plans its threads for those.
void SetCoreCount(unsigned cores);

// Runs share(0) ... share(count - 1), each once, share 0 on the calling thread and
// the others on threads kept for the purpose (started as needed, never more than
// the calls at one time want), and returns when all have ended. A share that no
// thread has taken by the time the caller is done with share 0 runs on the
// calling thread too, so the shares must not wait for one another; a share may
// itself run shares.
void RunShares(std::size_t count, const std::function<void(std::size_t)>& share);

// Threads owned by an object. Each runs one function to its end; Join (or the
// destructor) waits for all of them, so a group must not outlive what its
// functions use: the owner tells them to stop, then joins.
class ThreadGroup {
 public:
  ThreadGroup() = default;
  ~ThreadGroup() { Join(); }
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Starts a thread running fn. False, and nothing started, when the host
  // refuses a thread.
  bool Start(std::function<void()> fn);

  // Waits for every started thread to end. The group may be started again.
  void Join();

  std::size_t size() const { return threads_.size(); }
  bool empty() const { return threads_.empty(); }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace zzd

#endif  // ZZD_BASE_THREADS_H_
