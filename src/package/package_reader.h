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

namespace zzd {

// One item as the reader hands it out; owned by the caller.
struct PackageItem {
  std::uint32_t index = 0;             // item position; the cursor of First and Next
  std::string name;                    // own copy of the entry name (UTF-8, '/'-separated)
  std::uint32_t size = 0;              // content size as stored
  const std::uint8_t* data = nullptr;  // content inside the reader's memory, or null
  std::int32_t is_directory = 0;       // 0 file, 1 directory; kept for other stored types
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

  // Number of items; 0 when nothing is loaded.
  std::int32_t Count() const;

  // The item of exactly this name; on false *item is unchanged.
  bool Find(const std::string& name, PackageItem* item) const;

  // The first item in name order.
  bool First(PackageItem* item) const;

  // Advances item from the position it holds to the next one.
  bool Next(PackageItem* item) const;

  // The item at position index (as held in PackageItem::index), reached directly:
  // false when index is not below Count() or the item's record is damaged, and
  // *item is then unchanged.
  bool ItemAt(std::uint32_t index, PackageItem* item) const;

  // Where name stands in name order, by the name index: *index becomes the position
  // of the first item whose name does not sort before name (Count() or more when
  // there is none), and *exact whether that item's name is name itself. Every name
  // below a directory begins with the directory's name and '/', so the items below
  // it are the run that begins at the position of that prefix. False when a damaged
  // name-index record was met on the way, or nothing is loaded.
  bool LowerBound(const std::string& name, std::uint32_t* index, bool* exact) const;

  // False when the package is mapped and a part of the mapping could not be read
  // since it was opened (the file was truncated meanwhile, or a read failed), so
  // that items fetched from there may hold zeros instead of the package's bytes.
  bool Intact() const;

 private:
  // The second half of Open: takes ownership of file, an open FileHandle of the
  // host layer (spelled as its underlying integer so that this header needs no host
  // header), and always closes it.
  bool Load(std::intptr_t file, bool use_mapping);

  std::uint8_t* file_data_ = nullptr;    // owned: heap buffer, or mapped view when mapped_
  std::uint32_t file_size_ = 0;          // bytes of the file
  const std::uint8_t* image_ = nullptr;  // borrowed from file_data_: the index image
  std::uint32_t image_size_ = 0;         // bytes of the index image
  bool mapped_ = false;                  // file_data_ is a mapped view
  bool loaded_ = false;                  // a load succeeded and view_ describes the image
  bool opened_ = false;                  // Open was called once already
  ImageView* view_ = nullptr;            // owned, zero-filled by the constructor
};

}  // namespace zzd

#endif  // ZZD_PACKAGE_PACKAGE_READER_H_
