// Process-wide settings on Windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/process.h"

namespace zzd {

// Windows has no signal for a file past a size limit: a write there simply fails.
void LetFileSizeLimitFailWrites() {}

bool StandardOutputIsTerminal() {
  // A console, not any character device: the null device is one too.
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != FALSE;
}

}  // namespace zzd
