/*
 * Keeps one last failure per thread, which RecordHostError overwrites and LastHostError copies
 * out, so threads never see each other's reasons. Nothing here clears it on success, so the value
 * is meaningful only right after a call has failed.
 */
#include "platform/host_error.h"

namespace zzd {

namespace {

thread_local HostError t_last_error;

}  // namespace

HostError RecordHostError(HostError error) {
  t_last_error = error;
  return error;
}

HostError LastHostError() { return t_last_error; }

// The texts of the layer's own kinds; a kHost text comes from the host.
std::wstring OwnHostErrorText(HostError::Kind kind) {
  switch (kind) {
    case HostError::Kind::kNone:
      return L"unknown error";
    case HostError::Kind::kHost:
      break;
    case HostError::Kind::kIsDirectory:
      return L"is a directory";
    case HostError::Kind::kNotRegularFile:
      return L"not a regular file";
    case HostError::Kind::kEndedEarly:
      return L"file ended before all its bytes were read";
    case HostError::Kind::kNothingWritten:
      return L"nothing could be written";
    case HostError::Kind::kUnusableName:
      return L"not a usable file name";
    case HostError::Kind::kLinkNotFollowed:
      return L"its links cannot be followed";
    case HostError::Kind::kNoMemory:
      return L"not enough memory";
  }
  // Reached for kHost, whose break leaves the switch, and for a value outside the enumeration.
  return L"unknown error";
}

}  // namespace zzd
