// The fast overlap search against the exhaustive layout rule, on small entry sets
// that the input describes: random, short and long files, runs and periodic
// patterns, exact duplicates, slices of what is laid out so far (overlapping
// earlier files), and joins of one file's end with another's start. Every offset
// and every byte of the content area must be the rule's.
//
// The files go through OverlapSearch directly, into an area of exactly the sum of
// their sizes (so that AddressSanitizer sees any access past it), and through
// builder_build, whose image must place them the same way.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/threads.h"
#include "fuzz_support.h"
#include "index_image/content_layout.h"
#include "index_image/exhaustive_layout.h"
#include "index_image/image_builder.h"
#include "index_image/image_format.h"
#include "index_image/image_reader.h"
#include "index_image/overlap_search.h"
#include "index_image/short_needles.h"

namespace zzd {
namespace {

using fuzz::Bytes;
using fuzz::InputReader;

constexpr std::size_t kMaxFiles = 48;
// Bytes over all files. The exhaustive rule may compare a long file at every
// position of a long run, so this bounds the time one input takes.
constexpr std::size_t kMaxTotal = std::size_t{1} << 16;

// The longest file that one operation makes.
std::size_t Length(InputReader& input) {
  const std::uint8_t scale = input.Byte();
  const std::size_t base = input.Byte();
  switch (scale % 4) {
    case 0:
      return base % 8 + 1;  // the one- to three-byte tables and the short scan
    case 1:
      return base % 40 + 1;  // both sides of the indexed minimum
    case 2:
      return base * 8 + input.Byte() % 8 + 1;  // up to about 2 KiB
    default:
      return base * 32 + input.Byte() + 1;  // up to about 8 KiB
  }
}

// A file made by one operation of the input, from the files and the area so far.
Bytes NextFile(InputReader& input, const std::vector<Bytes>& files, const Bytes& area) {
  const std::uint8_t operation = input.Byte();
  switch (operation % 8) {
    case 0: {  // bytes of the input itself
      return input.Take(Length(input));
    }
    case 1: {  // a run of one byte value
      const std::size_t length = Length(input);
      return Bytes(length, input.Byte());
    }
    case 2: {  // a repeated pattern of 1 to 16 bytes, cut anywhere
      const Bytes pattern = input.Take(input.Byte() % 16 + 1);
      const std::size_t length = Length(input);
      Bytes file;
      for (std::size_t i = 0; !pattern.empty() && i < length; ++i) {
        file.push_back(pattern[i % pattern.size()]);
      }
      return file;
    }
    case 3: {  // an exact duplicate of an earlier file
      if (files.empty()) return Bytes();
      return files[input.Byte() % files.size()];
    }
    case 4: {  // a slice of the area so far, possibly across several files
      if (area.empty()) return Bytes();
      const std::size_t start = input.Fixed32() % area.size();
      const std::size_t length = std::min(Length(input), area.size() - start);
      return Bytes(area.begin() + start, area.begin() + start + length);
    }
    case 5: {  // the end of one earlier file followed by the start of another
      if (files.empty()) return Bytes();
      const Bytes& first = files[input.Byte() % files.size()];
      const Bytes& second = files[input.Byte() % files.size()];
      const std::size_t tail = first.empty() ? 0 : input.Fixed16() % (first.size() + 1);
      const std::size_t head = second.empty() ? 0 : input.Fixed16() % (second.size() + 1);
      Bytes file(first.end() - tail, first.end());
      file.insert(file.end(), second.begin(), second.begin() + head);
      return file;
    }
    case 6: {  // a slice of the area with one byte changed: almost a match
      if (area.empty()) return Bytes();
      const std::size_t start = input.Fixed32() % area.size();
      const std::size_t length = std::min(Length(input), area.size() - start);
      Bytes file(area.begin() + start, area.begin() + start + length);
      file[input.Fixed16() % file.size()] ^= static_cast<std::uint8_t>(input.Byte() | 1);
      return file;
    }
    default: {  // a pseudo-random file from a seed, longer than the input could spell
      const std::size_t length = Length(input);
      std::uint32_t state = input.Fixed32() | 1;
      const std::uint8_t alphabet = static_cast<std::uint8_t>(input.Byte() % 4 + 1);
      Bytes file(length);
      for (std::uint8_t& byte : file) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>('a' + state % alphabet);
      }
      return file;
    }
  }
}

// The layout through OverlapSearch, into an area of exactly capacity bytes, with
// every file declared, the window index made from the start (the long-window
// index at the first search that it could serve), every append's indexing shared with the helper
// thread and every growth's tiles linked on several threads, as on a machine of many cores: the
// ways the search runs that the builder's defaults reach only on large sets.
std::vector<std::uint32_t> LayOutFast(const std::vector<Bytes>& files, std::size_t capacity,
                                      Bytes* area) {
  std::vector<std::uint32_t> offsets;
  auto* block = static_cast<std::uint8_t*>(std::malloc(capacity > 0 ? capacity : 1));
  ZZD_FUZZ_CHECK(block != nullptr);
  {
    SetCoreCount(16);
    OverlapSearch search;
    ZZD_FUZZ_CHECK(search.Init(block, static_cast<std::uint32_t>(capacity)));
    search.set_window_trigger(0);
    search.set_long_window_trigger(0);
    // Window buckets sorted: for an even number of files, every bucket at each
    // search that walks a window linked since the last sort; else buckets of 4
    // windows or more once walks pass 4 links, so that walks also go down to the
    // sorted runs through the windows linked since.
    search.set_sorted_window_trigger(files.size() % 2 == 0 ? 0 : 4);
    search.set_parallel_from(0);
    // Every bucket of a few dozen tiles or more is first looked at from its lowest
    // tiles.
    search.set_bottom_from(0);
    // Candidates verified two at a time: every walk goes on in batches.
    search.set_most_kept(2);
    for (const Bytes& file : files) {
      search.Expect(file.data(), static_cast<std::uint32_t>(file.size()));
    }
    // Every other file is first put at the area's end, as the bytes of a file read
    // straight into the area are.
    for (std::size_t i = 0; i < files.size(); ++i) {
      const Bytes& file = files[i];
      if (file.empty()) {
        offsets.push_back(kNoContent);
        continue;
      }
      const std::uint8_t* bytes = file.data();
      if (i % 2 == 1) {
        std::memcpy(block + search.end(), file.data(), file.size());
        bytes = block + search.end();
      }
      offsets.push_back(search.AddFile(bytes, static_cast<std::uint32_t>(file.size())));
    }
    area->assign(block, block + search.end());
  }
  std::free(block);
  return offsets;
}

// The layout with every file searched early (SearchEarly), 0 to 4 files before its
// turn, as pack's readers search the files they read while the placing thread goes
// on: into an area that starts at a quarter of the bytes and grows once, so that
// some early searches predate the move, and, for an odd number of files, with
// every append indexed on several threads.
std::vector<std::uint32_t> LayOutWithEarlySearches(const std::vector<Bytes>& files,
                                                   std::size_t total, Bytes* area) {
  std::vector<std::uint32_t> offsets;
  std::size_t capacity = total / 4 + 1;
  auto* block = static_cast<std::uint8_t*>(std::malloc(capacity));
  ZZD_FUZZ_CHECK(block != nullptr);
  {
    SetCoreCount(16);
    OverlapSearch search;
    ZZD_FUZZ_CHECK(search.Init(block, static_cast<std::uint32_t>(capacity)));
    if (files.size() % 2 == 1) search.set_parallel_from(0);
    std::vector<OverlapSearch::EarlySearch> early(files.size());
    std::size_t searched = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      // File j is searched once no more than j % 5 files before it wait to be placed.
      while (searched < files.size() && searched - searched % 5 <= i) {
        const Bytes& file = files[searched];
        search.SearchEarly(file.data(), static_cast<std::uint32_t>(file.size()), &early[searched]);
        ++searched;
      }
      const Bytes& file = files[i];
      if (file.empty()) {
        offsets.push_back(kNoContent);
        continue;
      }
      if (search.end() + file.size() > capacity) {
        auto* larger = static_cast<std::uint8_t*>(std::malloc(total));
        ZZD_FUZZ_CHECK(larger != nullptr);
        if (search.end() > 0) std::memcpy(larger, block, search.end());
        search.Settle();
        ZZD_FUZZ_CHECK(search.Grow(larger, static_cast<std::uint32_t>(total)));
        std::free(block);
        block = larger;
        capacity = total;
      }
      const auto size = static_cast<std::uint32_t>(file.size());
      const std::uint32_t position = search.AddFile(
          file.data(), size, OverlapSearch::ContentHash(file.data(), size), &early[i]);
      // Short bytes, and bytes of period 8, are left to the placing thread.
      const bool periodic = size >= 8 && std::memcmp(file.data(), file.data() + 8, size - 8) == 0;
      if (size < 23 || periodic) ZZD_FUZZ_CHECK(!early[i].searched);
      offsets.push_back(position);
    }
    area->assign(block, block + search.end());
  }
  std::free(block);
  return offsets;
}

