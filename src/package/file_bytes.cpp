#include "package/file_bytes.h"

#include <algorithm>
#include <limits>
#include <utility>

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

// Reads size bytes from file into buffer, each read asking for all the bytes still
// missing; the first failed or empty read ends the loop. Closes the file before a
// failure's reason is taken, as it always was.
bool ReadAndClose(HostFile* file, std::uint8_t* buffer, std::uint32_t size) {
  const bool ok = FileReadFully(file->handle(), buffer, size);
  file->Close();
  return ok;
}

}  // namespace

bool FileBytes::Allocate(std::uint32_t size) {
  bytes_.reset();
  size_ = 0;
  if (size == 0) return true;
  bytes_.reset(static_cast<std::uint8_t*>(std::malloc(size)));
  if (bytes_ == nullptr) return false;
  size_ = size;
  return true;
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
