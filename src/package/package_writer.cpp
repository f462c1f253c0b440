#include "package/package_writer.h"

#include <limits>
#include <utility>

#include "package/container.h"
#include "package/package_limits.h"
#include "platform/host_file.h"
#include "platform/memory.h"
#include "platform/replacing_file.h"

namespace zzd {

PackageWriter::PackageWriter() {
  ImageBuilder* builder = nullptr;
  builder_create(&builder, HostMemoryHints());
  builder_.reset(builder);
}

PackageWriter::~PackageWriter() = default;

bool PackageWriter::AddFileData(const std::string& name, const std::uint8_t* data,
                                std::uint32_t size) {
  if (name.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  if (size > kMaxContentTotal - content_total_) return false;
  if (builder_add_file(builder_.get(), reinterpret_cast<const std::uint8_t*>(name.data()),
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
  // A file past the total is refused before the read, so that a tree too large to
  // pack is not held in memory first.
  FileBytes bytes;
  if (!ReadFileBytesUpTo(path, kMaxContentTotal - content_total_, &bytes)) return false;
  return AddFileBytes(name, std::move(bytes));
}

bool PackageWriter::AddFileBytes(const std::string& name, FileBytes bytes) {
  if (name.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  if (bytes.size_ > kMaxContentTotal - content_total_) return false;
  if (builder_adopt_file(builder_.get(), reinterpret_cast<const std::uint8_t*>(name.data()),
                         static_cast<std::uint32_t>(name.size()), bytes.bytes_.get(),
                         bytes.size_) != Ok) {
    return false;
  }
  bytes.bytes_.release();  // NOLINT(bugprone-unused-return-value): the builder owns it now
  content_total_ += bytes.size_;
  return true;
}

bool PackageWriter::AddDirectory(const std::string& name) {
  if (name.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  return builder_add_directory(builder_.get(), reinterpret_cast<const std::uint8_t*>(name.data()),
                               static_cast<std::uint32_t>(name.size())) == Ok;
}

void PackageWriter::SetOverlap(bool on) { builder_set_overlap(builder_.get(), on ? 1 : 0); }

void PackageWriter::ReleaseContentOnSave(bool on) {
  builder_set_release(builder_.get(), on ? 1 : 0);
}

void PackageWriter::SetContainerInfo(const std::string& id_text, const std::string& version_text,
                                     bool scramble) {
  id_text_ = id_text;
  version_text_ = version_text;
  scramble_ = scramble;
}

bool PackageWriter::Save(const std::wstring& path) {
  // Also fails when the image would not fit the format's 32-bit sizes.
  if (builder_build(builder_.get()) != Ok) return false;
  const std::uint8_t* image = nullptr;
  std::uint32_t size = 0;
  builder_image(builder_.get(), &image, &size);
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

bool WriteBufferToFile(const std::wstring& path, const std::uint8_t* data, std::uint32_t size) {
  ReplacingFile out;
  if (!out.Open(path)) return false;
  // A write that reports success but moves nothing ends the loop as a failure. On
  // any failure the new file is removed as out goes.
  if (!FileWriteFully(out.file(), data, size)) return false;
  return out.Commit();
}

}  // namespace zzd
