// Host file services on POSIX.
//
// A FileHandle is a file descriptor. Wide paths become the host's narrow bytes
// through WideToUtf8, the inverse of the decoding that names listed entries, so a
// listed name that is not UTF-8 reaches the same file again.

// Sizes and offsets are 64-bit on every POSIX host, 32-bit ones included.
#define _FILE_OFFSET_BITS 64

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/host_error.h"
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

// First guess for the length of the current directory or a link's text; doubled
// until it fits.
constexpr std::size_t kInitialCwdCapacity = 256;

// Links followed before a chain counts as a loop (the host's own limit is 40).
constexpr int kMaxLinkHops = 40;

// Names tried for a new file beside another before giving up.
constexpr int kMaxReplacementNames = 1000;

// The narrow host form of path. False for a path with an embedded NUL: no POSIX
// name holds one, and cutting the path there would name some other file.
bool HostPath(const std::wstring& path, std::string* host) {
  *host = WideToUtf8(path);
  if (host->find('\0') == std::string::npos) return true;
  return FailWith(HostError::Kind::kUnusableName, false);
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
  if (fd < 0) return FailWithHost(-1);
  if (::fstat(fd, info) != 0) {
    RecordHostError(CurrentHostError());
    ::close(fd);
    return -1;
  }
  if (S_ISREG(info->st_mode)) return fd;
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    RecordHostError(CurrentHostError());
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

// Reads the next entry into *entry; false at the end or on an error, which
// *failed tells apart.
bool ReadEntry(DIR* directory, DirEntry* entry, bool* failed) {
  errno = 0;
  const dirent* next = ::readdir(directory);
  if (next == nullptr) {
    *failed = errno != 0;
    return false;
  }
  *failed = false;
  entry->name = Utf8ToWide(next->d_name);
  entry->is_directory = EntryIsDirectory(directory, next);
  return true;
}

// Guarded views. A read from a page of a file mapping whose file no longer covers
// it raises SIGBUS; for a page inside a guarded view, the handler maps zero pages
// over the rest of the view, marks the view, and returns, so that the read is made
// again and sees zeros. A fault anywhere else gets the disposition that was there
// before, by restoring it and letting the access fault once more.
constexpr int kGuardSlots = 16;

struct GuardSlot {
  std::atomic<std::uintptr_t> start{0};  // 0: slot free; 1: claimed, view not yet made
  std::atomic<std::size_t> size{0};
  std::atomic<int> faulted{0};
};

GuardSlot g_guards[kGuardSlots];
struct sigaction g_previous_bus_action;
std::uintptr_t g_page_size = 0;
bool g_guard_installed = false;

void OnBusError(int signal_number, siginfo_t* info, void* /*context*/) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  // Only a fault of the process's own access has an address worth looking at.
  if (info->si_code > 0) {
    for (GuardSlot& slot : g_guards) {
      const std::uintptr_t start = slot.start.load();
      const std::size_t size = slot.size.load();
      if (start <= 1 || address < start || address - start >= size) continue;
      const std::uintptr_t page = address & ~(g_page_size - 1);
      const std::uintptr_t end = start + ((size + g_page_size - 1) & ~(g_page_size - 1));
      void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                           MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS, -1, 0);
      if (zeros == MAP_FAILED) break;
      slot.faulted.store(1);
      return;
    }
  }
  ::sigaction(SIGBUS, &g_previous_bus_action, nullptr);
  // A signal sent by someone is sent again; a fault happens again when the access
  // is retried, and meets the previous disposition (or a sanitizer's handler).
  if (info->si_code <= 0) ::raise(signal_number);
}

bool InstallGuard() {
  if (g_guard_installed) return true;
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return false;
  g_page_size = static_cast<std::uintptr_t>(page_size);
  struct sigaction action = {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGBUS, &action, &g_previous_bus_action) != 0) return false;
  g_guard_installed = true;
  return true;
}

GuardSlot* FindGuard(const std::uint8_t* view) {
  const auto start = reinterpret_cast<std::uintptr_t>(view);
  if (start <= 1) return nullptr;
  for (GuardSlot& slot : g_guards) {
    if (slot.start.load() == start) return &slot;
  }
  return nullptr;
}

}  // namespace

FileHandle StandardInputFile() {
  return ::fcntl(STDIN_FILENO, F_GETFD) < 0 ? FailWithHost(kInvalidFile) : FileHandle{STDIN_FILENO};
}

FileHandle StandardOutputFile() {
  return ::fcntl(STDOUT_FILENO, F_GETFD) < 0 ? FailWithHost(kInvalidFile)
                                             : FileHandle{STDOUT_FILENO};
}

bool FileIsTerminal(FileHandle file) {
  return file != kInvalidFile && ::isatty(Descriptor(file)) == 1;
}