// The layout as pack makes it: one file at a time into an area that starts small
// and grows, the files of 4 to 22 bytes declared first.
std::vector<std::uint32_t> LayOutInSteps(const std::vector<Bytes>& files, Bytes* area) {
  ContentLayout layout(true);
  ZZD_FUZZ_CHECK(layout.Start(0));
  for (const Bytes& file : files) {
    if (file.size() >= ShortNeedles::kMinSize && file.size() <= ShortNeedles::kMaxSize) {
      layout.Expect(file.data(), static_cast<std::uint32_t>(file.size()));
    }
  }
  std::vector<std::uint32_t> offsets;
  Bytes laid_out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Bytes& file = files[i];
    const auto size = static_cast<std::uint32_t>(file.size());
    std::uint32_t position = 0;
    bool appended = false;
    // Every third file is read into the room at the area's end, as pack reads a
    // large one.
    if (i % 3 == 2) {
      std::uint8_t* room = layout.RoomAtEnd(size);
      ZZD_FUZZ_CHECK(room != nullptr);
      if (size > 0) std::memcpy(room, file.data(), size);
      ZZD_FUZZ_CHECK(layout.AddFileInRoom(size, &position, &appended));
    } else {
      ZZD_FUZZ_CHECK(layout.AddFile(file.data(), size, &position, &appended));
    }
    if (appended) laid_out.insert(laid_out.end(), file.begin(), file.end());
    offsets.push_back(position);
  }
  ZZD_FUZZ_CHECK(laid_out.size() == layout.end());
  ZZD_FUZZ_CHECK(laid_out.empty() ||
                 std::memcmp(laid_out.data(), layout.area(), laid_out.size()) == 0);
  *area = std::move(laid_out);
  return offsets;
}

