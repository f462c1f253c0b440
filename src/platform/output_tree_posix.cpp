// OutputTree on POSIX: openat with O_NOFOLLOW from the output directory's
// descriptor down, mkdirat for a missing level.

#define _FILE_OFFSET_BITS 64

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_error.h"
#include "platform/host_file.h"
#include "platform/output_tree.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace zzd {

namespace {

constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kNewDirectoryMode = 0777;

// Opens the directory name below parent, never through a link; makes it first
// when it is missing. -1 when it is a link, not a directory, or cannot be made.
int OpenOrMakeLevel(int parent, const std::string& name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd;
  do {
    fd = ::openat(parent, name.c_str(), kFlags);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return fd;
  if (errno != ENOENT) return FailWithHost(fd);
  if (::mkdirat(parent, name.c_str(), kNewDirectoryMode) != 0 && errno != EEXIST) {
    return FailWithHost(-1);
  }
  // Whatever stands there now is opened with the same refusal of links.
  do {
    fd = ::openat(parent, name.c_str(), kFlags);
  } while (fd < 0 && errno == EINTR);
  return fd >= 0 ? fd : FailWithHost(fd);
}

}  // namespace

struct OutputTree::Host {
  HostFile root;  // the output directory, once opened
  // The levels of the directory last walked to, each open on its own: levels[i]
  // is names[0] / ... / names[i] below root. A walk to another directory keeps the
  // levels that it shares with this one and opens only the rest.
  std::vector<std::string> names;
  std::vector<HostFile> levels;

  // The descriptor (still owned here) of the directory at relative below the
  // root descriptor, each missing level made, never through a link. -1 when a
  // level cannot be opened or made.
  int Reach(int root_fd, const std::wstring& relative);
};

OutputTree::OutputTree(std::wstring root)
    : root_(std::move(root)), host_(std::make_unique<Host>()) {}

OutputTree::~OutputTree() = default;

namespace {

// The descriptor of the output directory, opened following links; made first
// when missing.
int OpenRoot(const std::wstring& root, HostFile* cached) {
  if (cached->is_open()) return static_cast<int>(cached->handle());
  const std::string host = WideToUtf8(root);
  if (host.empty() || host.find('\0') != std::string::npos) {
    return FailWith(HostError::Kind::kUnusableName, -1);
  }
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  int fd = ::open(host.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    CreateDirectoryChain(root);
    fd = ::open(host.c_str(), kFlags);
  }
  if (fd < 0) return FailWithHost(-1);
  *cached = HostFile(fd);
  return fd;
}

// Whether the target's whole path is one that the host accepts as a path. The
// walk itself has no limit of its own, but a tree that nothing could name by its
// path is not made.
bool PathFitsHost(const std::wstring& root, const std::wstring& relative) {
  if (WideToUtf8(root).size() + 1 + WideToUtf8(relative).size() < PATH_MAX) return true;
  RecordHostError(HostError{HostError::Kind::kHost, ENAMETOOLONG});
  return false;
}

}  // namespace

int OutputTree::Host::Reach(int root_fd, const std::wstring& relative) {
  std::size_t depth = 0;  // the levels of relative met so far
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find(kPathSeparator, start);
    if (end == std::wstring::npos) end = relative.size();
    if (end > start) {
      const std::string name = WideToUtf8(relative.substr(start, end - start));
      if (depth < levels.size() && names[depth] == name) {
        ++depth;  // already open
      } else {
        levels.resize(depth);
        names.resize(depth);
        const int parent = depth == 0 ? root_fd : static_cast<int>(levels.back().handle());
        const int next = name.find('\0') == std::string::npos
                             ? OpenOrMakeLevel(parent, name)
                             : FailWith(HostError::Kind::kUnusableName, -1);
        if (next < 0) return -1;
        levels.emplace_back(next);
        names.push_back(name);
        ++depth;
      }
    }
    start = end + 1;
  }
  levels.resize(depth);
  names.resize(depth);
  return depth == 0 ? root_fd : static_cast<int>(levels.back().handle());
}

bool OutputTree::MakeDirectory(const std::wstring& relative) {
  if (!PathFitsHost(root_, relative)) return false;
  const int root = OpenRoot(root_, &host_->root);
  // The levels stay open: the files that follow a directory's item mostly lie in it.
  return root >= 0 && host_->Reach(root, relative) >= 0;
}

bool OutputTree::WriteFile(const std::wstring& relative, const std::uint8_t* buffer,
                           std::uint32_t length) {
  if (buffer == nullptr && length != 0) return false;
  if (!PathFitsHost(root_, relative)) return false;
  const std::wstring::size_type cut = relative.rfind(kPathSeparator);
  const std::wstring parent_relative =
      cut == std::wstring::npos ? std::wstring() : relative.substr(0, cut);
  const std::string name =
      WideToUtf8(cut == std::wstring::npos ? relative : relative.substr(cut + 1));
  if (name.empty() || name.find('\0') != std::string::npos) {
    return FailWith(HostError::Kind::kUnusableName, false);
  }

  const int root = OpenRoot(root_, &host_->root);
  if (root < 0) return false;
  const int parent = host_->Reach(root, parent_relative);
  if (parent < 0) return false;

  // Most files are new: O_EXCL creates them or fails, and never follows a link,
  // so a file made this way needs none of the checks below.
  int fd;
  do {
    fd = ::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  kNewFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    const bool written = FileWriteFully(fd, buffer, length);  // records its own failure
    const bool closed = ::close(fd) == 0;
    if (written && !closed) RecordHostError(CurrentHostError());
    return written && closed;
  }

  // Whatever is there already must be a regular file; anything else (a link, a
  // FIFO, a device) is refused without being opened.
  struct stat info;
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode)) {
    return FailWith(
        S_ISDIR(info.st_mode) ? HostError::Kind::kIsDirectory : HostError::Kind::kNotRegularFile,
        false);
  }
  do {
    fd =
        ::openat(parent, name.c_str(),
                 O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kNewFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FailWithHost(false);
  // The file opened may have been put there since the check: it is truncated
  // only once it is known to be a regular file.
  bool ok = false;
  if (::fstat(fd, &info) != 0 || (S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0)) {
    RecordHostError(CurrentHostError());
  } else if (!S_ISREG(info.st_mode)) {
    RecordHostError(HostError::Own(HostError::Kind::kNotRegularFile));
  } else {
    ok = FileWriteFully(fd, buffer, length);
  }
  const bool closed = ::close(fd) == 0;
  if (ok && !closed) RecordHostError(CurrentHostError());
  return ok && closed;
}

}  // namespace zzd