HostFile FileOpenRead(const std::wstring& path) {
  std::string host;
  if (!HostPath(path, &host)) return FailWith(HostError::Kind::kUnusableName, HostFile());
  struct stat info;
  // Refused by its type before it is opened: opening a FIFO would release a writer
  // waiting on it, and opening a device is something its driver sees.
  if (::stat(host.c_str(), &info) != 0) return FailWithHost(HostFile());
  if (!S_ISREG(info.st_mode)) {
    return FailWith(
        S_ISDIR(info.st_mode) ? HostError::Kind::kIsDirectory : HostError::Kind::kNotRegularFile,
        HostFile());
  }
  const int fd = OpenWithoutWaiting(host, O_RDONLY, 0, &info);
  if (fd < 0) return FailWithHost(HostFile());
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return FailWith(
        S_ISDIR(info.st_mode) ? HostError::Kind::kIsDirectory : HostError::Kind::kNotRegularFile,
        HostFile());
  }
  return HostFile(fd);
}

HostFile FileOpenReadWithSize(const std::wstring& path, bool examined_regular,
                              std::uint64_t* size) {
  if (!examined_regular) {
    HostFile file = FileOpenRead(path);
    if (file.is_open() && !FileSize(file.handle(), size)) return HostFile();
    return file;
  }
  std::string host;
  if (!HostPath(path, &host)) return FailWith(HostError::Kind::kUnusableName, HostFile());
  struct stat info;
  const int fd = OpenWithoutWaiting(host, O_RDONLY, 0, &info);
  if (fd < 0) return FailWithHost(HostFile());
  if (!S_ISREG(info.st_mode) || info.st_size < 0) {
    ::close(fd);
    return FailWith(
        S_ISDIR(info.st_mode) ? HostError::Kind::kIsDirectory : HostError::Kind::kNotRegularFile,
        HostFile());
  }
  *size = static_cast<std::uint64_t>(info.st_size);
  return HostFile(fd);
}

HostFile FileCreate(const std::wstring& path) {
  std::string host;
  if (!HostPath(path, &host)) return HostFile();
  // Without O_NONBLOCK, opening a FIFO that nobody reads would wait forever.
  struct stat info;
  const int fd = OpenWithoutWaiting(host, O_WRONLY | O_CREAT | O_TRUNC, kNewFileMode, &info);
  return fd < 0 ? HostFile() : HostFile(fd);
}

bool FileSize(FileHandle file, std::uint64_t* size) {
  struct stat info;
  if (::fstat(Descriptor(file), &info) != 0) return FailWithHost(false);
  if (info.st_size < 0) return FailWith(HostError::Kind::kNotRegularFile, false);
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
  if (got < 0) return FailWithHost(false);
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
  if (put < 0) return FailWithHost(false);
  *done = static_cast<std::uint32_t>(put);
  return true;
}

bool FileSeek(FileHandle file, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  if (::lseek(Descriptor(file), static_cast<off_t>(offset), SEEK_SET) >= 0) return true;
  return FailWithHost(false);
}

void FileStartWriteBack(FileHandle file, std::uint64_t offset, std::uint64_t size) {
#ifdef __linux__
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
      size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return;
  }
  // A failure (a pipe, a device) only means the bytes go out later.
  ::sync_file_range(Descriptor(file), static_cast<off_t>(offset), static_cast<off_t>(size),
                    SYNC_FILE_RANGE_WRITE);
#else
  static_cast<void>(file);
  static_cast<void>(offset);
  static_cast<void>(size);
#endif
}

