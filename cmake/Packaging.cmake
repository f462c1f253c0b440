# Packages made by `cpack` (run in a build directory) from the install rules:
#   POSIX:   three .debs, one per install component, as Debian splits a library:
#              zo-zazu-dade_<version>_<arch>.deb          program: the tool and
#                                                         every program beside it
#                                                         (zo_zazu_dade-mount),
#                                                         manual pages, completions
#              libzo-zazu-dade0_<version>_<arch>.deb      runtime: the shared library
#              libzo-zazu-dade-dev_<version>_<arch>.deb   development: headers,
#                                                         static library, CMake and
#                                                         pkg-config files
#            zo_zazu_dade-<version>-Linux.tar.gz          the whole tree, under one
#                                                         top folder
#   Windows: zo_zazu_dade-<version>-win64.zip             zo_zazu_dade.exe
# Each package carries the licence (LICENSE, MIT) as share/doc/<package>/copyright.
set(CPACK_PACKAGE_NAME zo_zazu_dade)
set(CPACK_PACKAGE_VENDOR "zo_zazu_dade developers")
set(CPACK_PACKAGE_CONTACT "${ZZD_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "pack a directory tree into one package file, and read packages in place")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://zo-zazu-dade.org/")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # The Windows archive carries the program alone: bin/zo_zazu_dade.exe.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL program)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_COMPONENTS_ALL program runtime development)
endif()

# Debian: one package per component; names allow no underscore. The run-time
# dependencies are those that dpkg-shlibdeps reads off the binaries.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZZD_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zo-zazu-dade.org/")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME zo-zazu-dade)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SUGGESTS bash-completion)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "pack a directory tree into one package file
zo_zazu_dade packs a directory tree into one package file, storing bytes that
already occur in the package once, and extracts, lists or looks up single
files in such packages.")
if(TARGET zo_zazu_dade-mount)
  # zo_zazu_dade-mount needs fusermount3 to mount as an ordinary user and to unmount.
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS fuse3)
  string(APPEND CPACK_DEBIAN_PROGRAM_DESCRIPTION "
With zo_zazu_dade-mount, a package is mounted read-only through FUSE.")
endif()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libzo-zazu-dade0)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file tells dpkg-shlibdeps of programs that link the library which
# package to depend on; other packages hold no shared library, so it is theirs alone.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The loader's cache is brought up to date by dpkg's ldconfig trigger, not by the
# maintainer scripts calling ldconfig that CPack writes; a script run after the
# packages are made takes those out again.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
if(NOT WIN32)
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/library_deb_without_scripts.cmake)
endif()
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "read zo_zazu_dade packages in place (shared library)
The zo_zazu_dade reading library opens packages made by zo_zazu_dade from a
file, from memory or from an open descriptor, and hands out every entry's
name and bytes where they lie in the mapped package.
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libzo-zazu-dade-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libzo-zazu-dade0 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "read zo_zazu_dade packages in place (development files)
The zo_zazu_dade reading library opens packages made by zo_zazu_dade from a
file, from memory or from an open descriptor, and hands out every entry's
name and bytes where they lie in the mapped package.
.
This package holds the C header with its C++ wrapper, the static library,
and the files with which CMake (find_package) and pkg-config find them.")

include(CPack)
