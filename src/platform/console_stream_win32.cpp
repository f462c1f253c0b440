#include <cstdio>
#include <string>

#include "platform/console_stream.h"

namespace zzd {

void WriteWideText(std::FILE* stream, const std::wstring& text) {
  // The Microsoft C runtime's own printf, which converts "%ws" through the process
  // locale. MinGW's printf replacement, which libstdc++ always selects for
  // std::fprintf, takes "%ws" for something else. GCC's check of the runtime's
  // formats does not know the 'w' size.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
  __ms_fprintf(stream, "%ws", text.c_str());
#pragma GCC diagnostic pop
}

bool IsLoneC1Byte(wchar_t /*unit*/) { return false; }

}  // namespace zzd
