#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/console_stream.h"
#include "platform/text.h"

namespace zzd {

namespace {

// A byte B of a name that is not UTF-8 is held as the unit kLoneByteBase + B.
constexpr std::uint32_t kLoneByteBase = 0xDC00;

}  // namespace

void WriteWideText(std::FILE* stream, const std::wstring& text) {
  // Never "%ls" here: under the C locale it drops the whole line.
  const std::string bytes = WideToUtf8(text.substr(0, text.find(L'\0')));
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

bool IsLoneC1Byte(wchar_t unit) {
  // NOLINTNEXTLINE(bugprone-signed-char-misuse): a wide unit, whose bits all count
  const auto value = static_cast<std::uint32_t>(unit);
  return value >= kLoneByteBase + 0x80 && value <= kLoneByteBase + 0x9F;
}

}  // namespace zzd
