// Host file services: the one seam between the project and the host's files.
//
// Every call into the operating system's file and directory services goes through
// this header; the implementation for each host lives in host_file_<host>.cpp.
// Paths are wide strings (UTF-16 on Windows, one code point per unit elsewhere).
//
// Whatever is opened is held by an object that releases it when it goes: a file
// by HostFile, a directory listing by DirectorySearch, a mapped view or a block
// read from a file by FileContents. The functions that take a FileHandle borrow
// it from its owner.
#ifndef ZZD_PLATFORM_HOST_FILE_H_
#define ZZD_PLATFORM_HOST_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "base/heap_array.h"

namespace zzd {

// Separator between host path components: '\\' on Windows, '/' elsewhere.
#ifdef _WIN32
inline constexpr wchar_t kPathSeparator = L'\\';
#else
inline constexpr wchar_t kPathSeparator = L'/';
#endif

using FileHandle = std::intptr_t;
inline constexpr FileHandle kInvalidFile = -1;

// Releases the handle, whatever the outcome. False when the host reported an error
// on closing (a file written through the handle may then be incomplete); true for
// kInvalidFile. Only for a handle that no HostFile owns.
bool FileClose(FileHandle file);

// An open file, owned: closed when the object goes, or earlier by Close, which
// says whether the host closed it cleanly. Lends its handle to the calls below.
class HostFile {
 public:
  HostFile() = default;
  explicit HostFile(FileHandle handle) : handle_(handle) {}
  ~HostFile() { FileClose(handle_); }
  HostFile(HostFile&& other) noexcept : handle_(std::exchange(other.handle_, kInvalidFile)) {}
  HostFile& operator=(HostFile&& other) noexcept {
    if (this != &other) {
      FileClose(handle_);
      handle_ = std::exchange(other.handle_, kInvalidFile);
    }
    return *this;
  }
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  bool is_open() const { return handle_ != kInvalidFile; }

  // The handle, valid while the object holds it; kInvalidFile when nothing is open.
  FileHandle handle() const { return handle_; }

  // Closes the file now. False, with the host's reason recorded, when closing
  // reported an error: a file written through it may then be incomplete. True
  // when nothing was open.
  bool Close() { return FileClose(std::exchange(handle_, kInvalidFile)); }

