// The "Add:" and "Add failed:" lines of a pack run, printed strictly in the
// walk's order while the files are read in another.
//
// An entry's line is printed once it is ready (a directory at once, a file once
// its read is over) and every entry before it in the walk has had its line. So
// the output is the one a walk that reads each file in turn prints, and a file
// that cannot be added still ends the task at its own line, with no later line
// printed.
#ifndef ZZD_TOOLS_ZOZAZUDADE_PACK_LINES_H_
#define ZZD_TOOLS_ZOZAZUDADE_PACK_LINES_H_

#include <cstddef>
#include <cstdint>

#include "tools/ZoZazuDade/pack_entries.h"

namespace zzd {

class WalkOrderLines {
 public:
  // REQUIRES: entries outlive the printer.
  explicit WalkOrderLines(PackEntries& entries) : entries_(entries) {}

  // Prints the lines of the ready entries from the oldest unprinted one on, up to
  // the first that is not ready. False when an entry that ends the walk could not
  // be added; its line and reason are printed then.
  bool PrintReady();

 private:
  PackEntries& entries_;
  std::size_t printed_ = 0;          // entries whose line is printed
  std::uint64_t content_total_ = 0;  // sizes of the files printed so far
};

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADE_PACK_LINES_H_
