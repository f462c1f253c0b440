// Host file services: the one seam between the project and the host's files.
//
// Every call into the operating system's file and directory services goes through
// this header; the implementation for each host lives in host_file_<host>.cpp.
// Paths are wide strings (UTF-16 on Windows, one code point per unit elsewhere).
//
// Handles are plain values owned by whoever opened them: every FileHandle from
// FileOpenRead or FileCreate is released with FileClose, every search from
// DirSearchFirst with DirSearchClose, every view from FileMapReadOnly with FileUnmap.
#ifndef ZZD_PLATFORM_HOST_FILE_H_
#define ZZD_PLATFORM_HOST_FILE_H_

#include <cstdint>
#include <string>

namespace zzd {

// Separator between host path components: '\\' on Windows, '/' elsewhere.
#ifdef _WIN32
inline constexpr wchar_t kPathSeparator = L'\\';
#else
inline constexpr wchar_t kPathSeparator = L'/';
#endif

using FileHandle = std::intptr_t;
inline constexpr FileHandle kInvalidFile = -1;

// Opens an existing regular file for reading; other readers may open it meanwhile.
// kInvalidFile when it is missing, is not a regular file (a directory, FIFO, socket
// or device fails at once, without blocking) or cannot be opened. A link to a file
// opens that file.
FileHandle FileOpenRead(const std::wstring& path);

// Creates a file for writing, truncating an existing one. kInvalidFile when the
// parent directory is missing, the path names a directory, or it cannot be opened.
FileHandle FileCreate(const std::wstring& path);

// The file's whole size; false when it cannot be queried.
bool FileSize(FileHandle file, std::uint64_t* size);

// Reads up to count bytes; *done receives the number read (possibly fewer, 0 at the
// end). False on a host error. Interrupted calls are retried.
bool FileRead(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done);

// Writes up to count bytes; *done receives the number written (possibly fewer).
// False on a host error. Interrupted calls are retried.
bool FileWrite(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t* done);

// Reads until size bytes are in buffer, each read asking for all the bytes still
// missing. False when a read fails or delivers nothing before that.
bool FileReadFully(FileHandle file, void* buffer, std::uint32_t size);

// Writes all size bytes, continuing partial writes. False when a write fails or
// moves nothing of a non-empty rest (so the loop cannot spin).
bool FileWriteFully(FileHandle file, const void* buffer, std::uint32_t size);

// Sets the position of the next read or write, counted from the start of the file.
bool FileSeek(FileHandle file, std::uint64_t offset);

// Releases the handle. kInvalidFile is ignored.
void FileClose(FileHandle file);

// Removes the file; false when it could not be removed.
bool FileDelete(const std::wstring& path);

// A read-only view of the first size bytes of the file, valid until FileUnmap even
// after the handle is closed. Null on failure, and for size 0.
const std::uint8_t* FileMapReadOnly(FileHandle file, std::uint64_t size);
void FileUnmap(const std::uint8_t* view, std::uint64_t size);

// One entry of a directory search: its own name (no directory part) and whether
// it is a directory. A link to a directory counts as a directory.
struct DirEntry {
  std::wstring name;
  bool is_directory = false;
};

using DirSearch = void*;  // opaque; null is the invalid search

// Starts listing the entries of a directory ("." and ".." may be among them) and
// fills *entry with the first. Null when the directory cannot be searched.
DirSearch DirSearchFirst(const std::wstring& directory, DirEntry* entry);

// The next entry; false when none remains or on any error.
bool DirSearchNext(DirSearch search, DirEntry* entry);

void DirSearchClose(DirSearch search);

// Identity of a directory on the host, equal for every path that reaches it
// (through links too). Lets a walk notice that it came back into its own ancestry.
struct DirectoryId {
  std::uint64_t device = 0;
  std::uint64_t node = 0;
  bool operator==(const DirectoryId&) const = default;
};

// False when the path does not name a reachable directory.
bool GetDirectoryId(const std::wstring& path, DirectoryId* id);

// Whether the path names an existing directory (following links).
bool PathIsDirectory(const std::wstring& path);

// Asks the host to create one directory; false when it was not created (it
// exists already, its parent is missing, no access, ...).
bool MakeDirectory(const std::wstring& path);

// The process's current directory as an absolute path; empty on failure.
std::wstring CurrentDirectory();

}  // namespace zzd

#endif  // ZZD_PLATFORM_HOST_FILE_H_
