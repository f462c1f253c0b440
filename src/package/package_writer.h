// PackageWriter collects entries for a package and saves it, bare or as a
// container. It owns an ImageBuilder, and through it copies of every added name
// and content and the built image.
#ifndef ZZD_PACKAGE_PACKAGE_WRITER_H_
#define ZZD_PACKAGE_PACKAGE_WRITER_H_

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "index_image/image_builder.h"

namespace zzd {

// A whole file's bytes in one heap block, owned by the holder until handed to
// PackageWriter::AddFileBytes. Move-only.
class FileBytes {
 public:
  std::uint32_t size() const { return size_; }
  const std::uint8_t* data() const { return bytes_.get(); }

 private:
  friend bool ReadFileBytes(const std::wstring& path, FileBytes* out);
  friend class PackageWriter;
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t, Free> bytes_;  // null when size_ is 0
  std::uint32_t size_ = 0;
};

// Reads the whole file at path into *out, replacing what it held; the first step
// of PackageWriter::AddFile, which may run on any thread. False (and *out empty)
// when the file cannot be opened, its size queried, it is 4 GiB or larger, the
// block cannot be allocated, or it cannot be read to its end.
bool ReadFileBytes(const std::wstring& path, FileBytes* out);

class PackageWriter {
 public:
  // The fixed, non-zero XOR key of containers whose payload is scrambled.
  static constexpr std::uint8_t kContainerKey = 0x5A;
  // kind written into the headers of containers made by the writer.
  static constexpr std::int32_t kContainerKind = 1;

  PackageWriter();
  ~PackageWriter();
  PackageWriter(const PackageWriter&) = delete;
  PackageWriter& operator=(const PackageWriter&) = delete;

  // False when the name is already present or the copy cannot be made.
  bool AddFileData(const std::string& name, const std::uint8_t* data, std::uint32_t size);
  // Reads the whole file at path; false (nothing added) when it cannot be read
  // whole, or is 4 GiB or larger.
  bool AddFile(const std::string& name, const std::wstring& path);
  // The second step of AddFile: adds the bytes that ReadFileBytes read, taking the
  // block over. False (nothing added, the block freed) when the name is taken.
  bool AddFileBytes(const std::string& name, FileBytes bytes);
  bool AddDirectory(const std::string& name);
  void SetOverlap(bool on);
  // With it on, Save frees each file's bytes as soon as they are laid out into the
  // image, so they are not held twice over; only the first Save can then succeed.
  void ReleaseContentOnSave(bool on);
  void SetContainerInfo(const std::string& id_text, const std::string& version_text, bool scramble);
  // Builds the image afresh and writes it: a container when both texts are set,
  // the bare image otherwise. True when the whole package was written.
  bool Save(const std::wstring& path);

 private:
  std::string id_text_;              // hexadecimal identifier; empty after construction
  std::string version_text_;         // "w.x.y.z"; empty after construction
  bool scramble_ = false;            // scramble a container's payload with kContainerKey
  ImageBuilder* builder_ = nullptr;  // owned
};

// Reads the whole file at path into *out, replacing what it held. False when it
// cannot be opened, its size queried, it is 4 GiB or larger, or it cannot be read
// to its end.
bool ReadWholeFile(const std::wstring& path, std::string* out);

// Creates or truncates the file and writes size bytes, continuing partial writes.
// False when it cannot be created or a write fails (a write that moves no bytes
// counts as failed); a partly written file stays.
bool WriteBufferToFile(const std::wstring& path, const std::uint8_t* data, std::uint32_t size);

}  // namespace zzd

#endif  // ZZD_PACKAGE_PACKAGE_WRITER_H_
