// The extract task: recreates every directory and file of a package below an
// output directory.

#include <optional>
#include <string>

#include "package/package_reader.h"
#include "platform/directory.h"
#include "platform/host_error.h"
#include "platform/host_file.h"
#include "platform/output_tree.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tools/ZoZazuDade/console.h"
#include "tools/ZoZazuDade/messages.h"
#include "tools/ZoZazuDade/package_items.h"
#include "tools/ZoZazuDade/tasks.h"

namespace zzd {

namespace {

// The entry name as a host path below the output directory: '/' becomes the host
// separator.
std::wstring ToLocalName(const std::string& entry_name) {
  std::wstring local = Utf8ToWide(entry_name);
  if constexpr (kPathSeparator != L'/') {
    local = ReplaceAll(local, L"/", std::wstring(1, kPathSeparator));
  }
  return local;
}

// Why a directory item's target is no directory after its chain was made.
std::wstring WhyNoDirectory(const std::wstring& target) {
  const HostError why = LastHostError();
  const PathKind kind = GetPathKind(target);
  if (kind != PathKind::kMissing && kind != PathKind::kDirectory) return kReasonNotDirectory;
  return ReasonOf(why);
}

}  // namespace

std::int32_t RunExtract(const Options& options) {
  std::wstring output = FullPath(AnsiToWide(options.output));
  const bool from_standard_input = IsStandardStream(options.input);
  std::wstring package =
      from_standard_input ? AnsiToWide(options.input) : FullPath(AnsiToWide(options.input));
  // Possible only when -h ended the parse before its checks. Without this the
  // targets would be the item names below the root of the file system.
  if (output.empty()) {
    PrintNoValidArguments(L"-e");
    return -1;
  }

  // Read whole into memory, never mapped: a file written below may be the package.
  InputBytes bytes;  // declared first: the reader may borrow them
  std::optional<PackageReader> opened;
  PackageError error;
  bool loaded = false;
  if (from_standard_input) {
    loaded = OpenPackageFromStandardInput(&bytes, &opened, &error);
  } else {
    opened.emplace();
    loaded = opened->Open(package, false);
    error = opened->error();
  }
  if (!loaded) {
    PrintLoadFailed(package, ReasonOf(error));
    return -1;
  }
  const PackageReader& reader = *opened;
  if (!IsQuiet()) PrintItemCount(reader.Count());

  // Every target is reached from the output directory down without following a
  // link below it, so that no item lands outside it.
  OutputTree tree(output);
  std::int32_t read = 0;
  PackageItem item;
  for (bool have_item = FetchFirstItem(reader, &item); have_item;
       have_item = FetchNextItem(reader, &item)) {
    ++read;
    if (item.is_directory != 0 && item.is_directory != 1) continue;
    bool is_directory = item.is_directory == 1;
    std::wstring local = ToLocalName(item.name);
    std::wstring target = output;
    target.push_back(kPathSeparator);
    target += local;
    if (!IsQuiet()) PrintItemLine(is_directory, local);

    // Every target must stay below the output directory and name a plain entry
    // there (on Windows, no device and no name the host would trim).
    if (IsUnsafeRelativeName(local)) {
      PrintWriteFailed(target, kReasonUnsafeName);
      return -1;
    }
    if (is_directory) {
      // A file of the same name in the way, a link, or a level that cannot be made
      // leaves no directory for the items below it.
      if (!tree.MakeDirectory(local)) {
        PrintWriteFailed(target, WhyNoDirectory(target));
        return -1;
      }
      continue;
    }
    if (!tree.WriteFile(local, item.data, item.size)) {
      PrintWriteFailed(target, ReasonOf(LastHostError()));
      return -1;
    }
  }
  // A record that cannot be fetched ends the walk; what was written stays.
  if (read < reader.Count()) {
    PrintDamagedPackage(read, reader.Count(), package, ReasonOf(WhyWalkStopped(reader, read)));
    return -1;
  }
  if (!IsQuiet()) PrintExtractSuccess();
  return 0;
}

}  // namespace zzd
