#include "tools/ZoZazuDade/pack_reads.h"

#include <algorithm>
#include <cstdint>

#include "base/threads.h"
#include "package/package_stream.h"
#include "tools/ZoZazuDade/messages.h"

namespace zzd {

namespace {

// A file from this size on is read by the stream into its content area, and so
// is never held twice.
constexpr std::uint64_t kReadInPlaceFrom = std::uint64_t{4} << 20;

// Files handed to the workers ahead of the last one taken.
constexpr std::size_t kSubmitAhead = 8192;

// Handed over in batches, so that the submissions waiting for a flush stay few.
constexpr std::size_t kFlushEvery = 1024;

// The readers also search the content for each file they read, where that spares
// the placing thread most: with cores to spare, and where the files they read are
// small on average. A small file's search costs the placing thread about as much
// as a large one's (the buckets of its anchors, the walks of their chains), while
// the rest of its work grows with the bytes (indexing them, copying them). With
// fewer cores every thread's time counts, and an early search costs more than the
// placing thread's own (it reads the buckets twice): on four cores packs took 1.08
// to 1.12 x the time without. On trees of larger files it cost more than it
// spared (stdlib, 18 KiB on average, 1.11 x; compressed man pages, 2 KiB, 0.86 x).
constexpr unsigned kCoresForEarlySearch = 8;
constexpr std::uint64_t kEarlySearchAverage = std::uint64_t{16} << 10;

// With early searches the readers have about twice the work per file: half the
// cores read, up to this many.
constexpr unsigned kMostSearchingReaders = 4;

bool SearchesEarly(const PackageStream& stream, const PackEntries& entries,
                   const std::vector<PackEntries::Index>& order) {
  if (!stream.keeps_content() || CoreCount() < kCoresForEarlySearch) return false;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  for (const PackEntries::Index i : order) {
    const PackEntries::Entry& entry = entries[i];
    if (entry.kind() != PackEntries::Entry::Kind::kFile || entry.size >= kReadInPlaceFrom) continue;
    ++files;
    bytes += entry.size;
  }
  return files > 0 && bytes / files < kEarlySearchAverage;
}

unsigned ReadersFor(bool search_early) {
  if (!search_early) return ReadAhead::DefaultThreads();
  return std::clamp(CoreCount() / 2, ReadAhead::DefaultThreads(), kMostSearchingReaders);
}

ReadAhead::Prepare PrepareFor(const PackageStream& stream, bool search_early) {
  if (!stream.keeps_content()) return {};
  if (!search_early) return [](FileBytes* bytes) { bytes->NoteContentHash(); };
  return [&stream](FileBytes* bytes) {
    bytes->NoteContentHash();
    stream.SearchEarly(bytes);
  };
}

}  // namespace

ReadSchedule::ReadSchedule(PackEntries& entries, const std::vector<PackEntries::Index>& order,
                           const PackageStream& stream)
    : entries_(entries),
      order_(order),
      search_early_(SearchesEarly(stream, entries, order)),
      reader_(
          ReadersFor(search_early_), [&entries](std::size_t i) { return entries.PathOf(i); },
          PrepareFor(stream, search_early_)) {
  const bool stream_reads_large = stream.keeps_content();
  for (const PackEntries::Index i : order_) {
    PackEntries::Entry& entry = entries_[i];
    if (entry.kind() != PackEntries::Entry::Kind::kFile) continue;
    entry.read_first = PackageStream::IsWorthExpecting(entry.size);
    entry.in_place = stream_reads_large && entry.size >= kReadInPlaceFrom;
    if (!entry.in_place) ++reads_;
  }
  SubmitAhead();
}

PackEntries::Index ReadSchedule::NextRead() {
  for (;; ++read_cursor_) {
    if (read_cursor_ == order_.size()) {
      handing_read_first_ = false;
      read_cursor_ = 0;
    }
    const PackEntries::Entry& entry = entries_[order_[read_cursor_]];
    if (entry.kind() == PackEntries::Entry::Kind::kFile && !entry.in_place &&
        entry.read_first == handing_read_first_) {
      return order_[read_cursor_++];
    }
  }
}

void ReadSchedule::SubmitAhead() {
  const std::size_t goal = std::min(reads_, taken_ + kSubmitAhead);
  if (submitted_ >= goal) return;
  while (submitted_ < goal) {
    const std::size_t i = NextRead();
    reader_.SubmitKey(i, entries_[i].size, entries_[i].regular);
    if (++submitted_ % kFlushEvery == 0) reader_.Flush();
  }
  reader_.Flush();
}

bool ReadSchedule::Take(std::size_t index, FileBytes* bytes) {
  PackEntries::Entry& file = entries_[index];
  FileReadError error;
  file.ok = reader_.Take(bytes, &error);
  if (!file.ok) entries_.NoteFailure(index, entries_.PathOf(index), ReasonOf(error));
  file.size = bytes->size();
  file.ready = true;
  if (++taken_ + kSubmitAhead / 2 > submitted_) SubmitAhead();
  return file.ok;
}

}  // namespace zzd
