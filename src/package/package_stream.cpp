#include "package/package_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "base/coding.h"
#include "index_image/image_builder.h"
#include "index_image/image_encoder.h"
#include "index_image/image_format.h"
#include "index_image/short_needles.h"
#include "package/package_limits.h"
#include "platform/host_file.h"
#include "platform/memory.h"

namespace zzd {
namespace {

// Appended bytes that may wait for the writer; placing waits while more do.
constexpr std::uint64_t kQueueBudget = std::uint64_t{8} << 20;
// The writer, when it waits, is woken once this many bytes or pieces are queued,
// so that many small files cost one wake-up, not one each.
constexpr std::uint64_t kWakeBytes = std::uint64_t{1} << 20;
constexpr std::size_t kWakePieces = 256;
// Pieces smaller than this are gathered into one write call of up to kStageSize.
constexpr std::uint32_t kGatherBelow = 256u << 10;
constexpr std::size_t kStageSize = std::size_t{1} << 20;
// The most bytes of adjacent pieces in the content area that go to one write.
constexpr std::uint64_t kMostInOneRun = std::uint64_t{1} << 30;
// The writer asks the host to write the content out to disk each time this many
// more bytes are written, so that putting the package in place at the end, which
// on some file systems first writes out whatever is left, finds little left.
constexpr std::uint64_t kWriteBackStep = std::uint64_t{8} << 20;

// A content offset kept as its distance from next, where the file before ended,
// in either direction (zigzag: even forward, odd back), in 32-bit arithmetic.
std::uint64_t OffsetCode(std::uint32_t offset, std::uint32_t next) {
  const std::uint32_t forward = offset - next;
  const std::uint32_t back = next - offset;
  return forward <= back ? std::uint64_t{forward} << 1 : (std::uint64_t{back} << 1) | 1;
}

std::uint32_t OffsetOfCode(std::uint64_t code, std::uint32_t next) {
  const auto distance = static_cast<std::uint32_t>(code >> 1);
  return (code & 1) == 0 ? next + distance : next - distance;
}

// Where the next file's content is expected: after this one's, if it has any.
std::uint32_t NextOffset(std::uint32_t offset, std::uint32_t size, std::uint32_t next) {
  return offset == kNoContent ? next : offset + size;
}

}  // namespace

PackageStream::PackageStream(bool overlap) : layout_(overlap, HostMemoryHints()) {}

PackageStream::~PackageStream() {
  // Unfinished: the writer stops, and out_ removes the new file as it goes.
  StopWriter();
}

bool PackageStream::FailHost(HostError host) {
  if (error_.kind == SaveError::Kind::kNone) error_ = SaveError{SaveError::Kind::kHost, host, 0};
  return false;
}

bool PackageStream::FailTooLarge(std::uint64_t size) {
  if (error_.kind == SaveError::Kind::kNone) {
    error_ = SaveError{SaveError::Kind::kTooLarge, HostError{}, size};
  }
  return false;
}

bool PackageStream::Open(const std::wstring& path, std::uint64_t expected_bytes,
                         std::size_t expected_files) {
  if (out_.file() == kInvalidFile && !out_.Open(path)) return FailHost(LastHostError());
  return Start(expected_bytes, expected_files);
}

bool PackageStream::Start(std::uint64_t expected_bytes, std::size_t expected_files) {
  if (!layout_.Start(expected_bytes, expected_files)) {
    error_.kind = SaveError::Kind::kNoMemory;
    return false;
  }
  if (!out_.in_place()) {
    // The content starts after the image prefix, which is written last.
    if (!FileSeek(out_.file(), kBuiltPrefixSize)) return FailHost(LastHostError());
    written_end_ = write_back_from_ = kBuiltPrefixSize;
    staged_.reserve(kStageSize);
    if (!writer_.Start([this] { RunWriter(); })) {
      // No thread to be had (a limit on threads or memory): the package cannot be
      // written, which Finish reports.
      error_.kind = SaveError::Kind::kNoMemory;
      return false;
    }
  }
  ok_ = true;
  return true;
}

bool PackageStream::OpenOutput(const std::wstring& path) {
  if (out_.file() != kInvalidFile || out_.Open(path)) return true;
  return FailHost(LastHostError());
}

bool PackageStream::OpenStandardOutputFile() {
  if (out_.file() != kInvalidFile || out_.OpenStandardOutput()) return true;
  return FailHost(LastHostError());
}

void PackageStream::Expect(const FileBytes& bytes) {
  if (ok_) layout_.Expect(bytes.data(), bytes.size());
}

bool PackageStream::IsWorthExpecting(std::uint64_t size) {
  return size >= ShortNeedles::kMinSize && size <= ShortNeedles::kMaxSize;
}

bool PackageStream::Follows(std::string_view name) const {
  return entry_count_ == 0 || CompareNames(last_name_, name) < 0;
}

void PackageStream::Note(std::string_view name, bool is_directory, std::uint32_t size,
                         std::uint32_t content_offset) {
  const std::size_t common = std::min(name.size(), last_name_.size());
  const std::size_t shared = static_cast<std::size_t>(
      std::mismatch(name.begin(), name.begin() + common, last_name_.begin()).first - name.begin());
  const std::size_t rest = name.size() - shared;
  std::uint8_t head[2 * kMaxVarint64Length];
  std::size_t head_size =
      EncodeVarint64(head, (std::uint64_t{shared} << 1) | (is_directory ? 1 : 0));
  head_size += EncodeVarint64(head + head_size, rest);
  // A file's size, and its offset as the distance from where the file before
  // ended: that is where a file appended to the content starts.
  std::uint8_t figures[2 * kMaxVarint64Length];
  std::size_t figures_size = 0;
  if (!is_directory) {
    figures_size = EncodeVarint64(figures, size);
    figures_size +=
        EncodeVarint64(figures + figures_size, OffsetCode(content_offset, next_offset_));
    next_offset_ = NextOffset(content_offset, size, next_offset_);
  }
  ByteArena::Location location = 0;
  std::uint8_t* room = entries_.Append(head_size + rest + figures_size, &location);
  std::memcpy(room, head, head_size);
  if (rest > 0) std::memcpy(room + head_size, name.data() + shared, rest);
  std::memcpy(room + head_size + rest, figures, figures_size);
  last_name_.assign(name);
  names_size_ += name.size();
  ++entry_count_;
}

template <typename Visit>
bool PackageStream::ForEachEntry(Visit&& visit) const {
  std::uint32_t next_offset = 0;
  return entries_.ForEachPiece([&](const std::uint8_t* bytes, std::size_t size) {
    const std::uint8_t* const end = bytes + size;
    while (bytes < end) {
      std::uint64_t shared_and_kind = 0;
      std::uint64_t rest = 0;
      bytes = DecodeVarint64(DecodeVarint64(bytes, &shared_and_kind), &rest);
      NotedEntry entry{
          static_cast<std::size_t>(shared_and_kind >> 1),
          std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(rest)),
          (shared_and_kind & 1) != 0, 0, kNoContent};
      bytes += rest;
      if (!entry.is_directory) {
        std::uint64_t file_size = 0;
        std::uint64_t offset_code = 0;
        bytes = DecodeVarint64(DecodeVarint64(bytes, &file_size), &offset_code);
        entry.size = static_cast<std::uint32_t>(file_size);
        entry.content_offset = OffsetOfCode(offset_code, next_offset);
        next_offset = NextOffset(entry.content_offset, entry.size, next_offset);
      }
      if (!visit(entry)) return false;
    }
    return true;
  });
}

