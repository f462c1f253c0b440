#include "platform/windows_host.h"

#include <string>

#include "platform/file_identity.h"

namespace zzd {

bool GetFileIdentity(const std::wstring& path, FileIdentity* identity) {
  if (path.empty() || path.find(L'\0') != std::wstring::npos) return false;
  // Attributes only: this opens also a file that another handle holds without
  // sharing, such as a package being written.
  HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  if (!known) return false;
  identity->device = info.dwVolumeSerialNumber;
  identity->node = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace zzd