 private:
  FileHandle handle_ = kInvalidFile;
};

// The process's standard input and output as handles for FileRead and FileWrite,
// which move their bytes unchanged (no line-end translation); kInvalidFile when
// the stream is not open. They belong to the process: never FileClose them.
FileHandle StandardInputFile();
FileHandle StandardOutputFile();

// Whether the handle is a terminal (a console window), where a person reads.
bool FileIsTerminal(FileHandle file);

// Reads the handle to its end into *block, whose first *size bytes are then the
// bytes read (the block may be longer; it is empty when nothing was read). Stops
// with false once more than limit bytes have come, *size then being limit + 1 and
// *block empty; false, with the reason recorded, on a host error. For a stream
// whose size is not known ahead.
bool FileReadToEnd(FileHandle file, std::uint64_t limit, HeapArray<std::uint8_t>* block,
                   std::uint64_t* size);

// Opens an existing regular file for reading; other readers may open it meanwhile.
// Nothing open when it is missing, is not a regular file (a directory, FIFO, socket
// or device fails at once, without blocking) or cannot be opened. A link to a file
// opens that file.
HostFile FileOpenRead(const std::wstring& path);

// As FileOpenRead, and *size receives the file's size, from the same look at the
// opened file that tells its kind. With examined_regular (the caller has just found
// a regular file at path, as PathFileStatus tells), the path is not examined again
// before it is opened: should it have become a FIFO or device since, it is opened
// without waiting and refused by its kind as before, only a writer waiting on such
// a FIFO is released.
HostFile FileOpenReadWithSize(const std::wstring& path, bool examined_regular, std::uint64_t* size);

// Creates a file for writing, truncating an existing one. Nothing open when the
// parent directory is missing, the path names a directory, or it cannot be opened.
HostFile FileCreate(const std::wstring& path);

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

// Asks the host to start writing size bytes of the file from offset out to its
// disk, without waiting for them. A hint, which a host may ignore: bytes written
// out early are not left for a later step that waits for them (a rename over an
// existing file, which on some file systems writes the new file's bytes first).
void FileStartWriteBack(FileHandle file, std::uint64_t offset, std::uint64_t size);

// Asks the host to drop from memory the bytes it keeps cached of the regular file
// at path, which stays as it is on disk. A hint, which a host may ignore, for a
// file about to be replaced: replacing a file frees whatever is cached of it, so
// dropping it early, on a thread that would wait anyway, leaves that step little
// to do. Nothing for a path that is not a regular file (never opened then).
void FileDropCachedBytes(const std::wstring& path);

// Removes the file; false when it could not be removed.
bool FileDelete(const std::wstring& path);

// The host's side of a mapped view, which FileContents holds: a read-only view of
// the first size bytes of the file, valid until FileUnmap even after the handle is
// closed. Null on failure, for size 0, and while so many views are held that
// another could not be guarded (POSIX: 16).
//
// The view is guarded: should a part of it become unreadable while it is mapped
// (another process truncates the file, or the host cannot read a page), reading
// there gives zero bytes instead of ending the process, and FileViewIntact answers
// false from then on.
const std::uint8_t* FileMapReadOnly(FileHandle file, std::uint64_t size);
void FileUnmap(const std::uint8_t* view, std::uint64_t size);

// False when some part of the view could not be read from its file since it was
// mapped, so that reads there gave zeros; true for a view that is not guarded.
bool FileViewIntact(const std::uint8_t* view);

// The bytes of a file held in memory: either a read-only view mapped from the
// file or a heap block that the caller fills. Unmaps or frees them when it goes.
// The bytes stay where they are until the object is reset, refilled or destroyed;
// a moved-from object holds nothing.
class FileContents {
 public:
  FileContents() = default;
  ~FileContents() { Reset(); }
  FileContents(FileContents&& other) noexcept
      : block_(std::move(other.block_)),
        view_(std::exchange(other.view_, nullptr)),
        view_size_(std::exchange(other.view_size_, 0)) {}
  FileContents& operator=(FileContents&& other) noexcept {
    if (this != &other) {
      Reset();
      block_ = std::move(other.block_);
      view_ = std::exchange(other.view_, nullptr);
      view_size_ = std::exchange(other.view_size_, 0);
    }
    return *this;
  }
  FileContents(const FileContents&) = delete;
  FileContents& operator=(const FileContents&) = delete;

  // Holds a read-only view of the first size bytes of file instead (see
  // FileMapReadOnly; the file may be closed afterwards). False, holding nothing,
  // when it cannot be mapped, with the reason recorded.
  bool Map(FileHandle file, std::uint64_t size);

  // Holds a new heap block of size bytes instead, their values unset. False,
  // holding nothing, when it cannot be allocated.
  bool Allocate(std::size_t size);

  // Releases what is held.
  void Reset();

  const std::uint8_t* data() const { return view_ != nullptr ? view_ : block_.data(); }
  std::size_t size() const { return view_ != nullptr ? view_size_ : block_.size(); }

  // The bytes to fill or change: the heap block's; null for a mapped view, which
  // may only be read.
  std::uint8_t* writable() { return view_ != nullptr ? nullptr : block_.data(); }

  bool mapped() const { return view_ != nullptr; }

  // False when a part of a mapped view could not be read from its file since it
  // was mapped, so that reads there gave zeros (see FileViewIntact); true for a
  // heap block.
  bool Intact() const { return view_ == nullptr || FileViewIntact(view_); }

 private:
  HeapArray<std::uint8_t> block_;       // the heap block, when no view is held
  const std::uint8_t* view_ = nullptr;  // the mapped view, owned; null when none
  std::size_t view_size_ = 0;           // bytes of the view
};

// The handle of a descriptor that the caller opened and keeps: on POSIX the file
// descriptor itself, on Windows the host handle behind a C runtime descriptor.
// Borrowed: whoever opened the descriptor closes it, never FileClose on this
// handle. kInvalidFile when the descriptor is not open.
FileHandle FileFromDescriptor(int descriptor);

// Whether the open file is a regular file (on Windows: a file on disk that is not
// a directory). False for a directory, FIFO, socket, device or console, and when
// the host cannot tell; the reason is recorded (see host_error.h).
bool FileIsRegular(FileHandle file);

// Reads size bytes from offset of the file into buffer, each read asking for all
// the bytes still missing. On POSIX the file position stays where it was; on
// Windows it ends behind the bytes read. False when a read fails, or the file ends
// before (kEndedEarly).
bool FileReadFullyAt(FileHandle file, std::uint64_t offset, void* buffer, std::uint32_t size);

// One entry of a directory search: its own name (no directory part) and whether
// it is a directory. A link to a directory counts as a directory.
struct DirEntry {
  std::wstring name;
  bool is_directory = false;
};

// A listing of one directory's entries, owned: the host's listing is closed when
// the object goes.
class DirectorySearch {
 public:
  DirectorySearch() = default;
  ~DirectorySearch() { Close(); }
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;

