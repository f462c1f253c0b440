// read_package: opens a zo_zazu_dade package through the C++ wrapper, prints the
// bytes of one entry, then lists every item with its kind, size and name.
//
// usage: read_package PACKAGE ENTRY-NAME
//
// The package is mapped where it can be; every Item's name and bytes point into
// it, and nothing is copied.
#include <cstdio>
#include <iostream>
#include <zo_zazu_dade/zo_zazu_dade.hpp>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " PACKAGE ENTRY-NAME\n";
    return 2;
  }
  zo_zazu_dade::Error error;
  const auto package = zo_zazu_dade::Package::Open(argv[1], &error);
  if (!package) {
    std::cerr << argv[1] << ": " << error.message << '\n';
    return 1;
  }
  int code = ZZD_OK;
  const auto item = package->Find(argv[2], &code);
  if (!item) {
    std::cerr << argv[1] << ": " << argv[2] << ": " << zzd_strerror(code) << '\n';
    return 1;
  }
  if (item->is_directory()) {
    std::cout << item->name << " is a directory\n";
  } else {
    std::cout << item->bytes();
  }

  std::cout << "--- " << package->Count() << " items\n";
  for (std::uint32_t i = 0; i < package->Count(); ++i) {
    const auto entry = package->At(i, &code);
    if (!entry) {
      std::cerr << argv[1] << ": item " << i << ": " << zzd_strerror(code) << '\n';
      continue;
    }
    char size[32];
    std::snprintf(size, sizeof size, "%10llu", static_cast<unsigned long long>(entry->size));
    std::cout << (entry->is_directory() ? "d " : "f ") << size << ' ' << entry->name << '\n';
  }
  return 0;
}
