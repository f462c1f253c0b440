#include <cerrno>
#include <cstring>

#include "platform/host_error.h"
#include "platform/text.h"

namespace zzd {

HostError CurrentHostError() {
  return HostError{HostError::Kind::kHost, static_cast<std::uint32_t>(errno)};
}

std::wstring HostErrorText(HostError error) {
  if (error.kind != HostError::Kind::kHost) return OwnHostErrorText(error.kind);
  // strerror's text is in the locale's encoding; decoded like a file name, it
  // prints as the same bytes.
  return Utf8ToWide(std::strerror(static_cast<int>(error.code)));
}

}  // namespace zzd