// The layout as builder_build makes it: names that sort in the files' order, and
// the offsets and content area read back from the image.
std::vector<std::uint32_t> LayOutByBuilder(const std::vector<Bytes>& files, Bytes* area) {
  ImageBuilder* builder = nullptr;
  builder_create(&builder);
  builder_set_overlap(builder, 1);
  for (std::size_t i = 0; i < files.size(); ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "f%03zu", i);
    ZZD_FUZZ_CHECK(builder_add_file(builder, reinterpret_cast<const std::uint8_t*>(name), 4,
                                    files[i].data(),
                                    static_cast<std::uint32_t>(files[i].size())) == Ok);
  }
  ZZD_FUZZ_CHECK(builder_build(builder) == Ok);
  const std::uint8_t* image = nullptr;
  std::uint32_t size = 0;
  builder_image(builder, &image, &size);
  ImageView view;
  ZZD_FUZZ_CHECK(image_parse(&view, image, size) == Ok);
  area->assign(view.content, view.content + view.content_size);
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t i = 0; i < files.size(); ++i) {
    ItemView item;
    ZZD_FUZZ_CHECK(image_get_item(&view, i, &item) == Ok);
    offsets.push_back(item.content == nullptr
                          ? kNoContent
                          : static_cast<std::uint32_t>(item.content - view.content));
  }
  builder_destroy(builder);
  return offsets;
}

}  // namespace
}  // namespace zzd

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zzd::fuzz::Bytes;
  zzd::fuzz::InputReader input(data, size);
  zzd::ExhaustiveLayout reference;
  std::vector<Bytes> files;
  std::vector<std::uint32_t> expected;
  std::size_t total = 0;
  while (!input.empty() && files.size() < zzd::kMaxFiles) {
    Bytes file = zzd::NextFile(input, files, reference.area());
    if (total + file.size() > zzd::kMaxTotal) break;
    total += file.size();
    expected.push_back(reference.AddFile(file));
    files.push_back(std::move(file));
  }

  Bytes area;
  ZZD_FUZZ_CHECK(zzd::LayOutFast(files, total, &area) == expected);
  ZZD_FUZZ_CHECK(area == reference.area());
  ZZD_FUZZ_CHECK(zzd::LayOutByBuilder(files, &area) == expected);
  ZZD_FUZZ_CHECK(area == reference.area());
  ZZD_FUZZ_CHECK(zzd::LayOutInSteps(files, &area) == expected);
  ZZD_FUZZ_CHECK(area == reference.area());
  ZZD_FUZZ_CHECK(zzd::LayOutWithEarlySearches(files, total, &area) == expected);
  ZZD_FUZZ_CHECK(area == reference.area());
  return 0;
}
