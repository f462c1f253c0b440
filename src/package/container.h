// The container: an 80-byte header in front of an index image whose bytes are
// XOR-scrambled with a one-byte key. The header itself is never scrambled.
//
//   offset size field
//        0    4 magic            "HLVQ"
//        4    4 header_size      80
//        8    8 version          ParseVersion of the version text
//       16    4 identifier       ParseHexId of the identifier text
//       20    4 kind             1 when written by PackageWriter
//       24    4 file_size        payload size + 80
//       28    4 reserved0        0
//       32    4 reserved1        0
//       36    4 payload_offset   80
//       40    4 payload_size     bytes of the payload
//       44    4 scramble_method  1, the only method: every payload byte XOR key
//       48    1 key              0 leaves the payload plain
//       49   31 reserved         zero
#ifndef ZZD_PACKAGE_CONTAINER_H_
#define ZZD_PACKAGE_CONTAINER_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace zzd {

struct ContainerHeader {
  static constexpr std::size_t kSize = 80;
  static constexpr std::uint8_t kMagic[4] = {'H', 'L', 'V', 'Q'};
  static constexpr std::size_t kMagicOffset = 0;
  static constexpr std::size_t kHeaderSizeOffset = 4;
  static constexpr std::size_t kVersionOffset = 8;
  static constexpr std::size_t kIdentifierOffset = 16;
  static constexpr std::size_t kKindOffset = 20;
  static constexpr std::size_t kFileSizeOffset = 24;
  static constexpr std::size_t kReserved0Offset = 28;
  static constexpr std::size_t kReserved1Offset = 32;
  static constexpr std::size_t kPayloadOffsetOffset = 36;
  static constexpr std::size_t kPayloadSizeOffset = 40;
  static constexpr std::size_t kScrambleMethodOffset = 44;
  static constexpr std::size_t kKeyOffset = 48;
  static constexpr std::uint32_t kScrambleXorMethod = 1;
};

// What WriteContainer writes. Does not own data: WriteContainer scrambles it in place.
struct ContainerInfo {
  ContainerInfo(std::int32_t kind, std::uint64_t version, std::uint8_t* data, std::uint32_t size,
                std::uint32_t identifier, std::uint8_t key);

  std::int32_t kind;
  std::uint64_t version;
  std::uint32_t reserved0 = 0;
  std::uint32_t reserved1 = 0;
  std::uint32_t identifier;
  std::uint8_t* data;  // the payload; scrambled in place by WriteContainer
  std::uint32_t size;  // payload bytes
  std::uint8_t key;    // XOR key; 0 for no scrambling
};

// "w.x.y.z" read with sscanf("%u.%u.%u.%u") into (w<<48)|(x<<32)|(y<<16)|z; missing
// components are 0 and no component is masked.
std::uint64_t ParseVersion(const char* text);

// The text read with sscanf("%x"); 0 for a null text or one without a hex number.
std::uint32_t ParseHexId(const char* text);

// buffer[i] ^= key for every i < length; nothing for length <= 0.
void ScrambleXor(std::uint8_t* buffer, std::int32_t length, std::uint8_t key);

// Scrambles info.data in place (always, even on failure), then writes header and
// payload to a new file beside path, which takes the place of a file at path only
// once complete (see ReplacingFile). On a failed write the new file is deleted and
// a file at path is untouched. True when the whole file was written.
bool WriteContainer(const std::wstring& path, const ContainerInfo& info);

}  // namespace zzd

#endif  // ZZD_PACKAGE_CONTAINER_H_
