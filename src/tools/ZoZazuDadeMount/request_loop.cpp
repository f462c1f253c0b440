#include "tools/ZoZazuDadeMount/request_loop.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace zzd {
namespace {

// The first thread sleeps on the device; should a helper end the loop while it
// sleeps (a failed read), it notices within this many milliseconds.
constexpr int kSleepAtMostMs = 1000;

}  // namespace

int RequestLoop::Run() {
  descriptor_ = fuse_session_fd(session_);
  const int flags = ::fcntl(descriptor_, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor_, F_SETFL, flags | O_NONBLOCK) != 0) {
    return fuse_session_loop(session_);
  }
  const int error = Serve(true);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  wanted_.notify_all();
  helpers_.Join();
  return error != 0 ? error : error_;
}

int RequestLoop::Serve(bool first) {
  fuse_buf buffer = {};
  int error = 0;
  Clock::time_point last = Clock::now();
  // No request was waiting when this thread last came back for one.
  bool found_none = true;
  while (!Ended()) {
    const int got = fuse_session_receive_buf(session_, &buffer);
    if (got > 0) {
      if (!found_none) WantHelper();
      found_none = false;
      fuse_session_process_buf(session_, &buffer);
      last = Clock::now();
      continue;
    }
    if (got == -EINTR) continue;
    if (got != -EAGAIN) {
      // 0: unmounted, aborted or told to end; else the device failed.
      error = got;
      fuse_session_exit(session_);
      break;
    }
    found_none = true;
    if (Clock::now() - last < kAwakeFor) {
      std::this_thread::yield();
      continue;
    }
    if (first) {
      pollfd ready = {descriptor_, POLLIN, 0};
      ::poll(&ready, 1, kSleepAtMostMs);
    } else {
      std::unique_lock<std::mutex> lock(mutex_);
      ++asleep_;
      wanted_.wait(lock, [&] { return ended_ || woken_ > 0; });
      --asleep_;
      if (ended_) break;
      --woken_;
    }
    last = Clock::now();
  }
  std::free(buffer.mem);
  return error;
}

void RequestLoop::WantHelper() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (ended_ || woken_ > 0) return;
  if (asleep_ > 0) {
    ++woken_;
    wanted_.notify_one();
  } else if (helpers_.size() < kHelpers) {
    // A helper that cannot start leaves the work to the threads there are.
    helpers_.Start([this] {
      const int error = Serve(false);
      if (error != 0) {
        const std::lock_guard<std::mutex> ending(mutex_);
        error_ = error;
      }
    });
  }
}

bool RequestLoop::Ended() {
  if (!fuse_session_exited(session_)) return false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  wanted_.notify_all();
  return true;
}

}  // namespace zzd
