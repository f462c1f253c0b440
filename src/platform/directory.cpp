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
  DirectorySearch search;
  if (!search.Start(directory, &entry)) return false;
  // An error part-way through ends the listing with the names gathered so far.
  bool failed = false;
  do {
    if (entry.name == kCurrentEntry || entry.name == kParentEntry) continue;
    (entry.is_directory ? subdirectories : files).push_back(entry.name);
  } while (search.Next(&entry, &failed));
  return !failed;
}

bool WriteWholeFile(const std::wstring& path, const std::uint8_t* buffer, std::uint32_t length) {
  if (buffer == nullptr && length != 0) return false;
  HostFile file = FileCreate(path);
  if (!file.is_open()) return false;
  if (!FileWriteFully(file.handle(), buffer, length)) return false;
  // The host may report a failed write only when the file is closed.
  return file.Close();
}

}  // namespace zzd
