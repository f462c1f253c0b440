// A file written whole under a temporary name beside its path, which takes the
// place of whatever file was at the path only once every byte is written. A
// failure or an interruption part-way leaves the earlier file as it was.
#ifndef ZZD_PLATFORM_REPLACING_FILE_H_
#define ZZD_PLATFORM_REPLACING_FILE_H_

#include <string>

#include "platform/host_file.h"

namespace zzd {

// Owns the file and, until Commit succeeds, the temporary file: destroying an
// uncommitted ReplacingFile closes and removes it.
//
// A path that is a link writes the link's target. A path that names a device, FIFO
// or socket, also through a link such as /dev/stdout, is written directly: such a
// file has no earlier content to keep, and must never be replaced by a regular
// file. So is an existing file that the process may write when no file that keeps
// its owner can be made beside it; it is then cut to its new length on Commit.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Starts the new file for path; false (nothing created) when the path names a
  // directory, its link chain cannot be followed, or no file can be made there.
  bool Open(const std::wstring& path);

  // Writes to the process's standard output, in place; Commit does not close it.
  // False when standard output is not open.
  bool OpenStandardOutput();

  // The handle to write through; kInvalidFile before a successful Open.
  FileHandle file() const {
    return standard_output_ != kInvalidFile ? standard_output_ : file_.handle();
  }

  // True when the path is written directly rather than replaced (a device, FIFO
  // or socket): such a file may not be able to seek, so it is written in order.
  bool in_place() const { return file() != kInvalidFile && temporary_.empty(); }

  // The file that is replaced (the end of the path's links), and the temporary
  // file being written; both empty before a successful Open, the temporary one
  // also when the path is written in place.
  const std::wstring& target() const { return target_; }
  const std::wstring& temporary() const { return temporary_; }

  // Closes the file and puts it in place. False when closing reports an error or
  // the file cannot be put in place; then the temporary file is removed and the
  // earlier file at the path is untouched.
  bool Commit();

 private:
  HostFile file_;                              // the file written, unless standard output
  FileHandle standard_output_ = kInvalidFile;  // the process's own: never closed here
  std::wstring target_;                        // the file that is replaced
  std::wstring temporary_;                     // the file being written; empty when in place
  bool truncate_at_commit_ = false;            // a regular file written in place
};

}  // namespace zzd

#endif  // ZZD_PLATFORM_REPLACING_FILE_H_
