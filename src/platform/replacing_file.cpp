#include "platform/replacing_file.h"

#include "platform/host_error.h"
#include "platform/in_place_file.h"

namespace zzd {

ReplacingFile::~ReplacingFile() {
  // Closed first: a host may not remove a file that is open.
  file_.Close();
  if (!temporary_.empty()) FileDelete(temporary_);
}

bool ReplacingFile::Open(const std::wstring& path) {
  if (file() != kInvalidFile) return false;
  // What the host reaches through the path itself: a path such as /dev/stdout
  // names a pipe or terminal through its descriptor, whatever its link's text
  // says. Such a file cannot be replaced, and is written where it is.
  if (GetPathKind(path) == PathKind::kOther) {
    target_ = path;
    file_ = FileOpenInPlace(path);
    return file_.is_open();
  }
  target_ = FinalLinkTarget(path);
  if (target_.empty()) return false;
  switch (GetPathKind(target_)) {
    case PathKind::kDirectory:
      return FailWith(HostError::Kind::kIsDirectory, false);
    case PathKind::kOther:
      file_ = FileOpenInPlace(target_);
      break;
    case PathKind::kMissing:
      file_ = FileCreateReplacement(target_, &temporary_);
      break;
    case PathKind::kRegularFile:
      file_ = FileCreateReplacement(target_, &temporary_);
      if (!file_.is_open() && PathIsWritable(target_)) {
        // No file can be made beside it that would keep its owner (or none at
        // all, in a directory the process may not write): it is written where it
        // is, as a plain save would, and cut to its new length when committed.
        file_ = FileOpenInPlace(target_);
        truncate_at_commit_ = file_.is_open();
      }
      break;
  }
  return file_.is_open();
}

bool ReplacingFile::OpenStandardOutput() {
  if (file() != kInvalidFile) return false;
  standard_output_ = StandardOutputFile();
  return standard_output_ != kInvalidFile;
}

bool ReplacingFile::Commit() {
  if (file() == kInvalidFile) return false;
  if (standard_output_ != kInvalidFile) {
    standard_output_ = kInvalidFile;
    return true;
  }
  const bool cut = !truncate_at_commit_ || FileTruncateHere(file_.handle());
  const bool closed = file_.Close();
  if (temporary_.empty()) return cut && closed;
  const bool placed = closed && FileReplace(temporary_, target_);
  if (!placed) FileDelete(temporary_);
  temporary_.clear();
  return placed;
}

}  // namespace zzd
