// The container: an 80-byte header (ContainerHeader) in front of an index image
// whose bytes are XOR-scrambled with a one-byte key. The header itself is never
// scrambled. As WriteContainer writes it: header_size 80, version from
// ParseVersion, identifier from ParseHexId, kind 1 from PackageWriter, file_size
// payload size + 80, reserved0 and reserved1 0, payload_offset 80, payload_size,
// scramble_method 1 (the only method: every payload byte XOR key), key (0 leaves
// the payload plain).
#ifndef ZZD_PACKAGE_CONTAINER_H_
#define ZZD_PACKAGE_CONTAINER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/coding.h"

namespace zzd {

// The 80-byte header as plain fields, and the only code that turns it into bytes
// and back. Fresh, it holds what WriteContainer writes for an empty payload.
// EncodeTo writes kEncodedLength bytes at dst, the reserved tail zeroed; DecodeFrom
// reads them from src, where limit bytes are readable, and answers false (the
// struct unchanged) when limit is below kEncodedLength. Decoding judges nothing.
struct ContainerHeader {
  static constexpr std::size_t kEncodedLength = 80;
  // The bytes "HLVQ", which read as the little-endian word 'QVLH'.
  static constexpr std::array<std::uint8_t, 4> kMagic = {'H', 'L', 'V', 'Q'};
  static constexpr std::uint32_t kScrambleXorMethod = 1;

  static constexpr std::size_t kMagicOffset = 0;            // 4 bytes
  static constexpr std::size_t kHeaderSizeOffset = 4;       // u32
  static constexpr std::size_t kVersionOffset = 8;          // u64
  static constexpr std::size_t kIdentifierOffset = 16;      // u32
  static constexpr std::size_t kKindOffset = 20;            // u32
  static constexpr std::size_t kFileSizeOffset = 24;        // u32
  static constexpr std::size_t kReserved0Offset = 28;       // u32
  static constexpr std::size_t kReserved1Offset = 32;       // u32
  static constexpr std::size_t kPayloadOffsetOffset = 36;   // u32
  static constexpr std::size_t kPayloadSizeOffset = 40;     // u32
  static constexpr std::size_t kScrambleMethodOffset = 44;  // u32
  static constexpr std::size_t kKeyOffset = 48;             // 1 byte
  static constexpr std::size_t kReservedOffset = 49;        // 31 bytes, zero

  std::array<std::uint8_t, 4> magic = kMagic;          // read: marks a container
  std::uint32_t header_size = kEncodedLength;          // not read
  std::uint64_t version = 0;                           // not read
  std::uint32_t identifier = 0;                        // not read
  std::uint32_t kind = 0;                              // not read
  std::uint32_t file_size = kEncodedLength;            // not read; payload size + 80
  std::uint32_t reserved0 = 0;                         // not read
  std::uint32_t reserved1 = 0;                         // not read
  std::uint32_t payload_offset = kEncodedLength;       // read: start of the payload
  std::uint32_t payload_size = 0;                      // read: length of the payload
  std::uint32_t scramble_method = kScrambleXorMethod;  // read: must be kScrambleXorMethod
  std::uint8_t key = 0;                                // read: the XOR key; 0 leaves it plain

  bool HasMagic() const { return magic == kMagic; }

  void EncodeTo(std::uint8_t* dst) const {
    std::memcpy(dst + kMagicOffset, magic.data(), magic.size());
    EncodeFixed32(dst + kHeaderSizeOffset, header_size);
    EncodeFixed64(dst + kVersionOffset, version);
    EncodeFixed32(dst + kIdentifierOffset, identifier);
    EncodeFixed32(dst + kKindOffset, kind);
    EncodeFixed32(dst + kFileSizeOffset, file_size);
    EncodeFixed32(dst + kReserved0Offset, reserved0);
    EncodeFixed32(dst + kReserved1Offset, reserved1);
    EncodeFixed32(dst + kPayloadOffsetOffset, payload_offset);
    EncodeFixed32(dst + kPayloadSizeOffset, payload_size);
    EncodeFixed32(dst + kScrambleMethodOffset, scramble_method);
    dst[kKeyOffset] = key;
    std::memset(dst + kReservedOffset, 0, kEncodedLength - kReservedOffset);
  }

  bool DecodeFrom(const std::uint8_t* src, std::uint64_t limit) {
    if (limit < kEncodedLength) return false;
    std::memcpy(magic.data(), src + kMagicOffset, magic.size());
    header_size = DecodeFixed32(src + kHeaderSizeOffset);
    version = DecodeFixed64(src + kVersionOffset);
    identifier = DecodeFixed32(src + kIdentifierOffset);
    kind = DecodeFixed32(src + kKindOffset);
    file_size = DecodeFixed32(src + kFileSizeOffset);
    reserved0 = DecodeFixed32(src + kReserved0Offset);
    reserved1 = DecodeFixed32(src + kReserved1Offset);
    payload_offset = DecodeFixed32(src + kPayloadOffsetOffset);
    payload_size = DecodeFixed32(src + kPayloadSizeOffset);
    scramble_method = DecodeFixed32(src + kScrambleMethodOffset);
    key = src[kKeyOffset];
    return true;
  }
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
