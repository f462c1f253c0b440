// Building an index image: entries in name order, the content layout, and the
// serialisation of header, section table and the four bodies into one buffer.
#include "index_image/image_builder.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "index_image/image_encoder.h"
#include "index_image/overlap_search.h"
#include "platform/memory.h"

namespace zzd {
namespace {

constexpr std::uint64_t kMaxImageValue = std::numeric_limits<std::uint32_t>::max();

std::string MakeKey(const std::uint8_t* name, std::uint32_t name_length) {
  if (name_length == 0) return std::string();
  return std::string(reinterpret_cast<const char*>(name), name_length);
}

// Adds a new entry under key unless the name is taken. fill gives a new file entry
// its content before it is inserted, so a failed copy leaves the builder as it was.
template <typename Fill>
ImageStatus AddEntry(ImageBuilder* builder, std::string key, std::int32_t kind, Fill fill) {
  const auto slot = builder->entries.lower_bound(key);
  if (slot != builder->entries.end() && !NameOrder()(key, slot->first)) return DuplicateName;
  auto entry = std::make_unique<BuilderEntry>();
  entry->kind = kind;
  entry->name = key;
  if (!fill(*entry)) return OutOfMemory;
  builder->entries.emplace_hint(slot, std::move(key), std::move(entry));
  return Ok;
}

std::uint32_t ItemTypeOf(const BuilderEntry& entry) {
  return entry.kind == kBuilderKindDirectory ? kItemTypeDirectory : kItemTypeFile;
}

}  // namespace

BuilderEntry::~BuilderEntry() { std::free(content); }

bool BuilderEntry::set_content(const std::uint8_t* bytes, std::uint32_t new_size) {
  std::uint8_t* copy = nullptr;
  if (new_size > 0) {
    copy = static_cast<std::uint8_t*>(std::malloc(new_size));
    if (copy == nullptr) return false;
    std::memcpy(copy, bytes, new_size);
  }
  std::free(content);
  content = copy;
  size = new_size;
  return true;
}

void BuilderEntry::adopt_content(std::uint8_t* bytes, std::uint32_t new_size) {
  std::free(content);
  content = bytes;
  size = new_size;
}

bool NameOrder::operator()(const std::string& a, const std::string& b) const {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  // memcmp compares as unsigned char, which is the order of the image.
  const int bytes = common > 0 ? std::memcmp(a.data(), b.data(), common) : 0;
  if (bytes != 0) return bytes < 0;
  return a.size() < b.size();
}

ImageStatus builder_create(ImageBuilder** builder) {
  *builder = new ImageBuilder();
  return Ok;
}

void builder_destroy(ImageBuilder* builder) {
  if (builder == nullptr) return;
  std::free(builder->image);
  delete builder;
}

ImageStatus builder_add_file(ImageBuilder* builder, const std::uint8_t* name,
                             std::uint32_t name_length, const std::uint8_t* content,
                             std::uint32_t content_size) {
  return AddEntry(builder, MakeKey(name, name_length), kBuilderKindFile,
                  [&](BuilderEntry& entry) { return entry.set_content(content, content_size); });
}

ImageStatus builder_adopt_file(ImageBuilder* builder, const std::uint8_t* name,
                               std::uint32_t name_length, std::uint8_t* content,
                               std::uint32_t content_size) {
  return AddEntry(builder, MakeKey(name, name_length), kBuilderKindFile, [&](BuilderEntry& entry) {
    entry.adopt_content(content, content_size);
    return true;
  });
}

ImageStatus builder_add_directory(ImageBuilder* builder, const std::uint8_t* name,
                                  std::uint32_t name_length) {
  return AddEntry(builder, MakeKey(name, name_length), kBuilderKindDirectory,
                  [](BuilderEntry&) { return true; });
}

void builder_set_overlap(ImageBuilder* builder, int flag) { builder->overlap = flag != 0 ? 1 : 0; }

void builder_set_release(ImageBuilder* builder, int flag) { builder->release = flag != 0 ? 1 : 0; }

namespace {

// The sum of all content sizes; false when it does not fit in 32 bits.
bool ContentCapacity(const ImageBuilder* builder, std::uint32_t* capacity) {
  std::uint64_t sum = 0;
  for (const auto& [name, entry] : builder->entries) sum += entry->size;
  if (sum > kMaxImageValue) return false;
  *capacity = static_cast<std::uint32_t>(sum);
  return true;
}

// Frees an entry's bytes once they are laid out, when the builder releases them,
// and every so often hands the freed memory back to the host: small blocks freed
// amid others would otherwise stay with the process.
class Releaser {
 public:
  explicit Releaser(const ImageBuilder* builder) : on_(builder->release == 1) {}
  Releaser(const Releaser&) = delete;
  Releaser& operator=(const Releaser&) = delete;
  ~Releaser() {
    if (pending_ > 0) ReturnFreedMemory();
  }
  void Done(BuilderEntry& entry) {
    if (!on_ || entry.content == nullptr) return;
    std::free(entry.content);
    entry.content = nullptr;
    pending_ += entry.size;
    if (pending_ >= kReturnEvery) {
      ReturnFreedMemory();
      pending_ = 0;
    }
  }

