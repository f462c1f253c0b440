// Process-wide settings on POSIX.
#include <signal.h>
#include <unistd.h>

#include "platform/process.h"

namespace zzd {

void LetFileSizeLimitFailWrites() {
  // Ignored, SIGXFSZ leaves the write to fail with EFBIG.
  ::signal(SIGXFSZ, SIG_IGN);
}

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace zzd
