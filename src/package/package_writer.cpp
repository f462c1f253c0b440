#include "package/package_writer.h"

#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include "package/container.h"
#include "package/package_limits.h"
#include "platform/host_file.h"
#include "platform/memory.h"
#include "platform/replacing_file.h"

namespace zzd {

namespace {

// Largest content one entry can carry: the image records sizes in 32 bits.
constexpr std::uint64_t kMaxEntrySize = std::numeric_limits<std::uint32_t>::max();

struct FreeDeleter {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using HeapBytes = std::unique_ptr<std::uint8_t, FreeDeleter>;

// Records why a read failed, when the caller asked.
bool ReadFailed(FileReadError* error, FileReadError::Kind kind, std::uint64_t size = 0) {
  if (error != nullptr) {
    *error = FileReadError{kind, kind == FileReadError::Kind::kHost ? LastHostError() : HostError{},
                           size};
  }
  return false;
}

// Opens path for reading and queries its size. kInvalidFile (nothing left open)
// when either fails or the file is too large for one entry.
FileHandle OpenWholeFile(const std::wstring& path, std::uint32_t* size,
                         FileReadError* error = nullptr) {
  const FileHandle file = FileOpenRead(path);
  if (file == kInvalidFile) {
    ReadFailed(error, FileReadError::Kind::kHost);
    return kInvalidFile;
  }
  std::uint64_t file_size = 0;
  if (!FileSize(file, &file_size)) {
    ReadFailed(error, FileReadError::Kind::kHost);
    FileClose(file);
    return kInvalidFile;
  }
  if (file_size > kMaxEntrySize) {
    ReadFailed(error, FileReadError::Kind::kTooLarge, file_size);
    FileClose(file);
    return kInvalidFile;
  }
  *size = static_cast<std::uint32_t>(file_size);
  return file;
}

// Reads size bytes from file into buffer, each read asking for all the bytes still
// missing; the first failed or empty read ends the loop. Closes the file.
bool ReadAndClose(FileHandle file, std::uint8_t* buffer, std::uint32_t size) {
  const bool ok = FileReadFully(file, buffer, size);
  FileClose(file);
  return ok;
}

// Reads the size bytes of the opened file into a new heap block (none when size is
// 0), which *bytes receives. Closes the file; false when the block cannot be
// allocated or the read fails.
bool ReadIntoNewBlock(FileHandle file, std::uint32_t size, HeapBytes* bytes,
                      FileReadError* error = nullptr) {
  HeapBytes buffer;
  if (size > 0) {
    buffer.reset(static_cast<std::uint8_t*>(std::malloc(size)));
    if (buffer == nullptr) {
      FileClose(file);
      return ReadFailed(error, FileReadError::Kind::kNoMemory);
    }
  }
  if (!ReadAndClose(file, buffer.get(), size)) return ReadFailed(error, FileReadError::Kind::kHost);
  *bytes = std::move(buffer);
  return true;
}

}  // namespace

PackageWriter::PackageWriter() { builder_create(&builder_, HostMemoryHints()); }

PackageWriter::~PackageWriter() { builder_destroy(builder_); }

bool PackageWriter::AddFileData(const std::string& name, const std::uint8_t* data,
                                std::uint32_t size) {
  if (name.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  if (size > kMaxContentTotal - content_total_) return false;
  if (builder_add_file(builder_, reinterpret_cast<const std::uint8_t*>(name.data()),
                       static_cast<std::uint32_t>(name.size()), data, size) != Ok) {
    return false;
  }
  content_total_ += size;
  return true;
}

bool PackageWriter::AddFile(const std::string& name, const std::wstring& path) {
  // The file goes into an uninitialised heap block rather than a std::string, which
  // would zero every byte before the read overwrites it, and the builder takes the
  // block over instead of copying it.
  if (name.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  std::uint32_t size = 0;
  const FileHandle file = OpenWholeFile(path, &size);
  if (file == kInvalidFile) return false;
  // Refused before the read, so that a tree too large to pack is not held in
  // memory first.
  if (size > kMaxContentTotal - content_total_) {
    FileClose(file);
    return false;
  }
  HeapBytes buffer;
  if (!ReadIntoNewBlock(file, size, &buffer)) return false;
  if (builder_adopt_file(builder_, reinterpret_cast<const std::uint8_t*>(name.data()),
                         static_cast<std::uint32_t>(name.size()), buffer.get(), size) != Ok) {
    return false;
  }
  buffer.release();  // NOLINT(bugprone-unused-return-value): the builder owns it now
  content_total_ += size;
  return true;
}

bool PackageWriter::AddFileBytes(const std::string& name, FileBytes bytes) {
  if (name.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  if (bytes.size_ > kMaxContentTotal - content_total_) return false;
  if (builder_adopt_file(builder_, reinterpret_cast<const std::uint8_t*>(name.data()),
                         static_cast<std::uint32_t>(name.size()), bytes.bytes_.get(),
                         bytes.size_) != Ok) {
    return false;
  }
  bytes.bytes_.release();  // NOLINT(bugprone-unused-return-value): the builder owns it now
  content_total_ += bytes.size_;
  return true;
}

bool ReadFileBytes(const std::wstring& path, FileBytes* out, FileReadError* error) {
  out->bytes_.reset();
  out->size_ = 0;
  std::uint32_t size = 0;
  const FileHandle file = OpenWholeFile(path, &size, error);
  if (file == kInvalidFile) return false;
  HeapBytes buffer;
  if (!ReadIntoNewBlock(file, size, &buffer, error)) return false;
  out->bytes_.reset(buffer.release());
  out->size_ = size;
  return true;
}

bool ReadFileInto(const std::wstring& path, const std::function<std::uint8_t*(std::uint32_t)>& room,
                  std::uint32_t* size, FileReadError* error) {
  *size = 0;
  std::uint32_t file_size = 0;
  const FileHandle file = OpenWholeFile(path, &file_size, error);
  if (file == kInvalidFile) return false;
  std::uint8_t* buffer = room(file_size);
  if (buffer == nullptr) {
    FileClose(file);
    return ReadFailed(error, FileReadError::Kind::kNoMemory);
  }
  if (!ReadAndClose(file, buffer, file_size)) return ReadFailed(error, FileReadError::Kind::kHost);
  *size = file_size;
  return true;
}

bool PackageWriter::AddDirectory(const std::string& name) {
  if (name.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  return builder_add_directory(builder_, reinterpret_cast<const std::uint8_t*>(name.data()),
                               static_cast<std::uint32_t>(name.size())) == Ok;
}

void PackageWriter::SetOverlap(bool on) { builder_set_overlap(builder_, on ? 1 : 0); }

void PackageWriter::ReleaseContentOnSave(bool on) { builder_set_release(builder_, on ? 1 : 0); }

void PackageWriter::SetContainerInfo(const std::string& id_text, const std::string& version_text,
                                     bool scramble) {
  id_text_ = id_text;
  version_text_ = version_text;
  scramble_ = scramble;
}

bool PackageWriter::Save(const std::wstring& path) {
  // Also fails when the image would not fit the format's 32-bit sizes.
  if (builder_build(builder_) != Ok) return false;
  const std::uint8_t* image = nullptr;
  std::uint32_t size = 0;
  builder_image(builder_, &image, &size);
  if (image == nullptr || size == 0) return false;

  const bool bare = id_text_.empty() || version_text_.empty();
  const std::uint64_t file_size = size + (bare ? 0 : ContainerHeader::kEncodedLength);
  if (file_size > kMaxPackageFileSize) return false;
  if (bare) return WriteBufferToFile(path, image, size);

  const std::uint64_t version = ParseVersion(version_text_.c_str());
  const std::uint8_t key = scramble_ ? kContainerKey : 0;
  const std::uint32_t identifier = ParseHexId(id_text_.c_str());
  // The image is the builder's own heap block, lent until the next build; it may be
  // scrambled in place because every Save rebuilds it first.
  const ContainerInfo info(kContainerKind, version, const_cast<std::uint8_t*>(image), size,
                           identifier, key);
  return WriteContainer(path, info);
}

bool ReadWholeFile(const std::wstring& path, std::string* out) {
  std::uint32_t size = 0;
  const FileHandle file = OpenWholeFile(path, &size);
  if (file == kInvalidFile) return false;
  try {
    out->resize(size);
  } catch (...) {
    FileClose(file);
    throw;
  }
  return ReadAndClose(file, reinterpret_cast<std::uint8_t*>(out->data()), size);
}

bool WriteBufferToFile(const std::wstring& path, const std::uint8_t* data, std::uint32_t size) {
  ReplacingFile out;
  if (!out.Open(path)) return false;
  // A write that reports success but moves nothing ends the loop as a failure. On
  // any failure the new file is removed as out goes.
  if (!FileWriteFully(out.file(), data, size)) return false;
  return out.Commit();
}

}  // namespace zzd
