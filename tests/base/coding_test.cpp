// The little-endian helpers: byte layout, round trips and unaligned use.
#include "base/coding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zzd {
namespace {

TEST(CodingTest, WritesLeastSignificantByteFirst) {
  // The expected bytes are spelled out by hand, because a round trip alone would pass if encoder
  // and decoder shared the same wrong order.
  std::uint8_t bytes[8] = {};
  EncodeFixed16(bytes, 0xA1B2);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 2), (std::vector<std::uint8_t>{0xB2, 0xA1}));
  EncodeFixed32(bytes, 0xA1B2C3D4u);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4),
            (std::vector<std::uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
  EncodeFixed64(bytes, 0x0102030405060708ull);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 8),
            (std::vector<std::uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(CodingTest, ReadsLeastSignificantByteFirst) {
  // All eight bytes differ, so each width shows which bytes it took: the 16-bit read uses only F0
  // DE and gives 0xDEF0.
  const std::uint8_t bytes[8] = {0xF0, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(DecodeFixed16(bytes), 0xDEF0);
  EXPECT_EQ(DecodeFixed32(bytes), 0x9ABCDEF0u);
  EXPECT_EQ(DecodeFixed64(bytes), 0x123456789ABCDEF0ull);
}

TEST(CodingTest, RoundTripsEdgeValues) {
  std::uint8_t bytes[8];
  // 0x00FF and 0x0100 lie on either side of a byte boundary, and 0x8000 sets the top bit, where a
  // sign-extended byte would spoil the result.
  for (std::uint16_t value : {0x0000, 0x0001, 0x00FF, 0x0100, 0x7FFF, 0x8000, 0xFFFF}) {
    EncodeFixed16(bytes, value);
    EXPECT_EQ(DecodeFixed16(bytes), value);
  }
  for (std::uint32_t value : {0x00000000u, 0x00000001u, 0x000000FFu, 0x80000000u, 0x7FFFFFFFu,
                              0xFFFFFFFEu, 0xFFFFFFFFu}) {
    EncodeFixed32(bytes, value);
    EXPECT_EQ(DecodeFixed32(bytes), value);
  }
  // The last value fills only the low half, so a low half widened with its sign would come back as
  // all ones.
  for (std::uint64_t value : {0x0ull, 0x1ull, 0xFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull,
                              0x00000000FFFFFFFFull}) {
    EncodeFixed64(bytes, value);
    EXPECT_EQ(DecodeFixed64(bytes), value);
  }
}

// Records of the image lie at odd offsets; a helper must touch exactly its bytes.
TEST(CodingTest, WorksAtUnalignedOffsetsWithoutTouchingNeighbours) {
  // At the largest offset, 7, the twelve bytes written end at 19, so filler remains on both sides
  // to be checked.
  for (std::size_t offset = 1; offset < 8; ++offset) {
    std::vector<std::uint8_t> buffer(24, 0xEE);
    EncodeFixed32(buffer.data() + offset, 0x11223344u);
    EXPECT_EQ(DecodeFixed32(buffer.data() + offset), 0x11223344u);
    EncodeFixed64(buffer.data() + offset + 4, 0x5566778899AABBCCull);
    EXPECT_EQ(DecodeFixed64(buffer.data() + offset + 4), 0x5566778899AABBCCull);
    // Read again because the 64-bit write starts right behind these four bytes and must not reach
    // back into them.
    EXPECT_EQ(DecodeFixed32(buffer.data() + offset), 0x11223344u);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      if (i < offset || i >= offset + 12) {
        EXPECT_EQ(buffer[i], 0xEE) << "offset " << offset;
      }
    }
  }
}

// Seven bits a byte, lowest first; a run of varints reads back value by value.
TEST(CodingTest, VarintsHaveTheirLengthsAndReadBackInSequence) {
  struct Case {
    std::uint64_t value;
    std::vector<std::uint8_t> bytes;
  };
  // The values sit where the length changes: 0x7F still fits one byte, while 0x80 leaves seven
  // zero bits under a continuation bit (0x80) and then 0x01. The largest value takes ten bytes,
  // since nine carry 63 bits and one bit is left.
  const Case cases[] = {
      {0, {0x00}},
      {1, {0x01}},
      {0x7F, {0x7F}},
      {0x80, {0x80, 0x01}},
      {0x3FFF, {0xFF, 0x7F}},
      {0x4000, {0x80, 0x80, 0x01}},
      {0xFFFFFFFFull, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {0xFFFFFFFFFFFFFFFFull, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
  };
  // Sized for every case at the maximum length, so the packed run cannot overflow.
  std::vector<std::uint8_t> run(sizeof cases / sizeof cases[0] * kMaxVarint64Length);
  std::size_t used = 0;
  for (const Case& c : cases) {
    std::uint8_t bytes[kMaxVarint64Length];
    const std::size_t length = EncodeVarint64(bytes, c.value);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + length), c.bytes) << c.value;
    used += EncodeVarint64(run.data() + used, c.value);
  }
  const std::uint8_t* at = run.data();
  for (const Case& c : cases) {
    std::uint64_t value = 0;
    // Each read starts where the last one ended, so one wrong length upsets every value after it.
    at = DecodeVarint64(at, &value);
    EXPECT_EQ(value, c.value);
  }
  EXPECT_EQ(at, run.data() + used);
}

}  // namespace
}  // namespace zzd
