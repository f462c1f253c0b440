#include "package/package_stream.h"

#include <cstring>
#include <limits>
#include <utility>

#include "index_image/image_builder.h"
#include "index_image/image_encoder.h"
#include "index_image/image_format.h"
#include "package/package_limits.h"
#include "platform/host_file.h"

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

}  // namespace

PackageStream::PackageStream(bool overlap) : layout_(overlap) {}

PackageStream::~PackageStream() {
  // Unfinished: the writer stops, and out_ removes the new file as it goes.
  StopWriter();
}

bool PackageStream::Open(const std::wstring& path, std::uint64_t expected_bytes) {
  if (!out_.Open(path) || !layout_.Start(expected_bytes)) return false;
  if (!out_.in_place()) {
    // The content starts after the image prefix, which is written last.
    if (!FileSeek(out_.file(), kBuiltPrefixSize)) return false;
    staged_.reserve(kStageSize);
    writer_ = std::thread([this] { Write(); });
  }
  ok_ = true;
  return true;
}

void PackageStream::Expect(const FileBytes& bytes) {
  if (ok_) layout_.Expect(bytes.data(), bytes.size());
}

bool PackageStream::Follows(const std::string& name) const {
  return entries_.empty() || NameOrder()(entries_.back().name, name);
}

bool PackageStream::AddFile(std::string name, FileBytes bytes) {
  if (!Follows(name)) return false;
  std::uint32_t position = kNoContent;
  bool appended = false;
  if (ok_ && !layout_.Place(bytes.data(), bytes.size(), &position, &appended)) ok_ = false;
  // Writing stops as soon as the package can no longer fit.
  if (ok_ && kBuiltPrefixSize + std::uint64_t{layout_.end()} > kMaxPackageFileSize) ok_ = false;
  names_size_ += name.size();
  entries_.push_back(Entry{std::move(name), kItemTypeFile, bytes.size(), position});
  if (ok_ && appended) Queue(std::move(bytes));
  return true;
}

bool PackageStream::AddDirectory(std::string name) {
  if (!Follows(name)) return false;
  names_size_ += name.size();
  entries_.push_back(Entry{std::move(name), kItemTypeDirectory, 0, kNoContent});
  return true;
}

void PackageStream::Queue(FileBytes bytes) {
  const std::uint32_t size = bytes.size();
  std::unique_lock<std::mutex> lock(mutex_);
  if (writer_.joinable()) {
    room_.wait(lock, [this] { return queued_bytes_ < kQueueBudget || write_failed_; });
    if (write_failed_) {
      ok_ = false;
      return;
    }
  }
  queue_.push_back(std::move(bytes));
  queued_bytes_ += size;
  const bool wake = writer_idle_ && (queued_bytes_ >= kWakeBytes || queue_.size() >= kWakePieces);
  lock.unlock();
  if (wake) work_.notify_one();
}

// The writer thread: writes the queued bytes in order until closing.
void PackageStream::Write() {
  std::deque<FileBytes> batch;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    writer_idle_ = true;
    work_.wait(lock, [this] {
      return closing_ || queued_bytes_ >= kWakeBytes || queue_.size() >= kWakePieces;
    });
    writer_idle_ = false;
    if (queue_.empty()) break;
    batch.swap(queue_);
    lock.unlock();
    std::uint64_t written = 0;
    bool ok = true;
    for (const FileBytes& bytes : batch) {
      ok = ok && WriteInOrder(bytes.data(), bytes.size());
      written += bytes.size();
    }
    batch.clear();
    // Gathered pieces wait for more unless they fill a good part of a write.
    if (ok && staged_.size() >= kGatherBelow) ok = FlushStaged();
    lock.lock();
    queued_bytes_ -= written;
    if (!ok) write_failed_ = true;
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
    lock.lock();
    write_failed_ = !ok;
  }
}

// Writes size bytes after those before, gathering small pieces.
bool PackageStream::WriteInOrder(const std::uint8_t* bytes, std::uint32_t size) {
  if (size >= kGatherBelow) {
    return FlushStaged() && FileWriteFully(out_.file(), bytes, size);
  }
  if (staged_.size() + size > kStageSize && !FlushStaged()) return false;
  staged_.insert(staged_.end(), bytes, bytes + size);
  return true;
}

bool PackageStream::FlushStaged() {
  if (staged_.empty()) return true;
  const bool ok =
      FileWriteFully(out_.file(), staged_.data(), static_cast<std::uint32_t>(staged_.size()));
  staged_.clear();
  return ok;
}

void PackageStream::StopWriter() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  work_.notify_one();
  writer_.join();
}

bool PackageStream::EncodeTail(std::vector<std::uint8_t>* tail, std::uint32_t* names_size) const {
  std::uint32_t total = 0;
  if (!builder_image_size(layout_.end(), names_size_, entries_.size(), &total)) return false;
  if (total > kMaxPackageFileSize) return false;
  const auto names = static_cast<std::uint32_t>(names_size_);
  const auto count = static_cast<std::uint32_t>(entries_.size());
  tail->resize(ImageTailSize(names, count));
  ImageTailEncoder encoder(tail->data(), names, count);
  for (const Entry& entry : entries_) {
    encoder.Add(entry.name, entry.item_type, entry.size, entry.content_offset);
  }
  *names_size = names;
  return true;
}

bool PackageStream::Finish() {
  StopWriter();
  if (!ok_ || write_failed_) return false;
  std::vector<std::uint8_t> tail;
  std::uint32_t names_size = 0;
  if (!EncodeTail(&tail, &names_size)) return false;
  const std::uint32_t content_size = layout_.end();
  const auto count = static_cast<std::uint32_t>(entries_.size());
  std::uint8_t prefix[kBuiltPrefixSize];
  EncodeImagePrefix(static_cast<std::uint32_t>(kBuiltPrefixSize + content_size + tail.size()),
                    content_size, names_size, count, prefix);
  const FileHandle file = out_.file();
  const auto tail_size = static_cast<std::uint32_t>(tail.size());
  if (out_.in_place()) {
    // Everything in file order: the prefix, the content held until now, the tail.
    bool ok = FileWriteFully(file, prefix, kBuiltPrefixSize);
    for (const FileBytes& bytes : queue_)
      ok = ok && FileWriteFully(file, bytes.data(), bytes.size());
    queue_.clear();
    ok = ok && FileWriteFully(file, tail.data(), tail_size);
    return ok && out_.Commit();
  }
  const bool ok = FileWriteFully(file, tail.data(), tail_size) && FileSeek(file, 0) &&
                  FileWriteFully(file, prefix, kBuiltPrefixSize);
  return ok && out_.Commit();
}

}  // namespace zzd