 private:
  static constexpr std::uint64_t kReturnEvery = std::uint64_t{32} << 20;
  bool on_;
  std::uint64_t pending_ = 0;
};

// Lays the content of every entry out into area, which holds capacity bytes (the
// sum of all sizes), assigns every content_offset and sets *end to the bytes laid
// out. False when the overlap index cannot be allocated, or a file's bytes were
// released by an earlier build.
bool LayOut(ImageBuilder* builder, std::uint8_t* area, std::uint32_t capacity, std::uint32_t* end) {
  for (const auto& [name, entry] : builder->entries) {
    if (entry->size > 0 && entry->content == nullptr) return false;
  }
  Releaser releaser(builder);
  if (builder->overlap == 1 && capacity > 0) {
    OverlapSearch search;
    if (!search.Init(area, capacity)) return false;
    search.ExpectFiles(builder->entries.size());
    for (const auto& [name, entry] : builder->entries) search.Expect(entry->content, entry->size);
    for (const auto& [name, entry] : builder->entries) {
      entry->content_offset =
          entry->size == 0 ? kNoContent : search.Place(entry->content, entry->size);
      releaser.Done(*entry);
    }
    *end = search.end();
    return true;
  }
  std::uint32_t laid_out = 0;
  for (const auto& [name, entry] : builder->entries) {
    if (entry->size == 0) {
      entry->content_offset = kNoContent;
      continue;
    }
    std::memcpy(area + laid_out, entry->content, entry->size);
    entry->content_offset = laid_out;
    laid_out += entry->size;
    releaser.Done(*entry);
  }
  *end = laid_out;
  return true;
}

}  // namespace

std::uint8_t* builder_layout_content(ImageBuilder* builder, std::uint32_t* content_size) {
  std::uint32_t capacity = 0;
  if (!ContentCapacity(builder, &capacity)) return nullptr;
  // malloc(0) may answer null, and an empty area is not a failure.
  auto* area = static_cast<std::uint8_t*>(std::malloc(capacity > 0 ? capacity : 1));
  if (area == nullptr) return nullptr;
  if (!LayOut(builder, area, capacity, content_size)) {
    std::free(area);
    return nullptr;
  }
  return area;
}

bool builder_image_size(std::uint64_t content_size, std::uint64_t names_size,
                        std::uint64_t entry_count, std::uint32_t* total_size) {
  if (content_size > kMaxImageValue || names_size > kMaxImageValue ||
      entry_count > kMaxImageValue) {
    return false;
  }
  const std::uint64_t total =
      kBuiltPrefixSize + content_size + names_size +
      (NameIndexRecord::kEncodedLength + ItemRecord::kEncodedLength) * entry_count;
  if (total > kMaxImageValue) return false;
  *total_size = static_cast<std::uint32_t>(total);
  return true;
}

ImageStatus builder_build(ImageBuilder* builder) {
  const std::uint64_t entry_count = builder->entries.size();
  std::free(builder->image);
  builder->image = nullptr;
  builder->image_size = 0;

  std::uint64_t names_size = 0;
  for (const auto& [name, entry] : builder->entries) names_size += name.size();
  std::uint32_t total_size = 0;
  // Refuse what cannot fit before the content is laid out at all.
  if (!builder_image_size(0, names_size, entry_count, &total_size)) return TooLargeForImage;

  // The content is laid out straight into the image, which is first allocated as
  // if no bytes were shared and shrunk to its exact size once the layout is known;
  // that saves a second copy of every file's bytes. Pages past the laid-out content
  // are never touched.
  std::uint32_t capacity = 0;
  if (!ContentCapacity(builder, &capacity)) return TooLargeForImage;
  // Up to twice 4 GiB: more than a 32-bit host can hold in one block.
  const std::uint64_t largest_size =
      kBuiltPrefixSize + std::uint64_t{capacity} + names_size +
      (NameIndexRecord::kEncodedLength + ItemRecord::kEncodedLength) * entry_count;
  if (largest_size > std::numeric_limits<std::size_t>::max()) return TooLargeForImage;
  auto* image = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(largest_size)));
  if (image == nullptr) return OutOfMemory;
  AdviseLargeBlock(image, static_cast<std::size_t>(largest_size));
  std::uint32_t content_size = 0;
  if (!LayOut(builder, image + kBuiltPrefixSize, capacity, &content_size)) {
    std::free(image);
    return OutOfMemory;
  }
  if (!builder_image_size(content_size, names_size, entry_count, &total_size)) {
    std::free(image);
    return TooLargeForImage;
  }

  const auto count = static_cast<std::uint32_t>(entry_count);
  const auto names_length = static_cast<std::uint32_t>(names_size);
  // Every byte is written once: the content by the layout, the rest by the encoders,
  // reserved zeros included.
  EncodeImagePrefix(total_size, content_size, names_length, count, image);
  ImageTailEncoder tail(image + kBuiltPrefixSize + content_size, names_length, count);
  for (const auto& [name, entry] : builder->entries) {
    tail.Add(name, ItemTypeOf(*entry), entry->size, entry->content_offset);
  }

  if (total_size < largest_size) {
    // Shrinking keeps the bytes; should it fail, the larger block serves as well.
    if (auto* exact = static_cast<std::uint8_t*>(std::realloc(image, total_size))) image = exact;
  }
  builder->image = image;
  builder->image_size = total_size;
  return Ok;
}

void builder_image(const ImageBuilder* builder, const std::uint8_t** image, std::uint32_t* size) {
  *image = builder->image;
  *size = builder->image_size;
}

}  // namespace zzd
