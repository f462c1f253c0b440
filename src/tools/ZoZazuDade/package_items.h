// Opening packages and fetching their items for the tasks that read packages.
//
// The list and extract-file tasks map a package read-only when they can, so that
// listing it or looking up one item touches only the pages of its index instead
// of reading the whole file into a heap buffer first. A package that cannot be
// mapped (a scrambled container, whose payload must be unscrambled in a writable
// copy) is read into memory; the two ways accept exactly the same packages and
// give the same items. A task that writes files reads the package into memory
// instead, or copies what it writes out of the view first: a file it writes may
// be the package itself, and truncating a mapped file makes its view unreadable.
//
// PackageReader leaves PackageItem::is_directory as it was for such an item, so a
// reused item would take the type of the item before it and be extracted or
// listed as that. Each fetch here first sets the flag to kUnknownItemType; the
// tasks then skip an item whose flag is neither 0 nor 1.
#ifndef ZZD_TOOLS_ZOZAZUDADE_PACKAGE_ITEMS_H_
#define ZZD_TOOLS_ZOZAZUDADE_PACKAGE_ITEMS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "package/package_reader.h"
#include "platform/host_file.h"

namespace zzd {

inline constexpr std::int32_t kUnknownItemType = -1;

// Opens the package at path into *reader (made afresh), mapped when it can be;
// false when it can be neither mapped nor read into memory as a valid package.
inline bool OpenPackageMappedOrRead(const std::wstring& path,
                                    std::optional<PackageReader>* reader) {
  reader->emplace();
  if ((*reader)->Open(path, true)) return true;
  // A reader is opened only once; the second way needs a new one.
  reader->emplace();
  return (*reader)->Open(path, false);
}

// The bytes of a package read from standard input, which a reader borrows.
using InputBytes = HeapArray<std::uint8_t>;

// Reads the whole of standard input into *bytes and opens it as the package in
// *reader (made afresh), within the limit of a package file; false, with *error
// telling why, when it cannot be read or is no valid package. The reader borrows
// the bytes: *bytes must outlive it.
inline bool OpenPackageFromStandardInput(InputBytes* bytes, std::optional<PackageReader>* reader,
                                         PackageError* error) {
  reader->emplace();
  std::uint64_t size = 0;
  if (!FileReadToEnd(StandardInputFile(), PackageReader::kMaxFileSize, bytes, &size)) {
    *error = PackageError{};
    if (size > PackageReader::kMaxFileSize) {
      // Its size is not known, only that it passes the limit.
      error->kind = PackageError::Kind::kTooLarge;
      error->size = 0;
      error->limit = PackageReader::kMaxFileSize;
    } else {
      error->kind = PackageError::Kind::kHost;
      error->host = LastHostError();
    }
    return false;
  }
  return (*reader)->OpenMemory(bytes->data(), static_cast<std::size_t>(size), error);
}

// Why a walk over the items stopped at position read before the end.
inline PackageError WhyWalkStopped(const PackageReader& reader, std::int32_t read) {
  PackageEntry entry;
  PackageError error;
  reader.EntryAt(static_cast<std::uint32_t>(read), &entry, &error);
  return error;
}

// Why no item of the name could be fetched.
inline PackageError WhyNotFound(const PackageReader& reader, const std::string& name) {
  PackageEntry entry;
  PackageError error;
  if (reader.FindEntry(name, &entry, &error)) {
    // Found in place, but not as an item to hand out.
    error = PackageError{};
    error.kind = PackageError::Kind::kNoSuchEntry;
  }
  return error;
}

inline bool FetchFirstItem(const PackageReader& reader, PackageItem* item) {
  item->is_directory = kUnknownItemType;
  return reader.First(item);
}

inline bool FetchNextItem(const PackageReader& reader, PackageItem* item) {
  item->is_directory = kUnknownItemType;
  return reader.Next(item);
}

inline bool FetchItemByName(const PackageReader& reader, const std::string& name,
                            PackageItem* item) {
  item->is_directory = kUnknownItemType;
  return reader.Find(name, item);
}

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADE_PACKAGE_ITEMS_H_
