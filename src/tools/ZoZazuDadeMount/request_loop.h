// RequestLoop answers the FUSE requests of a session until it ends, keeping a
// thread awake while requests keep coming.
//
// A thread that sleeps until the kernel hands it a request costs every request
// a wakeup: the process that asked has to wake the thread, and on a virtual
// machine that wakes a halted processor, which takes longer than answering a
// lookup or a listing. Here the thread that has just answered asks again at once,
// for as long as a request came within the last kAwakeFor, and only then sleeps
// in poll(2); a program that walks a tree asks far more often than that, so its
// requests find the thread awake. When a request is already waiting each time the
// thread comes back for one, more than one process is asking, and a helper thread
// (up to kHelpers) is woken to answer beside it; helpers sleep on a condition of
// the loop's own, never on the device, so that no process has to wake them.
//
// The session's device is switched to non-blocking reads for this. The loop ends
// when the session does (fuse_session_exit, an unmount, an aborted connection).
#ifndef ZZD_TOOLS_ZOZAZUDADEMOUNT_REQUEST_LOOP_H_
#define ZZD_TOOLS_ZOZAZUDADEMOUNT_REQUEST_LOOP_H_

#include <fuse_lowlevel.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/threads.h"

namespace zzd {

class RequestLoop {
 public:
  // How long a thread keeps asking after the last request it answered.
  static constexpr std::chrono::microseconds kAwakeFor{1000};
  // Threads that may answer beside the first one.
  static constexpr unsigned kHelpers = 3;

  // REQUIRES: session is mounted and outlives the loop.
  explicit RequestLoop(fuse_session* session) : session_(session) {}
  RequestLoop(const RequestLoop&) = delete;
  RequestLoop& operator=(const RequestLoop&) = delete;
  ~RequestLoop() { helpers_.Join(); }

  // Answers requests on the calling thread (and helpers) until the session ends.
  // Returns 0, or the negative errno of a failed read of the device.
  int Run();

 private:
  using Clock = std::chrono::steady_clock;

  // One thread's loop; the first thread sleeps in poll(2) when idle, helpers on
  // wanted_. Returns as Run does.
  int Serve(bool first);

  // A request was waiting when a thread came back for one: wakes or starts a
  // helper, if one is not already on its way.
  void WantHelper();

  // Whether the loop is to end (the session has ended).
  bool Ended();

  fuse_session* session_;
  int descriptor_ = -1;
  std::mutex mutex_;
  std::condition_variable wanted_;  // a helper is wanted, or the loop has ended
  unsigned asleep_ = 0;             // helpers waiting on wanted_
  unsigned woken_ = 0;              // helpers woken that have not yet taken it
  bool ended_ = false;
  int error_ = 0;        // a helper's failed read of the device
  ThreadGroup helpers_;  // started under mutex_, joined by the destructor
};

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADEMOUNT_REQUEST_LOOP_H_