bool PackageStream::AddFile(std::string_view name, FileBytes bytes) {
  if (!Follows(name)) return false;
  std::uint32_t position = kNoContent;
  bool appended = false;
  if (content_over_ != 0) {
    content_over_ += bytes.size();
  } else {
    // The writer may be reading pieces of the area, which must not move meanwhile.
    if (ok_ && layout_.MayMove(bytes.size())) DrainWriter();
    const std::uint64_t content_hash = bytes.content_hash();
    const OverlapSearch::EarlySearch* early =
        bytes.early_search().searched ? &bytes.early_search() : nullptr;
    if (ok_ && !layout_.AddFile(bytes.data(), bytes.size(), &position, &appended,
                                bytes.has_content_hash() ? &content_hash : nullptr, early)) {
      ok_ = false;
      if (error_.kind == SaveError::Kind::kNone) error_.kind = SaveError::Kind::kNoMemory;
    }
  }
  // Writing stops as soon as the package can no longer fit; the files after it
  // are still counted, so that the size it would have can be told.
  if (ok_ && kBuiltPrefixSize + std::uint64_t{layout_.end()} > kMaxPackageFileSize) {
    ok_ = false;
    content_over_ = layout_.end();
  }
  Note(name, false, bytes.size(), position);
  if (ok_ && appended) Queue(Piece{std::move(bytes)});
  return true;
}

