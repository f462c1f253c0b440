# Cross build for 64-bit Windows with MinGW-w64. The -posix compilers carry
# std::thread and std::mutex (the -win32 ones do not); -static links the C++ and
# winpthreads runtimes into every .exe, so nothing but system DLLs is needed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZZD_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZZD_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZZD_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZZD_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZZD_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests and test discovery run the .exe files through Wine unless told otherwise.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
