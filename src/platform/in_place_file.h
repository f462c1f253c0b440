// Opening a file to be written where it is, for outputs that cannot be replaced:
// a pipe, a FIFO, a terminal or another character device, and a package that the
// process may write but not replace.
#ifndef ZZD_PLATFORM_IN_PLACE_FILE_H_
#define ZZD_PLATFORM_IN_PLACE_FILE_H_

#include <string>

#include "platform/host_file.h"

namespace zzd {

// Opens the existing file at path for writing, following links as the host does
// (so that /dev/stdout or /dev/fd/3 reach the descriptor's own file, whatever
// the text of their links), without truncating it. A FIFO is opened blocking, so
// that the call waits for its reader. Nothing open when it cannot be opened.
HostFile FileOpenInPlace(const std::wstring& path);

// Ends the file at the current position (the end of what was written from its
// start); false when the host refuses.
bool FileTruncateHere(FileHandle file);

// Whether the process may write the existing file at path (following links).
bool PathIsWritable(const std::wstring& path);

}  // namespace zzd

#endif  // ZZD_PLATFORM_IN_PLACE_FILE_H_
