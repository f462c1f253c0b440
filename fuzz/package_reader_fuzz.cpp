// Writes each input to a temporary file and opens it with PackageReader, in memory
// and mapped, then walks every item and looks names up. Every byte handed out is
// read, so a range outside the file's bytes shows up under AddressSanitizer.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>

#include "package/package_reader.h"
#include "package/package_writer.h"

namespace {

std::string g_path;  // the temporary file, one per fuzzing process
volatile std::uint8_t g_sink;

void RemoveTemporaryFile() { unlink(g_path.c_str()); }

void TouchItem(const zzd::PackageItem& item) {
  std::uint8_t fold = 0;
  for (char c : item.name) fold ^= static_cast<std::uint8_t>(c);
  if (item.data != nullptr) {
    for (std::uint32_t i = 0; i < item.size; ++i) fold ^= item.data[i];
  }
  g_sink = fold;
}

void Exercise(const std::wstring& path, bool use_mapping, const std::string& extra_key) {
  zzd::PackageReader reader;
  if (!reader.Open(path, use_mapping)) {
    zzd::PackageItem item;
    if (reader.Count() != 0 || reader.First(&item) || reader.Find("", &item)) __builtin_trap();
    return;
  }
  const std::int32_t count = reader.Count();
  std::int32_t walked = 0;
  zzd::PackageItem item;
  for (bool more = reader.First(&item); more; more = reader.Next(&item)) {
    if (++walked > count) __builtin_trap();  // a walk visits each item at most once
    TouchItem(item);
    zzd::PackageItem found;
    if (reader.Find(item.name, &found)) TouchItem(found);
  }
  zzd::PackageItem found;
  for (const std::string& key : {std::string(), std::string("a"), extra_key}) {
    if (reader.Find(key, &found)) TouchItem(found);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/zzd_package_reader_fuzz_XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) return 1;
  close(fd);
  g_path = pattern;
  std::atexit(RemoveTemporaryFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (g_path.empty() || size > std::numeric_limits<std::uint32_t>::max()) return 0;
  const std::wstring path(g_path.begin(), g_path.end());
  if (!zzd::WriteBufferToFile(path, data, static_cast<std::uint32_t>(size))) return 0;
  // The input's last bytes double as a name to look up.
  const std::size_t key_length = size < 6 ? size : 6;
  const std::string extra_key(reinterpret_cast<const char*>(data) + size - key_length, key_length);
  Exercise(path, false, extra_key);
  Exercise(path, true, extra_key);
  return 0;
}
