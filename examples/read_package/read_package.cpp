// read_package: opens a zo_zazu_dade package mapped, prints the bytes of one entry,
// then walks every item and prints its type, size and name.
//
// usage: read_package PACKAGE ENTRY-NAME
//
// The package's entries are used in place: PackageItem::data points into the
// mapped file, and nothing but the names is copied.
#include <cstdio>
#include <string>

#include "package/package_reader.h"

namespace {

// The reader takes host paths as wide strings. On POSIX each unit is a code point
// that the reader encodes as UTF-8, and a lone unit U+DC00 + B stands for the raw
// byte B: giving every byte from 0x80 that way passes any path through unchanged.
std::wstring WidePath(const char* path) {
  std::wstring wide;
  for (const char* p = path; *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    wide.push_back(static_cast<wchar_t>(byte < 0x80 ? byte : 0xDC00 + byte));
  }
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PACKAGE ENTRY-NAME\n", argv[0]);
    return 2;
  }

  zzd::PackageReader reader;
  // Mapped read-only: only the pages that are touched are read from disk.
  if (!reader.Open(WidePath(argv[1]), /*use_mapping=*/true)) {
    std::fprintf(stderr, "%s: not a package that can be mapped\n", argv[1]);
    return 1;
  }

  zzd::PackageItem item;
  if (!reader.Find(argv[2], &item)) {
    std::fprintf(stderr, "%s: no entry named %s\n", argv[1], argv[2]);
    return 1;
  }
  if (item.is_directory == 1) {
    std::printf("%s is a directory\n", item.name.c_str());
  } else {
    std::fwrite(item.data, 1, item.size, stdout);
  }

  std::printf("--- %d items\n", static_cast<int>(reader.Count()));
  for (bool more = reader.First(&item); more; more = reader.Next(&item)) {
    std::printf("%s %10u %s\n", item.is_directory == 1 ? "d" : "f",
                static_cast<unsigned>(item.size), item.name.c_str());
  }
  return 0;
}
