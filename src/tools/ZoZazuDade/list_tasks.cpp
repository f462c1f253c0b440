// The list and extract-file tasks: they read a package and change nothing in it.

#include <optional>
#include <string>
#include <vector>

#include "package/package_reader.h"
#include "platform/directory.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tools/ZoZazuDade/console.h"
#include "tools/ZoZazuDade/package_items.h"
#include "tools/ZoZazuDade/tasks.h"

namespace zzd {

namespace {

// Prints the "[d]: " or "[f]: " line of an item; nothing for a stored type that is
// neither a directory nor a file.
void PrintItemLine(const PackageItem& item) {
  if (item.is_directory == 1) {
    PrintWideLine("[d]: ", Utf8ToWide(item.name));
  } else if (item.is_directory == 0) {
    PrintWideLine("[f]: ", Utf8ToWide(item.name));
  }
}

// Opens the package for reading, mapped when it can be; prints "Load failed" when it
// cannot be opened as a valid package.
bool OpenPackageOrReport(const std::wstring& package, std::optional<PackageReader>* opened) {
  if (OpenPackageMappedOrRead(package, opened)) return true;
  PrintText("Load failed\n");
  return false;
}

// Whether the mapped package stayed readable for the whole task; prints "Load
// failed" when another process cut it short meanwhile, so that what was read
// from the lost part (zeros) does not pass for the package.
bool StayedIntactOrReport(const PackageReader& reader) {
  if (reader.Intact()) return true;
  PrintText("Load failed\n");
  return false;
}

}  // namespace

std::int32_t RunList(const Options& options) {
  std::wstring package = FullPath(AnsiToWide(options.input));
  std::optional<PackageReader> opened;
  if (!OpenPackageOrReport(package, &opened)) return -1;
  const PackageReader& reader = *opened;
  // A record that cannot be fetched ends the walk; the lines printed stay.
  std::int32_t read = 0;
  PackageItem item;
  for (bool have_item = FetchFirstItem(reader, &item); have_item;
       have_item = FetchNextItem(reader, &item)) {
    PrintItemLine(item);
    ++read;
  }
  if (!StayedIntactOrReport(reader)) return -1;
  if (read < reader.Count()) {
    PrintDamagedPackageLine(read, reader.Count());
    return -1;
  }
  return 0;
}

std::int32_t RunExtractFile(const Options& options) {
  std::wstring output = FullPath(AnsiToWide(options.output));
  std::wstring package = FullPath(AnsiToWide(options.input));
  // Separators are not converted: an entry below a directory is named with '/', as
  // the list task prints it.
  std::string key = WideToUtf8(AnsiToWide(options.name));

  std::optional<PackageReader> opened;
  if (!OpenPackageOrReport(package, &opened)) return -1;
  const PackageReader& reader = *opened;
  PackageItem item;
  if (!FetchItemByName(reader, key, &item)) {
    PrintText("Not found\n");
    return -1;
  }

  if (item.is_directory == 1) {
    // Nothing is written for a directory, also when an output path is given.
    PrintItemLine(item);
  } else if (item.is_directory == 0) {
    if (output.empty()) {
      PrintWideLine("", Utf8ToWide(item.name));
      PrintNumberLine("size: ", static_cast<std::int32_t>(item.size));
    } else {
      // The output file may be the package itself: its creation truncates the file
      // under the view, so the bytes are taken out of the view first.
      std::vector<std::uint8_t> content(item.data, item.data + item.size);
      if (!StayedIntactOrReport(reader)) return -1;
      // Windows refuses to replace a file while a view of it is mapped: the package
      // is released before the output is created, and not looked at again.
      opened.reset();
      // The lines printed so far come before the bytes, should the output be
      // standard output itself.
      FlushStandardOutput();
      CreateDirectoryChain(ParentPath(output));
      if (!WriteWholeFile(output, content.data(), static_cast<std::uint32_t>(content.size()))) {
        PrintWideLine("write failed: ", output);
        return -1;
      }
    }
  }
  if (opened && !StayedIntactOrReport(*opened)) return -1;
  PrintText("Extract success\n");
  return 0;
}

}  // namespace zzd
