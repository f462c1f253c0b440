// PackageReader loads one package (a bare index image or a container) whole into
// memory, maps it read-only, or reads it where a caller holds it, and answers
// count, find, first and next; every failed open comes with a PackageError.
//
// Ownership: the reader owns the file's bytes, mapped or in a heap block (or
// borrows the caller's, see OpenMemory), and its ImageView; every
// PackageItem::data and PackageEntry pointer points into those bytes and is valid
// while the reader lives. After a successful open, the const members may be
// called from any number of threads at once.
#ifndef ZZD_PACKAGE_PACKAGE_READER_H_
#define ZZD_PACKAGE_PACKAGE_READER_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "index_image/image_format.h"
#include "index_image/image_reader.h"
#include "package/package_limits.h"
#include "platform/host_error.h"
#include "platform/host_file.h"

namespace zzd {

// One item as the reader hands it out; owned by the caller.
struct PackageItem {
  std::uint32_t index = 0;             // item position; the cursor of First and Next
  std::string name;                    // own copy of the entry name (UTF-8, '/'-separated)
  std::uint32_t size = 0;              // content size as stored
  const std::uint8_t* data = nullptr;  // content inside the reader's memory, or null
  std::int32_t is_directory = 0;       // 0 file, 1 directory; kept for other stored types
};

// One item seen in place: unlike PackageItem, its name too points into the
// reader's memory. Valid while the reader lives.
struct PackageEntry {
  std::uint32_t index = 0;             // item position: 0 to Count() - 1, in name order
  std::string_view name;               // the entry name (UTF-8, '/'-separated), not NUL-terminated
  std::uint32_t type = 0;              // the stored item type: 1 file, 2 directory, or as stored
  std::uint32_t size = 0;              // content size as stored
  const std::uint8_t* data = nullptr;  // content inside the reader's memory; null when none

  // The two stored types a tree is made of; other values may be stored too.
  static constexpr std::uint32_t kFile = kItemTypeFile;
  static constexpr std::uint32_t kDirectory = kItemTypeDirectory;
};

// Why a package could not be opened, or why one of its items could not be read.
// Offsets count from the first byte of the package (of the file, or of the bytes
// given to OpenMemory and OpenCopy).
struct PackageError {
  enum class Kind : std::uint8_t {
    kNone,
    kHost,              // the file could not be opened, examined, read or mapped: see host
    kNoMemory,          // no room for the reader or for the package's bytes
    kTooLarge,          // the package is size bytes, more than limit
    kNotPackage,        // neither a container nor an index image
    kDamagedContainer,  // a container whose header field `part`, at offset, is wrong
    kUnknownScramble,   // a container scrambled by a method this reader does not know
    kScrambledMapping,  // a scrambled container cannot be read from a read-only mapping
    kDamagedImage,      // an index image whose `part`, at offset, does not hold together
    kDamagedItem,       // item record `record`, at offset, points outside its section
    kDamagedNameIndex,  // name-index record `record`, at offset, points outside "names"
    kNoSuchEntry,       // no item has the name asked for
    kOutOfRange,        // no item has the position asked for
    kReopened,          // the reader holds a package already
  };
  Kind kind = Kind::kNone;
  HostError host;              // kHost
  std::uint64_t size = 0;      // kTooLarge
  std::uint64_t limit = 0;     // kTooLarge
  std::uint32_t record = 0;    // kDamagedItem, kDamagedNameIndex
  std::uint64_t offset = 0;    // kDamaged*, kUnknownScramble
  const char* part = nullptr;  // kDamagedContainer, kDamagedImage: what is wrong, static text
};

// The error in words (UTF-8, no closing period), naming the part and offset of a
// damage and the host's own text of a host error.
std::string PackageErrorText(const PackageError& error);

// How Open holds the package's bytes.
enum class ReadMode : std::uint8_t {
  kCopy,       // read whole into a heap buffer
  kMap,        // a read-only mapped view; a scrambled container is refused
  kMapOrCopy,  // mapped, but read into memory where a view cannot serve (a scrambled
               // container, a host that refuses the mapping)
};

class PackageReader {
 public:
  // Largest package file accepted.
  static constexpr std::uint64_t kMaxFileSize = kMaxPackageFileSize;

  PackageReader() = default;
  ~PackageReader() = default;
  PackageReader(const PackageReader&) = delete;
  PackageReader& operator=(const PackageReader&) = delete;

  // Loads the package at path, mapped read-only when use_mapping is set. A second
  // Open on a reader that was opened before returns false and changes nothing.
  // The path is a host path: UTF-16 on Windows; elsewhere one code point per unit,
  // encoded to the host's bytes as UTF-8, where a lone unit U+DC00 + B (B from 0x80)
  // stands for the byte B itself, so that any byte string can be named.
  bool Open(const std::wstring& path, bool use_mapping);

