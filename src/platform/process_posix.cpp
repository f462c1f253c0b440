// Process-wide settings on POSIX.
#ifdef __linux__
#include <sched.h>
#endif
#include <signal.h>
#include <unistd.h>

#include "platform/process.h"

namespace zzd {

void LetFileSizeLimitFailWrites() {
  // Ignored, SIGXFSZ leaves the write to fail with EFBIG.
  ::signal(SIGXFSZ, SIG_IGN);
}

unsigned UsableCoreCount() {
#ifdef __linux__
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 0;
}

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace zzd