bool PackageStream::AddFileFrom(std::string_view name, const std::wstring& path, bool* read,
                                std::uint32_t* size, FileReadError* error) {
  if (!ok_ || !layout_.keeps_bytes() || !Follows(name)) {
    FileBytes bytes;
    *read = ReadFileBytes(path, &bytes, error);
    *size = bytes.size();
    return *read && AddFile(name, std::move(bytes));
  }
  bool no_room = false;
  *read = ReadFileInto(
      path,
      [this, &no_room](std::uint32_t file_size) {
        if (layout_.MayMove(file_size)) DrainWriter();
        std::uint8_t* room = layout_.RoomAtEnd(file_size);
        no_room = room == nullptr;
        return room;
      },
      size, error);
  if (no_room) {
    // The area cannot take the file: read apart, it fails the layout as AddFile
    // tells.
    if (error != nullptr) *error = FileReadError{};
    FileBytes bytes;
    *read = ReadFileBytes(path, &bytes, error);
    *size = bytes.size();
    return *read && AddFile(name, std::move(bytes));
  }
  if (!*read) return false;
  std::uint32_t position = kNoContent;
  bool appended = false;
  if (!layout_.AddFileInRoom(*size, &position, &appended)) {
    ok_ = false;
    if (error_.kind == SaveError::Kind::kNone) error_.kind = SaveError::Kind::kNoMemory;
  }
  if (ok_ && kBuiltPrefixSize + std::uint64_t{layout_.end()} > kMaxPackageFileSize) {
    ok_ = false;
    content_over_ = layout_.end();
  }
  Note(name, false, *size, position);
  if (ok_ && appended) Queue(Piece{FileBytes(), position, *size, true});
  return true;
}

bool PackageStream::AddDirectory(std::string_view name) {
  if (!Follows(name)) return false;
  Note(name, true, 0, kNoContent);
  return true;
}

void PackageStream::Queue(Piece piece) {
  const std::uint32_t size = SizeOf(piece);
  std::unique_lock<std::mutex> lock(mutex_);
  if (!writer_.empty()) {
    room_.wait(lock, [this] { return queued_bytes_ < kQueueBudget || write_failed_; });
    if (write_failed_) {
      ok_ = false;
      FailHost(write_error_);
      return;
    }
  }
  queue_.push_back(std::move(piece));
  queued_bytes_ += size;
  const bool wake = writer_idle_ && (queued_bytes_ >= kWakeBytes || queue_.size() >= kWakePieces);
  lock.unlock();
  if (wake) work_.notify_one();
}

