/*
 * Each call resumes at the first entry without a line, settles from its kind, read result and the
 * running total whether it was added, and prints the outcome.
 */
#include "tools/ZoZazuDade/pack_lines.h"

#include "package/package_writer.h"
#include "platform/text.h"
#include "tools/ZoZazuDade/console.h"
#include "tools/ZoZazuDade/messages.h"

namespace zzd {

bool WalkOrderLines::PrintReady() {
  using Kind = PackEntries::Entry::Kind;
  for (; printed_ < entries_.size(); ++printed_) {
    PackEntries::Entry& line = entries_[printed_];
    bool added = false;
    switch (line.kind()) {
      case Kind::kFailed:
        break;
      case Kind::kDirectory:
        added = true;
        break;
      case Kind::kFile:
        if (!line.ready) return true;
        // The image lays every file out in a 32-bit area before any overlap is
        // found; the file that would take the total past it is refused.
        added = line.ok && line.size <= PackageWriter::kMaxContentTotal - content_total_;
        // Only accepted files count, so the total never passes the limit and the subtraction above
        // cannot wrap: with 90 of 100 used, a file of 11 is refused and the total stays 90.
        if (added) content_total_ += line.size;
        // A failed read keeps the reason noted when it was read.
        if (line.ok && !added) {
          entries_.NoteFailure(printed_, entries_.ShownOf(printed_), kReasonContentTotal);
        }
        break;
    }
    if (added) {
      if (!IsQuiet()) PrintAddLine(entries_.ShownOf(printed_));
    } else {
      PrintAddFailedLine(entries_.ShownOf(printed_));
      const PackEntries::Failure* failure = entries_.FailureOf(printed_);
      if (line.too_large) {
        PrintReasonLine(WideToUtf8(entries_.ShownOf(printed_)),
                        FileOverPackageLimitReason(line.size));
      } else if (failure != nullptr) {
        PrintReason(failure->what, failure->reason);
      } else {
        PrintReason(entries_.ShownOf(printed_), kReasonUnknown);
      }
    }
    // Returns before printed_ advances, so another call would print this entry again; Feed stops
    // at the first false.
    if (!added && line.ends_walk) return false;
  }
  return true;
}

}  // namespace zzd