  // Opens the package at a path as the host names it: on POSIX any bytes, on
  // Windows UTF-8 (the narrow string forms) or the path's own UTF-16; a wide
  // string is a host path as for the form above. On false, *error
  // (when given) and error() say why.
  bool Open(const std::filesystem::path& path, ReadMode mode, PackageError* error = nullptr);
  bool Open(std::string_view path, ReadMode mode, PackageError* error = nullptr);
  bool Open(const std::string& path, ReadMode mode, PackageError* error = nullptr);
  bool Open(const std::wstring& path, ReadMode mode, PackageError* error = nullptr);
  bool Open(const char* path, ReadMode mode, PackageError* error = nullptr);

  // Reads the package from size bytes at data, which the reader borrows: they must
  // stay unchanged until the reader is destroyed, and every item's data points into
  // them. A scrambled container is the one exception: the reader unscrambles a copy.
  bool OpenMemory(const void* data, std::size_t size, PackageError* error = nullptr);

  // Reads the package from a copy of the size bytes at data.
  bool OpenCopy(const void* data, std::size_t size, PackageError* error = nullptr);

  // Reads the package from a file that the caller opened for reading and keeps open
  // (see FileFromDescriptor: a POSIX descriptor, a C runtime descriptor on Windows),
  // from its first byte whatever the descriptor's position. The reader never closes
  // it; once Open returns, the caller may close it, also when the package is mapped.
  bool OpenDescriptor(int descriptor, ReadMode mode, PackageError* error = nullptr);

  // As OpenDescriptor, given the host's own handle: a POSIX descriptor, or a Win32
  // HANDLE as an integer.
  bool OpenHostHandle(std::intptr_t handle, ReadMode mode, PackageError* error = nullptr);

  // Why the last Open failed; kNone after a successful one and before any.
  const PackageError& error() const { return error_; }

  // The item at position index, in place. On false, *error (when given) says why:
  // kOutOfRange, or kDamagedItem; *entry is then unchanged. Safe to call from any
  // number of threads at once.
  bool EntryAt(std::uint32_t index, PackageEntry* entry, PackageError* error = nullptr) const;

  // The item of exactly this name, in place. On false, *error says why:
  // kNoSuchEntry, kDamagedNameIndex or kDamagedItem. Safe from any number of threads.
  bool FindEntry(std::string_view name, PackageEntry* entry, PackageError* error = nullptr) const;

  // Number of items; 0 when nothing is loaded.
  std::int32_t Count() const;

  // The item of exactly this name; on false *item is unchanged.
  bool Find(const std::string& name, PackageItem* item) const;

  // The first item in name order.
  bool First(PackageItem* item) const;

  // Advances item from the position it holds to the next one.
  bool Next(PackageItem* item) const;

  // Where name stands in name order, by the name index: *index becomes the position
  // of the first item whose name does not sort before name (Count() or more when
  // there is none), and *exact whether that item's name is name itself. Every name
  // below a directory begins with the directory's name and '/', so the items below
  // it are the run that begins at the position of that prefix. False when a damaged
  // name-index record was met on the way, or nothing is loaded.
  // Safe from any number of threads.
  bool LowerBound(std::string_view name, std::uint32_t* index, bool* exact) const;

  // False when the package is mapped and a part of the mapping could not be read
  // since it was opened (the file was truncated meanwhile, or a read failed), so
  // that items fetched from there may hold zeros instead of the package's bytes.
  bool Intact() const;

 private:
  // Reads or maps the whole file, which stays the caller's; positioned reads when
  // at_offset, so that a descriptor's position does not matter.
  bool LoadFile(FileHandle file, ReadMode mode, bool at_offset);
  // The checks every Open makes first; false with error_ set when it may not go on.
  bool Begin();
  bool OpenHostPath(const std::wstring& path, ReadMode mode, PackageError* error);
  bool OpenBytes(const void* data, std::size_t size, bool borrow, PackageError* error);
  // Finds the image in file_data_ (unscrambling a container) and parses it.
  bool Parse();
  // Replaces borrowed or mapped bytes by a heap copy, which may be written.
  bool MakeOwnCopy();
  // Whether file_data_ is a heap block of the reader's own, which it may write.
  bool HoldsOwnBlock() const { return !borrowed_ && !contents_.mapped(); }
  void Release();
  bool Fail(PackageError error);
  // Copies error_ to *error when given; answers ok.
  bool Report(bool ok, PackageError* error) const;
  bool FetchFailed(ImageStatus status, std::uint32_t position, PackageError* error) const;

  FileContents contents_;                    // the package's bytes when the reader owns them
  const std::uint8_t* file_data_ = nullptr;  // contents_'s bytes, or the caller's when borrowed_
  std::uint32_t file_size_ = 0;              // bytes of the package
  const std::uint8_t* image_ = nullptr;      // borrowed from file_data_: the index image
  std::uint32_t image_size_ = 0;             // bytes of the index image
  bool borrowed_ = false;                    // file_data_ are the caller's (OpenMemory)
  bool view_may_be_copied_ = false;          // a scrambled container's view may become a copy
  bool loaded_ = false;                      // a load succeeded and view_ describes the image
  bool opened_ = false;                      // Open was called once already
  ImageView view_{};                         // where the image's sections lie in file_data_
  PackageError error_;                       // why the last Open failed
};

}  // namespace zzd

#endif  // ZZD_PACKAGE_PACKAGE_READER_H_
