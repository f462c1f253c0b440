#include "tools/ZoZazuDade/pack_feed.h"

#include <cstdint>
#include <deque>
#include <utility>

#include "package/file_bytes.h"
#include "tools/ZoZazuDade/messages.h"
#include "tools/ZoZazuDade/pack_lines.h"
#include "tools/ZoZazuDade/pack_reads.h"

namespace zzd {

bool StreamFeeder::Feed(const std::vector<PackEntries::Index>& order, bool adding) {
  using Kind = PackEntries::Entry::Kind;
  ReadSchedule reads(entries_, order, stream_);
  WalkOrderLines lines(entries_);
  // The files read first, taken in name order, wait here for their turn in it.
  std::deque<FileBytes> held;
  for (const PackEntries::Index i : order) {
    if (entries_[i].kind() != Kind::kFile || !entries_[i].read_first) continue;
    FileBytes bytes;
    if (!reads.Take(i, &bytes)) adding = false;
    if (adding) stream_.Expect(bytes);
    held.push_back(std::move(bytes));
  }
  if (!lines.PrintReady()) return false;
  for (const PackEntries::Index i : order) {
    PackEntries::Entry& entry = entries_[i];
    if (entry.kind() == Kind::kDirectory) {
      if (adding) adding = stream_.AddDirectory(entries_.NameOf(i));
      continue;
    }
    if (entry.in_place) {
      // Read in its turn straight into the content area's end, by the thread
      // that places it; once nothing more is added, only read.
      bool read = false;
      std::uint32_t size = 0;
      FileReadError error;
      if (adding) {
        adding = stream_.AddFileFrom(entries_.NameOf(i), entries_.PathOf(i), &read, &size, &error);
      } else {
        FileBytes bytes;
        read = ReadFileBytes(entries_.PathOf(i), &bytes, &error);
        size = bytes.size();
      }
      if (!read) entries_.NoteFailure(i, entries_.PathOf(i), ReasonOf(error));
      entry.ok = read;
      entry.size = size;
      entry.ready = true;
      if (!lines.PrintReady()) return false;
      continue;
    }
    FileBytes bytes;
    if (entry.read_first) {
      bytes = std::move(held.front());
      held.pop_front();
    } else if (!reads.Take(i, &bytes)) {
      adding = false;
    }
    if (adding) adding = stream_.AddFile(entries_.NameOf(i), std::move(bytes));
    if (!lines.PrintReady()) return false;
  }
  return lines.PrintReady();
}

}  // namespace zzd
