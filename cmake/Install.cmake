# What `cmake --install` puts below CMAKE_INSTALL_PREFIX (and DESTDIR), by component
# (each component is one Debian package, see Packaging.cmake):
#
#   program       bin/zo_zazu_dade                              the program (and
#                                                               every other program
#                                                               installed beside it)
#                 bin/zo_zazu_dade-mount                        the mount program
#                                                               (where libfuse 3 is)
#                 share/man/man1/zo_zazu_dade.1.gz              its manual page
#                 share/man/man1/zo_zazu_dade-mount.1.gz        the mount program's
#                 share/bash-completion/completions/zo_zazu_dade  bash completion
#                 share/zsh/site-functions/_zo_zazu_dade        zsh completion (in
#                                                               the .deb: share/zsh/
#                                                               vendor-completions)
#                 share/doc/zo-zazu-dade/{copyright,changelog.gz}
#   runtime       <libdir>/libzo_zazu_dade.so.0 -> .so.0.1.0    the shared library
#                 (Windows: bin/libzo_zazu_dade.dll)
#                 share/doc/libzo-zazu-dade0/{copyright,changelog.gz}
#   development   include/zo_zazu_dade/zo_zazu_dade.h           the C API
#                 include/zo_zazu_dade/zo_zazu_dade.hpp         its C++ wrapper
#                 <libdir>/libzo_zazu_dade.so                   the link-time name
#                 (Windows: <libdir>/libzo_zazu_dade.dll.a)
#                 <libdir>/libzo_zazu_dade.a                    the static library
#                 <libdir>/cmake/ZoZazuDade/                    find_package(ZoZazuDade)
#                 <libdir>/pkgconfig/zo_zazu_dade.pc            pkg-config zo_zazu_dade
#                 share/doc/libzo-zazu-dade-dev/{copyright,changelog.gz}
#
# <libdir> is GNUInstallDirs' CMAKE_INSTALL_LIBDIR: lib/<multiarch triplet> when the
# prefix is /usr on Debian, lib or lib64 otherwise. Applications include the
# headers from the plain include directory: <zo_zazu_dade/zo_zazu_dade.h>.
include(CMakePackageConfigHelpers)

# The address in the packages and their changelog and copyright files.
set(ZZD_MAINTAINER "zo_zazu_dade developers <maintainers@zo-zazu-dade.org>")

# The zsh completion goes where zsh looks below the prefix: share/zsh/site-functions
# (zsh's own default, /usr/local/share/zsh/site-functions on Debian too), except in
# the Debian package, where it goes to /usr/share/zsh/vendor-completions, the
# folder that Debian's zsh reads for packages. A folder set here replaces both.
set(ZZD_ZSH_COMPLETION_DIR "" CACHE STRING
  "Where the zsh completion is installed, below the prefix (empty: as described above)")

