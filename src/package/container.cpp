#include "package/container.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "index_image/coding.h"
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

ContainerInfo::ContainerInfo(std::int32_t kind, std::uint64_t version, std::uint8_t* data,
                             std::uint32_t size, std::uint32_t identifier, std::uint8_t key)
    : kind(kind), version(version), identifier(identifier), data(data), size(size), key(key) {}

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
  std::uint8_t header[ContainerHeader::kSize] = {};
  std::memcpy(header + ContainerHeader::kMagicOffset, ContainerHeader::kMagic,
              sizeof(ContainerHeader::kMagic));
  EncodeFixed32(header + ContainerHeader::kHeaderSizeOffset, ContainerHeader::kSize);
  EncodeFixed64(header + ContainerHeader::kVersionOffset, info.version);
  EncodeFixed32(header + ContainerHeader::kIdentifierOffset, info.identifier);
  EncodeFixed32(header + ContainerHeader::kKindOffset, static_cast<std::uint32_t>(info.kind));
  EncodeFixed32(header + ContainerHeader::kFileSizeOffset,
                info.size + static_cast<std::uint32_t>(ContainerHeader::kSize));
  EncodeFixed32(header + ContainerHeader::kReserved0Offset, info.reserved0);
  EncodeFixed32(header + ContainerHeader::kReserved1Offset, info.reserved1);
  EncodeFixed32(header + ContainerHeader::kPayloadOffsetOffset, ContainerHeader::kSize);
  EncodeFixed32(header + ContainerHeader::kPayloadSizeOffset, info.size);
  EncodeFixed32(header + ContainerHeader::kScrambleMethodOffset,
                ContainerHeader::kScrambleXorMethod);
  header[ContainerHeader::kKeyOffset] = info.key;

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
  bool ok =
      FileWrite(file, header, ContainerHeader::kSize, &done) && done == ContainerHeader::kSize;
  // A failed seek would let the payload land elsewhere than the header says.
  ok = ok && FileSeek(file, ContainerHeader::kSize);
  ok = ok && FileWrite(file, info.data, info.size, &done) && done == info.size;
  return ok && out.Commit();
}

}  // namespace zzd
