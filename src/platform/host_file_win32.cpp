// Host file services on Windows, through the Win32 file API.
//
// A FileHandle is a Win32 HANDLE; INVALID_HANDLE_VALUE is the same value as
// kInvalidFile. Wide paths are UTF-16, as the host takes them. A path with an
// embedded NUL is refused everywhere: the host would see it cut short there and
// act on some other file.
#include "platform/windows_host.h"

#include <io.h>

#include <cstdint>
#include <cwchar>
#include <limits>
#include <string>
#include <vector>

#include "platform/host_error.h"
#include "platform/host_file.h"

namespace zzd {
namespace {

// The host's null-terminated form of path; false for an empty path or one with an
// embedded NUL.
bool HostPath(const std::wstring& path) {
  if (!path.empty() && path.find(L'\0') == std::wstring::npos) return true;
  return FailWith(HostError::Kind::kUnusableName, false);
}

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FileHandle FromHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kInvalidFile : reinterpret_cast<FileHandle>(handle);
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Names tried for a file made beside another before giving up.
constexpr int kMaxReplacementNames = 100;

// The search of a directory that holds no entry at all (a drive's root has no "."
// or ".."): it reports "." once, as a search of any other empty directory does.
HANDLE const kEmptySearch = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

// A prefix that makes the host take a path as it stands ("\\?\"), as
// GetFinalPathNameByHandleW puts it in front.
constexpr std::wstring_view kVerbatimPrefix = L"\\\\?\\";
constexpr std::wstring_view kVerbatimUncPrefix = L"\\\\?\\UNC\\";

void FillEntry(const WIN32_FIND_DATAW& data, DirEntry* entry) {
  entry->name = data.cFileName;
  entry->is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

namespace {

FileHandle StandardFile(DWORD which) {
  HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    RecordHostError(HostError{HostError::Kind::kHost, ERROR_INVALID_HANDLE});
    return kInvalidFile;
  }
  return FromHandle(handle);
}

}  // namespace

FileHandle StandardInputFile() { return StandardFile(STD_INPUT_HANDLE); }

FileHandle StandardOutputFile() { return StandardFile(STD_OUTPUT_HANDLE); }

bool FileIsTerminal(FileHandle file) {
  // A console, not any character device: the null device is one too.
  DWORD mode = 0;
  return file != kInvalidFile && ::GetConsoleMode(ToHandle(file), &mode) != FALSE;
}

HostFile FileOpenRead(const std::wstring& path) {
  if (!HostPath(path)) return FailWith(HostError::Kind::kUnusableName, HostFile());
  // A directory does not open without FILE_FLAG_BACKUP_SEMANTICS.
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // The host refuses a directory as access denied; it is named for what it is.
    const HostError error = CurrentHostError();
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return FailWith(HostError::Kind::kIsDirectory, HostFile());
    }
    RecordHostError(error);
    return HostFile();
  }
  // Devices (NUL, CON, COM1, pipes) open like files; only files on disk are read.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return FailWith(HostError::Kind::kNotRegularFile, HostFile());
  }
  return HostFile(FromHandle(handle));
}

HostFile FileOpenReadWithSize(const std::wstring& path, bool /*examined_regular*/,
                              std::uint64_t* size) {
  // The kind is told by the opened handle alone, so nothing is examined first anyway.
  HostFile file = FileOpenRead(path);
  if (file.is_open() && !FileSize(file.handle(), size)) return HostFile();
  return file;
}

void FileStartWriteBack(FileHandle /*file*/, std::uint64_t /*offset*/, std::uint64_t /*size*/) {
  // The host writes files out on its own, and replacing a file does not wait for it.
}

void FileDropCachedBytes(const std::wstring& /*path*/) {
  // The host frees a replaced file's cache on its own.
}

HostFile FileCreate(const std::wstring& path) {
  if (!HostPath(path)) return HostFile();
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailWithHost(HostFile());
  return HostFile(FromHandle(handle));
}

