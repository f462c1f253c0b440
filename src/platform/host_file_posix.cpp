// Host file services on POSIX.
//
// A FileHandle is a file descriptor. Wide paths become the host's narrow bytes
// through WideToUtf8, the inverse of the decoding that names listed entries, so a
// listed name that is not UTF-8 reaches the same file again.

// Sizes and offsets are 64-bit on every POSIX host, 32-bit ones included.
#define _FILE_OFFSET_BITS 64

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/host_file.h"
#include "platform/text.h"

namespace zzd {
namespace {

static_assert(sizeof(off_t) >= sizeof(std::int64_t), "file offsets must be 64-bit");

// Mode of a new file before the umask applies, and of a new directory.
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kNewDirectoryMode = 0777;

// Largest single read or write request; a larger count transfers fewer bytes,
// which the contract allows. Keeps every count within ssize_t.
constexpr std::uint32_t kMaxTransfer = 1u << 30;

// First guess for the length of the current directory; doubled until it fits.
constexpr std::size_t kInitialCwdCapacity = 256;

// The narrow host form of path. False for a path with an embedded NUL: no POSIX
// name holds one, and cutting the path there would name some other file.
bool HostPath(const std::wstring& path, std::string* host) {
  *host = WideToUtf8(path);
  return host->find('\0') == std::string::npos;
}

int Descriptor(FileHandle file) { return static_cast<int>(file); }

// Opens path with flags | O_NONBLOCK, so that a FIFO without a partner or a device
// that would wait cannot block the call, and fills *info. O_NONBLOCK means nothing
// for a regular file, so only other kinds of file get blocking transfers back.
int OpenWithoutWaiting(const std::string& path, int flags, mode_t mode, struct stat* info) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (::fstat(fd, info) != 0) {
    ::close(fd);
    return -1;
  }
  if (S_ISREG(info->st_mode)) return fd;
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether an entry names a directory, following a link to its target. A dangling
// link, or one that cannot be examined, counts as a file.
bool EntryIsDirectory(DIR* directory, const dirent* entry) {
#ifdef _DIRENT_HAVE_D_TYPE
  if (entry->d_type == DT_DIR) return true;
  if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
#endif
  struct stat info;
  if (::fstatat(::dirfd(directory), entry->d_name, &info, 0) != 0) return false;
  return S_ISDIR(info.st_mode);
}

// Reads the next entry into *entry; false at the end or on an error.
bool ReadEntry(DIR* directory, DirEntry* entry) {
  errno = 0;
  const dirent* next = ::readdir(directory);
  if (next == nullptr) return false;
  entry->name = Utf8ToWide(next->d_name);
  entry->is_directory = EntryIsDirectory(directory, next);
  return true;
}

}  // namespace

FileHandle FileOpenRead(const std::wstring& path) {
  std::string host;
  if (!HostPath(path, &host)) return kInvalidFile;
  struct stat info;
  const int fd = OpenWithoutWaiting(host, O_RDONLY, 0, &info);
  if (fd < 0) return kInvalidFile;
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return kInvalidFile;
  }
  return fd;
}

FileHandle FileCreate(const std::wstring& path) {
  std::string host;
  if (!HostPath(path, &host)) return kInvalidFile;
  // Without O_NONBLOCK, opening a FIFO that nobody reads would wait forever.
  struct stat info;
  const int fd = OpenWithoutWaiting(host, O_WRONLY | O_CREAT | O_TRUNC, kNewFileMode, &info);
  return fd < 0 ? kInvalidFile : fd;
}

bool FileSize(FileHandle file, std::uint64_t* size) {
  struct stat info;
  if (::fstat(Descriptor(file), &info) != 0 || info.st_size < 0) return false;
  *size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool FileRead(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done) {
  *done = 0;
  const std::size_t request = count < kMaxTransfer ? count : kMaxTransfer;
  ssize_t got;
  do {
    got = ::read(Descriptor(file), buffer, request);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  *done = static_cast<std::uint32_t>(got);
  return true;
}

bool FileWrite(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  *done = 0;
  const std::size_t request = count < kMaxTransfer ? count : kMaxTransfer;
  ssize_t put;
  do {
    put = ::write(Descriptor(file), buffer, request);
  } while (put < 0 && errno == EINTR);
  if (put < 0) return false;
  *done = static_cast<std::uint32_t>(put);
  return true;
}

bool FileSeek(FileHandle file, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return ::lseek(Descriptor(file), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

void FileClose(FileHandle file) {
  // Not retried on EINTR: the descriptor is released whatever close reports.
  if (file != kInvalidFile) ::close(Descriptor(file));
}

bool FileDelete(const std::wstring& path) {
  std::string host;
  if (!HostPath(path, &host)) return false;
  return ::unlink(host.c_str()) == 0;
}

const std::uint8_t* FileMapReadOnly(FileHandle file, std::uint64_t size) {
  if (size == 0 || size > std::numeric_limits<std::size_t>::max()) return nullptr;
  void* view =
      ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, Descriptor(file), 0);
  if (view == MAP_FAILED) return nullptr;
  return static_cast<const std::uint8_t*>(view);
}

void FileUnmap(const std::uint8_t* view, std::uint64_t size) {
  if (view == nullptr || size == 0) return;
  ::munmap(const_cast<std::uint8_t*>(view), static_cast<std::size_t>(size));
}

// A search is the DIR stream itself; its descriptor also serves to stat entries
// whose type readdir does not settle.
DirSearch DirSearchFirst(const std::wstring& directory, DirEntry* entry) {
  std::string host;
  if (!HostPath(directory, &host)) return nullptr;
  DIR* stream = ::opendir(host.c_str());
  if (stream == nullptr) return nullptr;
  if (!ReadEntry(stream, entry)) {
    ::closedir(stream);
    return nullptr;
  }
  return stream;
}

bool DirSearchNext(DirSearch search, DirEntry* entry) {
  if (search == nullptr) return false;
  return ReadEntry(static_cast<DIR*>(search), entry);
}

void DirSearchClose(DirSearch search) {
  if (search != nullptr) ::closedir(static_cast<DIR*>(search));
}

bool GetDirectoryId(const std::wstring& path, DirectoryId* id) {
  std::string host;
  if (!HostPath(path, &host)) return false;
  struct stat info;
  if (::stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  id->device = static_cast<std::uint64_t>(info.st_dev);
  id->node = static_cast<std::uint64_t>(info.st_ino);
  return true;
}

bool PathIsDirectory(const std::wstring& path) {
  std::string host;
  if (!HostPath(path, &host)) return false;
  struct stat info;
  return ::stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeDirectory(const std::wstring& path) {
  std::string host;
  if (!HostPath(path, &host)) return false;
  return ::mkdir(host.c_str(), kNewDirectoryMode) == 0;
}

std::wstring CurrentDirectory() {
  std::vector<char> buffer(kInitialCwdCapacity);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::wstring();
    buffer.resize(buffer.size() * 2);
  }
  // Linux reports a directory that lies outside the process's root as
  // "(unreachable)/..."; only an absolute path is a current directory.
  if (static_cast<wchar_t>(buffer[0]) != kPathSeparator) return std::wstring();
  return Utf8ToWide(buffer.data());
}

}  // namespace zzd
