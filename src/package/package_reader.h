// PackageReader loads one package file (a bare index image or a container) whole
// into memory, or maps it read-only, and answers count, find, first and next.
//
// Ownership: the reader owns the file's bytes and its ImageView; every
// PackageItem::data points into those bytes and is valid while the reader lives.
#ifndef ZZD_PACKAGE_PACKAGE_READER_H_
#define ZZD_PACKAGE_PACKAGE_READER_H_

#include <cstdint>
#include <string>

#include "index_image/image_reader.h"
#include "package/package_limits.h"
#include "platform/host_error.h"

namespace zzd {

// One item as the reader hands it out; owned by the caller.
struct PackageItem {
  std::uint32_t index = 0;             // item position; the cursor of First and Next
  std::string name;                    // own copy of the entry name (UTF-8, '/'-separated)
  std::uint32_t size = 0;              // content size as stored
  const std::uint8_t* data = nullptr;  // content inside the reader's memory, or null
  std::int32_t is_directory = 0;       // 0 file, 1 directory; kept for other stored types
};

// Why a package could not be opened, or why one of its records could not be read.
struct PackageError {
  enum class Kind : std::uint8_t {
    kNone,
    kHost,              // the file could not be opened, examined, read or mapped: see host
    kNoMemory,          // no room for the reader or for the file's bytes
    kTooLarge,          // the file is size bytes (0: not known), over kMaxFileSize
    kNotPackage,        // neither a container nor an index image
    kDamagedContainer,  // a container whose payload lies outside the file
    kUnknownScramble,   // a container scrambled by a method this reader does not know
    kScrambledMapping,  // a scrambled container cannot be read from a read-only mapping
    kDamagedItem,       // item record `record` at file offset `offset` points outside its section
    kDamagedNameIndex,  // name-index record `record` at file offset `offset` points outside "names"
    kNoSuchEntry,       // no item has the name asked for
    kReopened,          // the reader was opened before
  };
  Kind kind = Kind::kNone;
  HostError host;            // kHost
  std::uint64_t size = 0;    // kTooLarge
  std::uint32_t record = 0;  // kDamagedItem, kDamagedNameIndex
  std::uint64_t offset = 0;  // kDamagedItem, kDamagedNameIndex: from the start of the file
};

class PackageReader {
 public:
  // Largest package file accepted.
  static constexpr std::uint64_t kMaxFileSize = kMaxPackageFileSize;

  PackageReader();
  ~PackageReader();
  PackageReader(const PackageReader&) = delete;
  PackageReader& operator=(const PackageReader&) = delete;

  // Loads the package at path, mapped read-only when use_mapping is set. A second
  // Open on a reader that was opened before returns false and changes nothing.
  // The path is a host path: UTF-16 on Windows; elsewhere one code point per unit,
  // encoded to the host's bytes as UTF-8, where a lone unit U+DC00 + B (B from 0x80)
  // stands for the byte B itself, so that any byte string can be named.
  bool Open(const std::wstring& path, bool use_mapping);

  // Loads the package from the size bytes at data, a block from std::malloc that
  // the reader takes over (and frees, also on failure), as if they had been read
  // from a file. The same limits and tests as Open apply.
  bool OpenOwnedBuffer(std::uint8_t* data, std::uint64_t size);

  // Why the last Open failed; kNone after a successful one.
  const PackageError& error() const { return error_; }

  // Why the last Find, First or Next that returned false did so: kDamagedItem or
  // kDamagedNameIndex for a record that cannot be read, kNoSuchEntry for a name
  // that is not there, kNone for a walk that simply ended.
  const PackageError& fetch_error() const { return fetch_error_; }

  // Number of items; 0 when nothing is loaded.
  std::int32_t Count() const;

  // The item of exactly this name; on false *item is unchanged.
  bool Find(const std::string& name, PackageItem* item) const;

  // The first item in name order.
  bool First(PackageItem* item) const;

  // Advances item from the position it holds to the next one.
  bool Next(PackageItem* item) const;

  // False when the package is mapped and a part of the mapping could not be read
  // since it was opened (the file was truncated meanwhile, or a read failed), so
  // that items fetched from there may hold zeros instead of the package's bytes.
  bool Intact() const;

 private:
  // The second half of Open: takes ownership of file, an open FileHandle of the
  // host layer (spelled as its underlying integer so that this header needs no host
  // header), and always closes it.
  bool Load(std::intptr_t file, bool use_mapping);
  // Finds the image in file_data_ and parses it.
  bool Parse();
  bool Fail(PackageError::Kind kind);
  // Records in fetch_error_ why a fetch failed with status at record position.
  bool FetchFailed(ImageStatus status, std::uint32_t position, bool name_index) const;

  std::uint8_t* file_data_ = nullptr;    // owned: heap buffer, or mapped view when mapped_
  std::uint32_t file_size_ = 0;          // bytes of the file
  const std::uint8_t* image_ = nullptr;  // borrowed from file_data_: the index image
  std::uint32_t image_size_ = 0;         // bytes of the index image
  bool mapped_ = false;                  // file_data_ is a mapped view
  bool loaded_ = false;                  // a load succeeded and view_ describes the image
  bool opened_ = false;                  // Open was called once already
  ImageView* view_ = nullptr;            // owned, zero-filled by the constructor
  PackageError error_;                   // why the last Open failed
  mutable PackageError fetch_error_;     // why the last fetch failed
};

}  // namespace zzd

#endif  // ZZD_PACKAGE_PACKAGE_READER_H_