  // Starts listing the entries of a directory ("." and ".." may be among them) and
  // fills *entry with the first. False when the directory cannot be listed
  // (missing, not a directory, no access, a path longer than the host allows), or
  // when a listing was started already. An empty directory gives a listing whose
  // first entry is ".".
  bool Start(const std::wstring& directory, DirEntry* entry);

  // The next entry; false when none remains, on any error, and before a Start that
  // succeeded. When failed is given, *failed is set to whether it was an error, so
  // that a listing cut short can be told from a complete one.
  bool Next(DirEntry* entry, bool* failed = nullptr);

 private:
  void Close();

  void* listing_ = nullptr;  // the host's listing (a DIR* or a find handle); null when none
};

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

// The size in bytes of what path names, following links, without opening it. A
// hint only: the file may change before it is read. False when the path cannot be
// examined.
bool PathFileSize(const std::wstring& path, std::uint64_t* size);

// As PathFileSize, and *regular tells whether path names a regular file (a file on
// disk on Windows), which FileOpenReadWithSize may then open without examining it.
bool PathFileStatus(const std::wstring& path, std::uint64_t* size, bool* regular);

// A directory held open for PathFileStatus of the names in it, each looked up
// beside the directory (POSIX fstatat) rather than along the whole path again; on
// hosts without that, the joined path is looked up. Owned: closed when it goes.
class DirectoryLookups {
 public:
  DirectoryLookups() = default;
  ~DirectoryLookups() { Close(); }
  DirectoryLookups(const DirectoryLookups&) = delete;
  DirectoryLookups& operator=(const DirectoryLookups&) = delete;

  // Holds the directory at path, letting go of the one held before. False when it
  // cannot be opened; FileStatus then fails until a later Open succeeds.
  bool Open(const std::wstring& path);

  // As PathFileStatus of the entry name (a single component) in the directory.
  bool FileStatus(const std::wstring& name, std::uint64_t* size, bool* regular) const;

 private:
  void Close();

  int descriptor_ = -1;     // POSIX
  std::wstring directory_;  // Windows
};

// What a path names, following links: nothing (also when it cannot be examined), a
// regular file, a directory, or another kind of file (a device, FIFO or socket).
enum class PathKind { kMissing, kRegularFile, kDirectory, kOther };
PathKind GetPathKind(const std::wstring& path);

// The path that a file written at path really replaces: path itself, or, when it is
// a symbolic link, the end of its chain of links (which need not exist). A relative
// link is taken from the directory of the link. Empty when the chain cannot be
// followed (a link that cannot be read, or a loop).
std::wstring FinalLinkTarget(const std::wstring& path);

// Creates the file that is to replace the one at path: a new, empty file for
// writing in the directory of path, under a name that no entry there has yet, and
// stores that name's path in *created. The caller owns the handle (ReplacingFile
// keeps it, and renames the file over path once it is written). When a regular
// file exists at path, the new file takes its access mode and its owner, so that
// it can take that file's place; otherwise it gets the mode of FileCreate.
// Nothing open when no file can be made there, when the file at path may not be
// written by the process (it is not to be replaced either), or when the new file
// could not be given that file's owner (POSIX).
HostFile FileCreateReplacement(const std::wstring& path, std::wstring* created);

// Puts the file at from in the place of the file at to, in one step: to names its
// old file or the new one, never a mix or nothing. False when it could not be done;
// then both are unchanged.
bool FileReplace(const std::wstring& from, const std::wstring& to);

// Asks the host to create one directory; false when it was not created (it
// exists already, its parent is missing, no access, ...). When parent_missing is
// given, *parent_missing is set to whether the failure was that a directory above
// the path does not exist, the one failure that making the levels above can mend.
bool MakeDirectory(const std::wstring& path, bool* parent_missing = nullptr);

// The process's current directory as an absolute path; empty on failure.
std::wstring CurrentDirectory();

}  // namespace zzd

#endif  // ZZD_PLATFORM_HOST_FILE_H_
