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
// when it is missing (and then sets *made). -1 when it is a link, not a
// directory, or cannot be made.
int OpenOrMakeLevel(int parent, const std::string& name, bool* made) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd;
  do {
    fd = ::openat(parent, name.c_str(), kFlags);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return fd;
  if (errno != ENOENT) return FailWithHost(fd);
  if (::mkdirat(parent, name.c_str(), kNewDirectoryMode) == 0) {
    *made = true;
  } else if (errno != EEXIST) {
    return FailWithHost(-1);
  }
  // Whatever stands there now is opened with the same refusal of links.
  do {
    fd = ::openat(parent, name.c_str(), kFlags);
  } while (fd < 0 && errno == EINTR);
  return fd >= 0 ? fd : FailWithHost(fd);
}

}  // namespace

struct OutputTree::Level {
  explicit Level(int fd) : directory(fd) {}
  int fd() const { return static_cast<int>(directory.handle()); }
  HostFile directory;
};

struct OutputTree::Host {
  std::shared_ptr<Level> root;  // the output directory, once opened
  // The levels of the directory last walked to, each open on its own: levels[i]
  // is names[0] / ... / names[i] below root. A walk to another directory keeps the
  // levels that it shares with this one and opens only the rest.
  std::vector<std::string> names;
  std::vector<std::shared_ptr<Level>> levels;

  // The directory at relative below root, each missing level made (and added to
  // *made when not null), never through a link. Null when a level cannot be
  // opened or made.
  std::shared_ptr<Level> Reach(const std::shared_ptr<Level>& root_level,
                               const std::wstring& relative, std::vector<Place>* made);
};

OutputTree::OutputTree(std::wstring root)
    : root_(std::move(root)), host_(std::make_unique<Host>()) {}

OutputTree::~OutputTree() = default;

