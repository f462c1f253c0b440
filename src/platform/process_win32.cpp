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

unsigned UsableCoreCount() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask)) return 0;
  unsigned count = 0;
  for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
  return count;
}

bool StandardOutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

}  // namespace zzd
