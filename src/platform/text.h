// Conversions between the three encodings of the tool: command-line text in the
// host's ANSI code page, wide host paths, and UTF-8 entry names.
//
// Off Windows the narrow encoding is UTF-8 and each wchar_t holds one code point.
// A byte that is not part of a valid UTF-8 sequence decodes to the lone unit
// U+DC00 + byte and encodes back to that byte, so any byte string survives a round
// trip unchanged. On Windows wide text is UTF-16, the ANSI code page is the host's,
// and the host converts: what is malformed becomes U+FFFD. No conversion
// decomposes or composes characters. Every function works on the whole input,
// embedded NULs included; a text the host refuses converts to an empty one.
#ifndef ZZD_PLATFORM_TEXT_H_
#define ZZD_PLATFORM_TEXT_H_

#include <string>

namespace zzd {

std::wstring AnsiToWide(const std::string& text);
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

}  // namespace zzd

#endif  // ZZD_PLATFORM_TEXT_H_
