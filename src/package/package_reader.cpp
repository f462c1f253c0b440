#include "package/package_reader.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "index_image/image_format.h"
#include "package/container.h"
#include "platform/host_file.h"

namespace zzd {

static_assert(std::is_same_v<FileHandle, std::intptr_t>,
              "PackageReader::Load takes a FileHandle as std::intptr_t");

namespace {

// Copies what a PackageItem carries from the fetched item at position. A stored
// type other than file or directory leaves is_directory as it was.
void FillItem(std::uint32_t position, const ItemView& view_item, PackageItem* item) {
  item->index = position;
  item->name.assign(reinterpret_cast<const char*>(view_item.name), view_item.name_length);
  item->size = view_item.content_size;
  item->data = view_item.content;
  if (view_item.type == kItemTypeFile) {
    item->is_directory = 0;
  } else if (view_item.type == kItemTypeDirectory) {
    item->is_directory = 1;
  }
}

}  // namespace

PackageReader::PackageReader() : view_(new (std::nothrow) ImageView()) {}

PackageReader::~PackageReader() {
  if (file_data_ != nullptr) {
    if (mapped_) {
      FileUnmap(file_data_, file_size_);
    } else {
      std::free(file_data_);
    }
  }
  delete view_;
}

bool PackageReader::Fail(PackageError::Kind kind) {
  error_.kind = kind;
  return false;
}

bool PackageReader::Open(const std::wstring& path, bool use_mapping) {
  if (view_ == nullptr) return Fail(PackageError::Kind::kNoMemory);
  // A reader holds at most one package: whatever a first Open left behind (even
  // after a failure) stays until destruction.
  if (opened_) return Fail(PackageError::Kind::kReopened);
  opened_ = true;
  const FileHandle file = FileOpenRead(path);
  if (file == kInvalidFile) {
    error_.host = LastHostError();
    return Fail(PackageError::Kind::kHost);
  }
  return Load(file, use_mapping);
}

bool PackageReader::OpenOwnedBuffer(std::uint8_t* data, std::uint64_t size) {
  if (view_ == nullptr || opened_) {
    std::free(data);
    return Fail(view_ == nullptr ? PackageError::Kind::kNoMemory : PackageError::Kind::kReopened);
  }
  opened_ = true;
  if (size > kMaxFileSize) {
    std::free(data);
    error_.size = size;
    return Fail(PackageError::Kind::kTooLarge);
  }
  file_data_ = data;
  file_size_ = static_cast<std::uint32_t>(size);
  mapped_ = false;
  if (file_data_ == nullptr) return Fail(PackageError::Kind::kNotPackage);
  return Parse();
}

bool PackageReader::Load(std::intptr_t file, bool use_mapping) {
  std::uint64_t size = 0;
  if (!FileSize(file, &size)) {
    error_.host = LastHostError();
    FileClose(file);
    return Fail(PackageError::Kind::kHost);
  }
  if (size > kMaxFileSize) {
    FileClose(file);
    error_.size = size;
    return Fail(PackageError::Kind::kTooLarge);
  }
  file_size_ = static_cast<std::uint32_t>(size);
  mapped_ = use_mapping;

  // An empty file holds no package; neither a mapping nor a block of 0 bytes is made.
  PackageError::Kind failure =
      file_size_ == 0 ? PackageError::Kind::kNotPackage : PackageError::Kind::kNone;
  if (failure != PackageError::Kind::kNone) {
    // Nothing to map or read.
  } else if (mapped_) {
    // The view is read-only; nothing writes through file_data_ when mapped_ is
    // set, since a mapped container must have key 0 and is never unscrambled.
    file_data_ = const_cast<std::uint8_t*>(FileMapReadOnly(file, file_size_));
    if (file_data_ == nullptr) {
      failure = PackageError::Kind::kHost;
      error_.host = LastHostError();
    }
  } else {
    file_data_ = static_cast<std::uint8_t*>(std::malloc(file_size_));
    if (file_data_ == nullptr) {
      failure = PackageError::Kind::kNoMemory;
    } else if (!FileReadFully(file, file_data_, file_size_)) {
      failure = PackageError::Kind::kHost;
      error_.host = LastHostError();
      std::free(file_data_);
      file_data_ = nullptr;
    }
  }
  FileClose(file);
  if (file_data_ == nullptr) return Fail(failure);
  return Parse();
}

bool PackageReader::Parse() {
  std::uint8_t* image = file_data_;
  std::uint32_t image_size = file_size_;
  // Only a file longer than its header can be a container.
  ContainerHeader header;
  if (file_size_ > ContainerHeader::kEncodedLength && header.DecodeFrom(file_data_, file_size_) &&
      header.HasMagic()) {
    const std::uint32_t payload_offset = header.payload_offset;
    const std::uint32_t payload_size = header.payload_size;
    if (payload_offset >= file_size_ || payload_size > file_size_ - payload_offset) {
      return Fail(PackageError::Kind::kDamagedContainer);
    }
    if (header.scramble_method != ContainerHeader::kScrambleXorMethod) {
      return Fail(PackageError::Kind::kUnknownScramble);
    }
    image = file_data_ + payload_offset;
    image_size = payload_size;
    if (mapped_) {
      if (header.key != 0) return Fail(PackageError::Kind::kScrambledMapping);
    } else {
      // payload_size <= file_size_ <= kMaxFileSize, so it fits the signed length.
      ScrambleXor(image, static_cast<std::int32_t>(image_size), header.key);
    }
  }

  if (image_parse(view_, image, image_size) != Ok) return Fail(PackageError::Kind::kNotPackage);
  image_ = image;
  image_size_ = image_size;
  loaded_ = true;
  error_ = PackageError{};
  return true;
}

bool PackageReader::FetchFailed(ImageStatus status, std::uint32_t position, bool name_index) const {
  fetch_error_ = PackageError{};
  if (status == NotFound) {
    fetch_error_.kind = PackageError::Kind::kNoSuchEntry;
  } else if (status == CorruptRecord) {
    fetch_error_.kind =
        name_index ? PackageError::Kind::kDamagedNameIndex : PackageError::Kind::kDamagedItem;
    fetch_error_.record = position;
    const std::uint8_t* section = name_index ? view_->name_index : view_->items;
    const std::uint64_t record_size =
        name_index ? NameIndexRecord::kEncodedLength : ItemRecord::kEncodedLength;
    fetch_error_.offset =
        static_cast<std::uint64_t>(section - file_data_) + record_size * std::uint64_t{position};
  }
  return false;
}

bool PackageReader::Intact() const { return !mapped_ || FileViewIntact(file_data_); }

std::int32_t PackageReader::Count() const {
  if (!loaded_) return 0;
  std::uint32_t count = 0;
  image_count(view_, &count);
  return static_cast<std::int32_t>(count);
}

bool PackageReader::Find(const std::string& name, PackageItem* item) const {
  if (!loaded_) return FetchFailed(NoMoreItems, 0, false);
  if (name.size() > std::numeric_limits<std::uint32_t>::max()) {
    return FetchFailed(NotFound, 0, false);
  }
  std::uint32_t position = 0;
  std::uint32_t damaged = 0;
  const ImageStatus found =
      image_find(view_, reinterpret_cast<const std::uint8_t*>(name.data()),
                 static_cast<std::uint32_t>(name.size()), &position, &damaged);
  if (found != Ok) return FetchFailed(found, damaged, true);
  ItemView view_item;
  const ImageStatus fetched = image_get_item(view_, position, &view_item);
  if (fetched != Ok) return FetchFailed(fetched, position, false);
  FillItem(position, view_item, item);
  return true;
}

// First and Next also refuse a reader that is not loaded: after a failed Open the
// view may hold fields of a rejected image, which must not be followed.
bool PackageReader::First(PackageItem* item) const {
  if (!loaded_) return FetchFailed(NoMoreItems, 0, false);
  if (image_first(view_, &item->index) != Ok) return FetchFailed(NoMoreItems, 0, false);
  ItemView view_item;
  const ImageStatus fetched = image_get_item(view_, item->index, &view_item);
  if (fetched != Ok) return FetchFailed(fetched, item->index, false);
  FillItem(item->index, view_item, item);
  return true;
}

bool PackageReader::Next(PackageItem* item) const {
  if (!loaded_) return FetchFailed(NoMoreItems, 0, false);
  if (image_next(view_, &item->index) != Ok) return FetchFailed(NoMoreItems, 0, false);
  ItemView view_item;
  const ImageStatus fetched = image_get_item(view_, item->index, &view_item);
  if (fetched != Ok) return FetchFailed(fetched, item->index, false);
  FillItem(item->index, view_item, item);
  return true;
}

}  // namespace zzd
