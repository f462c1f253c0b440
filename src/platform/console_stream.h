// Wide texts on a C stream: how "%ws" prints them on each host, and which units
// of a name a terminal would act on instead of showing.
#ifndef ZZD_PLATFORM_CONSOLE_STREAM_H_
#define ZZD_PLATFORM_CONSOLE_STREAM_H_

#include <cstdio>
#include <string>

namespace zzd {

// Writes text to stream as "%ws" prints it, up to its first NUL. On POSIX the
// text goes out as its UTF-8 form, so that a name prints as the bytes it has on
// disk whatever the locale; on Windows the C runtime converts it through the
// process locale.
void WriteWideText(std::FILE* stream, const std::wstring& text);

// Whether the unit stands for a byte 0x80 to 0x9F of a POSIX name that is not
// UTF-8 (text.h), which prints as that byte, a C1 control to some terminals.
// Windows names hold no such units.
bool IsLoneC1Byte(wchar_t unit);

}  // namespace zzd

#endif  // ZZD_PLATFORM_CONSOLE_STREAM_H_
