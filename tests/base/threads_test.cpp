#include "base/threads.h"

#include <gtest/gtest.h>

#include <atomic>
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
