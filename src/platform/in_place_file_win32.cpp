/*
 * Opens, probes and cuts existing files through Win32 calls, which take the wide path as it is.
 */
#include "platform/windows_host.h"

#include <string>

#include "platform/host_error.h"
#include "platform/in_place_file.h"

namespace zzd {

HostFile FileOpenInPlace(const std::wstring& path) {
  // c_str() would end at an embedded NUL and name another file.
  if (path.empty() || path.find(L'\0') != std::wstring::npos) {
    return FailWith(HostError::Kind::kUnusableName, HostFile());
  }
  // OPEN_EXISTING neither creates nor truncates, so old bytes stay until they are overwritten or
  // cut off.
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailWithHost(HostFile());
  return HostFile(reinterpret_cast<FileHandle>(handle));
}

bool FileTruncateHere(FileHandle file) {
  // SetEndOfFile cuts at the handle's own file pointer, so no position is read first.
  return ::SetEndOfFile(reinterpret_cast<HANDLE>(file)) != 0 || FailWithHost(false);
}

bool PathIsWritable(const std::wstring& path) {
  if (path.empty() || path.find(L'\0') != std::wstring::npos) return false;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

}  // namespace zzd
