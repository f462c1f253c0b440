#include "package/file_bytes.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "base/threads.h"
#include "index_image/overlap_search.h"
#include "platform/host_error.h"
#include "platform/host_file.h"

namespace zzd {

namespace {

// Largest content one entry can carry: the image records sizes in 32 bits.
constexpr std::uint64_t kMaxEntrySize = std::numeric_limits<std::uint32_t>::max();

// Records why a read failed, when the caller asked.
bool ReadFailed(FileReadError* error, FileReadError::Kind kind, std::uint64_t size = 0) {
  if (error != nullptr) {
    *error = FileReadError{kind, kind == FileReadError::Kind::kHost ? LastHostError() : HostError{},
                           size};
  }
  return false;
}

// Opens path for reading into *file and queries its size into *size. False, with
// nothing left open and *error told why, when either fails or the file is over
// max_size bytes (REQUIRES: max_size fits 32 bits). examined_regular as
// FileOpenReadWithSize has it.
bool OpenWholeFile(const std::wstring& path, std::uint64_t max_size, bool examined_regular,
                   HostFile* file, std::uint32_t* size, FileReadError* error) {
  std::uint64_t file_size = 0;
  *file = FileOpenReadWithSize(path, examined_regular, &file_size);
  if (!file->is_open()) return ReadFailed(error, FileReadError::Kind::kHost);
  if (file_size > max_size) {
    ReadFailed(error, FileReadError::Kind::kTooLarge, file_size);
    file->Close();
    return false;
  }
  *size = static_cast<std::uint32_t>(file_size);
  return true;
}

// A file of at least kSharedReadFrom bytes is read by up to kMaxReadThreads threads
// at once (no more than the cores), each taking a stretch of at least kSharedReadStretch bytes with
// reads at its own offsets: copying out of the host's cache is most of a large file's cost, and one
// thread copies far more slowly than the memory allows.
constexpr std::uint32_t kSharedReadFrom = 32u << 20;
constexpr std::uint32_t kSharedReadStretch = 16u << 20;
constexpr std::size_t kMaxReadThreads = 4;
constexpr std::uint32_t kStretchAlign = 1u << 20;

// Reads size bytes from the start of file into buffer; false when a read fails or
// delivers nothing before that. When several stretches fail, the failure of the
// lowest is recorded as this thread's, so the reason is the one a read from the
// start would have met first.
bool ReadWhole(FileHandle file, std::uint8_t* buffer, std::uint32_t size) {
  const std::size_t threads = std::min<std::size_t>(
      {kMaxReadThreads, std::size_t{CoreCount()}, std::size_t{size / kSharedReadStretch}});
  if (size < kSharedReadFrom || threads <= 1) return FileReadFully(file, buffer, size);
  const std::uint32_t per_thread = static_cast<std::uint32_t>(size / threads);
  const std::uint32_t share = (per_thread + kStretchAlign - 1) / kStretchAlign * kStretchAlign;
  std::array<bool, kMaxReadThreads> read{};
  std::array<HostError, kMaxReadThreads> failures{};
  RunShares(threads, [&](std::size_t t) {
    const std::uint32_t from =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(size, std::uint64_t{share} * t));
    const std::uint32_t to =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(size, std::uint64_t{from} + share));
    read[t] = FileReadFullyAt(file, from, buffer + from, to - from);
    if (!read[t]) failures[t] = LastHostError();
  });
  for (std::size_t t = 0; t < threads; ++t) {
    if (!read[t]) {
      RecordHostError(failures[t]);
      return false;
    }
  }
  return true;
}

// Reads size bytes from file into buffer (ReadWhole). Closes the file before a
// failure's reason is taken, as it always was.
bool ReadAndClose(HostFile* file, std::uint8_t* buffer, std::uint32_t size) {
  const bool ok = ReadWhole(file->handle(), buffer, size);
  file->Close();
  return ok;
}

}  // namespace

bool FileBytes::Allocate(std::uint32_t size) {
  bytes_.reset();
  size_ = 0;
  has_content_hash_ = false;
  early_search_.searched = false;
  if (size == 0) return true;
  bytes_.reset(static_cast<std::uint8_t*>(std::malloc(size)));
  if (bytes_ == nullptr) return false;
  size_ = size;
  return true;
}

void FileBytes::NoteContentHash() {
  content_hash_ = OverlapSearch::ContentHash(bytes_.get(), size_);
  has_content_hash_ = true;
}

bool ReadFileBytes(const std::wstring& path, FileBytes* out, FileReadError* error,
                   bool examined_regular) {
  return ReadFileBytesUpTo(path, kMaxEntrySize, out, error, examined_regular);
}

bool ReadFileBytesUpTo(const std::wstring& path, std::uint64_t max_size, FileBytes* out,
                       FileReadError* error, bool examined_regular) {
  out->Allocate(0);
  HostFile file;
  std::uint32_t size = 0;
  if (!OpenWholeFile(path, std::min(max_size, kMaxEntrySize), examined_regular, &file, &size,
                     error)) {
    return false;
  }
  FileBytes bytes;
  if (!bytes.Allocate(size)) {
    file.Close();
    return ReadFailed(error, FileReadError::Kind::kNoMemory);
  }
  if (!ReadAndClose(&file, bytes.bytes_.get(), size)) {
    return ReadFailed(error, FileReadError::Kind::kHost);
  }
  *out = std::move(bytes);
  return true;
}

bool ReadFileInto(const std::wstring& path, const std::function<std::uint8_t*(std::uint32_t)>& room,
                  std::uint32_t* size, FileReadError* error) {
  *size = 0;
  HostFile file;
  std::uint32_t file_size = 0;
  if (!OpenWholeFile(path, kMaxEntrySize, false, &file, &file_size, error)) return false;
  std::uint8_t* buffer = room(file_size);
  if (buffer == nullptr) {
    file.Close();
    return ReadFailed(error, FileReadError::Kind::kNoMemory);
  }
  if (!ReadAndClose(&file, buffer, file_size)) return ReadFailed(error, FileReadError::Kind::kHost);
  *size = file_size;
  return true;
}

bool ReadWholeFile(const std::wstring& path, std::string* out) {
  std::uint32_t size = 0;
  return ReadFileInto(
      path,
      [out](std::uint32_t file_size) {
        out->resize(file_size);
        return reinterpret_cast<std::uint8_t*>(out->data());
      },
      &size);
}

}  // namespace zzd
