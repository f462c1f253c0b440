#include "tools/ZoZazuDade/read_ahead.h"

#include <algorithm>
#include <array>
#include <new>
#include <span>
#include <utility>

namespace zzd {

ReadAhead::ReadAhead(unsigned threads, PathSource path_of, Prepare prepare)
    : path_of_(std::move(path_of)), prepare_(std::move(prepare)) {
  for (unsigned i = 0; i < threads; ++i) {
    // No more threads to be had: the ones started read for all, and with none the
    // files are read as they are taken.
    if (!workers_.Start([this] { Work(); })) break;
  }
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  workers_.Join();
}

unsigned ReadAhead::DefaultThreads() {
  // Two readers hide the latency of opening many small files; more contend for the
  // host's memory map while they fault their new blocks in, and are slower.
  constexpr unsigned kMaxThreads = 2;
  const unsigned cores = CoreCount();
  return cores <= 1 ? 0 : std::min(cores, kMaxThreads);
}

void ReadAhead::Submit(std::wstring path, std::uint64_t expected_size) {
  submitted_.push_back(Submitted{std::move(path), 0, false, false, expected_size});
}

void ReadAhead::SubmitKey(std::size_t key, std::uint64_t expected_size, bool examined_regular) {
  submitted_.push_back(Submitted{std::wstring(), key, true, examined_regular, expected_size});
}

bool ReadAhead::Read(std::wstring path, std::size_t key, bool by_key, bool examined_regular,
                     FileBytes* bytes, FileReadError* error) const {
  // On a worker an exception would end the process: a path that cannot be had
  // (formed, or turned into the host's form) fails the file's read as its bytes
  // would.
  try {
    if (by_key) path = path_of_(key);
    if (!ReadFileBytes(path, bytes, error, examined_regular)) return false;
    if (prepare_) prepare_(bytes);
    return true;
  } catch (const std::bad_alloc&) {
    *bytes = FileBytes();
    *error = FileReadError{FileReadError::Kind::kNoMemory, {}, 0};
    return false;
  }
}

// Whether the oldest unclaimed job may be claimed: it is within the window, and
// within the byte budget unless nothing older is still untaken.
bool ReadAhead::MayClaim() const {
  return next_ < jobs_.size() && next_ < kWindow &&
         (next_ == 0 || claimed_bytes_ + jobs_[next_].expected_size <= kByteBudget);
}

void ReadAhead::Flush() {
  // Without workers the files stay with this thread, read as they are taken.
  if (submitted_.empty() || workers_.empty()) return;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Submitted& file : submitted_) {
      jobs_.push_back(Job{std::move(file.path),
                          file.key,
                          file.by_key,
                          file.examined_regular,
                          file.expected_size,
                          false,
                          false,
                          {},
                          {}});
    }
    wake = idle_ > 0;
  }
  submitted_.clear();
  if (wake) work_.notify_all();
}

bool ReadAhead::FrontReady() {
  if (workers_.empty()) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  return !jobs_.empty() && jobs_.front().done;
}

bool ReadAhead::Take(FileBytes* bytes, FileReadError* error) {
  FileReadError ignored;
  if (error == nullptr) error = &ignored;
  if (workers_.empty()) {
    Submitted file = std::move(submitted_[taken_inline_]);
    if (++taken_inline_ == submitted_.size()) {
      submitted_.clear();
      taken_inline_ = 0;
    }
    return Read(std::move(file.path), file.key, file.by_key, file.examined_regular, bytes, error);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (jobs_.empty()) {
    lock.unlock();
    Flush();
    lock.lock();
  }
  if (!jobs_.front().done) {
    taker_waiting_ = true;
    done_.wait(lock, [this] { return jobs_.front().done; });
    taker_waiting_ = false;
  }
  Job& job = jobs_.front();
  const bool ok = job.ok;
  *bytes = std::move(job.bytes);
  *error = job.error;
  // A job is done only once claimed, so its expected size is among the claimed.
  claimed_bytes_ -= job.expected_size;
  jobs_.pop_front();
  if (next_ > 0) --next_;
  // The window moved on. A waiting worker is woken only once the reads ahead are
  // down to half the window and budget, so that it then claims a long run instead
  // of one file per file taken.
  const bool wake = idle_ > 0 && MayClaim() && next_ <= kWindow / 2 &&
                    (next_ == 0 || claimed_bytes_ <= kByteBudget / 2);
  lock.unlock();
  if (wake) work_.notify_one();
  return ok;
}

void ReadAhead::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (!stop_ && !MayClaim()) {
      ++idle_;
      work_.wait(lock);
      --idle_;
    }
    if (stop_) return;
    // A run of jobs, shorter when few are left, so that the workers share them, and
    // no longer than the reads already ahead of the taker: a run is done only as a
    // whole, so the first files, which the taker waits for, come in short runs.
    const std::size_t available = std::min(jobs_.size(), kWindow) - next_;
    const std::size_t claim = std::clamp<std::size_t>(
        std::min(available / (2 * workers_.size()), next_), 1, kLongestClaim);
    // A deque keeps its elements in place as it grows at the back, and the front is
    // popped only once done, so the claimed jobs stay where they are while read.
    // Kept on the stack: a worker allocates nothing of its own, as a failure to
    // would end the process.
    std::array<Job*, kLongestClaim> claimed;
    std::size_t count = 0;
    for (std::size_t i = 0; i < claim && (i == 0 || MayClaim()); ++i) {
      claimed_bytes_ += jobs_[next_].expected_size;
      claimed[count++] = &jobs_[next_++];
    }
    const std::span<Job* const> run(claimed.data(), count);
    lock.unlock();
    for (Job* job : run) {
      // Only this worker touches a claimed job's path and bytes until it is done.
      job->ok = Read(std::move(job->path), job->key, job->by_key, job->examined_regular,
                     &job->bytes, &job->error);
    }
    lock.lock();
    bool front_done = false;
    for (Job* job : run) {
      job->done = true;
      front_done = front_done || job == &jobs_.front();
    }
    if (front_done && taker_waiting_) done_.notify_one();
  }
}

}  // namespace zzd
