// One file that must not outlive an interrupted run: a package's temporary file.
//
// While a file is armed, SIGINT, SIGTERM, SIGHUP and SIGPIPE (on Windows: Ctrl+C,
// Ctrl+Break and the closing of the console) remove it before the process ends
// as that signal or event would have ended it. The path is kept in storage made
// beforehand, and the handler calls only what may be called in a signal handler.
// A signal that the process ignored when it started stays ignored.
#ifndef ZZD_PLATFORM_INTERRUPT_CLEANUP_H_
#define ZZD_PLATFORM_INTERRUPT_CLEANUP_H_

#include <string>

namespace zzd {

// Arms the removal of path (replacing any file armed before). False when it
// cannot be armed (a path too long for the storage, or the handlers could not
// be installed); the run goes on without it.
bool RemoveOnInterrupt(const std::wstring& path);

// Disarms it: the file has been put in place or removed.
void KeepOnInterrupt();

}  // namespace zzd

#endif  // ZZD_PLATFORM_INTERRUPT_CLEANUP_H_
