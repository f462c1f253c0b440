/*
 * Reads the calling thread's last Windows error and turns a recorded code into the system's
 * message text, trimmed so that it can stand inside a longer line.
 */
#include "platform/windows_host.h"

#include <string>

#include "platform/host_error.h"

namespace zzd {

HostError CurrentHostError() {
  return HostError{HostError::Kind::kHost, static_cast<std::uint32_t>(::GetLastError())};
}

std::wstring HostErrorText(HostError error) {
  if (error.kind != HostError::Kind::kHost) return OwnHostErrorText(error.kind);
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error.code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // Without a system message the number itself is reported: code 1234 would give "error 1234".
  if (length == 0 || text == nullptr) return L"error " + std::to_wstring(error.code);
  // Copied first, because the buffer that FormatMessageW allocated is freed next.
  std::wstring message(text, length);
  ::LocalFree(text);
  // The host ends its texts with a period and a line end.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return message;
}

}  // namespace zzd
