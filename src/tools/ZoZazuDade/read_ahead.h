// Reads files on worker threads ahead of the one thread that uses them.
//
// The pack walk submits each file it meets and later takes the results in the
// order it submitted them; meanwhile up to kThreads workers read the oldest files
// not yet taken, at most kWindow files ahead of the oldest untaken one. Taking a
// file waits for its read. So the files are read in parallel, while what the walk
// does with each (and prints) stays in its order.
//
// Ownership: each result is owned by the read-ahead until taken, then by the
// taker; the destructor stops the workers and frees whatever was read and not
// taken.
#ifndef ZZD_TOOLS_ZOZAZUDADE_READ_AHEAD_H_
#define ZZD_TOOLS_ZOZAZUDADE_READ_AHEAD_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "package/package_writer.h"

namespace zzd {

class ReadAhead {
 public:
  // threads 0 reads each file on the taking thread, when it is taken.
  explicit ReadAhead(unsigned threads);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Queues the file at path to be read.
  void Submit(std::wstring path);

  // True when the oldest submitted file not yet taken has been read (or is read on
  // this thread); false when nothing was submitted and not taken.
  bool FrontReady();

  // Takes the oldest submitted file not yet taken, waiting for its read. False when
  // it could not be read, as ReadFileBytes reports. REQUIRES: one is submitted.
  bool Take(FileBytes* bytes);

  // The number of worker threads a run uses on this host.
  static unsigned DefaultThreads();

 private:
  enum class State { kQueued, kReading, kDone };
  struct Job {
    std::wstring path;
    State state = State::kQueued;
    bool ok = false;
    FileBytes bytes;
  };

  void Work();

  static constexpr std::size_t kWindow = 512;

  std::mutex mutex_;
  std::condition_variable work_;  // a job became readable, or stop
  std::condition_variable done_;  // a job was read
  std::deque<Job> jobs_;          // from the oldest untaken one
  std::size_t next_ = 0;          // index in jobs_ of the oldest queued job
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADE_READ_AHEAD_H_
