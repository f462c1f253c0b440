#include "base/threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

namespace zzd {

namespace {

std::atomic<unsigned> g_set_cores{0};

// One call of RunShares: its shares are claimed one at a time under the pool's
// lock, so that a job is alive while any claimed share of it runs; the caller
// returns once every share has ended.
struct Job {
  const std::function<void(std::size_t)>* share = nullptr;
  std::size_t count = 0;
  std::size_t next = 0;  // the next share to claim; guarded by the pool's lock
  std::mutex mutex;
  std::condition_variable all_done;
  std::size_t done = 0;  // guarded by mutex
};

// Threads kept for RunShares, started as calls need them and kept for the life of
// the process, so that a call costs no thread start (nor the host mapping a stack
// for it) however often shares are run. A caller claims shares of its own call
// too, so every call ends even when no thread could be started; and since the
// shares of a call never wait for one another, a share may itself run shares.
class SharePool {
 public:
  static SharePool& Get() {
    // Never destroyed: its threads sleep until the process ends.
    static SharePool* const pool = new SharePool;
    return *pool;
  }

  void Run(std::size_t count, const std::function<void(std::size_t)>& share) {
    Job job;
    job.share = &share;
    job.count = count;
    job.next = 1;  // share 0 is the caller's
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(&job);
      const std::size_t wanted = count - 1;
      while (idle_ + starting_ < wanted && StartThread()) ++starting_;
    }
    work_.notify_all();
    RunClaimed(&job, 0);
    std::size_t index = 0;
    while (Claim(&job, &index)) RunClaimed(&job, index);
    std::unique_lock<std::mutex> lock(job.mutex);
    job.all_done.wait(lock, [&job] { return job.done == job.count; });
  }

 private:
  SharePool() = default;

  // REQUIRES: mutex_ held.
  bool StartThread() {
    try {
      std::thread([this] { Serve(); }).detach();
    } catch (const std::system_error&) {
      return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // Claims the next share of job, if it has one left.
  bool Claim(Job* job, std::size_t* index) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (job->next == job->count) return false;
    *index = TakeShare(job);
    return true;
  }

  // Takes job's next share; the job leaves the queue with its last one.
  // REQUIRES: mutex_ held, a share left.
  std::size_t TakeShare(Job* job) {
    const std::size_t index = job->next++;
    if (job->next == job->count) jobs_.erase(std::find(jobs_.begin(), jobs_.end(), job));
    return index;
  }

  static void RunClaimed(Job* job, std::size_t index) {
    (*job->share)(index);
    // The caller may return (and the job end) as soon as the lock is let go.
    std::lock_guard<std::mutex> lock(job->mutex);
    if (++job->done == job->count) job->all_done.notify_all();
  }

  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    --starting_;
    for (;;) {
      ++idle_;
      work_.wait(lock, [this] { return !jobs_.empty(); });
      --idle_;
      Job* const job = jobs_.front();
      const std::size_t index = TakeShare(job);
      lock.unlock();
      RunClaimed(job, index);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<Job*> jobs_;     // calls with shares left to claim, oldest first
  std::size_t idle_ = 0;      // threads waiting for a share
  std::size_t starting_ = 0;  // threads started that have not yet come for one
};

}  // namespace

unsigned CoreCount() {
  const unsigned set = g_set_cores.load(std::memory_order_relaxed);
  if (set != 0) return set;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

void SetCoreCount(unsigned cores) { g_set_cores.store(cores, std::memory_order_relaxed); }

void RunShares(std::size_t count, const std::function<void(std::size_t)>& share) {
  if (count == 0) return;
  if (count == 1) {
    share(0);
    return;
  }
  SharePool::Get().Run(count, share);
}

bool ThreadGroup::Start(std::function<void()> fn) {
  try {
    threads_.emplace_back(std::move(fn));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ThreadGroup::Join() {
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace zzd
