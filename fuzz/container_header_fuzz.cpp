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
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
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
  const auto whole =
      static_cast<std::uint32_t>(ContainerHeader::kEncodedLength + length + trailing.size());
  ContainerHeader header;
  header.DecodeFrom(header_bytes.data(), header_bytes.size());
  if (flags & kMagic) header.magic = ContainerHeader::kMagic;
  switch (choices & 3) {
    case kOffsetAt80:
      header.payload_offset = 80;
      break;
    case kOffsetAtEnd:
      header.payload_offset = whole;
      break;
    case kOffsetInFile:
      header.payload_offset %= whole + 1;
      break;
  }
  switch ((choices >> 2) & 3) {
    case kExactSize:
      header.payload_size = length;
      break;
    case kSizeOneOver:
      header.payload_size = length + 1;
      break;
    case kSizeOneUnder:
      header.payload_size = length > 0 ? length - 1 : 0;
      break;
  }
  switch ((choices >> 4) & 3) {
    case kMethodXor:
      header.scramble_method = 1;
      break;
    case kMethodTwo:
      header.scramble_method = 2;
      break;
    case kMethodZero:
      header.scramble_method = 0;
      break;
  }
  if (flags & kPlainKey) header.key = 0;
  const std::uint8_t key = header.key;

  // The input's own reserved bytes stay: the reader must not look at them.
  Bytes encoded = header_bytes;
  header.EncodeTo(encoded.data());
  std::copy(header_bytes.begin() + ContainerHeader::kReservedOffset, header_bytes.end(),
            encoded.begin() + ContainerHeader::kReservedOffset);
  Bytes file = encoded;
  for (std::uint8_t byte : payload) file.push_back(byte ^ key);
  file.insert(file.end(), trailing.begin(), trailing.end());
  if (!fuzz::WriteBytes(g_package, file.data(), file.size())) return;

  // What the reader must make of the file.
  const std::uint32_t file_size = static_cast<std::uint32_t>(file.size());
  Bytes image;
  bool container_sound = true;
  bool plain = true;
  ContainerHeader stored;
  if (file_size > ContainerHeader::kEncodedLength && stored.DecodeFrom(file.data(), file.size()) &&
      stored.HasMagic()) {
    const std::uint32_t offset = stored.payload_offset;
    const std::uint32_t size = stored.payload_size;
    container_sound =
        offset < file_size && size <= file_size - offset && stored.scramble_method == 1;
    plain = stored.key == 0;
    if (container_sound) {
      image.assign(file.begin() + offset, file.begin() + offset + size);
      for (std::uint8_t& byte : image) byte ^= stored.key;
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

void CheckWriting(const Bytes& header_bytes, InputReader& input) {
  ContainerHeader given;
  given.DecodeFrom(header_bytes.data(), header_bytes.size());
  const auto kind = static_cast<std::int32_t>(given.kind);
  const std::uint64_t version = given.version;
  const std::uint32_t identifier = given.identifier;
  const std::uint8_t key = given.key;
  const Bytes original = input.Take(input.Byte() * 2);
  Bytes buffer = original;
  const auto size = static_cast<std::uint32_t>(buffer.size());
  if (!WriteContainer(fuzz::Wide(g_written),
                      ContainerInfo(kind, version, buffer.data(), size, identifier, key))) {
    return;
  }

  const Bytes file = fuzz::ReadBytes(g_written);
  ZZD_FUZZ_CHECK(file.size() == ContainerHeader::kEncodedLength + size);
  ContainerHeader written;
  ZZD_FUZZ_CHECK(written.DecodeFrom(file.data(), file.size()));
  ZZD_FUZZ_CHECK(written.HasMagic());
  ZZD_FUZZ_CHECK(written.header_size == 80);
  ZZD_FUZZ_CHECK(written.version == version);
  ZZD_FUZZ_CHECK(written.identifier == identifier);
  ZZD_FUZZ_CHECK(written.kind == static_cast<std::uint32_t>(kind));
  ZZD_FUZZ_CHECK(written.file_size == size + 80);
  ZZD_FUZZ_CHECK(written.reserved0 == 0);
  ZZD_FUZZ_CHECK(written.reserved1 == 0);
  ZZD_FUZZ_CHECK(written.payload_offset == 80);
  ZZD_FUZZ_CHECK(written.payload_size == size);
  ZZD_FUZZ_CHECK(written.scramble_method == 1);
  ZZD_FUZZ_CHECK(written.key == key);
  for (std::size_t i = ContainerHeader::kReservedOffset; i < ContainerHeader::kEncodedLength; ++i) {
    ZZD_FUZZ_CHECK(file[i] == 0);
  }
  for (std::uint32_t i = 0; i < size; ++i) {
    ZZD_FUZZ_CHECK(file[ContainerHeader::kEncodedLength + i] == (original[i] ^ key));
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
  zzd::Bytes header = input.Take(zzd::ContainerHeader::kEncodedLength);
  header.resize(zzd::ContainerHeader::kEncodedLength, 0);
  zzd::CheckReading(flags, choices, header, input);
  zzd::CheckWriting(header, input);
  zzd::CheckTexts(input);
  return 0;
}
