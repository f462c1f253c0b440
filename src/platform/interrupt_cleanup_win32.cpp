// On Windows the console control handler runs on a thread of its own, so it may
// call DeleteFileW; the temporary file is open with FILE_SHARE_DELETE, so the
// removal takes effect as the process ends and closes it.
#include "platform/windows_host.h"

#include <atomic>
#include <cwchar>
#include <string>

#include "platform/interrupt_cleanup.h"

namespace zzd {
namespace {

constexpr std::size_t kMaxPath = 32768;

wchar_t g_path[kMaxPath];
std::atomic<bool> g_armed{false};
bool g_installed = false;

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (g_armed.exchange(false)) ::DeleteFileW(g_path);
      break;
    default:
      break;
  }
  // The next handler, in the end the default one, ends the process as before.
  return FALSE;
}

}  // namespace

bool RemoveOnInterrupt(const std::wstring& path) {
  if (path.empty() || path.size() >= kMaxPath || path.find(L'\0') != std::wstring::npos) {
    return false;
  }
  g_armed.store(false);
  std::wmemcpy(g_path, path.c_str(), path.size() + 1);
  if (!g_installed) {
    if (!::SetConsoleCtrlHandler(OnControl, TRUE)) return false;
    g_installed = true;
  }
  g_armed.store(true);
  return true;
}

void KeepOnInterrupt() { g_armed.store(false); }

}  // namespace zzd
