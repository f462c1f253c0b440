// Host file services on Windows, through the Win32 file API.
//
// A FileHandle is a Win32 HANDLE; INVALID_HANDLE_VALUE is the same value as
// kInvalidFile. Wide paths are UTF-16, as the host takes them. A path with an
// embedded NUL is refused everywhere: the host would see it cut short there and
// act on some other file.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/host_file.h"

namespace zzd {
namespace {

// The host's null-terminated form of path; false for an empty path or one with an
// embedded NUL.
bool HostPath(const std::wstring& path) {
  return !path.empty() && path.find(L'\0') == std::wstring::npos;
}

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FileHandle FromHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kInvalidFile : reinterpret_cast<FileHandle>(handle);
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

void FillEntry(const WIN32_FIND_DATAW& data, DirEntry* entry) {
  entry->name = data.cFileName;
  entry->is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

FileHandle FileOpenRead(const std::wstring& path) {
  if (!HostPath(path)) return kInvalidFile;
  // A directory does not open without FILE_FLAG_BACKUP_SEMANTICS.
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return kInvalidFile;
  // Devices (NUL, CON, COM1, pipes) open like files; only files on disk are read.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return kInvalidFile;
  }
  return FromHandle(handle);
}

FileHandle FileCreate(const std::wstring& path) {
  if (!HostPath(path)) return kInvalidFile;
  return FromHandle(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool FileSize(FileHandle file, std::uint64_t* size) {
  LARGE_INTEGER value;
  if (!::GetFileSizeEx(ToHandle(file), &value) || value.QuadPart < 0) return false;
  *size = static_cast<std::uint64_t>(value.QuadPart);
  return true;
}

bool FileRead(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done) {
  DWORD got = 0;
  const BOOL ok = ::ReadFile(ToHandle(file), buffer, count, &got, nullptr);
  *done = ok ? got : 0;
  return ok != FALSE;
}

bool FileWrite(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  DWORD put = 0;
  const BOOL ok = ::WriteFile(ToHandle(file), buffer, count, &put, nullptr);
  *done = ok ? put : 0;
  return ok != FALSE;
}

bool FileSeek(FileHandle file, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) return false;
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(ToHandle(file), distance, nullptr, FILE_BEGIN) != FALSE;
}

void FileClose(FileHandle file) {
  if (file != kInvalidFile) ::CloseHandle(ToHandle(file));
}

bool FileDelete(const std::wstring& path) {
  return HostPath(path) && ::DeleteFileW(path.c_str()) != FALSE;
}

const std::uint8_t* FileMapReadOnly(FileHandle file, std::uint64_t size) {
  if (file == kInvalidFile || size == 0 || size > std::numeric_limits<SIZE_T>::max()) {
    return nullptr;
  }
  const auto high = static_cast<DWORD>(size >> 32);
  const auto low = static_cast<DWORD>(size & 0xFFFFFFFFu);
  HANDLE mapping = ::CreateFileMappingW(ToHandle(file), nullptr, PAGE_READONLY, high, low, nullptr);
  if (mapping == nullptr) return nullptr;
  void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
  // The view keeps the mapping alive until it is unmapped.
  ::CloseHandle(mapping);
  return static_cast<const std::uint8_t*>(view);
}

void FileUnmap(const std::uint8_t* view, std::uint64_t size) {
  if (view == nullptr || size == 0) return;
  ::UnmapViewOfFile(view);
}

DirSearch DirSearchFirst(const std::wstring& directory, DirEntry* entry) {
  if (!HostPath(directory)) return nullptr;
  // "*.*" matches every name, with or without a dot. A directory that already ends
  // in a separator is not given a second one.
  std::wstring pattern = directory;
  if (!IsSeparator(pattern.back())) pattern.push_back(L'\\');
  pattern += L"*.*";
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return nullptr;
  FillEntry(data, entry);
  // A search is the host's find handle itself, which is never null.
  return find;
}

bool DirSearchNext(DirSearch search, DirEntry* entry) {
  if (search == nullptr) return false;
  WIN32_FIND_DATAW data;
  if (!::FindNextFileW(static_cast<HANDLE>(search), &data)) return false;
  FillEntry(data, entry);
  return true;
}

void DirSearchClose(DirSearch search) {
  if (search != nullptr) ::FindClose(static_cast<HANDLE>(search));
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

bool MakeDirectory(const std::wstring& path) {
  return HostPath(path) && ::CreateDirectoryW(path.c_str(), nullptr) != FALSE;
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
