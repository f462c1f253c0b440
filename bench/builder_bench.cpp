// Times builder_build with the overlap search on and off, on generated sets and
// on real directory trees, and with --verify checks that the overlap layout is
// exactly the one the exhaustive rule gives.
//
//   zzd_builder_bench [--verify] [--repeat N] [--megabytes M] [--set NAME]... [--write DIR]
//                     [--no-generated]
//                     [DIRECTORY...]
//
// The generated sets are "duplicates", "small" and "large" (text-like), and
// "short-needles", "two-blocks", "runs", "tiny" and "many-duplicates", which stand
// for the trees on which a plain search is slowest; --set picks some of them (all
// by default), --no-generated none. --megabytes M sets the size of the big ones
// (300 by default). --write DIR writes the chosen generated sets below DIR (one
// directory per set) instead of timing them, for bench/compare_tar.sh.
// For every set it prints the entries, the bytes added, the laid-out content with
// the overlap search off and on, the best time of N builds each way and the
// throughput in MB/s of added bytes. A directory is read whole into memory first:
// every file under it is added under its relative path with '/' separators, every
// subdirectory as a directory entry. This program is a tool, not a layer of zzd,
// so it reads the disk with the standard library directly.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "index_image/exhaustive_layout.h"
#include "index_image/image_builder.h"
#include "index_image/image_format.h"
#include "index_image/image_reader.h"
#include "platform/memory.h"
#include "support/rng.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Entry {
  std::string name;
  bool directory = false;
  Bytes content;
};

struct Set {
  std::string label;
  std::vector<Entry> entries;
};

// The tests' generator, so every run generates the same sets.
using zzd::test_support::Rng;

// Source-like text: lines drawn from a vocabulary of words, so that tiles repeat
// across files as they do in real trees, while long stretches stay unique.
class TextMaker {
 public:
  explicit TextMaker(std::uint64_t seed) : rng_(seed) {
    for (int i = 0; i < 5000; ++i) {
      std::string word;
      const std::size_t length = rng_.Between(2, 12);
      for (std::size_t k = 0; k < length; ++k) word += static_cast<char>('a' + rng_.Between(0, 25));
      words_.push_back(word);
    }
  }
  Bytes Make(std::size_t size) {
    Bytes text;
    text.reserve(size + 64);
    while (text.size() < size) {
      const std::size_t indent = rng_.Between(0, 3) * 2;
      text.insert(text.end(), indent, ' ');
      const std::size_t count = rng_.Between(1, 10);
      for (std::size_t i = 0; i < count; ++i) {
        const std::string& word = words_[rng_.Between(0, words_.size() - 1)];
        text.insert(text.end(), word.begin(), word.end());
        text.push_back(i + 1 < count ? ' ' : '\n');
      }
    }
    text.resize(size);
    return text;
  }
  Rng& rng() { return rng_; }

 private:
  Rng rng_;
  std::vector<std::string> words_;
};

std::string NumberedName(const char* prefix, std::size_t index) {
  char name[64];
  std::snprintf(name, sizeof name, "%s/%03zu/%06zu.txt", prefix, index % 100, index);
  return name;
}

Set MostlyDuplicates() {
  TextMaker maker(1);
  std::vector<Bytes> originals;
  for (int i = 0; i < 300; ++i) originals.push_back(maker.Make(maker.rng().Between(1000, 60000)));
  Set set{"generated: mostly duplicates", {}};
  for (std::size_t i = 0; i < 6000; ++i) {
    Entry entry{NumberedName("dup", i), false, {}};
    entry.content = i % 10 == 0 ? maker.Make(maker.rng().Between(1000, 60000))
                                : originals[maker.rng().Between(0, originals.size() - 1)];
    set.entries.push_back(std::move(entry));
  }
  return set;
}

Set UniqueSmallFiles() {
  TextMaker maker(2);
  Set set{"generated: all-unique small files", {}};
  for (std::size_t i = 0; i < 40000; ++i) {
    set.entries.push_back(
        Entry{NumberedName("small", i), false, maker.Make(maker.rng().Between(64, 4096))});
  }
  return set;
}

