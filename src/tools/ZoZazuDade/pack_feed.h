// Feeds a pack run's entries into the package stream in name order, each file as
// soon as its read is over, while their lines are printed in the walk's order.
// So reading, laying out and writing overlap, and the output stays that of a
// walk that reads each file in turn.
#ifndef ZZD_TOOLS_ZOZAZUDADE_PACK_FEED_H_
#define ZZD_TOOLS_ZOZAZUDADE_PACK_FEED_H_

#include <vector>

#include "package/package_stream.h"
#include "tools/ZoZazuDade/pack_entries.h"

namespace zzd {

class StreamFeeder {
 public:
  // REQUIRES: entries and stream outlive the feeder; the stream is opened.
  StreamFeeder(PackEntries& entries, PackageStream& stream) : entries_(entries), stream_(stream) {}

  // Reads the files of order (the entries to add, in name order) and adds every
  // entry to the stream, the short files declared to it first. With adding false,
  // or once an entry has failed, nothing more is added; the reads still make the
  // entries before the failure ready, so that their lines are printed. False when
  // an entry that ends the walk could not be added (its line printed).
  bool Feed(const std::vector<PackEntries::Index>& order, bool adding);

 private:
  PackEntries& entries_;
  PackageStream& stream_;
};

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADE_PACK_FEED_H_
