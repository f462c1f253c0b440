#include "platform/replacing_file.h"

#include "platform/host_error.h"

namespace zzd {

ReplacingFile::~ReplacingFile() {
  if (!borrowed_) FileClose(file_);
  if (!temporary_.empty()) FileDelete(temporary_);
}

bool ReplacingFile::Open(const std::wstring& path) {
  if (file_ != kInvalidFile) return false;
  target_ = FinalLinkTarget(path);
  if (target_.empty()) return false;
  switch (GetPathKind(target_)) {
    case PathKind::kDirectory:
      return FailWith(HostError::Kind::kIsDirectory, false);
    case PathKind::kOther:
      file_ = FileCreate(target_);
      break;
    case PathKind::kMissing:
    case PathKind::kRegularFile:
      file_ = FileCreateBeside(target_, &temporary_);
      break;
  }
  return file_ != kInvalidFile;
}

bool ReplacingFile::OpenStandardOutput() {
  if (file_ != kInvalidFile) return false;
  file_ = StandardOutputFile();
  borrowed_ = file_ != kInvalidFile;
  return borrowed_;
}

bool ReplacingFile::Commit() {
  if (file_ == kInvalidFile) return false;
  if (borrowed_) {
    file_ = kInvalidFile;
    borrowed_ = false;
    return true;
  }
  const bool closed = FileClose(file_);
  file_ = kInvalidFile;
  if (temporary_.empty()) return closed;
  const bool placed = closed && FileReplace(temporary_, target_);
  if (!placed) FileDelete(temporary_);
  temporary_.clear();
  return placed;
}

}  // namespace zzd
