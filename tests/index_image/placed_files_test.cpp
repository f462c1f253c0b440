// The map of placed files against a plain map: the same records after any mix of
// new keys and replaced ones, across every enlargement of the table.
#include "index_image/placed_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <unordered_map>

#include "support/rng.h"

namespace zzd {
namespace {

using Record = PlacedFiles::Record;

void ExpectRecord(const PlacedFiles& map, std::uint64_t hash, const Record& expected) {
  Record found{};
  ASSERT_TRUE(map.Find(hash, &found)) << hash;
  EXPECT_EQ(found.position, expected.position) << hash;
  EXPECT_EQ(found.size, expected.size) << hash;
  EXPECT_EQ(found.appended, expected.appended) << hash;
}

// Keys from a small range, so that many are set again, each given with any low 32
// bits and either value of the lowest bit of the upper half, which all count as
// one key; into a table that grows all the way, or one made large enough first.
TEST(PlacedFilesTest, KeepsTheLastRecordOfEveryKey) {
  for (const bool reserved : {false, true}) {
    test_support::Rng rng(7);
    PlacedFiles map;
    if (reserved) map.Reserve(150001);
    std::unordered_map<std::uint64_t, Record> reference;
    for (std::uint32_t i = 0; i < 200000; ++i) {
      const std::uint64_t hash = (rng.Between(0, 150000) * 0x100000001B3ull) << 33;
      const std::uint64_t given =
          hash | (std::uint64_t{rng.Between(0, 1)} << 32) | rng.Between(0, 0xFFFFFFFFu);
      const Record record{static_cast<std::uint32_t>(rng.Between(0, 0xFFFFFFFFu)),
                          static_cast<std::uint32_t>(rng.Between(1, 0xFFFFFFFFu)), rng.OneIn(2)};
      map.Set(given, record);
      reference[hash] = record;
    }
    EXPECT_EQ(map.size(), reference.size());
    for (const auto& [hash, record] : reference) {
      ExpectRecord(map, hash, record);
      ExpectRecord(map, hash | (std::uint64_t{1} << 32) | 12345, record);
    }
    Record none{};
    EXPECT_FALSE(map.Find((150001 * 0x100000001B3ull) << 33, &none));
  }
}

TEST(PlacedFilesTest, EmptyMapFindsNothing) {
  PlacedFiles map;
  Record none{};
  EXPECT_FALSE(map.Find(0, &none));
  EXPECT_FALSE(map.Find(0xFFFFFFFFFFFFFFFFull, &none));
  map.Set(0, Record{5, 1, true});
  ExpectRecord(map, std::uint64_t{1} << 32, Record{5, 1, true});
  EXPECT_FALSE(map.Find(std::uint64_t{2} << 32, &none));
}

}  // namespace
}  // namespace zzd
