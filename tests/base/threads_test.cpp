#include "base/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zzd {
namespace {

TEST(ThreadsTest, SetCoreCountOverridesTheCountUntilSetToZero) {
  const unsigned machine = CoreCount();
  ASSERT_GE(machine, 1u);
  SetCoreCount(machine + 3);
  EXPECT_EQ(CoreCount(), machine + 3);
  SetCoreCount(0);
  EXPECT_EQ(CoreCount(), machine);
}

TEST(ThreadsTest, RunSharesRunsEveryShareOnceAndWaits) {
  for (std::size_t count : {0u, 1u, 2u, 7u}) {
    std::vector<std::atomic<int>> runs(count);
    RunShares(count, [&runs](std::size_t i) { runs[i].fetch_add(1); });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << count << " " << i;
  }
}

// Calls made at once from several threads, each of whose shares runs shares of
// its own, as the placing thread and the search's helper do: every share of every
// call runs once, share 0 on its caller, and each call returns only when its own
// shares have ended.
TEST(ThreadsTest, RunSharesServesCallsAtOnceAndSharesThatRunShares) {
  constexpr std::size_t kCallers = 4;
  constexpr std::size_t kOuter = 5;
  constexpr std::size_t kInner = 6;
  constexpr int kRounds = 50;
  std::vector<std::atomic<int>> runs(kCallers * kOuter * kInner);
  std::atomic<int> wrong_thread{0};
  std::atomic<int> returned_early{0};
  ThreadGroup callers;
  for (std::size_t c = 0; c < kCallers; ++c) {
    ASSERT_TRUE(callers.Start([&, c] {
      for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> outer_done{0};
        const std::thread::id caller = std::this_thread::get_id();
        RunShares(kOuter, [&](std::size_t o) {
          if (o == 0 && std::this_thread::get_id() != caller) wrong_thread.fetch_add(1);
          std::atomic<int> inner_done{0};
          RunShares(kInner, [&](std::size_t i) {
            runs[(c * kOuter + o) * kInner + i].fetch_add(1);
            inner_done.fetch_add(1);
          });
          if (inner_done.load() != static_cast<int>(kInner)) returned_early.fetch_add(1);
          outer_done.fetch_add(1);
        });
        if (outer_done.load() != static_cast<int>(kOuter)) returned_early.fetch_add(1);
      }
    }));
  }
  callers.Join();
  for (std::size_t k = 0; k < runs.size(); ++k) EXPECT_EQ(runs[k].load(), kRounds) << k;
  EXPECT_EQ(wrong_thread.load(), 0);
  EXPECT_EQ(returned_early.load(), 0);
}

TEST(ThreadsTest, GroupJoinsItsThreadsAndCanStartAgain) {
  std::atomic<int> done{0};
  {
    ThreadGroup group;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(group.Start([&done] { done.fetch_add(1); }));
    EXPECT_EQ(group.size(), 3u);
    group.Join();
    EXPECT_EQ(done.load(), 3);
    EXPECT_TRUE(group.empty());
    ASSERT_TRUE(group.Start([&done] { done.fetch_add(10); }));
  }  // the destructor joins the last one
  EXPECT_EQ(done.load(), 13);
  EXPECT_GE(CoreCount(), 1u);
}

}  // namespace
}  // namespace zzd
