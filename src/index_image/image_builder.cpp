// Building an index image: entries in name order, the content layout, and the
// serialisation of header, section table and the four bodies into one buffer.
#include "index_image/image_builder.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>

#include "index_image/content_layout.h"
#include "index_image/image_encoder.h"
#include "index_image/overlap_search.h"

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

bool BuilderEntry::set_content(const std::uint8_t* bytes, std::uint32_t new_size) {
  HeapArray<std::uint8_t> copy;
  if (!copy.Allocate(new_size)) return false;
  if (new_size > 0) std::memcpy(copy.data(), bytes, new_size);
  content = std::move(copy);
  size = new_size;
  return true;
}

void BuilderEntry::adopt_content(std::uint8_t* bytes, std::uint32_t new_size) {
  content.Adopt(bytes, new_size);
  size = new_size;
}

ImageStatus builder_create(ImageBuilder** builder, MemoryHints hints) {
  auto made = std::make_unique<ImageBuilder>();
  made->hints = hints;
  *builder = made.release();
  return Ok;
}

void builder_destroy(ImageBuilder* builder) {
  // The caller held the builder since builder_create; it is owned again here to be freed.
  const std::unique_ptr<ImageBuilder> owned(builder);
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
  explicit Releaser(const ImageBuilder* builder)
      : on_(builder->release == 1), hints_(builder->hints) {}
  Releaser(const Releaser&) = delete;
  Releaser& operator=(const Releaser&) = delete;
  ~Releaser() {
    if (pending_ > 0) hints_.ReturnFreedMemory();
  }
  void Done(BuilderEntry& entry) {
    if (!on_ || entry.content.empty()) return;
    entry.content.Reset();
    pending_ += entry.size;
    if (pending_ >= kReturnEvery) {
      hints_.ReturnFreedMemory();
      pending_ = 0;
    }
  }

 private:
  static constexpr std::uint64_t kReturnEvery = std::uint64_t{32} << 20;
  bool on_;
  MemoryHints hints_;
  std::uint64_t pending_ = 0;
};

// Lays the content of every entry out into area, which holds capacity bytes (the
// sum of all sizes), assigns every content_offset and sets *end to the bytes laid
// out. False when the overlap index cannot be allocated, or a file's bytes were
// released by an earlier build.
bool LayOut(ImageBuilder* builder, std::uint8_t* area, std::uint32_t capacity, std::uint32_t* end) {
  for (const auto& [name, entry] : builder->entries) {
    if (entry->size > 0 && entry->content.empty()) return false;
  }
  Releaser releaser(builder);
  OverlapSearch search;
  OverlapSearch* const overlap = builder->overlap == 1 && capacity > 0 ? &search : nullptr;
  if (overlap != nullptr) {
    if (!search.Init(area, capacity, builder->hints)) return false;
    search.ExpectFiles(builder->entries.size());
    for (const auto& [name, entry] : builder->entries) {
      search.Expect(entry->content.data(), entry->size);
    }
  }
  std::uint32_t laid_out = 0;
  for (const auto& [name, entry] : builder->entries) {
    const std::uint8_t* bytes = entry->content.data();
    entry->content_offset = PositionOfNextFile(overlap, bytes, entry->size, laid_out);
    // The search copies what it appends; without it every file is appended here.
    if (overlap == nullptr && entry->size > 0) std::memcpy(area + laid_out, bytes, entry->size);
    laid_out = overlap != nullptr ? search.end() : laid_out + entry->size;
    releaser.Done(*entry);
  }
  *end = laid_out;
  return true;
}

}  // namespace

HeapArray<std::uint8_t> builder_layout_content(ImageBuilder* builder, std::uint32_t* content_size) {
  std::uint32_t capacity = 0;
  if (!ContentCapacity(builder, &capacity)) return {};
  // One byte at least, so that an empty area is not taken for a failure.
  HeapArray<std::uint8_t> area;
  if (!area.Allocate(capacity > 0 ? capacity : 1)) return {};
  if (!LayOut(builder, area.data(), capacity, content_size)) return {};
  return area;
}

bool builder_image_size(std::uint64_t content_size, std::uint64_t names_size,
                        std::uint64_t entry_count, std::uint32_t* total_size) {
  if (content_size > kMaxImageValue || names_size > kMaxImageValue ||
      entry_count > kMaxImageValue) {
    return false;
  }
  const std::uint64_t total = ImageSize(content_size, names_size, entry_count);
  if (total > kMaxImageValue) return false;
  *total_size = static_cast<std::uint32_t>(total);
  return true;
}

ImageStatus builder_build(ImageBuilder* builder) {
  const std::uint64_t entry_count = builder->entries.size();
  builder->image.Reset();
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
  const std::uint64_t largest_size = ImageSize(capacity, names_size, entry_count);
  if (largest_size > std::numeric_limits<std::size_t>::max()) return TooLargeForImage;
  HeapArray<std::uint8_t> image;
  if (!image.Allocate(static_cast<std::size_t>(largest_size))) return OutOfMemory;
  builder->hints.AdviseLargeBlock(image.data(), image.size_bytes());
  std::uint32_t content_size = 0;
  if (!LayOut(builder, image.data() + kBuiltPrefixSize, capacity, &content_size)) {
    return OutOfMemory;
  }
  if (!builder_image_size(content_size, names_size, entry_count, &total_size)) {
    return TooLargeForImage;
  }

  const auto count = static_cast<std::uint32_t>(entry_count);
  const auto names_length = static_cast<std::uint32_t>(names_size);
  // Every byte is written once: the content by the layout, the rest by the encoders,
  // reserved zeros included.
  EncodeImagePrefix(total_size, content_size, names_length, count, image.data());
  ImageTailEncoder tail(image.data() + kBuiltPrefixSize + content_size, names_length, count);
  for (const auto& [name, entry] : builder->entries) {
    tail.Add(name, ItemTypeOf(*entry), entry->size, entry->content_offset);
  }

  // Shrinking keeps the bytes; should it fail, the larger block serves as well.
  if (total_size < largest_size) image.Resize(total_size);
  builder->image = std::move(image);
  builder->image_size = total_size;
  return Ok;
}

void builder_image(const ImageBuilder* builder, const std::uint8_t** image, std::uint32_t* size) {
  *image = builder->image.data();
  *size = builder->image_size;
}

}  // namespace zzd