void FileDropCachedBytes(const std::wstring& path) {
#ifdef __linux__
  std::string host;
  struct stat info;
  if (!HostPath(path, &host) || ::stat(host.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return;
  }
  const int fd = OpenWithoutWaiting(host, O_RDONLY, 0, &info);
  if (fd < 0) return;
  if (S_ISREG(info.st_mode)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
#else
  static_cast<void>(path);
#endif
}

bool FileClose(FileHandle file) {
  // Not retried on EINTR: the descriptor is released whatever close reports, and
  // after EINTR the outcome of the close is not known.
  if (file == kInvalidFile) return true;
  if (::close(Descriptor(file)) == 0) return true;
  return FailWithHost(false);
}

bool FileDelete(const std::wstring& path) {
  std::string host;
  if (!HostPath(path, &host)) return false;
  if (::unlink(host.c_str()) == 0) return true;
  return FailWithHost(false);
}

const std::uint8_t* FileMapReadOnly(FileHandle file, std::uint64_t size) {
  if (size == 0) return nullptr;
  if (size > std::numeric_limits<std::size_t>::max()) {
    return FailWith(HostError::Kind::kNoMemory, nullptr);
  }
  if (!InstallGuard()) return FailWithHost(nullptr);
  // A slot is claimed with a start of 1, which no view has, before the view exists.
  GuardSlot* free_slot = nullptr;
  for (GuardSlot& slot : g_guards) {
    std::uintptr_t expected = 0;
    if (slot.start.compare_exchange_strong(expected, 1)) {
      free_slot = &slot;
      break;
    }
  }
  // An unguarded view could end the process; the caller reads the file instead.
  if (free_slot == nullptr) return FailWith(HostError::Kind::kNoMemory, nullptr);
  void* view =
      ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, Descriptor(file), 0);
  if (view == MAP_FAILED) {
    const HostError error = CurrentHostError();
    free_slot->start.store(0);
    RecordHostError(error);
    return nullptr;
  }
  free_slot->faulted.store(0);
  free_slot->size.store(static_cast<std::size_t>(size));
  free_slot->start.store(reinterpret_cast<std::uintptr_t>(view));
  return static_cast<const std::uint8_t*>(view);
}

void FileUnmap(const std::uint8_t* view, std::uint64_t size) {
  if (view == nullptr || size == 0) return;
  if (GuardSlot* slot = FindGuard(view)) slot->start.store(0);
  ::munmap(const_cast<std::uint8_t*>(view), static_cast<std::size_t>(size));
}

bool FileViewIntact(const std::uint8_t* view) {
  const GuardSlot* slot = FindGuard(view);
  return slot == nullptr || slot->faulted.load() == 0;
}

FileHandle FileFromDescriptor(int descriptor) {
  if (descriptor < 0 || ::fcntl(descriptor, F_GETFD) < 0) {
    if (descriptor < 0) errno = EBADF;
    return FailWithHost(kInvalidFile);
  }
  return descriptor;
}

bool FileIsRegular(FileHandle file) {
  struct stat info;
  if (::fstat(Descriptor(file), &info) != 0) return FailWithHost(false);
  if (S_ISREG(info.st_mode)) return true;
  return FailWith(
      S_ISDIR(info.st_mode) ? HostError::Kind::kIsDirectory : HostError::Kind::kNotRegularFile,
      false);
}

bool FileReadFullyAt(FileHandle file, std::uint64_t offset, void* buffer, std::uint32_t size) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::uint32_t total = 0;
  while (total < size) {
    const std::uint64_t at = offset + total;
    if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      errno = EOVERFLOW;
      return FailWithHost(false);
    }
    const std::uint32_t rest = size - total;
    ssize_t got;
    do {
      got = ::pread(Descriptor(file), bytes + total, rest < kMaxTransfer ? rest : kMaxTransfer,
                    static_cast<off_t>(at));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return FailWithHost(false);
    if (got == 0) return FailWith(HostError::Kind::kEndedEarly, false);
    total += static_cast<std::uint32_t>(got);
  }
  return true;
}

// The listing is the DIR stream itself; its descriptor also serves to stat entries
// whose type readdir does not tell.
bool DirectorySearch::Start(const std::wstring& directory, DirEntry* entry) {
  if (listing_ != nullptr) return false;
  std::string host;
  if (!HostPath(directory, &host)) return false;
  DIR* stream = ::opendir(host.c_str());
  if (stream == nullptr) return FailWithHost(false);
  bool failed = false;
  if (!ReadEntry(stream, entry, &failed)) {
    if (failed) {
      RecordHostError(CurrentHostError());
      ::closedir(stream);
      return false;
    }
    // Not even "." was listed: a directory without entries, which is not a failure.
    entry->name = L".";
    entry->is_directory = true;
  }
  listing_ = stream;
  return true;
}

bool DirectorySearch::Next(DirEntry* entry, bool* failed) {
  bool error = listing_ == nullptr;
  const bool more = !error && ReadEntry(static_cast<DIR*>(listing_), entry, &error);
  if (error) RecordHostError(CurrentHostError());
  if (failed != nullptr) *failed = error;
  return more;
}

