# Packages made by `cpack` (run in a build directory) from the install rules:
#   POSIX:   zo-zazu-dade_<version>_<arch>.deb   programs, manual pages, completion,
#                                                 reading library and headers, under /usr
#            zo_zazu_dade-<version>-Linux.tar.gz  the same tree, under one top folder
#   Windows: zo_zazu_dade-<version>-win64.zip     zo_zazu_dade.exe
set(CPACK_PACKAGE_NAME zo_zazu_dade)
set(CPACK_PACKAGE_VENDOR "zo_zazu_dade developers")
set(CPACK_PACKAGE_CONTACT "zo_zazu_dade developers <zo_zazu_dade@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "pack a directory tree into one package file, and read packages in place")
set(CPACK_PACKAGE_DESCRIPTION "\
zo_zazu_dade packs a directory tree into one package file, storing bytes that
already occur in the package once, and extracts, lists or looks up single
files in such packages. The package also holds the reading library and its
headers, with which an application maps a package and uses its entries in
place: find_package(ZoZazuDade CONFIG) or pkg-config zo_zazu_dade. With
zo_zazu_dade-mount, a package is mounted read-only through FUSE.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # The Windows archive carries the program alone: bin/zo_zazu_dade.exe.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL program)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()

# Debian: the name allows no underscore; the run-time dependencies are those that
# dpkg-shlibdeps reads off the program (the C and C++ runtimes).
set(CPACK_DEBIAN_PACKAGE_NAME zo-zazu-dade)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
# zo_zazu_dade-mount needs fusermount3 to mount as an ordinary user and to unmount.
if(TARGET zo_zazu_dade-mount)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fuse3)
endif()

include(CPack)
