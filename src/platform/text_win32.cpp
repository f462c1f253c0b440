// The three conversions on Windows, done by the host's code-page services.
//
// No flag is passed in either direction: characters are neither composed nor
// decomposed, malformed input is converted as the host substitutes it, and no
// default character is asked for.
#include "platform/windows_host.h"

#include <climits>
#include <string>

#include "platform/text.h"

namespace zzd {
namespace {

// The host counts in int; a longer text converts to nothing, like any refusal.
template <typename Text>
bool FitsHostCount(const Text& text) {
  return !text.empty() && text.size() <= static_cast<std::size_t>(INT_MAX) - 1;
}

// Bytes of the code page to UTF-16, over the whole input (embedded NULs too).
std::wstring ToWide(UINT code_page, const std::string& text) {
  if (!FitsHostCount(text)) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int needed = ::MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  if (needed <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(needed) + 1, L'\0');
  const int written =
      ::MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), needed + 1);
  wide.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return wide;
}

}  // namespace

std::wstring AnsiToWide(const std::string& text) { return ToWide(CP_ACP, text); }

std::wstring Utf8ToWide(const std::string& text) { return ToWide(CP_UTF8, text); }

std::string WideToUtf8(const std::wstring& text) {
  if (!FitsHostCount(text)) return std::string();
  const int size = static_cast<int>(text.size());
  const int needed =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string narrow(static_cast<std::size_t>(needed) + 1, '\0');
  const int written = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(),
                                            needed + 1, nullptr, nullptr);
  narrow.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return narrow;
}

}  // namespace zzd
