#include "tools/ZoZazuDade/read_ahead.h"

#include <algorithm>
#include <utility>

namespace zzd {

ReadAhead::ReadAhead(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

unsigned ReadAhead::DefaultThreads() {
  // Reading from the page cache scales to a few threads; more only contend.
  constexpr unsigned kMaxThreads = 8;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(cores, kMaxThreads);
}

void ReadAhead::Submit(std::wstring path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(Job{std::move(path), State::kQueued, false, FileBytes()});
  }
  work_.notify_one();
}

bool ReadAhead::FrontReady() {
  if (workers_.empty()) return !jobs_.empty();
  std::lock_guard<std::mutex> lock(mutex_);
  return !jobs_.empty() && jobs_.front().state == State::kDone;
}

bool ReadAhead::Take(FileBytes* bytes) {
  if (workers_.empty()) {
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    return ReadFileBytes(job.path, bytes);
  }
  bool ok = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return jobs_.front().state == State::kDone; });
    Job& job = jobs_.front();
    ok = job.ok;
    *bytes = std::move(job.bytes);
    jobs_.pop_front();
    --next_;
  }
  // The window moved on by one job.
  work_.notify_one();
  return ok;
}

void ReadAhead::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stop_ || (next_ < jobs_.size() && next_ < kWindow); });
    if (stop_) return;
    // A deque keeps its elements in place as it grows at the back, and the front is
    // popped only once done, so the job stays where it is while it is read.
    Job* job = &jobs_[next_++];
    job->state = State::kReading;
    const std::wstring path = job->path;
    lock.unlock();
    FileBytes bytes;
    const bool ok = ReadFileBytes(path, &bytes);
    lock.lock();
    job->ok = ok;
    job->bytes = std::move(bytes);
    job->state = State::kDone;
    done_.notify_all();
  }
}

}  // namespace zzd
