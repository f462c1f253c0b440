// PackageWriter collects entries for a package and saves it, bare or as a
// container. It owns an ImageBuilder, and through it copies of every added name
// and content and the built image.
#ifndef ZZD_PACKAGE_PACKAGE_WRITER_H_
#define ZZD_PACKAGE_PACKAGE_WRITER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "index_image/image_builder.h"
#include "package/file_bytes.h"

namespace zzd {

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

  // The largest total of the content sizes of all files added: the image lays the
  // contents out in a 32-bit content area before any overlap is found.
  static constexpr std::uint64_t kMaxContentTotal = 0xFFFFFFFFu;

  // False when the name is already present, the copy cannot be made, or the size
  // would take the total of all file sizes past kMaxContentTotal.
  bool AddFileData(const std::string& name, const std::uint8_t* data, std::uint32_t size);
  // Reads the whole file at path; false (nothing added) when it cannot be read
  // whole, or its size would take the total past kMaxContentTotal, which is
  // refused before anything is read.
  bool AddFile(const std::string& name, const std::wstring& path);
  // Adds the bytes that ReadFileBytes read, taking the block over. False (nothing
  // added, the block freed) when the name is taken or the size would take the
  // total past kMaxContentTotal.
  bool AddFileBytes(const std::string& name, FileBytes bytes);
  bool AddDirectory(const std::string& name);
  void SetOverlap(bool on);
  // With it on, Save frees each file's bytes as soon as they are laid out into the
  // image, so they are not held twice over; only the first Save can then succeed.
  void ReleaseContentOnSave(bool on);
  void SetContainerInfo(const std::string& id_text, const std::string& version_text, bool scramble);
  // Builds the image afresh and writes it: a container when both texts are set,
  // the bare image otherwise. True when the whole package was written. A package
  // larger than kMaxPackageFileSize is refused before anything is written. The
  // package is written beside the path and put in its place only once complete,
  // so that a failure leaves a file already at the path untouched.
  bool Save(const std::wstring& path);

 private:
  std::string id_text_;              // hexadecimal identifier; empty after construction
  std::string version_text_;         // "w.x.y.z"; empty after construction
  bool scramble_ = false;            // scramble a container's payload with kContainerKey
  std::uint64_t content_total_ = 0;  // sum of the sizes of all files added
  std::unique_ptr<ImageBuilder, BuilderDestroyer> builder_;  // null when it could not be made
};

// Writes size bytes as the whole new content of the file at path, continuing
// partial writes, through a ReplacingFile: the bytes go to a new file beside the
// path, which replaces the file there only once all are written. False when no
// file can be made, a write fails (a write that moves no bytes counts as failed)
// or the new file cannot be put in place; then a file at the path is untouched.
bool WriteBufferToFile(const std::wstring& path, const std::uint8_t* data, std::uint32_t size);

}  // namespace zzd

#endif  // ZZD_PACKAGE_PACKAGE_WRITER_H_
