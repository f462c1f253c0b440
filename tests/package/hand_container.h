// Hand-made containers for the tests: any header fields around any payload,
// written through ContainerHeader's own encoder (checked against the byte table by
// container_test.cpp).
#ifndef ZZD_TESTS_PACKAGE_HAND_CONTAINER_H_
#define ZZD_TESTS_PACKAGE_HAND_CONTAINER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "package/container.h"

namespace zzd::test_support {

// The header that WriteContainer would write for payload_size bytes and key.
inline ContainerHeader ContainerHeaderFor(std::size_t payload_size, std::uint8_t key = 0) {
  ContainerHeader header;
  header.payload_size = static_cast<std::uint32_t>(payload_size);
  header.file_size = static_cast<std::uint32_t>(payload_size + ContainerHeader::kEncodedLength);
  header.key = key;
  return header;
}

// The header as given, then every payload byte XORed with header.key. Bytes is any
// container of bytes or chars (std::vector<std::uint8_t>, std::string).
template <typename Bytes>
Bytes HandContainer(const ContainerHeader& header, const Bytes& payload) {
  std::uint8_t encoded[ContainerHeader::kEncodedLength];
  header.EncodeTo(encoded);
  Bytes file(std::begin(encoded), std::end(encoded));
  for (const auto byte : payload) {
    file.push_back(static_cast<typename Bytes::value_type>(byte ^ header.key));
  }
  return file;
}

// A well-formed container around payload, scrambled with key.
template <typename Bytes>
Bytes HandContainer(const Bytes& payload, std::uint8_t key) {
  return HandContainer(ContainerHeaderFor(payload.size(), key), payload);
}

}  // namespace zzd::test_support

#endif  // ZZD_TESTS_PACKAGE_HAND_CONTAINER_H_