namespace {

// The output directory, opened following links; made first when missing.
std::shared_ptr<OutputTree::Level> OpenRoot(const std::wstring& root,
                                            std::shared_ptr<OutputTree::Level>* cached) {
  if (*cached) return *cached;
  const std::string host = WideToUtf8(root);
  if (host.empty() || host.find('\0') != std::string::npos) {
    return FailWith(HostError::Kind::kUnusableName, nullptr);
  }
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  int fd = ::open(host.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    CreateDirectoryChain(root);
    fd = ::open(host.c_str(), kFlags);
  }
  if (fd < 0) return FailWithHost(nullptr);
  *cached = std::make_shared<OutputTree::Level>(fd);
  return *cached;
}

// Whether the target's whole path is one that the host accepts as a path. The
// walk itself has no limit of its own, but a tree that nothing could name by its
// path is not made.
bool PathFitsHost(const std::wstring& root, const std::wstring& relative) {
  if (WideToUtf8(root).size() + 1 + WideToUtf8(relative).size() < PATH_MAX) return true;
  RecordHostError(HostError{HostError::Kind::kHost, ENAMETOOLONG});
  return false;
}

// Opens name below directory for writing, made new: never an existing file, and
// never through a link. -1 with errno set when it cannot.
int OpenNewFile(int directory, const std::string& name) {
  int fd;
  do {
    fd = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  kNewFileMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::shared_ptr<OutputTree::Level> OutputTree::Host::Reach(const std::shared_ptr<Level>& root_level,
                                                           const std::wstring& relative,
                                                           std::vector<Place>* made) {
  std::size_t depth = 0;  // the levels of relative met so far
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find(kPathSeparator, start);
    if (end == std::wstring::npos) end = relative.size();
    if (end > start) {
      const std::wstring wide_name = relative.substr(start, end - start);
      const std::string name = WideToUtf8(wide_name);
      if (depth < levels.size() && names[depth] == name) {
        ++depth;  // already open
      } else {
        levels.resize(depth);
        names.resize(depth);
        const std::shared_ptr<Level>& parent = depth == 0 ? root_level : levels.back();
        bool made_here = false;
        const int next = name.find('\0') == std::string::npos
                             ? OpenOrMakeLevel(parent->fd(), name, &made_here)
                             : FailWith(HostError::Kind::kUnusableName, -1);
        if (made_here && made != nullptr) made->push_back(Place{parent, wide_name});
        if (next < 0) return nullptr;
        levels.push_back(std::make_shared<Level>(next));
        names.push_back(name);
        ++depth;
      }
    }
    start = end + 1;
  }
  levels.resize(depth);
  names.resize(depth);
  return depth == 0 ? root_level : levels.back();
}

bool OutputTree::MakeDirectory(const std::wstring& relative, std::vector<Place>* made) {
  if (!PathFitsHost(root_, relative)) return false;
  const std::shared_ptr<Level> root = OpenRoot(root_, &host_->root);
  // The levels stay open: the files that follow a directory's item mostly lie in it.
  return root != nullptr && host_->Reach(root, relative, made) != nullptr;
}

bool OutputTree::PlaceFile(const std::wstring& relative, Place* place, std::vector<Place>* made) {
  if (!PathFitsHost(root_, relative)) return false;
  const std::wstring::size_type cut = relative.rfind(kPathSeparator);
  const std::wstring parent_relative =
      cut == std::wstring::npos ? std::wstring() : relative.substr(0, cut);
  std::wstring name = cut == std::wstring::npos ? relative : relative.substr(cut + 1);
  if (name.empty() || name.find(L'\0') != std::wstring::npos) {
    return FailWith(HostError::Kind::kUnusableName, false);
  }

  const std::shared_ptr<Level> root = OpenRoot(root_, &host_->root);
  if (root == nullptr) return false;
  std::shared_ptr<Level> parent = host_->Reach(root, parent_relative, made);
  if (parent == nullptr) return false;
  *place = Place{std::move(parent), std::move(name)};
  return true;
}

bool OutputTree::WriteFile(const std::wstring& relative, const std::uint8_t* buffer,
                           std::uint32_t length) {
  if (buffer == nullptr && length != 0) return false;
  Place place;
  return PlaceFile(relative, &place, nullptr) && WriteFileAt(place, buffer, length);
}

OutputTree::NewFile OutputTree::CreateNewFile(const Place& place, const std::uint8_t* buffer,
                                              std::uint32_t length) {
  NewFile result;
  if (buffer == nullptr && length != 0) return result;
  const int fd = OpenNewFile(place.directory->fd(), WideToUtf8(place.name));
  if (fd < 0) return result;
  result.created = true;
  const bool written = FileWriteFully(fd, buffer, length);  // records its own failure
  const bool closed = ::close(fd) == 0;
  if (written && !closed) RecordHostError(CurrentHostError());
  result.written = written && closed;
  if (!result.written) result.error = LastHostError();
  return result;
}

bool OutputTree::WriteFileAt(const Place& place, const std::uint8_t* buffer, std::uint32_t length) {
  if (buffer == nullptr && length != 0) return false;
  const int parent = place.directory->fd();
  const std::string name = WideToUtf8(place.name);

  // Most files are new: O_EXCL creates them or fails, and never follows a link,
  // so a file made this way needs none of the checks below.
  int fd = OpenNewFile(parent, name);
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

bool OutputTree::RemoveMadeFile(const Place& place) {
  const std::string name = WideToUtf8(place.name);
  return ::unlinkat(place.directory->fd(), name.c_str(), 0) == 0 || FailWithHost(false);
}

bool OutputTree::RemoveMadeDirectory(const Place& place) {
  const std::string name = WideToUtf8(place.name);
  return ::unlinkat(place.directory->fd(), name.c_str(), AT_REMOVEDIR) == 0 || FailWithHost(false);
}

bool OutputTree::NewFilesOnAnyThread() { return true; }

}  // namespace zzd
