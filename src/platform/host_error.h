// The reason of a failed host service, kept with the failure so that the task
// that reports it can say why.
//
// Every function of the platform layer that fails records its reason on the
// calling thread before it returns (and before any cleanup that could change the
// host's own error state); LastHostError gives the one recorded last. Callers that
// pass a failure on take the value at once and keep it beside their bool.
#ifndef ZZD_PLATFORM_HOST_ERROR_H_
#define ZZD_PLATFORM_HOST_ERROR_H_

#include <cstdint>
#include <string>

namespace zzd {

struct HostError {
  // Where the failure was found: by the host, which gave code, or by the layer
  // itself, for conditions the host does not count as errors.
  enum class Kind : std::uint8_t {
    kNone,             // no failure recorded
    kHost,             // code holds errno (POSIX) or GetLastError (Windows)
    kIsDirectory,      // a file was expected and a directory is there
    kNotRegularFile,   // a device, FIFO or socket where a file on disk was expected
    kEndedEarly,       // a read met the end of the file before the bytes expected
    kNothingWritten,   // a write reported success but moved no bytes
    kUnusableName,     // the path cannot name a host file (an embedded NUL)
    kLinkNotFollowed,  // a chain of links that cannot be followed (a loop, unreadable)
    kNoMemory,         // a buffer for the bytes could not be allocated
  };
  Kind kind = Kind::kNone;
  std::uint32_t code = 0;

  bool operator==(const HostError&) const = default;

  static HostError Own(Kind kind) { return HostError{kind, 0}; }
};

// The host's error state of this thread right now (errno or GetLastError), as a
// kHost error.
HostError CurrentHostError();

// Records error as this thread's last failure, and returns it. It may change the
// host's own error state (on Windows, reaching the thread's storage can clear the
// last error): read that first.
HostError RecordHostError(HostError error);

// Records CurrentHostError and returns result: for `return FailWithHost(false);`.
template <typename T>
T FailWithHost(T result) {
  RecordHostError(CurrentHostError());
  return result;
}

// Records an error of the layer's own kind and returns result.
template <typename T>
T FailWith(HostError::Kind kind, T result) {
  RecordHostError(HostError::Own(kind));
  return result;
}

// The failure recorded last on this thread; kNone when there was none.
HostError LastHostError();

// The error in the user's words: the host's own text for a kHost error
// (strerror on POSIX, FormatMessageW on Windows, without a closing period or line
// end), a short text of the layer's own otherwise.
std::wstring HostErrorText(HostError error);

// The text of one of the layer's own kinds (for the host implementations of
// HostErrorText).
std::wstring OwnHostErrorText(HostError::Kind kind);

}  // namespace zzd

#endif  // ZZD_PLATFORM_HOST_ERROR_H_
