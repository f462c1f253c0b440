#include "base/threads.h"

#include <atomic>
#include <system_error>
#include <utility>

namespace zzd {

namespace {

std::atomic<unsigned> g_set_cores{0};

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