Set FewLargeFiles() {
  TextMaker maker(3);
  Set set{"generated: a few large files", {}};
  for (std::size_t i = 0; i < 6; ++i) {
    set.entries.push_back(Entry{NumberedName("large", i), false, maker.Make(16u << 20)});
  }
  return set;
}

Bytes RandomBytes(Rng& rng, std::size_t size) {
  Bytes bytes(size);
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    const std::uint64_t word = rng.Next();
    std::memcpy(bytes.data() + at, &word, 8);
  }
  for (; at < size; ++at) bytes[at] = static_cast<std::uint8_t>(rng.Next());
  return bytes;
}

// The size of the big generated sets, in bytes.
std::size_t g_big_bytes = std::size_t{300} << 20;

// Short unique needles over a large random area: files of 1 MiB of random bytes,
// and among them, spread over the name order, files of 12 random bytes that occur
// nowhere.
Set ShortNeedlesOverRandom() {
  Rng rng(4);
  Set set{"generated: short unique needles over random bytes", {}};
  const std::size_t files = std::max<std::size_t>(1, g_big_bytes >> 20);
  for (std::size_t i = 0; i < files; ++i) {
    set.entries.push_back(Entry{NumberedName("random", i), false, RandomBytes(rng, 1 << 20)});
    set.entries.push_back(Entry{NumberedName("random", i) + ".12", false, RandomBytes(rng, 12)});
  }
  return set;
}

// Two-block low-entropy data: files of 1 MiB made of two 8-byte blocks in random
// order, and 100 files of 64 such blocks.
Set TwoBlocks() {
  Rng rng(5);
  const Bytes blocks[2] = {RandomBytes(rng, 8), RandomBytes(rng, 8)};
  auto make = [&](std::size_t count) {
    Bytes bytes(count * 8);
    for (std::size_t i = 0; i < count; ++i) {
      std::memcpy(bytes.data() + 8 * i, blocks[rng.Next() & 1].data(), 8);
    }
    return bytes;
  };
  Set set{"generated: two 8-byte blocks in random order", {}};
  const std::size_t files = std::max<std::size_t>(1, g_big_bytes >> 20);
  for (std::size_t i = 0; i < files; ++i) {
    set.entries.push_back(Entry{NumberedName("blocks", i), false, make((1 << 20) / 8)});
  }
  for (std::size_t i = 0; i < 100; ++i) {
    set.entries.push_back(Entry{NumberedName("blocks64", i), false, make(64)});
  }
  return set;
}

// Long runs of one byte value, each with one byte changed to one of a few values:
// candidates that agree for long stretches and differ in one byte.
Set RunsWithOneDifference() {
  Rng rng(6);
  Set set{"generated: long runs of one byte with one-byte differences", {}};
  std::size_t bytes = 0;
  for (std::size_t i = 0; bytes < g_big_bytes; ++i) {
    Bytes file(rng.Between(64 << 10, 2 << 20), 0);
    file[rng.Between(0, file.size() - 1)] = static_cast<std::uint8_t>(rng.Between(1, 8));
    bytes += file.size();
    set.entries.push_back(Entry{NumberedName("runs", i), false, std::move(file)});
  }
  return set;
}

// 200,000 text files of 10 to 70 bytes in 400 directories.
Set TinyFiles() {
  TextMaker maker(7);
  Set set{"generated: 200,000 tiny text files", {}};
  for (std::size_t i = 0; i < 200000; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "tiny/%03zu/%06zu.txt", i % 400, i);
    set.entries.push_back(Entry{name, false, maker.Make(maker.rng().Between(10, 70))});
  }
  return set;
}

// Many duplicates of big and small files: 1,000 originals of 12 bytes to 1 MiB,
// copied until the set holds the big size.
Set ManyDuplicates() {
  Rng rng(8);
  std::vector<Bytes> originals;
  for (int i = 0; i < 1000; ++i) {
    const std::size_t size = rng.OneIn(3) ? rng.Between(4, 22) : rng.Between(23, 1 << 20);
    originals.push_back(RandomBytes(rng, size));
  }
  Set set{"generated: many duplicates", {}};
  std::size_t bytes = 0;
  for (std::size_t i = 0; bytes < g_big_bytes; ++i) {
    Entry entry{NumberedName("copies", i), false, originals[rng.Between(0, originals.size() - 1)]};
    bytes += entry.content.size();
    set.entries.push_back(std::move(entry));
  }
  return set;
}

