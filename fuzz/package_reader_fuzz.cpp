// Writes each input to a temporary file and opens it with PackageReader, in memory
// and mapped, then walks every item and looks names up. Every byte handed out is
// read, so a range outside the file's bytes shows up under AddressSanitizer. An
// item is read as a task reads it: size bytes from data. Items without content
// are read too, so one that promises bytes it does not have (no data, a non-zero
// size) is caught here rather than in a task.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "package/package_reader.h"
#include "package/package_writer.h"

namespace {

std::string g_path;  // the temporary file, one per fuzzing process
volatile std::uint8_t g_sink;

void RemoveTemporaryFile() { unlink(g_path.c_str()); }

void TouchItem(const zzd::PackageItem& item) {
  std::uint8_t fold = 0;
  for (char c : item.name) fold ^= static_cast<std::uint8_t>(c);
  if (item.size > 0 && item.data == nullptr) {
    std::fprintf(stderr, "item %u: no content, but %u bytes of size\n", item.index, item.size);
    std::abort();
  }
  for (std::uint32_t i = 0; i < item.size; ++i) fold ^= item.data[i];
  g_sink = fold;
}

// What a walk handed out, to compare the in-memory and the mapped reading.
struct Walked {
  std::uint32_t index;
  std::string name;
  std::string content;
  std::int32_t is_directory;
  bool operator==(const Walked&) const = default;
};

std::vector<Walked> Exercise(const std::wstring& path, bool use_mapping,
                             const std::string& extra_key, bool* opened) {
  std::vector<Walked> walk;
  zzd::PackageReader reader;
  *opened = reader.Open(path, use_mapping);
  if (!*opened) {
    zzd::PackageItem item;
    if (reader.Count() != 0 || reader.First(&item) || reader.Find("", &item)) __builtin_trap();
    return walk;
  }
  const std::int32_t count = reader.Count();
  zzd::PackageItem item;
  for (bool more = reader.First(&item); more; more = reader.Next(&item)) {
    // A walk visits each item at most once.
    if (static_cast<std::int32_t>(walk.size()) >= count) __builtin_trap();
    TouchItem(item);
    walk.push_back({item.index, item.name,
                    std::string(reinterpret_cast<const char*>(item.data), item.size),
                    item.is_directory});
    zzd::PackageItem found;
    if (reader.Find(item.name, &found)) TouchItem(found);
  }
  zzd::PackageItem found;
  for (const std::string& key : {std::string(), std::string("a"), extra_key}) {
    if (reader.Find(key, &found)) TouchItem(found);
  }
  return walk;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_path = zzd::fuzz::MakeScratchFile("zzd_package_reader_fuzz");
  if (g_path.empty()) return 1;
  std::atexit(RemoveTemporaryFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (g_path.empty() || size > std::numeric_limits<std::uint32_t>::max()) return 0;
  const std::wstring path = zzd::fuzz::Wide(g_path);
  if (!zzd::WriteBufferToFile(path, data, static_cast<std::uint32_t>(size))) return 0;
  // The input's last bytes double as a name to look up.
  const std::size_t key_length = size < 6 ? size : 6;
  const std::string extra_key(reinterpret_cast<const char*>(data) + size - key_length, key_length);
  bool in_memory = false;
  bool mapped = false;
  const std::vector<Walked> read = Exercise(path, false, extra_key, &in_memory);
  const std::vector<Walked> viewed = Exercise(path, true, extra_key, &mapped);
  // The mapped form refuses only what needs unscrambling; whatever it opens it reads
  // exactly as the in-memory form does.
  if (mapped && (!in_memory || read != viewed)) __builtin_trap();
  return 0;
}