void PackageStream::DrainWriter() {
  if (writer_.empty()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  if (queued_bytes_ == 0 || write_failed_) return;
  draining_ = true;
  work_.notify_one();
  room_.wait(lock, [this] { return queued_bytes_ == 0 || write_failed_; });
  draining_ = false;
}

void PackageStream::RunWriter() {
  // The file that the package replaces is freed from memory when the package takes
  // its place, on the placing thread's way out; here it is freed while placing.
  FileDropCachedBytes(out_.target());
  std::deque<Piece> batch;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    writer_idle_ = true;
    work_.wait(lock, [this] {
      return closing_ || queued_bytes_ >= kWakeBytes || queue_.size() >= kWakePieces ||
             (draining_ && !queue_.empty());
    });
    writer_idle_ = false;
    if (queue_.empty()) break;
    batch.swap(queue_);
    lock.unlock();
    std::uint64_t written = 0;
    bool ok = true;
    for (std::size_t i = 0; i < batch.size();) {
      // Appended files lie one after another in the content area: a run of them
      // is written straight from there, in one piece, rather than gathered.
      std::uint64_t size = SizeOf(batch[i]);
      std::size_t next = i + 1;
      if (batch[i].in_area) {
        while (next < batch.size() && batch[next].in_area &&
               batch[next].area_offset == batch[i].area_offset + size &&
               size + batch[next].area_size <= kMostInOneRun) {
          size += batch[next].area_size;
          ++next;
        }
      }
      ok = ok && WriteInOrder(DataOf(batch[i]), static_cast<std::uint32_t>(size));
      written += size;
      i = next;
    }
    batch.clear();
    // Gathered pieces wait for more unless they fill a good part of a write.
    if (ok && staged_.size() >= kGatherBelow) ok = FlushStaged();
    const HostError error = ok ? HostError{} : LastHostError();
    lock.lock();
    queued_bytes_ -= written;
    if (!ok) {
      write_failed_ = true;
      write_error_ = error;
    }
    room_.notify_one();
    if (write_failed_) {
      queue_.clear();
      queued_bytes_ = 0;
      break;
    }
  }
  if (!write_failed_) {
    lock.unlock();
    const bool ok = FlushStaged();
    const HostError error = ok ? HostError{} : LastHostError();
    lock.lock();
    write_failed_ = !ok;
    write_error_ = error;
  }
}

// Writes size bytes after those before, gathering small pieces.
bool PackageStream::WriteInOrder(const std::uint8_t* bytes, std::uint32_t size) {
  if (size >= kGatherBelow) return FlushStaged() && WriteOut(bytes, size);
  if (staged_.size() + size > kStageSize && !FlushStaged()) return false;
  staged_.insert(staged_.end(), bytes, bytes + size);
  return true;
}

bool PackageStream::FlushStaged() {
  if (staged_.empty()) return true;
  const bool ok = WriteOut(staged_.data(), static_cast<std::uint32_t>(staged_.size()));
  staged_.clear();
  return ok;
}

// A large piece goes out in steps, each followed by the write-back hint when due, so
// that the disk is kept busy while the rest is written rather than after.
bool PackageStream::WriteOut(const std::uint8_t* bytes, std::uint32_t size) {
  while (size > 0) {
    const auto step = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(size, kWriteBackStep - (written_end_ - write_back_from_)));
    if (!FileWriteFully(out_.file(), bytes, step)) return false;
    written_end_ += step;
    bytes += step;
    size -= step;
    if (written_end_ - write_back_from_ >= kWriteBackStep) {
      FileStartWriteBack(out_.file(), write_back_from_, written_end_ - write_back_from_);
      write_back_from_ = written_end_;
    }
  }
  return true;
}

