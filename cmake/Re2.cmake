# RE2, the linear-time regular expression engine behind the exclusion patterns,
# as the imported target zzd::re2.
#
# On the build host it is the system's library (Debian: libre2-dev). For a MinGW
# cross build, Debian ships no Windows library, so cmake/build_re2_mingw.sh builds
# the same version from Debian's source package once per build tree, into
# ZZD_RE2_MINGW_DIR; a second configure finds it there and reuses it.
add_library(zzd_re2 INTERFACE)
add_library(zzd::re2 ALIAS zzd_re2)
if(MINGW)
  set(ZZD_RE2_MINGW_DIR ${PROJECT_BINARY_DIR}/re2-mingw CACHE PATH
      "RE2 built for MinGW-w64 (made by cmake/build_re2_mingw.sh when missing)")
  if(NOT EXISTS ${ZZD_RE2_MINGW_DIR}/lib/libre2.a)
    message(STATUS "Building RE2 for MinGW-w64 into ${ZZD_RE2_MINGW_DIR}")
    execute_process(
      COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/build_re2_mingw.sh ${ZZD_RE2_MINGW_DIR}
      RESULT_VARIABLE zzd_re2_result)
    if(NOT zzd_re2_result EQUAL 0 OR NOT EXISTS ${ZZD_RE2_MINGW_DIR}/lib/libre2.a)
      message(FATAL_ERROR "RE2 for MinGW-w64 could not be built (see above); it needs a "
                          "deb-src entry and unicode-data, perl and python3")
    endif()
  endif()
  target_include_directories(zzd_re2 SYSTEM INTERFACE ${ZZD_RE2_MINGW_DIR}/include)
  target_link_libraries(zzd_re2 INTERFACE ${ZZD_RE2_MINGW_DIR}/lib/libre2.a)
else()
  find_path(ZZD_RE2_INCLUDE_DIR re2/re2.h REQUIRED)
  find_library(ZZD_RE2_LIBRARY re2 REQUIRED)
  target_include_directories(zzd_re2 SYSTEM INTERFACE ${ZZD_RE2_INCLUDE_DIR})
  target_link_libraries(zzd_re2 INTERFACE ${ZZD_RE2_LIBRARY})
endif()
find_package(Threads REQUIRED)
target_link_libraries(zzd_re2 INTERFACE Threads::Threads)