bool FileSize(FileHandle file, std::uint64_t* size) {
  LARGE_INTEGER value;
  if (!::GetFileSizeEx(ToHandle(file), &value)) return FailWithHost(false);
  if (value.QuadPart < 0) return FailWith(HostError::Kind::kNotRegularFile, false);
  *size = static_cast<std::uint64_t>(value.QuadPart);
  return true;
}

bool FileRead(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done) {
  DWORD got = 0;
  const BOOL ok = ::ReadFile(ToHandle(file), buffer, count, &got, nullptr);
  *done = ok ? got : 0;
  // The writing end of a pipe closed: the end of the input, as on other hosts.
  if (!ok && ::GetLastError() == ERROR_BROKEN_PIPE) return true;
  return ok != FALSE || FailWithHost(false);
}

bool FileWrite(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  DWORD put = 0;
  const BOOL ok = ::WriteFile(ToHandle(file), buffer, count, &put, nullptr);
  *done = ok ? put : 0;
  return ok != FALSE || FailWithHost(false);
}

bool FileSeek(FileHandle file, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) return false;
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(ToHandle(file), distance, nullptr, FILE_BEGIN) != FALSE ||
         FailWithHost(false);
}

bool FileClose(FileHandle file) {
  return file == kInvalidFile || ::CloseHandle(ToHandle(file)) != FALSE || FailWithHost(false);
}

bool FileDelete(const std::wstring& path) {
  return HostPath(path) && (::DeleteFileW(path.c_str()) != FALSE || FailWithHost(false));
}

const std::uint8_t* FileMapReadOnly(FileHandle file, std::uint64_t size) {
  if (file == kInvalidFile || size == 0) return nullptr;
  if (size > std::numeric_limits<SIZE_T>::max()) {
    return FailWith(HostError::Kind::kNoMemory, nullptr);
  }
  const auto high = static_cast<DWORD>(size >> 32);
  const auto low = static_cast<DWORD>(size & 0xFFFFFFFFu);
  HANDLE mapping = ::CreateFileMappingW(ToHandle(file), nullptr, PAGE_READONLY, high, low, nullptr);
  if (mapping == nullptr) return FailWithHost(nullptr);
  void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
  const HostError error = CurrentHostError();
  // The view keeps the mapping alive until it is unmapped.
  ::CloseHandle(mapping);
  if (view == nullptr) RecordHostError(error);
  return static_cast<const std::uint8_t*>(view);
}

void FileUnmap(const std::uint8_t* view, std::uint64_t size) {
  if (view == nullptr || size == 0) return;
  ::UnmapViewOfFile(view);
}

// Views are not guarded here: Windows refuses to truncate a file while a view of
// it is mapped, so no other process can take the bytes from under one.
bool FileViewIntact(const std::uint8_t* /*view*/) { return true; }

FileHandle FileFromDescriptor(int descriptor) {
  // The C runtime's descriptor stands for a host handle; an invalid descriptor
  // gives INVALID_HANDLE_VALUE without ending the process when no invalid
  // parameter handler is set.
  const std::intptr_t handle = descriptor < 0 ? -1 : ::_get_osfhandle(descriptor);
  if (handle == -1 || handle == -2) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FailWithHost(kInvalidFile);
  }
  return static_cast<FileHandle>(handle);
}

bool FileIsRegular(FileHandle file) {
  const DWORD type = ::GetFileType(ToHandle(file));
  if (type == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(ToHandle(file), &info)) return FailWithHost(false);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return FailWith(HostError::Kind::kIsDirectory, false);
    }
    return true;
  }
  if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return FailWithHost(false);
  return FailWith(HostError::Kind::kNotRegularFile, false);
}

