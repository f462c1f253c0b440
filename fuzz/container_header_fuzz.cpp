// The container header, from both sides.
//
// Reading: a file made of an 80-byte header taken from the input (its fields
// optionally set to values at the edges of the reader's rules, so that the fuzzer
// reaches both sides of each and the payload behind them) and a
// payload that is either raw input bytes or an index image built from the input,
// scrambled with the header's key. PackageReader must accept it, in memory and
// mapped, exactly when the header's rules and image_parse on the unscrambled
// payload say so, and then hand out exactly the payload image's items.
//
// Writing: WriteContainer with the header's numbers must give a file whose header
// holds them where they belong and whose payload is the input XORed with the key,
// and must leave the caller's buffer scrambled so that a second ScrambleXor
// restores it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "index_image/coding.h"
#include "index_image/image_builder.h"
#include "index_image/image_reader.h"
#include "package/container.h"
#include "package/package_reader.h"

namespace zzd {
namespace {

using fuzz::Bytes;
using fuzz::InputReader;

std::string g_package;  // the file that the reader opens
std::string g_written;  // the file that WriteContainer writes

// Flags of the input's first byte.
constexpr std::uint8_t kBuiltPayload = 1 << 0;   // payload: an image built from the input
constexpr std::uint8_t kPlainKey = 1 << 1;       // key = 0
constexpr std::uint8_t kTrailingBytes = 1 << 2;  // bytes after the payload
constexpr std::uint8_t kMagic = 1 << 3;          // the header begins with "HLVQ"

// The second byte picks, two bits each, whether payload_offset, payload_size and
// scramble_method keep the header's bytes or take a value at an edge of its rule.
enum OffsetChoice { kRawOffset, kOffsetAt80, kOffsetAtEnd, kOffsetInFile };
enum SizeChoice { kRawSize, kExactSize, kSizeOneOver, kSizeOneUnder };
enum MethodChoice { kRawMethod, kMethodXor, kMethodTwo, kMethodZero };

// An image built from the input: entries of a length-prefixed name and content.
Bytes BuildImage(InputReader& input) {
  ImageBuilder* builder = nullptr;
  builder_create(&builder);
  builder_set_overlap(builder, input.Byte() & 1);
  const int entries = input.Byte() % 8;
  for (int i = 0; i < entries; ++i) {
    const std::uint8_t kind = input.Byte();
    const Bytes name = input.Take(input.Byte() % 16);
    const Bytes content = input.Take(input.Byte() % 64);
    if (kind & 1) {
      builder_add_directory(builder, name.data(), static_cast<std::uint32_t>(name.size()));
    } else {
      builder_add_file(builder, name.data(), static_cast<std::uint32_t>(name.size()),
                       content.data(), static_cast<std::uint32_t>(content.size()));
    }
  }
  Bytes image;
  if (builder_build(builder) == Ok) {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
    builder_image(builder, &bytes, &size);
    image.assign(bytes, bytes + size);
  }
  builder_destroy(builder);
  return image;
}

struct Item {
  std::string name;
  std::uint32_t size;
  bool has_content;
  std::string content;
  std::int32_t is_directory;
  bool operator==(const Item&) const = default;
};

// The items as image_get_item gives them on the unscrambled payload, in walk order,
// up to the first record that cannot be fetched; types other than file and
// directory keep the flag of the item before, as the reader does.
std::vector<Item> WalkImage(const ImageView& view) {
  std::vector<Item> items;
  std::int32_t is_directory = -1;
  std::uint32_t position = 0;
  for (ImageStatus status = image_first(&view, &position); status == Ok;
       status = image_next(&view, &position)) {
    ItemView item;
    if (image_get_item(&view, position, &item) != Ok) break;
    if (item.type == kItemTypeFile) is_directory = 0;
    if (item.type == kItemTypeDirectory) is_directory = 1;
    std::string content;
    if (item.content != nullptr)
      content.assign(reinterpret_cast<const char*>(item.content), item.content_size);
    items.push_back({std::string(reinterpret_cast<const char*>(item.name), item.name_length),
                     item.content_size, item.content != nullptr, content, is_directory});
  }
  return items;
}

std::vector<Item> WalkReader(const PackageReader& reader) {
  std::vector<Item> items;
  PackageItem item;
  item.is_directory = -1;
  for (bool more = reader.First(&item); more; more = reader.Next(&item)) {
    std::string content;
    if (item.data != nullptr) content.assign(reinterpret_cast<const char*>(item.data), item.size);
    items.push_back({item.name, item.size, item.data != nullptr, content, item.is_directory});
  }
  return items;
}

// The reader hands out the image's items in order. It may end its walk early only
// at an item that promises content it does not have, which is damaged.
void CheckWalk(const std::vector<Item>& walked, const std::vector<Item>& expected) {
  ZZD_FUZZ_CHECK(walked.size() <= expected.size());
  for (std::size_t i = 0; i < walked.size(); ++i) ZZD_FUZZ_CHECK(walked[i] == expected[i]);
  if (walked.size() < expected.size()) {
    const Item& next = expected[walked.size()];
    ZZD_FUZZ_CHECK(!next.has_content && next.size > 0);
  }
}

void CheckReading(std::uint8_t flags, std::uint8_t choices, const Bytes& header_bytes,
                  InputReader& input) {
  Bytes payload = (flags & kBuiltPayload) ? BuildImage(input) : input.Take(input.Byte() * 4);
  const Bytes trailing = (flags & kTrailingBytes) ? input.Take(8) : Bytes();
  const auto length = static_cast<std::uint32_t>(payload.size());
  const auto whole = static_cast<std::uint32_t>(ContainerHeader::kSize + length + trailing.size());
  Bytes header = header_bytes;
  std::uint8_t* const offset_field = &header[ContainerHeader::kPayloadOffsetOffset];
  std::uint8_t* const size_field = &header[ContainerHeader::kPayloadSizeOffset];
  std::uint8_t* const method_field = &header[ContainerHeader::kScrambleMethodOffset];
  if (flags & kMagic) std::memcpy(header.data(), ContainerHeader::kMagic, 4);
  switch (choices & 3) {
    case kOffsetAt80:
      EncodeFixed32(offset_field, 80);
      break;
    case kOffsetAtEnd:
      EncodeFixed32(offset_field, whole);
      break;
    case kOffsetInFile:
      EncodeFixed32(offset_field, DecodeFixed32(offset_field) % (whole + 1));
      break;
  }
  switch ((choices >> 2) & 3) {
    case kExactSize:
      EncodeFixed32(size_field, length);
      break;
    case kSizeOneOver:
      EncodeFixed32(size_field, length + 1);
      break;
    case kSizeOneUnder:
      EncodeFixed32(size_field, length > 0 ? length - 1 : 0);
      break;
  }
  switch ((choices >> 4) & 3) {
    case kMethodXor:
      EncodeFixed32(method_field, 1);
      break;
    case kMethodTwo:
      EncodeFixed32(method_field, 2);
      break;
    case kMethodZero:
      EncodeFixed32(method_field, 0);
      break;
  }
  if (flags & kPlainKey) header[ContainerHeader::kKeyOffset] = 0;
  const std::uint8_t key = header[ContainerHeader::kKeyOffset];

  Bytes file = header;
  for (std::uint8_t byte : payload) file.push_back(byte ^ key);
  file.insert(file.end(), trailing.begin(), trailing.end());
  if (!fuzz::WriteBytes(g_package, file.data(), file.size())) return;

  // What the reader must make of the file.
  const std::uint32_t file_size = static_cast<std::uint32_t>(file.size());
  Bytes image;
  bool container_sound = true;
  bool plain = true;
  if (file_size > ContainerHeader::kSize &&
      std::memcmp(file.data(), ContainerHeader::kMagic, 4) == 0) {
    const std::uint32_t offset = DecodeFixed32(&file[ContainerHeader::kPayloadOffsetOffset]);
    const std::uint32_t size = DecodeFixed32(&file[ContainerHeader::kPayloadSizeOffset]);
    const std::uint32_t method = DecodeFixed32(&file[ContainerHeader::kScrambleMethodOffset]);
    const std::uint8_t file_key = file[ContainerHeader::kKeyOffset];
    container_sound = offset < file_size && size <= file_size - offset && method == 1;
    plain = file_key == 0;
    if (container_sound) {
      image.assign(file.begin() + offset, file.begin() + offset + size);
      for (std::uint8_t& byte : image) byte ^= file_key;
    }
  } else {
    image = file;
  }
  ImageView view;
  const bool parses =
      container_sound &&
      image_parse(&view, image.data(), static_cast<std::uint32_t>(image.size())) == Ok;

  PackageReader in_memory;
  ZZD_FUZZ_CHECK(in_memory.Open(fuzz::Wide(g_package), false) == parses);
  PackageReader mapped;
  ZZD_FUZZ_CHECK(mapped.Open(fuzz::Wide(g_package), true) == (parses && plain));
  if (!parses) return;
  std::uint32_t count = 0;
  image_count(&view, &count);
  ZZD_FUZZ_CHECK(in_memory.Count() == static_cast<std::int32_t>(count));
  const std::vector<Item> expected = WalkImage(view);
  CheckWalk(WalkReader(in_memory), expected);
  if (plain) CheckWalk(WalkReader(mapped), expected);
}

void CheckWriting(const Bytes& header, InputReader& input) {
  const auto kind = static_cast<std::int32_t>(DecodeFixed32(&header[ContainerHeader::kKindOffset]));
  const std::uint64_t version = DecodeFixed64(&header[ContainerHeader::kVersionOffset]);
  const std::uint32_t identifier = DecodeFixed32(&header[ContainerHeader::kIdentifierOffset]);
  const std::uint8_t key = header[ContainerHeader::kKeyOffset];
  const Bytes original = input.Take(input.Byte() * 2);
  Bytes buffer = original;
  const auto size = static_cast<std::uint32_t>(buffer.size());
  if (!WriteContainer(fuzz::Wide(g_written),
                      ContainerInfo(kind, version, buffer.data(), size, identifier, key))) {
    return;
  }

  const Bytes file = fuzz::ReadBytes(g_written);
  ZZD_FUZZ_CHECK(file.size() == ContainerHeader::kSize + size);
  ZZD_FUZZ_CHECK(std::memcmp(file.data(), ContainerHeader::kMagic, 4) == 0);
  ZZD_FUZZ_CHECK(DecodeFixed32(&file[ContainerHeader::kHeaderSizeOffset]) == 80);
  ZZD_FUZZ_CHECK(DecodeFixed64(&file[ContainerHeader::kVersionOffset]) == version);
  ZZD_FUZZ_CHECK(DecodeFixed32(&file[ContainerHeader::kIdentifierOffset]) == identifier);
  ZZD_FUZZ_CHECK(DecodeFixed32(&file[ContainerHeader::kKindOffset]) ==
                 static_cast<std::uint32_t>(kind));
  ZZD_FUZZ_CHECK(DecodeFixed32(&file[ContainerHeader::kFileSizeOffset]) == size + 80);
  ZZD_FUZZ_CHECK(DecodeFixed32(&file[ContainerHeader::kReserved0Offset]) == 0);
  ZZD_FUZZ_CHECK(DecodeFixed32(&file[ContainerHeader::kReserved1Offset]) == 0);
  ZZD_FUZZ_CHECK(DecodeFixed32(&file[ContainerHeader::kPayloadOffsetOffset]) == 80);
  ZZD_FUZZ_CHECK(DecodeFixed32(&file[ContainerHeader::kPayloadSizeOffset]) == size);
  ZZD_FUZZ_CHECK(DecodeFixed32(&file[ContainerHeader::kScrambleMethodOffset]) == 1);
  ZZD_FUZZ_CHECK(file[ContainerHeader::kKeyOffset] == key);
  for (std::size_t i = ContainerHeader::kKeyOffset + 1; i < ContainerHeader::kSize; ++i) {
    ZZD_FUZZ_CHECK(file[i] == 0);
  }
  for (std::uint32_t i = 0; i < size; ++i) {
    ZZD_FUZZ_CHECK(file[ContainerHeader::kSize + i] == (original[i] ^ key));
    ZZD_FUZZ_CHECK(buffer[i] == (original[i] ^ key));
  }
  ScrambleXor(buffer.data(), static_cast<std::int32_t>(size), key);
  ZZD_FUZZ_CHECK(buffer == original);
}

// The two text parsers on a short NUL-terminated text from the input: they must
// not read past the terminator, and a version's groups must come out where the
// format puts them.
void CheckTexts(InputReader& input) {
  Bytes text = input.Take(input.Byte() % 48);
  text.push_back(0);
  const char* chars = reinterpret_cast<const char*>(text.data());
  ParseHexId(chars);
  const std::uint64_t version = ParseVersion(chars);
  unsigned w = 0, x = 0, y = 0, z = 0;
  std::sscanf(chars, "%u.%u.%u.%u", &w, &x, &y, &z);
  if (w < 0x10000 && x < 0x10000 && y < 0x10000 && z < 0x10000) {
    ZZD_FUZZ_CHECK(version ==
                   (std::uint64_t{w} << 48 | std::uint64_t{x} << 32 | std::uint64_t{y} << 16 | z));
  }
}

}  // namespace
}  // namespace zzd

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zzd::g_package = zzd::fuzz::MakeScratchFile("zzd_container_fuzz");
  zzd::g_written = zzd::fuzz::MakeScratchFile("zzd_container_fuzz");
  std::atexit([] {
    unlink(zzd::g_package.c_str());
    unlink(zzd::g_written.c_str());
  });
  return zzd::g_package.empty() || zzd::g_written.empty() ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zzd::fuzz::InputReader input(data, size);
  const std::uint8_t flags = input.Byte();
  const std::uint8_t choices = input.Byte();
  zzd::Bytes header = input.Take(zzd::ContainerHeader::kSize);
  header.resize(zzd::ContainerHeader::kSize, 0);
  zzd::CheckReading(flags, choices, header, input);
  zzd::CheckWriting(header, input);
  zzd::CheckTexts(input);
  return 0;
}
