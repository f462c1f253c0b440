// Building an index image.
//
// An ImageBuilder collects files (with their bytes) and directories under unique
// names, keeps them in name order (unsigned byte-wise, a proper prefix first) and
// serialises them into one index image in a single heap buffer. With the overlap
// search on, a file whose bytes already occur in the content laid out so far is
// pointed at the lowest such occurrence instead of being stored again.
//
// Ownership: the builder owns its entries, each entry owns its content copy, and
// the builder owns the built image. Names and content passed in are copied.
// builder_image lends the image until the next builder_build or builder_destroy.
#ifndef ZZD_INDEX_IMAGE_IMAGE_BUILDER_H_
#define ZZD_INDEX_IMAGE_IMAGE_BUILDER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/heap_array.h"
#include "base/memory_hints.h"
#include "index_image/image_format.h"
#include "index_image/image_status.h"
#include "index_image/name_order.h"

namespace zzd {

// BuilderEntry::kind values. They are not the stored ItemType values: the builder
// writes kind 0 as kItemTypeFile (1) and kind 1 as kItemTypeDirectory (2).
inline constexpr std::int32_t kBuilderKindFile = 0;
inline constexpr std::int32_t kBuilderKindDirectory = 1;

// One added file or directory. It owns its content, so it can be moved but not copied.
class BuilderEntry {
 public:
  // Replaces the content by a fresh copy of size bytes. False (and the entry
  // unchanged) when the copy cannot be allocated; size 0 never fails.
  bool set_content(const std::uint8_t* bytes, std::uint32_t size);

  // Replaces the content by bytes, a block of size bytes from std::malloc (null
  // when size is 0), which the entry then owns. Cannot fail.
  void adopt_content(std::uint8_t* bytes, std::uint32_t size);

  std::int32_t kind = kBuilderKindFile;       // kBuilderKindFile or kBuilderKindDirectory
  std::string name;                           // equal to its key in ImageBuilder::entries
  std::uint32_t size = 0;                     // content bytes; 0 for directories and empty files
  HeapArray<std::uint8_t> content;            // copy of the bytes; empty once released
  std::uint32_t content_offset = kNoContent;  // place in the content area, set by each layout
};

struct ImageBuilder {
  std::map<std::string, std::unique_ptr<BuilderEntry>, NameOrder> entries;
  HeapArray<std::uint8_t> image;  // made by the last successful builder_build
  std::uint32_t image_size = 0;   // 0 when there is no image; image may hold more bytes
  MemoryHints hints;              // for the image block
  std::int32_t overlap = 0;       // the overlap search switch, 0 or 1
  std::int32_t release = 0;       // free each file's bytes once laid out, 0 or 1
};

// *builder receives a new, empty builder with the overlap search off, which
// passes hints on to the memory it lays the image out in. Always Ok.
ImageStatus builder_create(ImageBuilder** builder, MemoryHints hints = {});

// Frees the builder with its entries and image. Null is allowed.
void builder_destroy(ImageBuilder* builder);

// Destroys a builder made by builder_create, for std::unique_ptr.
struct BuilderDestroyer {
  void operator()(ImageBuilder* builder) const { builder_destroy(builder); }
};

// Ok, OutOfMemory (content copy not allocated; builder unchanged) or DuplicateName.
ImageStatus builder_add_file(ImageBuilder* builder, const std::uint8_t* name,
                             std::uint32_t name_length, const std::uint8_t* content,
                             std::uint32_t content_size);

// As builder_add_file, but takes over content, a block of content_size bytes from
// std::malloc (null when content_size is 0), instead of copying it: on Ok the
// builder owns the block; on DuplicateName the caller keeps it.
ImageStatus builder_adopt_file(ImageBuilder* builder, const std::uint8_t* name,
                               std::uint32_t name_length, std::uint8_t* content,
                               std::uint32_t content_size);

// Ok or DuplicateName.
ImageStatus builder_add_directory(ImageBuilder* builder, const std::uint8_t* name,
                                  std::uint32_t name_length);

void builder_set_overlap(ImageBuilder* builder, int flag);

// With the flag set, builder_build frees each file's content as soon as the layout
// has placed it, so that the bytes are not held twice over while the image fills.
// The entries keep their sizes but lose their bytes: a later build returns
// OutOfMemory, as there is nothing left to lay out.
void builder_set_release(ImageBuilder* builder, int flag);

// A step of builder_build: assigns every entry's content_offset and returns a new
// area holding the laid-out content, its length in *content_size (the area is
// never empty, even for no content). With the overlap search on, each file goes to
// the lowest earlier occurrence of its bytes (see overlap_search.h). Empty (and
// *content_size unwritten) when the area or the overlap search's index cannot be
// allocated, or the sum of sizes does not fit in 32 bits.
HeapArray<std::uint8_t> builder_layout_content(ImageBuilder* builder, std::uint32_t* content_size);

// The size of an image with content_size laid-out content bytes, names_size name
// bytes and entry_count entries. False when that size, or any of the three, does
// not fit in 32 bits; *total_size is written only on true.
bool builder_image_size(std::uint64_t content_size, std::uint64_t names_size,
                        std::uint64_t entry_count, std::uint32_t* total_size);

// Ok, OutOfMemory (a buffer could not be allocated) or TooLargeForImage (a size
// would not fit in 32 bits; the same value as OutOfMemory). A failed build leaves
// no image.
ImageStatus builder_build(ImageBuilder* builder);

// Lends the image: null and 0 before the first successful build and after a failed one.
void builder_image(const ImageBuilder* builder, const std::uint8_t** image, std::uint32_t* size);

}  // namespace zzd

#endif  // ZZD_INDEX_IMAGE_IMAGE_BUILDER_H_