bool FileReadFullyAt(FileHandle file, std::uint64_t offset, void* buffer, std::uint32_t size) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::uint32_t total = 0;
  while (total < size) {
    const std::uint64_t at = offset + total;
    OVERLAPPED place = {};
    place.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (!::ReadFile(ToHandle(file), bytes + total, size - total, &got, &place)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) {
        return FailWith(HostError::Kind::kEndedEarly, false);
      }
      return FailWithHost(false);
    }
    if (got == 0) return FailWith(HostError::Kind::kEndedEarly, false);
    total += got;
  }
  return true;
}

bool DirectorySearch::Start(const std::wstring& directory, DirEntry* entry) {
  if (listing_ != nullptr) return false;
  if (!HostPath(directory)) return false;
  // "*.*" matches every name, with or without a dot. A directory that already ends
  // in a separator is not given a second one.
  std::wstring pattern = directory;
  if (!IsSeparator(pattern.back())) pattern.push_back(L'\\');
  pattern += L"*.*";
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    // Nothing matched in a directory that exists: a drive's empty root.
    const HostError error = CurrentHostError();
    if (error.code != ERROR_FILE_NOT_FOUND || !PathIsDirectory(directory)) {
      RecordHostError(error);
      return false;
    }
    entry->name = L".";
    entry->is_directory = true;
    listing_ = kEmptySearch;
    return true;
  }
  FillEntry(data, entry);
  // The listing is the host's find handle itself, which is never null.
  listing_ = find;
  return true;
}

bool DirectorySearch::Next(DirEntry* entry, bool* failed) {
  bool error = listing_ == nullptr;
  bool more = false;
  if (!error && listing_ != kEmptySearch) {
    WIN32_FIND_DATAW data;
    more = ::FindNextFileW(static_cast<HANDLE>(listing_), &data) != FALSE;
    if (more) {
      FillEntry(data, entry);
    } else {
      error = ::GetLastError() != ERROR_NO_MORE_FILES;
      if (error) RecordHostError(CurrentHostError());
    }
  }
  if (failed != nullptr) *failed = error;
  return more;
}

void DirectorySearch::Close() {
  if (listing_ != nullptr && listing_ != kEmptySearch) ::FindClose(static_cast<HANDLE>(listing_));
  listing_ = nullptr;
}

