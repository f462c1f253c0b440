// Texts that the program stores as code page 936 bytes (its usage text and its
// Chinese messages), and how the console is to show them.
//
// Windows consoles show those bytes as they are. A POSIX terminal shows bytes in
// the character set of the user's locale; when that is UTF-8 the texts must be
// converted first, and under every other locale (the C locale included) they are
// printed unchanged, so that output seen by scripts stays byte for byte the same.
#ifndef ZZD_PLATFORM_CONSOLE_TEXT_H_
#define ZZD_PLATFORM_CONSOLE_TEXT_H_

#include <string>
#include <string_view>

namespace zzd {

// Whether code page 936 texts must be converted to UTF-8 before they are printed:
// true on a POSIX host whose current locale (its LC_CTYPE category, as setlocale
// left it) has the character set UTF-8; false under every other locale and on
// Windows, which prints the bytes.
bool ConsoleWantsUtf8();

// Converts the whole code page 936 text to UTF-8 in one pass. False, with *utf8
// untouched, when the host cannot convert it (no converter, or a byte sequence
// that is not code page 936).
bool Cp936ToUtf8(std::string_view cp936, std::string* utf8);

}  // namespace zzd

#endif  // ZZD_PLATFORM_CONSOLE_TEXT_H_