void DirectorySearch::Close() {
  if (listing_ != nullptr) ::closedir(static_cast<DIR*>(std::exchange(listing_, nullptr)));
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

bool PathFileSize(const std::wstring& path, std::uint64_t* size) {
  std::string host;
  struct stat info;
  if (!HostPath(path, &host) || ::stat(host.c_str(), &info) != 0 || info.st_size < 0) return false;
  *size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool PathFileStatus(const std::wstring& path, std::uint64_t* size, bool* regular) {
  std::string host;
  struct stat info;
  if (!HostPath(path, &host) || ::stat(host.c_str(), &info) != 0 || info.st_size < 0) return false;
  *size = static_cast<std::uint64_t>(info.st_size);
  *regular = S_ISREG(info.st_mode);
  return true;
}

bool DirectoryLookups::Open(const std::wstring& path) {
  Close();
  std::string host;
  if (!HostPath(path, &host)) return false;
  int fd;
  do {
    fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FailWithHost(false);
  descriptor_ = fd;
  return true;
}

bool DirectoryLookups::FileStatus(const std::wstring& name, std::uint64_t* size,
                                  bool* regular) const {
  std::string host;
  struct stat info;
  if (descriptor_ < 0 || !HostPath(name, &host) ||
      ::fstatat(descriptor_, host.c_str(), &info, 0) != 0 || info.st_size < 0) {
    return false;
  }
  *size = static_cast<std::uint64_t>(info.st_size);
  *regular = S_ISREG(info.st_mode);
  return true;
}

void DirectoryLookups::Close() {
  if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
}

PathKind GetPathKind(const std::wstring& path) {
  std::string host;
  struct stat info;
  if (!HostPath(path, &host) || ::stat(host.c_str(), &info) != 0) return PathKind::kMissing;
  if (S_ISREG(info.st_mode)) return PathKind::kRegularFile;
  if (S_ISDIR(info.st_mode)) return PathKind::kDirectory;
  return PathKind::kOther;
}

std::wstring FinalLinkTarget(const std::wstring& path) {
  std::wstring current = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    std::string host;
    if (!HostPath(current, &host)) return std::wstring();
    struct stat info;
    // Whatever cannot be examined is not a link: writing there fails on its own.
    if (::lstat(host.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::vector<char> text(kInitialCwdCapacity);
    ssize_t length;
    while ((length = ::readlink(host.c_str(), text.data(), text.size())) >= 0 &&
           static_cast<std::size_t>(length) == text.size()) {
      text.resize(text.size() * 2);
    }
    if (length <= 0) return FailWith(HostError::Kind::kLinkNotFollowed, std::wstring());
    std::wstring target = Utf8ToWide(std::string(text.data(), static_cast<std::size_t>(length)));
    if (target.front() != kPathSeparator) {
      const std::wstring::size_type slash = current.rfind(kPathSeparator);
      if (slash != std::wstring::npos) target.insert(0, current, 0, slash + 1);
    }
    current = std::move(target);
  }
  return FailWith(HostError::Kind::kLinkNotFollowed, std::wstring());
}

HostFile FileCreateReplacement(const std::wstring& path, std::wstring* created) {
  std::string host;
  if (!HostPath(path, &host)) return HostFile();
  struct stat existing;
  const bool replaces = ::stat(host.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  // A file that the process may not write is not replaced either: renaming over
  // it would need only the directory's permission.
  if (replaces && ::faccessat(AT_FDCWD, host.c_str(), W_OK, AT_EACCESS) != 0) {
    return FailWithHost(HostFile());
  }
  const std::wstring::size_type slash = path.rfind(kPathSeparator);
  const std::wstring directory =
      slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
  // A hidden name of its own rather than one made from the file's name, which could
  // then grow past the host's limit on a name.
  static unsigned serial = 0;
  const std::wstring prefix = directory + L".zzd-" + std::to_wstring(::getpid()) + L"-";
  for (int attempt = 0; attempt < kMaxReplacementNames; ++attempt) {
    const std::wstring name = prefix + std::to_wstring(++serial) + L".tmp";
    if (!HostPath(name, &host)) return HostFile();
    int fd;
    do {
      fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, kNewFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return FailWithHost(HostFile());
    }
    if (replaces) {
      // The owner first: a change of owner may clear the set-id bits of the mode.
      if (::fchown(fd, existing.st_uid, existing.st_gid) != 0 &&
          (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())) {
        // Not permitted: a new file would change the package's owner. The caller
        // may write the package in place instead.
        RecordHostError(CurrentHostError());
        ::close(fd);
        ::unlink(host.c_str());
        return HostFile();
      }
      if (::fchmod(fd, existing.st_mode & 07777) != 0) {
        RecordHostError(CurrentHostError());
        ::close(fd);
        ::unlink(host.c_str());
        return HostFile();
      }
    }
    *created = name;
    return HostFile(fd);
  }
  return HostFile();
}

bool FileReplace(const std::wstring& from, const std::wstring& to) {
  std::string host_from;
  std::string host_to;
  if (!HostPath(from, &host_from) || !HostPath(to, &host_to)) return false;
  if (::rename(host_from.c_str(), host_to.c_str()) == 0) return true;
  return FailWithHost(false);
}

bool MakeDirectory(const std::wstring& path, bool* parent_missing) {
  std::string host;
  const bool named = HostPath(path, &host);
  const bool made = named && ::mkdir(host.c_str(), kNewDirectoryMode) == 0;
  if (named && !made) RecordHostError(CurrentHostError());
  // ENOENT also answers an empty path, which has no level above to make.
  if (parent_missing != nullptr) *parent_missing = !made && errno == ENOENT && !host.empty();
  return made;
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
