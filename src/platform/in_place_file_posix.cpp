// Opens, probes and cuts existing files through POSIX calls, after turning the wide path into a
// UTF-8 name.
#define _FILE_OFFSET_BITS 64

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/host_error.h"
#include "platform/in_place_file.h"
#include "platform/text.h"

namespace zzd {

namespace {

bool HostPath(const std::wstring& path, std::string* host) {
  *host = WideToUtf8(path);
  // An embedded NUL would end c_str() early and name a different file.
  return !host->empty() && host->find('\0') == std::string::npos;
}

}  // namespace

HostFile FileOpenInPlace(const std::wstring& path) {
  std::string host;
  if (!HostPath(path, &host)) return FailWith(HostError::Kind::kUnusableName, HostFile());
  int fd;
  // A signal may interrupt the wait for a FIFO's reader; the open then starts again.
  do {
    fd = ::open(host.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? FailWithHost(HostFile()) : HostFile(fd);
}

bool FileTruncateHere(FileHandle file) {
  const int fd = static_cast<int>(file);
  const off_t here = ::lseek(fd, 0, SEEK_CUR);
  return (here >= 0 && ::ftruncate(fd, here) == 0) || FailWithHost(false);
}

bool PathIsWritable(const std::wstring& path) {
  std::string host;
  // AT_EACCESS tests the effective ids, the ones open() goes by.
  return HostPath(path, &host) && ::faccessat(AT_FDCWD, host.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace zzd
