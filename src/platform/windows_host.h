// The Windows host's own declarations, for the *_win32.cpp files of this layer
// only: every one of them includes windows.h through this header, so that all
// see it with the same settings.
//
// WIN32_LEAN_AND_MEAN leaves out the rarely used parts of windows.h (sockets,
// cryptography, RPC), which also keeps their macros out of the project's names;
// NOMINMAX keeps windows.h from defining min and max as macros, which would break
// std::min, std::max and std::numeric_limits<T>::max().
#ifndef ZZD_PLATFORM_WINDOWS_HOST_H_
#define ZZD_PLATFORM_WINDOWS_HOST_H_

#ifndef _WIN32
#error "platform/windows_host.h is for Windows builds only"
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#endif  // ZZD_PLATFORM_WINDOWS_HOST_H_