bool ReadFile(const std::filesystem::path& path, Bytes* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool ReadTree(const std::string& root, Set* set) {
  set->label = root;
  std::error_code error;
  std::filesystem::recursive_directory_iterator walk(root, error);
  if (error) return false;
  for (const auto& item : walk) {
    Entry entry;
    entry.name = std::filesystem::relative(item.path(), root).generic_string();
    if (item.is_directory()) {
      entry.directory = true;
    } else if (item.is_regular_file()) {
      if (!ReadFile(item.path(), &entry.content)) {
        std::fprintf(stderr, "cannot read %s\n", item.path().c_str());
        return false;
      }
    } else {
      continue;
    }
    set->entries.push_back(std::move(entry));
  }
  return true;
}

zzd::ImageBuilder* MakeBuilder(const Set& set) {
  zzd::ImageBuilder* builder = nullptr;
  zzd::builder_create(&builder, zzd::HostMemoryHints());
  for (const Entry& entry : set.entries) {
    const auto* name = reinterpret_cast<const std::uint8_t*>(entry.name.data());
    const auto length = static_cast<std::uint32_t>(entry.name.size());
    if (entry.directory) {
      zzd::builder_add_directory(builder, name, length);
    } else {
      zzd::builder_add_file(builder, name, length, entry.content.data(),
                            static_cast<std::uint32_t>(entry.content.size()));
    }
  }
  return builder;
}

std::uint32_t ContentSize(const zzd::ImageBuilder* builder) {
  const std::uint8_t* image = nullptr;
  std::uint32_t size = 0;
  zzd::builder_image(builder, &image, &size);
  zzd::ImageView view;
  if (zzd::image_parse(&view, image, size) != zzd::Ok) {
    std::fprintf(stderr, "the built image does not parse\n");
    std::exit(1);
  }
  return view.content_size;
}

// Best of repeat builds, in seconds; leaves the last image in the builder.
double TimeBuilds(zzd::ImageBuilder* builder, int overlap, int repeat) {
  zzd::builder_set_overlap(builder, overlap);
  double best = 1e30;
  for (int i = 0; i < repeat; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const zzd::ImageStatus status = zzd::builder_build(builder);
    const auto stop = std::chrono::steady_clock::now();
    if (status != zzd::Ok) {
      std::fprintf(stderr, "builder_build failed with %d\n", status);
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double>(stop - start).count());
  }
  return best;
}

// The layout rule written plainly, over the builder's entries in name order.
// Returns true when the built image's content and offsets equal its result.
bool VerifyExhaustively(const zzd::ImageBuilder* builder) {
  zzd::ExhaustiveLayout reference;
  std::size_t index = 0;
  bool same = true;
  for (const auto& [name, entry] : builder->entries) {
    const std::uint32_t expected = reference.AddFile(entry->content.data(), entry->size);
    if (entry->content_offset != expected) {
      if (same) {
        std::printf("  MISMATCH at entry %zu (%s): offset %u, exhaustive rule %u\n", index,
                    name.c_str(), entry->content_offset, expected);
      }
      same = false;
    }
    ++index;
  }
  const std::uint8_t* image = nullptr;
  std::uint32_t size = 0;
  zzd::builder_image(builder, &image, &size);
  const Bytes& area = reference.area();
  if (ContentSize(builder) != area.size() ||
      std::memcmp(image + zzd::kBuiltPrefixSize, area.data(), area.size()) != 0) {
    std::printf("  MISMATCH of the content area: %u bytes, exhaustive rule %zu\n",
                ContentSize(builder), area.size());
    same = false;
  }
  return same;
}

bool Run(const Set& set, int repeat, bool verify) {
  std::uint64_t bytes = 0;
  for (const Entry& entry : set.entries) bytes += entry.content.size();
  zzd::ImageBuilder* builder = MakeBuilder(set);
  const double off = TimeBuilds(builder, 0, repeat);
  const std::uint32_t laid_out_off = ContentSize(builder);
  const double on = TimeBuilds(builder, 1, repeat);
  const std::uint32_t laid_out_on = ContentSize(builder);
  const double megabytes = static_cast<double>(bytes) / 1e6;
  std::printf("%s\n  entries %zu, bytes %llu, laid out: off %u, on %u (%.1f%%)\n",
              set.label.c_str(), builder->entries.size(), static_cast<unsigned long long>(bytes),
              laid_out_off, laid_out_on,
              bytes ? 100.0 * laid_out_on / static_cast<double>(bytes) : 100.0);
  std::printf("  overlap off %8.1f ms %8.0f MB/s\n", off * 1e3, megabytes / off);
  std::printf("  overlap on  %8.1f ms %8.0f MB/s   on/off %.2f\n", on * 1e3, megabytes / on,
              on / off);
  bool same = true;
  if (verify) {
    const auto start = std::chrono::steady_clock::now();
    same = VerifyExhaustively(builder);
    const auto stop = std::chrono::steady_clock::now();
    std::printf("  exhaustive rule: %s (%.1f s)\n", same ? "identical" : "DIFFERENT",
                std::chrono::duration<double>(stop - start).count());
  }
  std::fflush(stdout);
  zzd::builder_destroy(builder);
  return same;
}

// Writes the set's files and directories below root.
bool WriteSet(const Set& set, const std::filesystem::path& root) {
  std::error_code error;
  for (const Entry& entry : set.entries) {
    const std::filesystem::path path = root / entry.name;
    if (entry.directory) {
      std::filesystem::create_directories(path, error);
      if (error) return false;
      continue;
    }
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(entry.content.data()),
              static_cast<std::streamsize>(entry.content.size()));
    if (!out) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  struct Generated {
    const char* name;
    Set (*make)();
  };
  const Generated kGenerated[] = {{"duplicates", MostlyDuplicates},
                                  {"small", UniqueSmallFiles},
                                  {"large", FewLargeFiles},
                                  {"short-needles", ShortNeedlesOverRandom},
                                  {"two-blocks", TwoBlocks},
                                  {"runs", RunsWithOneDifference},
                                  {"tiny", TinyFiles},
                                  {"many-duplicates", ManyDuplicates}};
  bool verify = false;
  bool generated = true;
  int repeat = 3;
  std::vector<std::string> chosen;
  std::string write_to;
  std::vector<std::string> roots;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--verify") {
      verify = true;
    } else if (argument == "--no-generated") {
      generated = false;
    } else if (argument == "--set" && i + 1 < argc) {
      chosen.push_back(argv[++i]);
    } else if (argument == "--write" && i + 1 < argc) {
      write_to = argv[++i];
    } else if (argument == "--megabytes" && i + 1 < argc) {
      g_big_bytes = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i]))) << 20;
    } else if (argument == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (!argument.empty() && argument[0] == '-') {
      std::fprintf(
          stderr,
          "usage: %s [--verify] [--repeat N] [--megabytes M] [--set NAME]... [--write DIR] "
          "[--no-generated] [DIRECTORY...]\n"
          "sets: duplicates small large short-needles two-blocks runs tiny "
          "many-duplicates\n",
          argv[0]);
      return 2;
    } else {
      roots.push_back(argument);
    }
  }

  bool all_same = true;
  if (generated) {
    for (const Generated& set : kGenerated) {
      if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), set.name) == chosen.end()) {
        continue;
      }
      if (!write_to.empty()) {
        if (!WriteSet(set.make(), std::filesystem::path(write_to) / set.name)) {
          std::fprintf(stderr, "cannot write the set %s below %s\n", set.name, write_to.c_str());
          return 1;
        }
        continue;
      }
      all_same = Run(set.make(), repeat, verify) && all_same;
    }
  }
  for (const std::string& root : roots) {
    Set set;
    if (!ReadTree(root, &set)) {
      std::fprintf(stderr, "cannot read the tree %s\n", root.c_str());
      return 1;
    }
    all_same = Run(set, repeat, verify) && all_same;
  }
  return all_same ? 0 : 1;
}
