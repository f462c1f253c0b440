#include "package/container.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/host_file.h"
#include "platform/replacing_file.h"

namespace zzd {

namespace {

// Width of one group of a version: w sits three groups up, z in the lowest.
constexpr unsigned kVersionGroupBits = 16;

// ScrambleXor takes a signed 32-bit length; a payload may be longer, so it is
// scrambled in pieces that each fit.
void ScramblePayload(std::uint8_t* data, std::uint32_t size, std::uint8_t key) {
  constexpr std::uint32_t kPiece = std::numeric_limits<std::int32_t>::max();
  while (size > 0) {
    const std::uint32_t piece = size < kPiece ? size : kPiece;
    ScrambleXor(data, static_cast<std::int32_t>(piece), key);
    data += piece;
    size -= piece;
  }
}

}  // namespace

ContainerInfo::ContainerInfo(std::int32_t container_kind, std::uint64_t container_version,
                             std::uint8_t* payload, std::uint32_t payload_size,
                             std::uint32_t container_identifier, std::uint8_t scramble_key)
    : kind(container_kind),
      version(container_version),
      identifier(container_identifier),
      data(payload),
      size(payload_size),
      key(scramble_key) {}

std::uint64_t ParseVersion(const char* text) {
  unsigned int w = 0;
  unsigned int x = 0;
  unsigned int y = 0;
  unsigned int z = 0;
  if (text != nullptr) std::sscanf(text, "%u.%u.%u.%u", &w, &x, &y, &z);
  // Components are deliberately not masked to 16 bits: a large component spills
  // into the group above it, and bits of w above its group fall off the top.
  return (static_cast<std::uint64_t>(w) << (3 * kVersionGroupBits)) |
         (static_cast<std::uint64_t>(x) << (2 * kVersionGroupBits)) |
         (static_cast<std::uint64_t>(y) << kVersionGroupBits) | static_cast<std::uint64_t>(z);
}

std::uint32_t ParseHexId(const char* text) {
  if (text == nullptr) return 0;
  unsigned int id = 0;
  if (std::sscanf(text, "%x", &id) != 1) return 0;
  return id;
}

void ScrambleXor(std::uint8_t* buffer, std::int32_t length, std::uint8_t key) {
  for (std::int32_t i = 0; i < length; ++i) buffer[i] ^= key;
}

bool WriteContainer(const std::wstring& path, const ContainerInfo& info) {
  ContainerHeader fields;
  fields.version = info.version;
  fields.identifier = info.identifier;
  fields.kind = static_cast<std::uint32_t>(info.kind);
  fields.file_size = info.size + static_cast<std::uint32_t>(ContainerHeader::kEncodedLength);
  fields.reserved0 = info.reserved0;
  fields.reserved1 = info.reserved1;
  fields.payload_size = info.size;
  fields.key = info.key;
  std::uint8_t header[ContainerHeader::kEncodedLength];
  fields.EncodeTo(header);

  // The payload is scrambled before anything else can fail, so the caller's buffer
  // is in the same (scrambled) state whatever the outcome.
  ScramblePayload(info.data, info.size, info.key);

  // Written beside the path and put in its place only once complete; on failure
  // the new file is removed as out goes, and a file at the path stays as it was.
  ReplacingFile out;
  if (!out.Open(path)) return false;
  const FileHandle file = out.file();

  // One write call each for header and payload; a call that moves fewer bytes than
  // asked counts as a failed write and is not continued.
  std::uint32_t done = 0;
  bool ok = FileWrite(file, header, ContainerHeader::kEncodedLength, &done) &&
            done == ContainerHeader::kEncodedLength;
  // A failed seek would let the payload land elsewhere than the header says.
  ok = ok && FileSeek(file, ContainerHeader::kEncodedLength);
  ok = ok && FileWrite(file, info.data, info.size, &done) && done == info.size;
  return ok && out.Commit();
}

}  // namespace zzd
