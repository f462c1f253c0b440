// The order in which a pack run reads its files, and the reads themselves.
//
// The files are read on the read-ahead's workers in the order the stream takes
// them: first the short ones, which the layout is told of before it starts,
// then the others in name order. A large file that the stream reads itself into
// its content area is left out. Files are handed to the workers a window at a
// time, so that only the files about to be read are queued, and each path is
// formed just before its file is read, so that only the paths being read are held.
#ifndef ZZD_TOOLS_ZOZAZUDADE_PACK_READS_H_
#define ZZD_TOOLS_ZOZAZUDADE_PACK_READS_H_

#include <cstddef>
#include <vector>

#include "package/file_bytes.h"
#include "package/package_stream.h"
#include "tools/ZoZazuDade/pack_entries.h"
#include "tools/ZoZazuDade/read_ahead.h"

namespace zzd {

class ReadSchedule {
 public:
  // Marks each file of order (the entries to add, in name order) as read first or
  // read by the stream (when it keeps the content it lays out with the overlap
  // search, large files go straight into it; the readers then also work out each
  // file's content hash and, with cores to spare and small files, search the
  // content for it early), and starts reading. REQUIRES: entries, order and stream outlive the
  // schedule.
  ReadSchedule(PackEntries& entries, const std::vector<PackEntries::Index>& order,
               const PackageStream& stream);

  // Takes the bytes of the file at index, waiting for its read, and notes on its
  // entry how the read went: its size, and why it failed. False when it could not
  // be read. REQUIRES: index is the next file in the schedule's order.
  bool Take(std::size_t index, FileBytes* bytes);

 private:
  // The next file to hand to the workers.
  PackEntries::Index NextRead();
  // Hands the workers the files up to kSubmitAhead past the last one taken.
  void SubmitAhead();

  PackEntries& entries_;
  const std::vector<PackEntries::Index>& order_;
  std::size_t reads_ = 0;           // files the workers read in all
  std::size_t read_cursor_ = 0;     // position in order_ of the next file to hand over
  bool handing_read_first_ = true;  // the files read first are being handed over
  std::size_t submitted_ = 0;
  std::size_t taken_ = 0;
  const bool search_early_;  // the readers search the content for each file too
  ReadAhead reader_;
};

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADE_PACK_READS_H_
