// Little-endian encoding of fixed-width integers into unaligned byte buffers.
//
// This is the only place in the project that turns integers into bytes and back.
// Every record reader and writer goes through these helpers, so byte order and
// alignment are settled once: the helpers copy byte by byte and never cast a
// struct or an integer pointer over a buffer.
#ifndef ZZD_BASE_CODING_H_
#define ZZD_BASE_CODING_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zzd {

inline void EncodeFixed16(std::uint8_t* dst, std::uint16_t value) {
  dst[0] = static_cast<std::uint8_t>(value);
  dst[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void EncodeFixed32(std::uint8_t* dst, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) dst[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void EncodeFixed64(std::uint8_t* dst, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) dst[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint16_t DecodeFixed16(const std::uint8_t* src) {
  return static_cast<std::uint16_t>(src[0] | (src[1] << 8));
}

inline std::uint32_t DecodeFixed32(const std::uint8_t* src) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | src[i];
  return value;
}

inline std::uint64_t DecodeFixed64(const std::uint8_t* src) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | src[i];
  return value;
}

// Words in the host's byte order, from unaligned bytes: for values that are only
// compared or hashed, never stored, where the order cannot change a result and
// one plain load is all it should cost.
inline std::uint32_t LoadUnaligned32(const std::uint8_t* src) {
  std::uint32_t value;
  std::memcpy(&value, src, sizeof value);
  return value;
}

inline std::uint64_t LoadUnaligned64(const std::uint8_t* src) {
  std::uint64_t value;
  std::memcpy(&value, src, sizeof value);
  return value;
}

// Base-128 varints, for counts kept in memory: seven bits a byte, the lowest
// first, the high bit set on every byte but the last.
constexpr std::size_t kMaxVarint64Length = 10;

// Writes value to at most kMaxVarint64Length bytes at dst; returns how many.
inline std::size_t EncodeVarint64(std::uint8_t* dst, std::uint64_t value) {
  std::size_t length = 0;
  while (value >= 0x80) {
    dst[length++] = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  dst[length++] = static_cast<std::uint8_t>(value);
  return length;
}

// Reads the varint at src into *value; returns the byte after it. REQUIRES: src
// holds one that EncodeVarint64 wrote (there is no bound to check against).
inline const std::uint8_t* DecodeVarint64(const std::uint8_t* src, std::uint64_t* value) {
  std::uint64_t result = 0;
  for (unsigned shift = 0;; shift += 7) {
    const std::uint8_t byte = *src++;
    result |= std::uint64_t{byte & 0x7Fu} << shift;
    if (byte < 0x80) break;
  }
  *value = result;
  return src;
}

}  // namespace zzd

#endif  // ZZD_BASE_CODING_H_
