// Process-wide settings of the host that the entry point makes before any task runs.
#ifndef ZZD_PLATFORM_PROCESS_H_
#define ZZD_PLATFORM_PROCESS_H_

#include <cstdio>

namespace zzd {

// Makes a write past the host's limit on a file's size fail like any other write,
// so that the task reports it, instead of ending the process (on POSIX, SIGXFSZ
// is ignored). Nothing to do on hosts without such a signal.
void LetFileSizeLimitFailWrites();

// The number of processors the process may run on (on Linux its affinity mask,
// which `taskset` and container limits narrow; on Windows its affinity mask), or 0
// where the host does not tell.
unsigned UsableCoreCount();

// Whether standard output goes to a terminal (a console window), where a person
// reads the lines as they come.
bool StandardOutputIsTerminal();
bool StandardErrorIsTerminal();

// The stdio buffering mode that shows every line on a terminal as soon as it ends.
// The Windows C runtime treats line buffering as full buffering, so there it is none.
#ifdef _WIN32
inline constexpr int kTerminalBufferMode = _IONBF;
#else
inline constexpr int kTerminalBufferMode = _IOLBF;
#endif

}  // namespace zzd

#endif  // ZZD_PLATFORM_PROCESS_H_
