// OutputTree on Windows. Win32 has no open relative to a directory handle, so
// every level below the output directory is opened by its path with
// FILE_FLAG_OPEN_REPARSE_POINT (a junction or symbolic link opens as itself and
// is refused) and held open without FILE_SHARE_DELETE until the item is written:
// while a level is held, no one can rename it away or put a link in its place.
#include "platform/windows_host.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/host_error.h"
#include "platform/host_file.h"
#include "platform/output_tree.h"
#include "platform/paths.h"

namespace zzd {

struct OutputTree::Host {};

OutputTree::OutputTree(std::wstring root) : root_(std::move(root)), host_(nullptr) {}

OutputTree::~OutputTree() = default;

namespace {

// The levels of one walk, each held open until the walk ends.
class HeldLevels {
 public:
  HeldLevels() = default;
  HeldLevels(const HeldLevels&) = delete;
  HeldLevels& operator=(const HeldLevels&) = delete;
  ~HeldLevels() {
    for (HANDLE handle : handles_) ::CloseHandle(handle);
  }

  // Opens the directory at path and holds it. no_reparse: refuse a reparse point
  // (below the output directory); the output directory itself may be a link.
  bool Hold(const std::wstring& path, bool no_reparse) {
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (no_reparse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE handle =
        ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return FailWithHost(false);
    handles_.push_back(handle);
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) return FailWithHost(false);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      RecordHostError(HostError{HostError::Kind::kHost, ERROR_DIRECTORY});
      return false;
    }
    if (no_reparse && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return FailWith(HostError::Kind::kLinkNotFollowed, false);
    }
    return true;
  }

 private:
  std::vector<HANDLE> handles_;
};

}  // namespace

// A directory by its path, with the levels from the output directory down to it
// held (none for a directory named only to be removed).
struct OutputTree::Level {
  std::wstring path;
  HeldLevels held;
};

namespace {

// Holds the output directory (made when missing) and every level of relative
// below it, making the missing ones (each one made is added to *made when not
// null). *path receives the last level's path.
bool WalkDown(const std::wstring& root, const std::wstring& relative, HeldLevels* held,
              std::wstring* path, std::vector<OutputTree::Place>* made) {
  if (root.empty() || root.find(L'\0') != std::wstring::npos) {
    return FailWith(HostError::Kind::kUnusableName, false);
  }
  if (::GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES) CreateDirectoryChain(root);
  if (!held->Hold(root, false)) return false;
  *path = root;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find(kPathSeparator, start);
    if (end == std::wstring::npos) end = relative.size();
    if (end > start) {
      if (path->empty() || path->back() != kPathSeparator) path->push_back(kPathSeparator);
      const std::wstring::size_type parent_length = path->size();
      path->append(relative, start, end - start);
      // An existing level makes this fail, which the hold below sorts out.
      if (::CreateDirectoryW(path->c_str(), nullptr) && made != nullptr) {
        auto parent = std::make_shared<OutputTree::Level>();
        parent->path = path->substr(0, parent_length);
        made->push_back(OutputTree::Place{std::move(parent), relative.substr(start, end - start)});
      }
      if (!held->Hold(*path, true)) return false;
    }
    start = end + 1;
  }
  return true;
}

// The full path of the name at place.
std::wstring PathOf(const OutputTree::Place& place) {
  std::wstring path = place.directory->path;
  if (path.empty() || path.back() != kPathSeparator) path.push_back(kPathSeparator);
  return path + place.name;
}

}  // namespace

bool OutputTree::MakeDirectory(const std::wstring& relative, std::vector<Place>* made) {
  if (relative.find(L'\0') != std::wstring::npos) {
    return FailWith(HostError::Kind::kUnusableName, false);
  }
  HeldLevels held;
  std::wstring path;
  return WalkDown(root_, relative, &held, &path, made);
}

bool OutputTree::PlaceFile(const std::wstring& relative, Place* place, std::vector<Place>* made) {
  if (relative.empty() || relative.find(L'\0') != std::wstring::npos) {
    return FailWith(HostError::Kind::kUnusableName, false);
  }
  const std::wstring::size_type cut = relative.rfind(kPathSeparator);
  const std::wstring parent_relative =
      cut == std::wstring::npos ? std::wstring() : relative.substr(0, cut);
  std::wstring name = cut == std::wstring::npos ? relative : relative.substr(cut + 1);
  if (name.empty()) return false;
  auto parent = std::make_shared<Level>();
  if (!WalkDown(root_, parent_relative, &parent->held, &parent->path, made)) return false;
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
  const std::wstring path = PathOf(place);
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return result;
  result.created = true;
  HostFile output(reinterpret_cast<FileHandle>(file));
  const bool written = FileWriteFully(output.handle(), buffer, length);
  const bool closed = output.Close();
  result.written = written && closed;
  if (!result.written) result.error = LastHostError();
  return result;
}

bool OutputTree::WriteFileAt(const Place& place, const std::uint8_t* buffer, std::uint32_t length) {
  if (buffer == nullptr && length != 0) return false;
  const std::wstring path = PathOf(place);
  // A new file, or else the existing one opened as itself: a link or any other
  // reparse point there is refused, not followed, and so is a directory.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const HostError error = CurrentHostError();
    if (error.code != ERROR_FILE_EXISTS && error.code != ERROR_ALREADY_EXISTS) {
      // A directory in the way answers as access denied; it is named for what it is.
      if (PathIsDirectory(path)) return FailWith(HostError::Kind::kIsDirectory, false);
      RecordHostError(error);
      return false;
    }
    file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (PathIsDirectory(path)) return FailWith(HostError::Kind::kIsDirectory, false);
      return FailWithHost(false);
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool examined = ::GetFileInformationByHandle(file, &info) != FALSE;
    HostError refusal = examined ? HostError{} : CurrentHostError();
    if (examined && ::GetFileType(file) != FILE_TYPE_DISK) {
      refusal = HostError::Own(HostError::Kind::kNotRegularFile);
    } else if (examined && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      refusal = HostError::Own(HostError::Kind::kIsDirectory);
    } else if (examined && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      refusal = HostError::Own(HostError::Kind::kLinkNotFollowed);
    } else if (examined && !::SetEndOfFile(file)) {
      refusal = CurrentHostError();
    }
    if (refusal.kind != HostError::Kind::kNone) {
      ::CloseHandle(file);
      RecordHostError(refusal);
      return false;
    }
  }
  HostFile output(reinterpret_cast<FileHandle>(file));
  const bool written = FileWriteFully(output.handle(), buffer, length);
  const bool closed = output.Close();
  return written && closed;
}

bool OutputTree::RemoveMadeFile(const Place& place) {
  return ::DeleteFileW(PathOf(place).c_str()) != FALSE || FailWithHost(false);
}

bool OutputTree::RemoveMadeDirectory(const Place& place) {
  return ::RemoveDirectoryW(PathOf(place).c_str()) != FALSE || FailWithHost(false);
}

bool OutputTree::NewFilesOnAnyThread() { return false; }

}  // namespace zzd
