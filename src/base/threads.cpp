#include "base/threads.h"

#include <system_error>
#include <utility>

namespace zzd {

unsigned CoreCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

void RunShares(std::size_t count, const std::function<void(std::size_t)>& share) {
  if (count == 0) return;
  ThreadGroup helpers;
  for (std::size_t i = 1; i < count; ++i) {
    if (!helpers.Start([&share, i] { share(i); })) share(i);
  }
  share(0);
  helpers.Join();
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
