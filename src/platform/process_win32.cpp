// Process-wide settings on Windows.
#include "platform/windows_host.h"

#include "platform/process.h"

namespace zzd {

// Windows has no signal for a file past a size limit: a write there simply fails.
void LetFileSizeLimitFailWrites() {}

namespace {

// A console, not any character device: the null device is one too.
bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != FALSE;
}

}  // namespace

bool StandardOutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

}  // namespace zzd
