// Directory listing and whole-file output over the host file services.
#include "platform/directory.h"

#include <string_view>

#include "platform/host_file.h"

namespace zzd {
namespace {

constexpr std::wstring_view kCurrentEntry = L".";
constexpr std::wstring_view kParentEntry = L"..";

bool ListNames(const std::wstring& directory, std::vector<std::wstring>& files,
               std::vector<std::wstring>& subdirectories, std::vector<ListedFile>* file_statuses) {
  DirEntry entry;
  DirectorySearch search;
  if (!search.Start(directory, &entry, file_statuses != nullptr)) return false;
  // An error part-way through ends the listing with the names gathered so far.
  bool failed = false;
  do {
    if (entry.name == kCurrentEntry || entry.name == kParentEntry) continue;
    if (entry.is_directory) {
      subdirectories.push_back(entry.name);
      continue;
    }
    files.push_back(entry.name);
    if (file_statuses != nullptr) {
      file_statuses->push_back(ListedFile{entry.examined, entry.regular, entry.size});
    }
  } while (search.Next(&entry, &failed));
  return !failed;
}

}  // namespace

bool ListDirectory(const std::wstring& directory, std::vector<std::wstring>& files,
                   std::vector<std::wstring>& subdirectories) {
  return ListNames(directory, files, subdirectories, nullptr);
}

bool ListDirectory(const std::wstring& directory, std::vector<std::wstring>& files,
                   std::vector<std::wstring>& subdirectories,
                   std::vector<ListedFile>& file_statuses) {
  return ListNames(directory, files, subdirectories, &file_statuses);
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
