/*
 * Checks an array on the heap through growing, shrinking, moving and requests too large to meet,
 * looking at both its contents and its empty state.
 */
#include "base/heap_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace zzd {
namespace {

TEST(HeapArrayTest, ZeroedResizedAndMovedKeepsTheBytes) {
  HeapArray<std::uint32_t> array;
  EXPECT_TRUE(array.empty());
  ASSERT_TRUE(array.AllocateZeroed(1000));
  for (std::size_t i = 0; i < array.size(); ++i) ASSERT_EQ(array[i], 0u) << i;
  // Multiples of 7 tell the elements apart, so a lost or shifted one shows after the resize.
  for (std::size_t i = 0; i < array.size(); ++i) array[i] = static_cast<std::uint32_t>(i * 7);
  ASSERT_TRUE(array.Resize(100000));
  EXPECT_EQ(array.size(), 100000u);
  EXPECT_EQ(array.size_bytes(), 400000u);
  for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(array[i], i * 7) << i;

  HeapArray<std::uint32_t> moved(std::move(array));
  EXPECT_TRUE(array.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is tested
  EXPECT_EQ(array.data(), nullptr);
  EXPECT_EQ(moved[999], 999u * 7);
  ASSERT_TRUE(moved.Resize(10));
  EXPECT_EQ(moved[9], 63u);
  ASSERT_TRUE(moved.Resize(0));
  EXPECT_EQ(moved.data(), nullptr);
}

TEST(HeapArrayTest, ImpossibleSizesFailAndLeaveTheArrayAsItWas) {
  HeapArray<std::uint64_t> array;
  ASSERT_TRUE(array.Allocate(4));
  array[3] = 42;
  // A quarter of the size_t range, at eight bytes an element, needs about twice what size_t can
  // count.
  EXPECT_FALSE(array.Resize(static_cast<std::size_t>(-1) / 4));  // overflows size_t bytes
  ASSERT_EQ(array.size(), 4u);
  EXPECT_EQ(array[3], 42u);
  // Unlike a failed Resize, a failed Allocate does not keep the old elements: the array ends up
  // empty.
  EXPECT_FALSE(array.Allocate(static_cast<std::size_t>(-1) / 2));
  EXPECT_TRUE(array.empty());
  EXPECT_FALSE(array.AllocateZeroed(static_cast<std::size_t>(-1) / 2));
  EXPECT_TRUE(array.empty());
}

}  // namespace
}  // namespace zzd
