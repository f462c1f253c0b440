// Identifies a file by the device and inode numbers that stat reports, with 64-bit offsets
// requested before any system header reads the macro.
#define _FILE_OFFSET_BITS 64

#include <sys/stat.h>

#include <string>

#include "platform/file_identity.h"
#include "platform/text.h"

namespace zzd {

bool GetFileIdentity(const std::wstring& path, FileIdentity* identity) {
  const std::string host = WideToUtf8(path);
  // c_str would end at an embedded NUL and so name another file.
  if (host.empty() || host.find('\0') != std::string::npos) return false;
  struct stat info;
  if (::stat(host.c_str(), &info) != 0) return false;
  identity->device = static_cast<std::uint64_t>(info.st_dev);
  identity->node = static_cast<std::uint64_t>(info.st_ino);
  return true;
}

}  // namespace zzd