void PackageStream::StopWriter() {
  if (writer_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  work_.notify_one();
  writer_.Join();
}

// The tail a piece at a time, gathered in staged_: the names, then the name index,
// then the items, each section in name order.
bool PackageStream::WriteTail() {
  // No larger than the tail: the resize touches every byte of it.
  const std::uint64_t tail_size =
      names_size_ + (NameIndexRecord::kEncodedLength + ItemRecord::kEncodedLength) * entry_count_;
  const auto piece_size = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(tail_size, ItemRecord::kEncodedLength, kStageSize));
  staged_.resize(piece_size);
  std::uint8_t* const piece = staged_.data();
  std::size_t used = 0;
  bool ok = true;
  auto flush = [&] {
    if (used > 0) ok = ok && FileWriteFully(out_.file(), piece, static_cast<std::uint32_t>(used));
    used = 0;
  };
  auto room = [&](std::size_t size) {
    if (piece_size - used < size) flush();
    std::uint8_t* at = piece + used;
    used += size;
    return at;
  };
  auto put = [&](const char* bytes, std::size_t size) {
    while (size > 0) {
      if (used == piece_size) flush();
      const std::size_t part = std::min(size, piece_size - used);
      std::memcpy(piece + used, bytes, part);
      used += part;
      bytes += part;
      size -= part;
    }
  };
  // Each name is the beginning of the one before and its own rest.
  std::string name;
  ForEachEntry([&](const NotedEntry& entry) {
    name.resize(entry.shared);
    name.append(entry.rest);
    put(name.data(), name.size());
    return ok;
  });
  std::uint32_t index = 0;
  std::uint32_t name_offset = 0;
  ForEachEntry([&](const NotedEntry& entry) {
    const auto name_length = static_cast<std::uint32_t>(entry.shared + entry.rest.size());
    EncodeNameIndexEntry(index++, name_offset, name_length, room(NameIndexRecord::kEncodedLength));
    name_offset += name_length;
    return ok;
  });
  name_offset = 0;
  ForEachEntry([&](const NotedEntry& entry) {
    const auto name_length = static_cast<std::uint32_t>(entry.shared + entry.rest.size());
    const ItemRecord item{.content_offset = entry.content_offset,
                          .content_size = entry.size,
                          .name_offset = name_offset,
                          .name_length = name_length,
                          .item_type = entry.is_directory ? kItemTypeDirectory : kItemTypeFile};
    item.EncodeTo(room(ItemRecord::kEncodedLength));
    name_offset += name_length;
    return ok;
  });
  flush();
  staged_ = std::vector<std::uint8_t>();
  return ok;
}

bool PackageStream::Finish() {
  StopWriter();
  if (content_over_ != 0) return FailTooLarge(ImageSize(content_over_, names_size_, entry_count_));
  if (write_failed_) return FailHost(write_error_);
  if (!ok_) return false;
  std::uint32_t total = 0;
  if (!builder_image_size(layout_.end(), names_size_, entry_count_, &total) ||
      total > kMaxPackageFileSize) {
    return FailTooLarge(ImageSize(layout_.end(), names_size_, entry_count_));
  }
  const std::uint32_t content_size = layout_.end();
  std::uint8_t prefix[kBuiltPrefixSize];
  EncodeImagePrefix(total, content_size, static_cast<std::uint32_t>(names_size_),
                    static_cast<std::uint32_t>(entry_count_), prefix);
  const FileHandle file = out_.file();
  if (out_.in_place()) {
    // Everything in file order: the prefix, the content held until now, the tail.
    bool ok = FileWriteFully(file, prefix, kBuiltPrefixSize);
    for (const Piece& piece : queue_) ok = ok && FileWriteFully(file, DataOf(piece), SizeOf(piece));
    queue_.clear();
    layout_.Release();
    ok = ok && WriteTail();
    if (!ok || !out_.Commit()) return FailHost(LastHostError());
    return true;
  }
  // The writer has written every appended byte: nothing reads the area any more.
  // Its pages go back to the host on other threads while the tail is written and
  // the package takes its place (which frees the file it replaces).
  ThreadGroup releasing;
  if (!releasing.Start([this] { layout_.Release(); })) layout_.Release();
  const bool ok =
      WriteTail() && FileSeek(file, 0) && FileWriteFully(file, prefix, kBuiltPrefixSize);
  const bool committed = ok && out_.Commit();
  const HostError error = LastHostError();
  releasing.Join();
  if (!committed) return FailHost(error);
  return true;
}

}  // namespace zzd
