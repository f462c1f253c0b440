// Little-endian encoding of fixed-width integers into unaligned byte buffers.
//
// This is the only place in the project that turns integers into bytes and back.
// Every record reader and writer goes through these helpers, so byte order and
// alignment are settled once: the helpers copy byte by byte and never cast a
// struct or an integer pointer over a buffer.
#ifndef ZZD_INDEX_IMAGE_CODING_H_
#define ZZD_INDEX_IMAGE_CODING_H_

#include <cstdint>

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

}  // namespace zzd

#endif  // ZZD_INDEX_IMAGE_CODING_H_
