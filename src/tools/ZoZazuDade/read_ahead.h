// Reads files on worker threads ahead of the one thread that uses them.
//
// The pack walk submits each file it meets and later takes the results in the
// order it submitted them; meanwhile the workers read the oldest files not yet
// taken, at most kWindow files, and about kByteBudget bytes by the sizes
// expected, ahead of the oldest untaken one. Taking a file waits for its read. So the files are
// read in parallel, while what the walk does with each (and prints) stays in its order.
//
// The threads meet rarely: submitted files reach the workers in batches (Flush,
// or a Take that needs them), a worker claims a run of files at a time, and a
// thread is woken only when it waits.
//
// A file may be submitted by its path, or by a key from which the path source
// given to the constructor forms its path just before it is read, on the thread
// that reads it; then only the paths of the files being read are held, however
// many wait.
//
// Ownership: each result is owned by the read-ahead until taken, then by the
// taker; the destructor stops the workers and frees whatever was read and not
// taken.
#ifndef ZZD_TOOLS_ZOZAZUDADE_READ_AHEAD_H_
#define ZZD_TOOLS_ZOZAZUDADE_READ_AHEAD_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/threads.h"
#include "package/file_bytes.h"

namespace zzd {

class ReadAhead {
 public:
  // Forms the path of the file submitted under a key. It is called on the
  // workers (or, without them, on the taking thread) while the taking thread
  // goes on, so it must be safe to call from any thread meanwhile.
  using PathSource = std::function<std::wstring(std::size_t key)>;

  // Works on a file's bytes just read, on the thread that read them (the content
  // hash for the overlap search, say), while they are in its cache. It is called
  // on the workers while the taking thread goes on, and allocates nothing (a
  // worker may not fail), so it must be safe to call from any thread meanwhile.
  using Prepare = std::function<void(FileBytes* bytes)>;

  // threads 0 reads each file on the taking thread, when it is taken. prepare,
  // when given, is called on each file read.
  explicit ReadAhead(unsigned threads, PathSource path_of = {}, Prepare prepare = {});
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Queues the file at path, of about expected_size bytes, to be read; the workers
  // see it after the next Flush. The size only bounds how far the reads run ahead.
  void Submit(std::wstring path, std::uint64_t expected_size = 0);
  // As Submit, for the file whose path path_of forms from key. REQUIRES: a
  // path source was given. examined_regular: a regular file was found at the path
  // just before, so the read need not examine it again (ReadFileBytes).
  void SubmitKey(std::size_t key, std::uint64_t expected_size = 0, bool examined_regular = false);

  // Hands the files submitted since the last Flush to the workers.
  void Flush();

  // True when the oldest submitted file not yet taken has been read, or will be
  // read on this thread without waiting for a worker.
  bool FrontReady();

  // Takes the oldest submitted file not yet taken, waiting for its read. False when
  // it could not be read, as ReadFileBytes reports, and then *error, when given,
  // says why. REQUIRES: one is submitted.
  bool Take(FileBytes* bytes, FileReadError* error = nullptr);

  // The number of worker threads a run uses on this host.
  static unsigned DefaultThreads();

 private:
  struct Job {
    std::wstring path;  // empty once read
    std::size_t key = 0;
    bool by_key = false;  // the path is formed from key
    bool examined_regular = false;
    std::uint64_t expected_size = 0;
    bool done = false;
    bool ok = false;
    FileBytes bytes;
    FileReadError error;
  };

  void Work();
  bool MayClaim() const;

  static constexpr std::size_t kWindow = 4096;
  static constexpr std::size_t kLongestClaim = 64;
  static constexpr std::uint64_t kByteBudget = std::uint64_t{4} << 20;

  struct Submitted {
    std::wstring path;
    std::size_t key;
    bool by_key;
    bool examined_regular;
    std::uint64_t expected_size;
  };

  // Reads the file of a job or submission.
  bool Read(std::wstring path, std::size_t key, bool by_key, bool examined_regular,
            FileBytes* bytes, FileReadError* error) const;

  PathSource path_of_;
  const Prepare prepare_;
  std::vector<Submitted> submitted_;  // not yet flushed; the taking thread's own
  std::size_t taken_inline_ = 0;      // without workers: submitted_ taken so far

  std::mutex mutex_;
  std::condition_variable work_;     // jobs were flushed or the window moved, or stop
  std::condition_variable done_;     // the front job was read
  std::deque<Job> jobs_;             // from the oldest untaken one
  std::size_t next_ = 0;             // index in jobs_ of the oldest unclaimed job
  std::uint64_t claimed_bytes_ = 0;  // expected sizes of the claimed jobs not yet taken
  std::size_t idle_ = 0;             // workers waiting on work_
  bool taker_waiting_ = false;       // the taking thread waits on done_
  bool stop_ = false;
  ThreadGroup workers_;
};

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADE_READ_AHEAD_H_