bool GetDirectoryId(const std::wstring& path, DirectoryId* id) {
  if (!HostPath(path)) return false;
  // A directory opens only with backup semantics; no access right is needed to
  // read its identity, and any sharing lets others keep working in it.
  HANDLE handle =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = ::GetFileInformationByHandle(handle, &info) != FALSE &&
                  (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  ::CloseHandle(handle);
  if (!ok) return false;
  id->device = info.dwVolumeSerialNumber;
  id->node = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool PathIsDirectory(const std::wstring& path) {
  if (!HostPath(path)) return false;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool PathFileSize(const std::wstring& path, std::uint64_t* size) {
  if (!HostPath(path)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  *size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return true;
}

bool PathFileStatus(const std::wstring& path, std::uint64_t* size, bool* regular) {
  if (!HostPath(path)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  *size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  *regular = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return true;
}

bool DirectoryLookups::Open(const std::wstring& path) {
  Close();
  if (!PathIsDirectory(path)) return false;
  directory_ = path;
  return true;
}

bool DirectoryLookups::FileStatus(const std::wstring& name, std::uint64_t* size,
                                  bool* regular) const {
  if (directory_.empty()) return false;
  std::wstring path = directory_;
  if (!IsSeparator(path.back())) path.push_back(L'\\');
  return PathFileStatus(path + name, size, regular);
}

void DirectoryLookups::Close() { directory_.clear(); }

PathKind GetPathKind(const std::wstring& path) {
  if (!HostPath(path)) return PathKind::kMissing;
  // Opened, following links, only to be examined; a device opens like a file.
  HANDLE handle =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return PathKind::kMissing;
  PathKind kind = PathKind::kOther;
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info)) {
    kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory
                                                                   : PathKind::kRegularFile;
  }
  ::CloseHandle(handle);
  return kind;
}

std::wstring FinalLinkTarget(const std::wstring& path) {
  if (!HostPath(path)) return std::wstring();
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // Whatever cannot be examined is not a link: writing there fails on its own.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path;
  }
  // The host follows the whole chain when it opens the path; a chain that leads
  // nowhere (a dangling link, a loop) cannot be followed.
  HANDLE handle =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return FailWith(HostError::Kind::kLinkNotFollowed, std::wstring());
  std::wstring target(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        handle, target.data(), static_cast<DWORD>(target.size()), FILE_NAME_NORMALIZED);
    if (length == 0) {
      RecordHostError(HostError::Own(HostError::Kind::kLinkNotFollowed));
      target.clear();
      break;
    }
    if (length < target.size()) {
      target.resize(length);
      break;
    }
    target.resize(length);
  }
  ::CloseHandle(handle);
  if (target.compare(0, kVerbatimUncPrefix.size(), kVerbatimUncPrefix) == 0) {
    target.replace(0, kVerbatimUncPrefix.size(), L"\\\\");
  } else if (target.compare(0, kVerbatimPrefix.size(), kVerbatimPrefix) == 0) {
    target.erase(0, kVerbatimPrefix.size());
  }
  return target;
}

HostFile FileCreateReplacement(const std::wstring& path, std::wstring* created) {
  if (!HostPath(path)) return HostFile();
  std::wstring::size_type slash = path.find_last_of(L"\\/");
  const std::wstring directory =
      slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
  // A file that may not be written is not replaced either.
  const DWORD existing = ::GetFileAttributesW(path.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) != 0) {
    RecordHostError(HostError{HostError::Kind::kHost, ERROR_ACCESS_DENIED});
    return HostFile();
  }
  // A name of its own rather than one made from the file's name, which could then
  // grow past the host's limit on a name. Windows has no mode to carry over.
  static unsigned serial = 0;
  const std::wstring prefix =
      directory + L".zzd-" + std::to_wstring(::GetCurrentProcessId()) + L"-";
  for (int attempt = 0; attempt < kMaxReplacementNames; ++attempt) {
    const std::wstring name = prefix + std::to_wstring(++serial) + L".tmp";
    // FILE_SHARE_DELETE: an interrupted run may remove it while it is open.
    HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return FailWithHost(HostFile());
    }
    *created = name;
    return HostFile(FromHandle(handle));
  }
  return HostFile();
}

bool FileReplace(const std::wstring& from, const std::wstring& to) {
  // One rename on the same volume; the host refuses it, leaving both as they are,
  // while the old file is open elsewhere without sharing its deletion.
  return HostPath(from) && HostPath(to) &&
         (::MoveFileExW(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE ||
          FailWithHost(false));
}

bool MakeDirectory(const std::wstring& path, bool* parent_missing) {
  if (parent_missing != nullptr) *parent_missing = false;
  if (!HostPath(path)) return false;
  if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
  // Taken before the record is kept: the thread's storage may clear the host's
  // last error on the way.
  const HostError error = RecordHostError(CurrentHostError());
  if (parent_missing != nullptr && error.code == ERROR_PATH_NOT_FOUND) {
    // The host gives the same answer for a file in the way: only a parent that does
    // not exist at all is missing.
    const std::wstring::size_type slash = path.find_last_of(L"\\/");
    const std::wstring parent =
        slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    *parent_missing =
        !parent.empty() && ::GetFileAttributesW(parent.c_str()) == INVALID_FILE_ATTRIBUTES;
  }
  return false;
}

std::wstring CurrentDirectory() {
  // The first call reports the length with its terminator; the directory may change
  // between the calls, so a result that no longer fits is asked for again.
  DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  while (needed != 0) {
    std::vector<wchar_t> buffer(needed);
    const DWORD written = ::GetCurrentDirectoryW(needed, buffer.data());
    if (written == 0) break;
    if (written < needed) return std::wstring(buffer.data(), written);
    needed = written;
  }
  return std::wstring();
}

}  // namespace zzd
