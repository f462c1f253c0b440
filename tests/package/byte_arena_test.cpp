// Strings appended to the arena stay whole at their locations, however they fall
// against the chunks, and the chunks' pieces are every byte appended, in order.
#include "package/byte_arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zzd {
namespace {

std::string Pieces(const ByteArena& arena) {
  std::string all;
  arena.ForEachPiece([&](const std::uint8_t* bytes, std::size_t size) {
    all.append(reinterpret_cast<const char*>(bytes), size);
    return true;
  });
  return all;
}

TEST(ByteArenaTest, StringsStayWholeAcrossChunkEndsAndPiecesAreAllBytesInOrder) {
  constexpr std::size_t kChunk = ByteArena::kChunkSize;
  // Sizes that fill a chunk exactly, leave one byte or none, do not fit in what is
  // left, exceed a chunk, and empty ones at a chunk's very end.
  const std::vector<std::size_t> sizes = {
      kChunk - 1, 1, 0, 7, kChunk - 8, 2, kChunk, 0, 3 * kChunk + 5, 0, 10, kChunk - 5, 9, 1};
  ByteArena arena;
  std::vector<std::string> strings;
  std::vector<ByteArena::Location> locations;
  std::string expected;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::string s(sizes[i], '\0');
    for (std::size_t k = 0; k < s.size(); ++k) s[k] = static_cast<char>('a' + (i * 7 + k) % 26);
    ByteArena::Location location = 0;
    std::uint8_t* room = arena.Append(s.size(), &location);
    ASSERT_NE(room, nullptr);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): bytes, not a C string
    if (!s.empty()) std::memcpy(room, s.data(), s.size());
    EXPECT_EQ(arena.At(location), room) << "string " << i;
    strings.push_back(s);
    locations.push_back(location);
    expected += s;
  }
  // Bytes appended later move nothing.
  for (std::size_t i = 0; i < strings.size(); ++i) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(arena.At(locations[i])), strings[i].size()),
              strings[i])
        << "string " << i;
  }
  EXPECT_EQ(Pieces(arena), expected);
}

TEST(ByteArenaTest, VisitStopsAtTheFirstRefusal) {
  ByteArena arena;
  ByteArena::Location location = 0;
  EXPECT_TRUE(arena.ForEachPiece([](const std::uint8_t*, std::size_t) { return false; }));
  for (int i = 0; i < 3; ++i) arena.Append(ByteArena::kChunkSize, &location);
  int visits = 0;
  EXPECT_FALSE(arena.ForEachPiece([&](const std::uint8_t*, std::size_t size) {
    EXPECT_EQ(size, ByteArena::kChunkSize);
    return ++visits < 2;
  }));
  EXPECT_EQ(visits, 2);
}

}  // namespace
}  // namespace zzd
