#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/interrupt_cleanup.h"
#include "platform/text.h"

namespace zzd {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The armed path, NUL-terminated; valid while g_armed is set.
char g_path[PATH_MAX];
std::atomic<bool> g_armed{false};
bool g_installed = false;

void OnInterrupt(int signal_number) {
  if (g_armed.exchange(false)) ::unlink(g_path);
  // Ended as the signal would have ended it: the default action, raised again.
  // The signal stays blocked until the handler returns, and is delivered then.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

bool Install() {
  if (g_installed) return true;
  for (const int signal_number : kSignals) {
    struct sigaction previous;
    if (::sigaction(signal_number, nullptr, &previous) != 0) return false;
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Every other one of the signals waits while the file is removed.
    for (const int other : kSignals) sigaddset(&action.sa_mask, other);
    if (::sigaction(signal_number, &action, nullptr) != 0) return false;
  }
  g_installed = true;
  return true;
}

}  // namespace

bool RemoveOnInterrupt(const std::wstring& path) {
  const std::string host = WideToUtf8(path);
  if (host.empty() || host.size() >= sizeof g_path || host.find('\0') != std::string::npos) {
    return false;
  }
  g_armed.store(false);
  std::memcpy(g_path, host.c_str(), host.size() + 1);
  if (!Install()) return false;
  g_armed.store(true);
  return true;
}

void KeepOnInterrupt() { g_armed.store(false); }

}  // namespace zzd