install(TARGETS zo_zazu_dade
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
# What goes with the program: in its package on POSIX; the Windows archive holds
# the program alone.
if(WIN32)
  set(zzd_beside_program shell)
else()
  set(zzd_beside_program program)
endif()
if(TARGET zo_zazu_dade-mount)
  install(TARGETS zo_zazu_dade-mount
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
endif()

# The manual pages, compressed as distributions ship them (-n: no name or time in
# the header, so that the same page gives the same bytes).
find_program(ZZD_GZIP gzip)
set(zzd_man_sources ${PROJECT_SOURCE_DIR}/doc/zo_zazu_dade.1)
if(TARGET zo_zazu_dade-mount)
  list(APPEND zzd_man_sources ${PROJECT_SOURCE_DIR}/doc/zo_zazu_dade-mount.1)
endif()
set(zzd_man_pages "")
foreach(page IN LISTS zzd_man_sources)
  if(ZZD_GZIP)
    get_filename_component(name ${page} NAME)
    set(compressed ${PROJECT_BINARY_DIR}/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${ZZD_GZIP} -9 -n -c ${page} > ${compressed}
      DEPENDS ${page}
      COMMENT "Compressing the manual page ${name}")
    list(APPEND zzd_man_pages ${compressed})
  else()
    list(APPEND zzd_man_pages ${page})
  endif()
endforeach()
add_custom_target(zzd_man_page ALL DEPENDS ${zzd_man_pages})
install(FILES ${zzd_man_pages}
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${zzd_beside_program})
install(FILES ${PROJECT_SOURCE_DIR}/completion/zo_zazu_dade
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  COMPONENT ${zzd_beside_program})
if(ZZD_ZSH_COMPLETION_DIR)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/_zo_zazu_dade
    DESTINATION ${ZZD_ZSH_COMPLETION_DIR} COMPONENT ${zzd_beside_program})
else()
  # cpack makes the .debs below a staging folder .../_CPack_Packages/<system>/DEB/.
  install(CODE "
    set(zzd_zsh_dir \"${CMAKE_INSTALL_DATADIR}/zsh/site-functions\")
    if(\"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\" MATCHES \"/_CPack_Packages/[^/]+/DEB/\")
      set(zzd_zsh_dir \"${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions\")
    endif()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${zzd_zsh_dir}\" TYPE FILE
      FILES \"${PROJECT_SOURCE_DIR}/completion/_zo_zazu_dade\")
  " COMPONENT ${zzd_beside_program})
endif()

# Each package's copyright file (the MIT licence of LICENSE, in Debian's
# machine-readable form) and changelog.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE zzd_license)
string(REGEX REPLACE "\n+$" "" zzd_license "${zzd_license}")
string(REGEX REPLACE "\n\n" "\n.\n" zzd_license "${zzd_license}")
string(REPLACE "\n" "\n " ZZD_LICENSE_TEXT " ${zzd_license}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
set(zzd_changelog ${PROJECT_BINARY_DIR}/changelog.gz)
if(ZZD_GZIP)
  add_custom_command(OUTPUT ${zzd_changelog}
    COMMAND ${ZZD_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/changelog > ${zzd_changelog}
    DEPENDS ${PROJECT_BINARY_DIR}/changelog
    COMMENT "Compressing the changelog")
  add_custom_target(zzd_changelog ALL DEPENDS ${zzd_changelog})
else()
  set(zzd_changelog ${PROJECT_BINARY_DIR}/changelog)
endif()
foreach(pair IN ITEMS "${zzd_beside_program};zo-zazu-dade" "runtime;libzo-zazu-dade0"
                      "development;libzo-zazu-dade-dev")
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${PROJECT_BINARY_DIR}/copyright ${zzd_changelog}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

# The reading library (src/library): shared and static, with its two headers.
install(TARGETS zzd_library EXPORT ZoZazuDadeTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
    NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(TARGETS zzd_library_static EXPORT ZoZazuDadeTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES
  ${PROJECT_SOURCE_DIR}/src/library/include/zo_zazu_dade/zo_zazu_dade.h
  ${PROJECT_SOURCE_DIR}/src/library/include/zo_zazu_dade/zo_zazu_dade.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zo_zazu_dade COMPONENT development)

set(ZZD_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZoZazuDade)
install(EXPORT ZoZazuDadeTargets
  NAMESPACE ZoZazuDade::
  DESTINATION ${ZZD_CMAKE_PACKAGE_DIR}
  COMPONENT development)
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/ZoZazuDadeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZoZazuDadeConfig.cmake
  INSTALL_DESTINATION ${ZZD_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/ZoZazuDadeConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/ZoZazuDadeConfig.cmake
  ${PROJECT_BINARY_DIR}/ZoZazuDadeConfigVersion.cmake
  DESTINATION ${ZZD_CMAKE_PACKAGE_DIR}
  COMPONENT development)

# The pkg-config file finds the prefix from its own place, so the installed tree
# can be moved (a staging directory, DESTDIR, the package's /usr). Static linking
# (pkg-config --static) adds the C++ runtime, which a C program does not name.
set(ZZD_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH ZZD_PKGCONFIG_TO_PREFIX
  /prefix/${ZZD_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" ZZD_PKGCONFIG_TO_PREFIX "${ZZD_PKGCONFIG_TO_PREFIX}")
if(WIN32)
  set(ZZD_PKGCONFIG_PRIVATE_LIBS "-lstdc++ -lshlwapi")
else()
  set(ZZD_PKGCONFIG_PRIVATE_LIBS "-lstdc++ -lm")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zo_zazu_dade.pc.in
  ${PROJECT_BINARY_DIR}/zo_zazu_dade.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zo_zazu_dade.pc
  DESTINATION ${ZZD_PKGCONFIG_DIR}
  COMPONENT development)

# `cmake --build <dir> --target uninstall` removes what `cmake --install` wrote.
# Every install of this build directory adds the files it installed, each with the
# DESTDIR it went below, to a list of its own (zzd_install_manifest.txt), which
# cpack never touches: cpack installs into staging directories below
# _CPack_Packages and rewrites install_manifest.txt, and those installs leave the
# list alone. This must stay the last install rule, so that it sees every file.
install(CODE "
  set(zzd_manifest \"${PROJECT_BINARY_DIR}/zzd_install_manifest.txt\")
  if(NOT \"\${CMAKE_INSTALL_PREFIX}\$ENV{DESTDIR}\" MATCHES \"/_CPack_Packages/\")
    set(zzd_listed \"\")
    if(EXISTS \"\${zzd_manifest}\")
      file(STRINGS \"\${zzd_manifest}\" zzd_listed)
    endif()
    foreach(zzd_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      list(APPEND zzd_listed \"\$ENV{DESTDIR}|\${zzd_file}\")
    endforeach()
    list(REMOVE_DUPLICATES zzd_listed)
    list(JOIN zzd_listed \"\\n\" zzd_text)
    file(WRITE \"\${zzd_manifest}\" \"\${zzd_text}\\n\")
  endif()
" ALL_COMPONENTS)
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DZZD_MANIFEST=${PROJECT_BINARY_DIR}/zzd_install_manifest.txt
    -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  COMMENT "Removing the installed files listed in zzd_install_manifest.txt")
