// The list and extract-file tasks: they read a package and change nothing in it.

#include <optional>
#include <string>
#include <vector>

#include "package/package_reader.h"
#include "platform/directory.h"
#include "platform/host_error.h"
#include "platform/host_file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tools/ZoZazuDade/console.h"
#include "tools/ZoZazuDade/messages.h"
#include "tools/ZoZazuDade/package_items.h"
#include "tools/ZoZazuDade/tasks.h"

namespace zzd {

namespace {

// Prints the "[d]: " or "[f]: " line of an item; nothing for a stored type that is
// neither a directory nor a file.
void PrintItemLineOf(const PackageItem& item) {
  if (item.is_directory == 1 || item.is_directory == 0) {
    PrintItemLine(item.is_directory == 1, Utf8ToWide(item.name));
  }
}

// The package that the input text names: standard input for "-", else the file
// at its absolute path, which is also what the reason lines call it.
std::wstring PackagePath(const Options& options) {
  return IsStandardStream(options.input) ? AnsiToWide(options.input)
                                         : FullPath(AnsiToWide(options.input));
}

// Opens the package for reading, mapped when it can be, or read whole from
// standard input; prints "Load failed" and the reason when it cannot be opened as
// a valid package.
bool OpenPackageOrReport(const Options& options, const std::wstring& package, InputBytes* bytes,
                         std::optional<PackageReader>* opened) {
  PackageError error;
  if (IsStandardStream(options.input)) {
    if (OpenPackageFromStandardInput(bytes, opened, &error)) return true;
  } else {
    if (OpenPackageMappedOrRead(package, opened)) return true;
    error = (*opened)->error();
  }
  PrintLoadFailed(package, ReasonOf(error));
  return false;
}

// Whether the mapped package stayed readable for the whole task; prints "Load
// failed" when another process cut it short meanwhile, so that what was read
// from the lost part (zeros) does not pass for the package.
bool StayedIntactOrReport(const PackageReader& reader, const std::wstring& package) {
  if (reader.Intact()) return true;
  PrintLoadFailed(package, kReasonCutShort);
  return false;
}

}  // namespace

std::int32_t RunList(const Options& options) {
  std::wstring package = PackagePath(options);
  InputBytes bytes;  // declared first: the reader may borrow them
  std::optional<PackageReader> opened;
  if (!OpenPackageOrReport(options, package, &bytes, &opened)) return -1;
  const PackageReader& reader = *opened;
  // A record that cannot be fetched ends the walk; the lines printed stay.
  std::int32_t read = 0;
  PackageItem item;
  for (bool have_item = FetchFirstItem(reader, &item); have_item;
       have_item = FetchNextItem(reader, &item)) {
    PrintItemLineOf(item);
    ++read;
  }
  if (!StayedIntactOrReport(reader, package)) return -1;
  if (read < reader.Count()) {
    PrintDamagedPackage(read, reader.Count(), package, ReasonOf(WhyWalkStopped(reader, read)));
    return -1;
  }
  return 0;
}

std::int32_t RunExtractFile(const Options& options) {
  const bool to_standard_output = IsStandardStream(options.output);
  std::wstring output =
      to_standard_output ? AnsiToWide(options.output) : FullPath(AnsiToWide(options.output));
  std::wstring package = PackagePath(options);
  // Separators are not converted: an entry below a directory is named with '/', as
  // the list task prints it.
  std::string key = WideToUtf8(AnsiToWide(options.name));

  InputBytes bytes;  // declared first: the reader may borrow them
  std::optional<PackageReader> opened;
  if (!OpenPackageOrReport(options, package, &bytes, &opened)) return -1;
  const PackageReader& reader = *opened;
  PackageItem item;
  if (!FetchItemByName(reader, key, &item)) {
    PrintNotFound(AnsiToWide(options.name), ReasonOf(WhyNotFound(reader, key)));
    return -1;
  }

  if (item.is_directory == 1) {
    // Nothing is written for a directory, also when an output path is given. The
    // line is the result of a run without an output file; with one, it is progress.
    if (output.empty() || !IsQuiet()) PrintItemLineOf(item);
  } else if (item.is_directory == 0 && to_standard_output) {
    // The bytes go out as they are, past the console's stream and its line ends.
    if (!StayedIntactOrReport(reader, package)) return -1;
    if (!FileWriteFully(StandardOutputFile(), item.data, item.size)) {
      PrintWriteFailed(output, ReasonOf(LastHostError()));
      return -1;
    }
  } else if (item.is_directory == 0) {
    if (output.empty()) {
      PrintItemNameAndSize(Utf8ToWide(item.name), static_cast<std::int32_t>(item.size));
    } else {
      // The output file may be the package itself: its creation truncates the file
      // under the view, so the bytes are taken out of the view first.
      std::vector<std::uint8_t> content(item.data, item.data + item.size);
      if (!StayedIntactOrReport(reader, package)) return -1;
      // Windows refuses to replace a file while a view of it is mapped: the package
      // is released before the output is created, and not looked at again.
      opened.reset();
      // The lines printed so far come before the bytes, should the output be
      // standard output itself.
      FlushStandardOutput();
      CreateDirectoryChain(ParentPath(output));
      if (!WriteWholeFile(output, content.data(), static_cast<std::uint32_t>(content.size()))) {
        PrintWriteFailed(output, ReasonOf(LastHostError()));
        return -1;
      }
    }
  }
  if (opened && !StayedIntactOrReport(*opened, package)) return -1;
  if (!IsQuiet()) PrintExtractSuccess();
  return 0;
}

}  // namespace zzd
