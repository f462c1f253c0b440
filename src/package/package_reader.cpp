/*
 * Turns a path, an open descriptor or handle, or a block of bytes into one parsed package and then
 * answers lookups on it. The opening calls run through OpenHostPath, LoadFile or OpenBytes, which
 * settle where the bytes live and set file_data_ and file_size_; Parse then finds the image in
 * them, unscrambling a container's payload if need be, and fills view_. Begin has to come first,
 * as it lets a reader be opened only once, and the lookups test loaded_ before they follow view_.
 * Opening keeps its failure in error_, while the const lookups leave the reader untouched and
 * write theirs to the caller's PackageError.
 */
#include "package/package_reader.h"

#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "index_image/image_format.h"
#include "package/container.h"
#include "platform/text.h"

namespace zzd {

// OpenHostHandle compares its integer with kInvalidFile and passes it to LoadFile without a cast,
// so the two types have to be one and the same.
static_assert(std::is_same_v<FileHandle, std::intptr_t>,
              "PackageReader::OpenHostHandle takes a FileHandle as std::intptr_t");

namespace {

// Copies what a PackageItem carries from the fetched item at position. A stored
// type other than file or directory leaves is_directory as it was.
void FillItem(std::uint32_t position, const ItemView& view_item, PackageItem* item) {
  item->index = position;
  // The stored length bounds the name, so no terminator is needed. The name becomes the item's own
  // copy, while data below stays a pointer into the reader's bytes.
  item->name.assign(reinterpret_cast<const char*>(view_item.name), view_item.name_length);
  item->size = view_item.content_size;
  item->data = view_item.content;
  if (view_item.type == kItemTypeFile) {
    item->is_directory = 0;
  } else if (view_item.type == kItemTypeDirectory) {
    item->is_directory = 1;
  }
}

// The host's wide path from a path's native form: UTF-16 as it stands on Windows,
// bytes decoded as the platform layer decodes names elsewhere.
[[maybe_unused]] std::wstring HostWide(const std::wstring& native) { return native; }
// A path's native form is a wide string on Windows and a narrow one on POSIX, so each platform
// uses one of the two overloads and would warn about the other without the attribute.
[[maybe_unused]] std::wstring HostWide(const std::string& native) { return Utf8ToWide(native); }

// What is wrong with an index image that image_parse refused, found by the same
// tests in the same order. *part names it; *offset is where, from the image's
// start. False when the bytes do not begin as an index image at all.
bool DiagnoseImage(const std::uint8_t* image, std::uint32_t size, const char** part,
                   std::uint64_t* offset) {
  constexpr std::size_t kMagicAndSignature = ImageHeader::kSignatureOffset + 4;
  // With too few bytes to reach the end of the signature an image cannot be recognised, so Parse
  // reports kNotPackage instead of damage.
  if (size < kMagicAndSignature) return false;
  ImageHeader header;
  // A short image is padded with zeros to the full header length, so that its magic can be judged
  // without reading past its end. That it was cut short is reported afterwards.
  std::uint8_t prefix[ImageHeader::kEncodedLength] = {};
  std::memcpy(prefix, image, size < sizeof prefix ? size : sizeof prefix);
  header.DecodeFrom(prefix, sizeof prefix);
  if (!header.HasImageMagic()) return false;
  if (size < ImageHeader::kEncodedLength) {
    *part = "image header cut short";
    *offset = size;
    return true;
  }
  // PlaceOf(section_count) is the place just after the last entry. Once this test has passed, the
  // loop below can decode each entry without leaving the image.
  if (size < SectionEntry::PlaceOf(header.section_count)) {
    *part = "section table runs past the end (section_count)";
    *offset = ImageHeader::kSectionCountOffset;
    return true;
  }
  if (header.total_size > size) {
    *part = "total_size larger than the image";
    *offset = ImageHeader::kTotalSizeOffset;
    return true;
  }
  // One row for each section looked for: its name, the texts for its two possible faults, and what
  // the table says of it. The field at is the place of the table entry itself; offset and size
  // describe the body which that entry declares.
  struct Known {
    const char* name;
    const char* missing;
    const char* outside;
    bool seen;
    std::uint64_t at;
    std::uint32_t offset;
    std::uint32_t size;
  };
  Known known[] = {
      {kNamesSectionName, "no \"names\" section", "\"names\" section outside the image", false, 0,
       0, 0},
      {kContentSectionName, "no \"content\" section", "\"content\" section outside the image",
       false, 0, 0, 0},
      {kNameIndexSectionName, "no \"nameindex\" section", "\"nameindex\" section outside the image",
       false, 0, 0, 0},
      {kItemsSectionName, "no \"items\" section", "\"items\" section outside the image", false, 0,
       0, 0},
  };
  for (std::uint32_t i = 0; i < header.section_count; ++i) {
    const std::uint64_t at = SectionEntry::PlaceOf(i);
    SectionEntry entry;
    entry.DecodeFrom(image + at, size - at);
    // An entry that matches none of the rows is passed over. Of two entries with the same name the
    // later one overwrites the earlier, so the range test below judges the last.
    for (Known& section : known) {
      if (!entry.NameIs(section.name)) continue;
      section.seen = true;
      section.at = at;
      section.offset = entry.offset;
      section.size = entry.size;
      break;
    }
  }
  // Presence is settled for all rows before any range is tested, so a missing section is named
  // even when another lies outside the image. A missing section has no entry to point at, hence
  // the offset of section_count.
  for (const Known& section : known) {
    if (!section.seen) {
      *part = section.missing;
      *offset = ImageHeader::kSectionCountOffset;
      return true;
    }
  }
  for (const Known& section : known) {
    // The sum is taken in 64 bits: an offset of 4294967295 and a size of 2 give 4294967297, where
    // 32 bits would wrap to 1 and pass the test.
    if (std::uint64_t{section.offset} + section.size > size) {
      *part = section.outside;
      *offset = section.at + SectionEntry::kBodyOffsetOffset;
      return true;
    }
  }
  // image_parse refused something these tests do not see; name the header.
  *part = "image header";
  *offset = 0;
  return true;
}

// The other fields keep their defaults, so a caller adds just those that belong to its kind.
PackageError ErrorOf(PackageError::Kind kind) {
  PackageError error;
  error.kind = kind;
  return error;
}

}  // namespace

std::string PackageErrorText(const PackageError& error) {
  using Kind = PackageError::Kind;
  // Shared by the messages for damage and for an unknown scramble method; the other kinds do not
  // print an offset.
  const std::string at = " at offset " + std::to_string(error.offset);
  // There is no default label, so a compiler can warn when a new Kind has no text here. A value
  // outside the enumeration reaches the return after the switch.
  switch (error.kind) {
    case Kind::kNone:
      return "no error";
    case Kind::kHost:
      return WideToUtf8(HostErrorText(error.host));
    case Kind::kNoMemory:
      return "not enough memory for the package";
    case Kind::kTooLarge:
      return "the package is " + std::to_string(error.size) + " bytes, more than the " +
             std::to_string(error.limit) + " bytes that can be read";
    case Kind::kNotPackage:
      return "not a package (neither a container nor an index image)";
    case Kind::kDamagedContainer:
      // The fallback matters because adding a null pointer to a string is undefined, and part is
      // null unless someone has set it.
      return std::string("damaged container: ") + (error.part ? error.part : "header") + at;
    case Kind::kUnknownScramble:
      return "container scrambled by a method this reader does not know (scramble_method" + at +
             ")";
    case Kind::kScrambledMapping:
      return "a scrambled container cannot be read from a read-only mapping";
    case Kind::kDamagedImage:
      return std::string("damaged index image: ") + (error.part ? error.part : "header") + at;
    case Kind::kDamagedItem:
      return "damaged item record " + std::to_string(error.record) + at +
             ": its name or content lies outside its section";
    case Kind::kDamagedNameIndex:
      return "damaged name index record " + std::to_string(error.record) + at +
             ": its name lies outside the names section";
    case Kind::kNoSuchEntry:
      return "no entry of that name";
    case Kind::kOutOfRange:
      return "no item at that position";
    case Kind::kReopened:
      return "the reader holds a package already";
  }
  return "unknown error";
}

// Drops the bytes and the pointer to them together, so that file_data_ is not left pointing into a
// freed block. error_ and opened_ stay as they are: the reason can still be read, and the reader
// still refuses another opening.
void PackageReader::Release() {
  contents_.Reset();
  file_data_ = nullptr;
  borrowed_ = false;
}

bool PackageReader::Fail(PackageError error) {
  error_ = error;
  return false;
}

// The argument ok is worked out before the call, so the load has already settled error_ when it is
// copied here. After a success the copy says kNone, because Begin cleared error_.
bool PackageReader::Report(bool ok, PackageError* error) const {
  if (error != nullptr) *error = error_;
  return ok;
}

bool PackageReader::Begin() {
  // A reader holds at most one package: whatever a first Open left behind (even
  // after a failure) stays until destruction.
  if (opened_) return Fail(ErrorOf(PackageError::Kind::kReopened));
  // Set before any work is done, so a failed attempt uses up the reader as well. The loading code
  // can therefore count on contents_, borrowed_ and loaded_ being as they were constructed.
  opened_ = true;
  error_ = PackageError();
  return true;
}

bool PackageReader::Open(const std::wstring& path, bool use_mapping) {
  // True selects kMap and not kMapOrCopy, so a refused mapping, or a container whose key is not
  // zero, makes the call fail. With no error argument to fill, the reason is left in error().
  return OpenHostPath(path, use_mapping ? ReadMode::kMap : ReadMode::kCopy, nullptr);
}

bool PackageReader::Open(const std::filesystem::path& path, ReadMode mode, PackageError* error) {
  return OpenHostPath(HostWide(path.native()), mode, error);
}

bool PackageReader::Open(std::string_view path, ReadMode mode, PackageError* error) {
  return OpenHostPath(Utf8ToWide(std::string(path)), mode, error);
}

// A std::string converts both to std::string_view and to std::filesystem::path, so a call with one
// would be ambiguous without this exact overload.
bool PackageReader::Open(const std::string& path, ReadMode mode, PackageError* error) {
  return OpenHostPath(Utf8ToWide(path), mode, error);
}

bool PackageReader::Open(const std::wstring& path, ReadMode mode, PackageError* error) {
  return OpenHostPath(path, mode, error);
}

bool PackageReader::Open(const char* path, ReadMode mode, PackageError* error) {
  // Building a string_view from a null pointer is undefined, so null is turned into an empty path,
  // which then fails or succeeds as the host decides.
  return Open(std::string_view(path == nullptr ? "" : path), mode, error);
}

bool PackageReader::OpenHostPath(const std::wstring& path, ReadMode mode, PackageError* error) {
  if (!Begin()) return Report(false, error);
  const HostFile file = FileOpenRead(path);
  if (!file.is_open()) {
    PackageError failure = ErrorOf(PackageError::Kind::kHost);
    failure.host = LastHostError();
    return Report(Fail(failure), error);
  }
  // A file opened just above stands at its first byte, so at_offset is false: LoadFile reads it in
  // sequence and skips the test for a regular file.
  return Report(LoadFile(file.handle(), mode, false), error);
}

bool PackageReader::OpenDescriptor(int descriptor, ReadMode mode, PackageError* error) {
  if (!Begin()) return Report(false, error);
  const FileHandle file = FileFromDescriptor(descriptor);
  if (file == kInvalidFile) {
    PackageError failure = ErrorOf(PackageError::Kind::kHost);
    failure.host = LastHostError();
    return Report(Fail(failure), error);
  }
  return Report(LoadFile(file, mode, true), error);
}

bool PackageReader::OpenHostHandle(std::intptr_t handle, ReadMode mode, PackageError* error) {
  if (!Begin()) return Report(false, error);
  if (handle == kInvalidFile) {
    PackageError failure = ErrorOf(PackageError::Kind::kHost);
    // No host call has failed at this point, so LastHostError would tell of something unrelated;
    // the error is built by hand instead.
    failure.host = HostError::Own(HostError::Kind::kNotRegularFile);
    return Report(Fail(failure), error);
  }
  return Report(LoadFile(handle, mode, true), error);
}

bool PackageReader::LoadFile(FileHandle file, ReadMode mode, bool at_offset) {
  PackageError host_failure = ErrorOf(PackageError::Kind::kHost);
  // A descriptor was opened by someone else: only a regular file has a size that
  // says how much there is to read.
  if (at_offset && !FileIsRegular(file)) {
    host_failure.host = LastHostError();
    return Fail(host_failure);
  }
  std::uint64_t size = 0;
  if (!FileSize(file, &size)) {
    host_failure.host = LastHostError();
    return Fail(host_failure);
  }
  // Has to come before the cast to 32 bits below, which would cut a larger size down to a wrong
  // one. A file of exactly kMaxFileSize is accepted.
  if (size > kMaxFileSize) {
    PackageError failure = ErrorOf(PackageError::Kind::kTooLarge);
    failure.size = size;
    failure.limit = kMaxFileSize;
    return Fail(failure);
  }
  // An empty file holds nothing that could be a package; no view is made of it.
  if (size == 0) return Fail(ErrorOf(PackageError::Kind::kNotPackage));
  file_size_ = static_cast<std::uint32_t>(size);

  // Kept in a member because the choice falls later, in Parse: only the container header tells
  // whether the bytes have to be written to.
  view_may_be_copied_ = mode == ReadMode::kMapOrCopy;
  // kMapOrCopy falls back to reading when the host refuses the view; kMap fails.
  if (mode != ReadMode::kCopy && !contents_.Map(file, file_size_) && mode == ReadMode::kMap) {
    // Reached only with kMap after Map has failed. The condition stops at its first test for
    // kCopy, and its last test is false for kMapOrCopy, so both of those go on to the read below.
    host_failure.host = LastHostError();
    return Fail(host_failure);
  }
  if (!contents_.mapped()) {
    if (!contents_.Allocate(file_size_)) return Fail(ErrorOf(PackageError::Kind::kNoMemory));
    const bool read = at_offset ? FileReadFullyAt(file, 0, contents_.writable(), file_size_)
                                : FileReadFully(file, contents_.writable(), file_size_);
    if (!read) {
      // The host error is fetched before Release, since freeing the block could make host calls
      // that replace it.
      host_failure.host = LastHostError();
      Release();
      return Fail(host_failure);
    }
  }
  file_data_ = contents_.data();
  return Parse();
}

bool PackageReader::OpenMemory(const void* data, std::size_t size, PackageError* error) {
  return OpenBytes(data, size, true, error);
}

bool PackageReader::OpenCopy(const void* data, std::size_t size, PackageError* error) {
  return OpenBytes(data, size, false, error);
}

bool PackageReader::OpenBytes(const void* data, std::size_t size, bool borrow,
                              PackageError* error) {
  if (!Begin()) return Report(false, error);
  // Tested first because size_t can be wider than file_size_. A length over the limit therefore
  // gives kTooLarge even when data is null.
  if (size > kMaxFileSize) {
    PackageError failure = ErrorOf(PackageError::Kind::kTooLarge);
    failure.size = size;
    failure.limit = kMaxFileSize;
    return Report(Fail(failure), error);
  }
  if (size == 0 || data == nullptr) {
    return Report(Fail(ErrorOf(PackageError::Kind::kNotPackage)), error);
  }
  file_size_ = static_cast<std::uint32_t>(size);
  if (borrow) {
    // Never written through: a scrambled container is copied before unscrambling.
    file_data_ = static_cast<const std::uint8_t*>(data);
    // This flag is what makes HoldsOwnBlock false here. contents_ is not mapped, so without the
    // flag Parse would take it for a block it may write to, though it holds nothing.
    borrowed_ = true;
  } else {
    if (!contents_.Allocate(file_size_)) {
      return Report(Fail(ErrorOf(PackageError::Kind::kNoMemory)), error);
    }
    std::memcpy(contents_.writable(), data, file_size_);
    file_data_ = contents_.data();
  }
  return Report(Parse(), error);
}

bool PackageReader::MakeOwnCopy() {
  // The copy is filled apart from contents_, because file_data_ may point into the view that
  // contents_ holds, which has to last until the memcpy is done. When the allocation fails, the
  // reader keeps what it had.
  FileContents copy;
  if (!copy.Allocate(file_size_)) return false;
  std::memcpy(copy.writable(), file_data_, file_size_);
  contents_ = std::move(copy);
  file_data_ = contents_.data();
  borrowed_ = false;
  return true;
}

bool PackageReader::Parse() {
  using Kind = PackageError::Kind;
  // Unless a container is recognised, the whole package is the image. A container narrows these
  // three variables to its payload.
  const std::uint8_t* image = file_data_;
  std::uint32_t image_size = file_size_;
  std::uint64_t image_offset = 0;
  // Only a file longer than its header can be a container.
  ContainerHeader header;
  if (file_size_ > ContainerHeader::kEncodedLength && header.DecodeFrom(file_data_, file_size_) &&
      header.HasMagic()) {
    const std::uint32_t payload_offset = header.payload_offset;
    const std::uint32_t payload_size = header.payload_size;
    PackageError damaged = ErrorOf(Kind::kDamagedContainer);
    if (payload_offset >= file_size_) {
      damaged.part = "payload_offset past the end of the file";
      damaged.offset = ContainerHeader::kPayloadOffsetOffset;
      return Fail(damaged);
    }
    // The test above guarantees that this subtraction cannot wrap, and an addition is avoided
    // because it could. In a file of 100 bytes with payload_offset 40, 60 bytes are left: a size
    // of 70 is refused, and so is 4294967290, although 40 plus that would wrap to 34.
    if (payload_size > file_size_ - payload_offset) {
      damaged.part = "payload_size past the end of the file";
      damaged.offset = ContainerHeader::kPayloadSizeOffset;
      return Fail(damaged);
    }
    if (header.scramble_method != ContainerHeader::kScrambleXorMethod) {
      PackageError unknown = ErrorOf(Kind::kUnknownScramble);
      unknown.offset = ContainerHeader::kScrambleMethodOffset;
      return Fail(unknown);
    }
    // A key of zero skips the unscrambling, so such a container is read where it lies, even in a
    // view or in the caller's bytes.
    if (header.key != 0 && !HoldsOwnBlock()) {
      // Bytes that may not be written: the caller's (copied, as promised), or a
      // view, which only kMapOrCopy may trade for a copy.
      const bool may_copy = borrowed_ || view_may_be_copied_;
      if (!may_copy) return Fail(ErrorOf(Kind::kScrambledMapping));
      // The whole package is copied and not just the payload, so payload_offset still holds and
      // error offsets still count from the package's first byte.
      if (!MakeOwnCopy()) return Fail(ErrorOf(Kind::kNoMemory));
    }
    // Computed again from file_data_ because MakeOwnCopy may have moved the bytes; the value that
    // image was given at the top would then be stale.
    image = file_data_ + payload_offset;
    image_size = payload_size;
    image_offset = payload_offset;
    // payload_size <= file_size_ <= kMaxFileSize, so it fits the signed length.
    if (header.key != 0) {
      // Works in place on the bytes image points to, so image_parse then reads them unscrambled.
      // By now HoldsOwnBlock is true, either from the start or through MakeOwnCopy.
      ScrambleXor(contents_.writable() + payload_offset, static_cast<std::int32_t>(image_size),
                  header.key);
    }
  }

  if (image_parse(&view_, image, image_size) != Ok) {
    PackageError damaged = ErrorOf(Kind::kDamagedImage);
    // Runs only after a refusal, so a good package does not pay for it. False also covers a
    // container whose payload does not begin as an image, which ends as kNotPackage too.
    if (!DiagnoseImage(image, image_size, &damaged.part, &damaged.offset)) {
      return Fail(ErrorOf(Kind::kNotPackage));
    }
    // DiagnoseImage counts from the image and PackageError from the package: a fault at 8 in an
    // image whose payload begins at 64 is reported at 72.
    damaged.offset += image_offset;
    return Fail(damaged);
  }
  image_ = image;
  image_size_ = image_size;
  // Set last, so that each early return above leaves a reader whose lookups answer nothing.
  loaded_ = true;
  return true;
}

bool PackageReader::FetchFailed(ImageStatus status, std::uint32_t position,
                                PackageError* error) const {
  // Answers false whatever the status, so that a lookup can return the result directly. It writes
  // to the caller's error and not to error_, because threads may share the reader.
  if (error == nullptr) return false;
  using Kind = PackageError::Kind;
  switch (status) {
    case NotFound:
      *error = ErrorOf(Kind::kNoSuchEntry);
      break;
    case IndexOutOfRange:
    case NoMoreItems:
      *error = ErrorOf(Kind::kOutOfRange);
      break;
    // Any other status is put down to the item record itself. Its place follows from its number:
    // with the items section at byte 500, position 3 gives 500 plus three record lengths.
    default:
      *error = ErrorOf(Kind::kDamagedItem);
      error->record = position;
      error->offset = static_cast<std::uint64_t>(view_.items - file_data_) +
                      std::uint64_t{ItemRecord::kEncodedLength} * position;
      break;
  }
  return false;
}

bool PackageReader::EntryAt(std::uint32_t index, PackageEntry* entry, PackageError* error) const {
  // A reader with nothing loaded answers like a package without items: no position is in range.
  if (!loaded_) return FetchFailed(IndexOutOfRange, index, error);
  ItemView view_item;
  const ImageStatus status = image_get_item(&view_, index, &view_item);
  if (status != Ok) return FetchFailed(status, index, error);
  entry->index = index;
  entry->name =
      std::string_view(reinterpret_cast<const char*>(view_item.name), view_item.name_length);
  entry->type = view_item.type;
  entry->size = view_item.content_size;
  entry->data = view_item.content;
  return true;
}

bool PackageReader::FindEntry(std::string_view name, PackageEntry* entry,
                              PackageError* error) const {
  // Without the length test the cast below could cut an enormous length down to a small one, and
  // the search would then look for a different name.
  if (!loaded_ || name.size() > std::numeric_limits<std::uint32_t>::max()) {
    return FetchFailed(NotFound, 0, error);
  }
  std::uint32_t position = 0;
  // Not an item position like the variable above but the number of a name-index record, used only
  // when the search meets a damaged one.
  std::uint32_t damaged = 0;
  const ImageStatus status =
      image_find(&view_, reinterpret_cast<const std::uint8_t*>(name.data()),
                 static_cast<std::uint32_t>(name.size()), &position, &damaged);
  // Handled here because FetchFailed would blame an item record, while this damage lies in the
  // name index and its offset counts from that section.
  if (status == CorruptRecord) {
    if (error != nullptr) {
      *error = ErrorOf(PackageError::Kind::kDamagedNameIndex);
      error->record = damaged;
      error->offset = static_cast<std::uint64_t>(view_.name_index - file_data_) +
                      std::uint64_t{NameIndexRecord::kEncodedLength} * damaged;
    }
    return false;
  }
  if (status != Ok) return FetchFailed(status, 0, error);
  // The name index has only given a position. The item record there can still be damaged, which
  // EntryAt reports as kDamagedItem.
  return EntryAt(position, entry, error);
}

bool PackageReader::Intact() const { return contents_.Intact(); }

std::int32_t PackageReader::Count() const {
  if (!loaded_) return 0;
  std::uint32_t count = 0;
  image_count(&view_, &count);
  return static_cast<std::int32_t>(count);
}

bool PackageReader::Find(const std::string& name, PackageItem* item) const {
  if (!loaded_) return false;
  if (name.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  std::uint32_t position = 0;
  // No place for a damaged record is passed, so damage and absence look the same to the caller;
  // FindEntry tells them apart.
  if (image_find(&view_, reinterpret_cast<const std::uint8_t*>(name.data()),
                 static_cast<std::uint32_t>(name.size()), &position) != Ok) {
    return false;
  }
  ItemView view_item;
  if (image_get_item(&view_, position, &view_item) != Ok) return false;
  FillItem(position, view_item, item);
  return true;
}

// First and Next also refuse a reader that is not loaded: after a failed Open the
// view may hold fields of a rejected image, which must not be followed.
bool PackageReader::First(PackageItem* item) const {
  if (!loaded_) return false;
  // The position goes straight into the caller's item. If fetching the item then fails, index has
  // already changed while the other fields have not, unlike in Find.
  if (image_first(&view_, &item->index) != Ok) return false;
  ItemView view_item;
  if (image_get_item(&view_, item->index, &view_item) != Ok) return false;
  FillItem(item->index, view_item, item);
  return true;
}

bool PackageReader::Next(PackageItem* item) const {
  if (!loaded_) return false;
  // item->index is the whole state of the walk and the reader keeps no cursor, so several walks
  // can run at once, and one can start from an item that Find returned. False means the end or a
  // damaged item alike.
  if (image_next(&view_, &item->index) != Ok) return false;
  ItemView view_item;
  if (image_get_item(&view_, item->index, &view_item) != Ok) return false;
  FillItem(item->index, view_item, item);
  return true;
}

bool PackageReader::LowerBound(std::string_view name, std::uint32_t* index, bool* exact) const {
  if (!loaded_) return false;
  if (name.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  std::uint32_t position = 0;
  const ImageStatus status =
      image_lower_bound(&view_, reinterpret_cast<const std::uint8_t*>(name.data()),
                        static_cast<std::uint32_t>(name.size()), &position);
  // NotFound is an answer here and not a failure. With the names a, c and e, asking for c gives
  // index 1 and exact true, while asking for d gives index 2 and exact false. After any other
  // status both outputs stay untouched.
  if (status != Ok && status != NotFound) return false;
  *index = position;
  *exact = status == Ok;
  return true;
}

}  // namespace zzd
