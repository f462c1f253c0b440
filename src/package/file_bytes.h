// Whole files read into memory for packing: FileBytes owns one file's bytes on
// their way into a package, and the readers here fill it (or a block the caller
// gives, or a string) from a file on disk, telling why a file could not be read.
// They keep no state, so they may run on any thread.
#ifndef ZZD_PACKAGE_FILE_BYTES_H_
#define ZZD_PACKAGE_FILE_BYTES_H_

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "index_image/overlap_search.h"
#include "platform/host_error.h"

namespace zzd {

class PackageWriter;

// Why a file could not be read whole for an entry.
struct FileReadError {
  enum class Kind : std::uint8_t {
    kNone,
    kHost,      // opening, examining or reading it failed: see host
    kTooLarge,  // the file is size bytes, more than one entry can hold (4 GiB - 1)
    kNoMemory,  // no block for its bytes
  };
  Kind kind = Kind::kNone;
  HostError host;
  std::uint64_t size = 0;
};

// A whole file's bytes in one heap block, owned by the holder until handed to
// PackageWriter::AddFileBytes, which gives the block to the image builder. Move-only.
class FileBytes {
 public:
  std::uint32_t size() const { return size_; }
  const std::uint8_t* data() const { return bytes_.get(); }

  // Works out the hash by which the overlap search knows placed files, so that the
  // thread that read the bytes does it while they are in its cache, and the
  // placing thread need not.
  void NoteContentHash();
  // Whether NoteContentHash was called since the bytes were last replaced, and the
  // hash it worked out.
  bool has_content_hash() const { return has_content_hash_; }
  std::uint64_t content_hash() const { return content_hash_; }

  // What the overlap search found out about these bytes ahead of their turn
  // (PackageStream::SearchEarly); not searched once the bytes are replaced.
  const OverlapSearch::EarlySearch& early_search() const { return early_search_; }
  OverlapSearch::EarlySearch* mutable_early_search() { return &early_search_; }

 private:
  friend bool ReadFileBytesUpTo(const std::wstring& path, std::uint64_t max_size, FileBytes* out,
                                FileReadError* error, bool examined_regular);
  friend class PackageWriter;

  // Replaces the bytes by a new block of size bytes, left unset for the reader to
  // fill (none for 0). False, and empty, when the block cannot be had.
  bool Allocate(std::uint32_t size);

  // The block is malloc'ed because the image builder takes it over and frees it.
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t, Free> bytes_;  // null when size_ is 0
  std::uint32_t size_ = 0;
  bool has_content_hash_ = false;
  std::uint64_t content_hash_ = 0;
  OverlapSearch::EarlySearch early_search_;
};

// Reads the whole file at path into *out, replacing what it held. False (and *out
// empty) when the file cannot be opened, its size queried, it is 4 GiB or larger,
// the block cannot be allocated, or it cannot be read to its end; then *error, when
// given, says which. examined_regular: the caller has just found a regular file at
// path (PathFileStatus), so it is opened without being examined again
// (FileOpenReadWithSize).
bool ReadFileBytes(const std::wstring& path, FileBytes* out, FileReadError* error = nullptr,
                   bool examined_regular = false);

// As ReadFileBytes, but a file of more than max_size bytes is refused as too large
// once its size is known, before a block is allocated or a byte read.
bool ReadFileBytesUpTo(const std::wstring& path, std::uint64_t max_size, FileBytes* out,
                       FileReadError* error = nullptr, bool examined_regular = false);

// Reads the whole file at path into the block that room gives for its size, as
// ReadFileBytes does into a block of its own; *size receives the number of bytes
// read. False (and *size 0) when the file cannot be opened, its size queried, it is
// 4 GiB or larger, room gives null (a block that cannot be had), or it cannot be
// read to its end; *error, when given, then tells why.
bool ReadFileInto(const std::wstring& path, const std::function<std::uint8_t*(std::uint32_t)>& room,
                  std::uint32_t* size, FileReadError* error = nullptr);

// Reads the whole file at path into *out, replacing what it held. False when it
// cannot be opened, its size queried, it is 4 GiB or larger, or it cannot be read
// to its end.
bool ReadWholeFile(const std::wstring& path, std::string* out);

}  // namespace zzd

#endif  // ZZD_PACKAGE_FILE_BYTES_H_
