// Directory listing and whole-file output over the host file services.
#include "platform/directory.h"

#include <string_view>

#include "platform/host_file.h"

namespace zzd {
namespace {

constexpr std::wstring_view kCurrentEntry = L".";
constexpr std::wstring_view kParentEntry = L"..";

}  // namespace

bool ListDirectory(const std::wstring& directory, std::vector<std::wstring>& files,
                   std::vector<std::wstring>& subdirectories) {
  DirEntry entry;
  const DirSearch search = DirSearchFirst(directory, &entry);
  if (search == nullptr) return false;
  // An error part-way through ends the listing with the names gathered so far.
  bool failed = false;
  do {
    if (entry.name == kCurrentEntry || entry.name == kParentEntry) continue;
    (entry.is_directory ? subdirectories : files).push_back(entry.name);
  } while (DirSearchNext(search, &entry, &failed));
  DirSearchClose(search);
  return !failed;
}

bool WriteWholeFile(const std::wstring& path, const std::uint8_t* buffer, std::uint32_t length) {
  if (buffer == nullptr && length != 0) return false;
  const FileHandle file = FileCreate(path);
  if (file == kInvalidFile) return false;
  const bool ok = FileWriteFully(file, buffer, length);
  FileClose(file);
  return ok;
}

}  // namespace zzd
