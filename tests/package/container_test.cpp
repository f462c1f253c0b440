/*
 * Checks the container header byte for byte, the two text parsers, the XOR pass over the payload,
 * and the file that WriteContainer leaves on disk. The header and parser tests work in memory; the
 * writing tests use a scratch directory and compare the finished file at fixed offsets, with the
 * payload from byte 80 on. WriteContainer scrambles the caller's own buffer, so a test that needs
 * the plain bytes afterwards copies them before the call. The POSIX-only cases make writes fail
 * and check that what stood at the path before is still there.
 */
#include "package/container.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "package/package_test_support.h"
#include "package/package_writer.h"

namespace zzd {
namespace {

using test_support::Bytes;
using test_support::Get32;
using test_support::Get64;
using test_support::ReadBytes;

// The version as its four 16-bit groups, most significant first.
constexpr std::uint64_t Groups(std::uint64_t w, std::uint64_t x, std::uint64_t y, std::uint64_t z) {
  // Nothing is masked, so each argument has to fit in 16 bits. Groups(1, 2, 0, 0) is
  // 0x0001000200000000.
  return (w << 48) | (x << 32) | (y << 16) | z;
}

// The header's codec against the byte table, its expected bytes written by hand.
TEST(ContainerHeaderTest, EncodesAndDecodesAsTheByteTableSays) {
  // Multi-byte fields are little-endian: 340 is 0x154 and is stored as 54 01 00 00. The listed
  // bytes end at offset 48, and the array's initialisation makes the other 31 zero.
  const std::uint8_t table[80] = {
      'H',  'L',  'V',  'Q',                           // magic
      0x50, 0x00, 0x00, 0x00,                          // header_size 80
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // version
      0xEF, 0xBE, 0xAD, 0xDE,                          // identifier
      0x01, 0x00, 0x00, 0x00,                          // kind
      0x54, 0x01, 0x00, 0x00,                          // file_size 340
      0x11, 0x22, 0x33, 0x44,                          // reserved0
      0x55, 0x66, 0x77, 0x88,                          // reserved1
      0x60, 0x00, 0x00, 0x00,                          // payload_offset 96
      0x04, 0x01, 0x00, 0x00,                          // payload_size 260
      0x02, 0x00, 0x00, 0x00,                          // scramble_method 2
      0xA5,                                            // key
                                                       // 31 reserved bytes, zero
  };
  // The magic and header_size are not set here, so the table's first eight bytes have to come out
  // right without the caller's help.
  ContainerHeader header;
  header.version = 0x0102030405060708ull;
  header.identifier = 0xDEADBEEFu;
  header.kind = 1;
  header.file_size = 340;
  header.reserved0 = 0x44332211u;
  header.reserved1 = 0x88776655u;
  header.payload_offset = 96;
  header.payload_size = 260;
  header.scramble_method = 2;
  header.key = 0xA5;
  std::uint8_t encoded[80];
  // With 0xCC everywhere first, a reserved byte that EncodeTo failed to write would show up
  // instead of passing as zero.
  std::memset(encoded, 0xCC, sizeof encoded);
  header.EncodeTo(encoded);
  EXPECT_EQ(Bytes(encoded, encoded + 80), Bytes(table, table + 80));

  Bytes stored(table, table + 80);
  stored[60] = 0xEE;  // a reserved byte is not read
  ContainerHeader decoded;
  ASSERT_TRUE(decoded.DecodeFrom(stored.data(), stored.size()));
  EXPECT_TRUE(decoded.HasMagic());
  EXPECT_EQ(decoded.header_size, 80u);
  EXPECT_EQ(decoded.version, header.version);
  EXPECT_EQ(decoded.identifier, header.identifier);
  EXPECT_EQ(decoded.kind, header.kind);
  EXPECT_EQ(decoded.file_size, header.file_size);
  EXPECT_EQ(decoded.reserved0, header.reserved0);
  EXPECT_EQ(decoded.reserved1, header.reserved1);
  EXPECT_EQ(decoded.payload_offset, header.payload_offset);
  EXPECT_EQ(decoded.payload_size, header.payload_size);
  EXPECT_EQ(decoded.scramble_method, header.scramble_method);
  EXPECT_EQ(decoded.key, header.key);

  // Decoding still succeeds with a wrong magic. A caller has to ask HasMagic as well before
  // relying on the other fields.
  stored[3] = 'X';
  ASSERT_TRUE(decoded.DecodeFrom(stored.data(), stored.size()));
  EXPECT_FALSE(decoded.HasMagic());
  // Fewer than 80 readable bytes: nothing is read.
  ContainerHeader untouched;
  EXPECT_FALSE(untouched.DecodeFrom(table, 79));
  EXPECT_EQ(untouched.payload_size, 0u);
  // A new header already has the magic, so this shows that the refused decode left the defaults in
  // place.
  EXPECT_TRUE(untouched.HasMagic());
}

TEST(ParseVersionTest, ReadsFourComponentsIntoSixteenBitGroups) {
  // Components that are not given count as zero and a fifth is ignored. Reading ends at the first
  // component that is no number: "1.x.3.4" keeps the 1 but loses the 3 and the 4 too.
  const struct {
    const char* text;
    std::uint64_t expected;
  } cases[] = {
      {"1.2.3.4", Groups(1, 2, 3, 4)},
      {"1.2", Groups(1, 2, 0, 0)},
      {"7", Groups(7, 0, 0, 0)},
      {"1.2.3.4.5", Groups(1, 2, 3, 4)},
      {"65535.65535.65535.65535", 0xFFFFFFFFFFFFFFFFull},
      {"", 0},
      {"v1.2.3.4", 0},
      {"1.x.3.4", Groups(1, 0, 0, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseVersion(c.text), c.expected) << c.text;
}

// In the second component, 65536 << 32 equals 1 << 48, which is a 1 in the first group. Likewise
// 65537 in the third sets both the second and the third group to 1.
TEST(ParseVersionTest, LargeComponentsSpillIntoTheGroupAboveUnmasked) {
  EXPECT_EQ(ParseVersion("0.65536.0.0"), ParseVersion("1.0.0.0"));
  EXPECT_EQ(ParseVersion("0.0.0.65536"), ParseVersion("0.0.1.0"));
  EXPECT_EQ(ParseVersion("0.0.65537.0"), ParseVersion("0.1.1.0"));
  // Bits of the first component above its group fall off the top.
  EXPECT_EQ(ParseVersion("65536.0.0.0"), 0u);
  // 65537 is 0x10001; shifted left by 48, only its low 16 bits stay within the 64-bit value.
  EXPECT_EQ(ParseVersion("65537.0.0.2"), Groups(1, 0, 0, 2));
}

TEST(ParseHexIdTest, ReadsLeadingHexNumber) {
  // Both letter cases and a 0x prefix are accepted, and reading ends at the first character that
  // is no hex digit, so "12zz" gives 0x12, which is 18.
  const struct {
    const char* text;
    std::uint32_t expected;
  } cases[] = {
      {"1f", 31},       {"ff", 255},  {"1A2b", 0x1A2B},
      {"1a2B", 0x1A2B}, {"0x10", 16}, {"ffffffff", 0xFFFFFFFFu},
      {"12zz", 0x12},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseHexId(c.text), c.expected) << c.text;
}

// Zero also stands for unreadable text, so callers cannot tell it from an identifier of 0.
TEST(ParseHexIdTest, NullTextOrNoHexNumberGivesZero) {
  EXPECT_EQ(ParseHexId(nullptr), 0u);
  EXPECT_EQ(ParseHexId(""), 0u);
  EXPECT_EQ(ParseHexId("zz"), 0u);
  EXPECT_EQ(ParseHexId("-"), 0u);
}

// XOR with the same key undoes itself, so scrambling and unscrambling are one function. The values
// wrap at 256: byte 37 is 259, stored as 3.
TEST(ScrambleXorTest, XorsEveryByteAndSecondPassRestores) {
  Bytes original;
  for (int i = 0; i < 300; ++i) original.push_back(static_cast<std::uint8_t>(i * 7));
  Bytes buffer = original;
  ScrambleXor(buffer.data(), static_cast<std::int32_t>(buffer.size()), 0xA5);
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    ASSERT_EQ(buffer[i], original[i] ^ 0xA5) << i;
  }
  ScrambleXor(buffer.data(), static_cast<std::int32_t>(buffer.size()), 0xA5);
  EXPECT_EQ(buffer, original);
}

// The length is signed, and a negative one has to count as no bytes rather than turn into a huge
// unsigned size.
TEST(ScrambleXorTest, ZeroOrNegativeLengthChangesNothing) {
  Bytes buffer = {1, 2, 3};
  ScrambleXor(buffer.data(), 0, 0xFF);
  ScrambleXor(buffer.data(), -3, 0xFF);
  EXPECT_EQ(buffer, (Bytes{1, 2, 3}));
}

class WriteContainerTest : public test_support::ScratchDirTest {
 protected:
  // Bytes 0, 1 and 2 are 5, 36 and 67. As 31 is odd, the values repeat only after 256 bytes, so a
  // shifted or lost stretch shows in a comparison.
  static Bytes Payload(std::size_t n) {
    Bytes payload;
    for (std::size_t i = 0; i < n; ++i) payload.push_back(static_cast<std::uint8_t>(i * 31 + 5));
    return payload;
  }
};

TEST_F(WriteContainerTest, WritesHeaderThenPayload) {
  const Bytes original = Payload(300);
  Bytes payload = original;
  const ContainerInfo info(1, Groups(1, 2, 3, 4), payload.data(),
                           static_cast<std::uint32_t>(payload.size()), 0xDEADBEEF, 0);
  ASSERT_TRUE(WriteContainer(WidePath("c.qvlib"), info));

  const Bytes file = ReadBytes(Path("c.qvlib"));
  ASSERT_EQ(file.size(), 380u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "HLVQ");
  EXPECT_EQ(Get32(file, 4), 80u);
  EXPECT_EQ(Get64(file, 8), Groups(1, 2, 3, 4));
  EXPECT_EQ(Get32(file, 16), 0xDEADBEEFu);
  EXPECT_EQ(Get32(file, 20), 1u);
  EXPECT_EQ(Get32(file, 24), 380u);
  EXPECT_EQ(Get32(file, 28), 0u);
  EXPECT_EQ(Get32(file, 32), 0u);
  EXPECT_EQ(Get32(file, 36), 80u);
  EXPECT_EQ(Get32(file, 40), 300u);
  // The scramble method is 1 even with key 0, where the XOR changes nothing.
  EXPECT_EQ(Get32(file, 44), 1u);
  EXPECT_EQ(file[48], 0u);
  for (std::size_t i = 49; i < 80; ++i) EXPECT_EQ(file[i], 0u) << i;
  EXPECT_EQ(Bytes(file.begin() + 80, file.end()), original);
}

TEST_F(WriteContainerTest, ScramblesPayloadButNotHeader) {
  const Bytes original = Payload(300);
  Bytes plain = original;
  Bytes scrambled = original;
  const std::uint8_t key = PackageWriter::kContainerKey;
  // Version 7 and identifier 9 are the same in both files, which leaves the key at byte 48 as the
  // only header byte that may differ.
  ASSERT_TRUE(WriteContainer(WidePath("plain"), ContainerInfo(1, 7, plain.data(), 300, 9, 0)));
  ASSERT_TRUE(
      WriteContainer(WidePath("scrambled"), ContainerInfo(1, 7, scrambled.data(), 300, 9, key)));

  const Bytes a = ReadBytes(Path("plain"));
  const Bytes b = ReadBytes(Path("scrambled"));
  ASSERT_EQ(a.size(), 380u);
  ASSERT_EQ(b.size(), 380u);
  for (std::size_t i = 0; i < 80; ++i) {
    if (i == 48) continue;
    EXPECT_EQ(a[i], b[i]) << "header byte " << i;
  }
  EXPECT_EQ(b[48], key);
  for (std::size_t i = 0; i < 300; ++i) {
    ASSERT_EQ(b[80 + i], original[i] ^ key) << i;
  }
}

// The buffer is left scrambled even when the file cannot be created. A caller that tries again
// with the same buffer must first run ScrambleXor with the same key, or the second pass would turn
// the payload back into plain bytes under a header that names a key.
TEST_F(WriteContainerTest, CallersBufferStaysScrambledOnSuccessAndFailure) {
  const std::uint8_t key = PackageWriter::kContainerKey;
  const Bytes original = Payload(100);
  Bytes expected = original;
  for (std::uint8_t& byte : expected) byte ^= key;

  Bytes written = original;
  ASSERT_TRUE(WriteContainer(WidePath("ok"), ContainerInfo(1, 0, written.data(), 100, 0, key)));
  EXPECT_EQ(written, expected);

  Bytes refused = original;
  EXPECT_FALSE(
      WriteContainer(WidePath("missing/dir/c"), ContainerInfo(1, 0, refused.data(), 100, 0, key)));
  EXPECT_EQ(refused, expected);

  ScrambleXor(refused.data(), 100, key);
  EXPECT_EQ(refused, original);
}

// Missing parent directories are not created, and a directory at the target path is not replaced.
TEST_F(WriteContainerTest, CreateFailureTouchesNothing) {
  Bytes payload = Payload(10);
  EXPECT_FALSE(
      WriteContainer(WidePath("missing/c"), ContainerInfo(1, 0, payload.data(), 10, 0, 0)));
  EXPECT_FALSE(std::filesystem::exists(Path("missing")));

  std::filesystem::create_directory(Path("dir"));
  EXPECT_FALSE(WriteContainer(WidePath("dir"), ContainerInfo(1, 0, payload.data(), 10, 0, 0)));
  EXPECT_TRUE(std::filesystem::is_directory(Path("dir")));
}

#ifndef _WIN32
// POSIX only: a file size limit and a device that fails every write.
// The header and the payload are each written with one call; a call cut short by
// the file size limit counts as a failure. The container goes to a new file first,
// so the earlier file stays whole and nothing else is left behind.
TEST_F(WriteContainerTest, ShortWriteLeavesTheEarlierFile) {
  // A limit of 50 cuts the 80-byte header short. A limit of 200 lets the header through and stops
  // the payload after 120 of its 300 bytes.
  for (const rlim_t limit : {rlim_t{50}, rlim_t{200}}) {
    test_support::WriteBytes(Path("c"), Bytes(1000, 'x'));
    Bytes payload = Payload(300);
    bool written = true;
    {
      // The limit object lives in this block only, and the earlier file is written before it, as
      // its 1000 bytes would exceed both limits.
      test_support::FileSizeLimit fsize(limit);
      ASSERT_TRUE(fsize.ok());
      written = WriteContainer(WidePath("c"), ContainerInfo(1, 0, payload.data(), 300, 0, 0));
    }
    EXPECT_FALSE(written) << "limit " << limit;
    EXPECT_EQ(ReadBytes(Path("c")), Bytes(1000, 'x')) << "limit " << limit;
    // The unfinished new file has to be gone as well, so "c" is the only name left.
    EXPECT_EQ(ScratchNames(), std::vector<std::string>{"c"}) << "limit " << limit;
  }
}

// /dev/full accepts the open and fails every write. A device is written where it
// is, never replaced by a file, also when a link leads to it.
TEST_F(WriteContainerTest, FailedWriteToADeviceLeavesLinkAndDevice) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  std::filesystem::create_symlink("/dev/full", Path("full"));
  Bytes payload = Payload(10);
  EXPECT_FALSE(WriteContainer(WidePath("full"), ContainerInfo(1, 0, payload.data(), 10, 0, 0)));
  // Renaming a finished file over the path would have replaced the link itself.
  EXPECT_TRUE(std::filesystem::is_symlink(Path("full")));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  EXPECT_EQ(ScratchNames(), std::vector<std::string>{"full"});
}
#endif  // !_WIN32

}  // namespace
}  // namespace zzd
