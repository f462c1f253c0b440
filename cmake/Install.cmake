# What `cmake --install` puts below CMAKE_INSTALL_PREFIX (and DESTDIR):
#
#   bin/zo_zazu_dade                                   the program
#   bin/zo_zazu_dade-mount                             the mount program (where libfuse 3 is)
#   share/man/man1/zo_zazu_dade.1                      its manual page
#   share/man/man1/zo_zazu_dade-mount.1                the mount program's manual page
#   share/bash-completion/completions/zo_zazu_dade     its bash completion
#   include/zo_zazu_dade/{index_image,package}/*.h     the reading library's headers
#   <libdir>/libzo_zazu_dade_package.a                 the reading library
#   <libdir>/cmake/ZoZazuDade/                         find_package(ZoZazuDade CONFIG)
#   <libdir>/pkgconfig/zo_zazu_dade.pc                 pkg-config --cflags --libs zo_zazu_dade
#
# Components: program (the binary), shell (manual page and completion),
# development (library, headers, CMake package, pkg-config file).
#
# The reading library is what an application needs to use packages in place:
# PackageReader and PackageItem, the image reading functions and the index image
# format, and the container format. Its headers include only each other and the
# standard library, never a host header, and are included as the project's own
# code includes them: "package/package_reader.h", "index_image/image_reader.h".
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The reader stands on the platform layer (file services, the text conversions of
# host paths, the file replacement that WriteContainer saves through): the library
# carries all of that layer's sources, as chosen for this host. An application
# links only the objects it uses.
get_target_property(zzd_platform_sources zzd_platform SOURCES)
list(TRANSFORM zzd_platform_sources PREPEND ${PROJECT_SOURCE_DIR}/src/platform/)

# The library is compiled apart from the tool's layer libraries, position
# independent, so that it can also go into an application's shared objects.
add_library(zzd_package_library STATIC
  ${PROJECT_SOURCE_DIR}/src/index_image/image_reader.cpp
  ${PROJECT_SOURCE_DIR}/src/package/container.cpp
  ${PROJECT_SOURCE_DIR}/src/package/package_reader.cpp
  ${zzd_platform_sources}
)
add_library(ZoZazuDade::package ALIAS zzd_package_library)
set_target_properties(zzd_package_library PROPERTIES
  OUTPUT_NAME zo_zazu_dade_package
  EXPORT_NAME package
  POSITION_INDEPENDENT_CODE ON)
# Applications need C++17 for the headers; the library itself is built as C++20.
target_compile_features(zzd_package_library PUBLIC cxx_std_17)
target_include_directories(zzd_package_library PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/zo_zazu_dade>)
if(WIN32)
  # The platform layer's path functions (PathRelativePathToW).
  target_link_libraries(zzd_package_library PRIVATE shlwapi)
endif()
# The project's warning flags apply to its own build only, never to applications.
target_compile_options(zzd_package_library PRIVATE
  $<TARGET_PROPERTY:zzd_flags,INTERFACE_COMPILE_OPTIONS>)

# The installed headers, by folder.
set(ZZD_INSTALLED_HEADERS
  index_image/coding.h
  index_image/image_status.h
  index_image/image_format.h
  index_image/image_reader.h
  package/container.h
  package/package_limits.h
  package/package_reader.h
)
foreach(header IN LISTS ZZD_INSTALLED_HEADERS)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/src/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zo_zazu_dade/${folder}
    COMPONENT development)
endforeach()

install(TARGETS zo_zazu_dade
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/doc/zo_zazu_dade.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT shell)
if(TARGET zo_zazu_dade-mount)
  install(TARGETS zo_zazu_dade-mount
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/zo_zazu_dade-mount.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT shell)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/completion/zo_zazu_dade
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT shell)

install(TARGETS zzd_package_library EXPORT ZoZazuDadeTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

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
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/ZoZazuDadeConfig.cmake
  ${PROJECT_BINARY_DIR}/ZoZazuDadeConfigVersion.cmake
  DESTINATION ${ZZD_CMAKE_PACKAGE_DIR}
  COMPONENT development)

# The pkg-config file finds the prefix from its own place, so the installed tree
# can be moved (a staging directory, DESTDIR, the package's /usr).
set(ZZD_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH ZZD_PKGCONFIG_TO_PREFIX
  /prefix/${ZZD_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" ZZD_PKGCONFIG_TO_PREFIX "${ZZD_PKGCONFIG_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/zo_zazu_dade.pc.in
  ${PROJECT_BINARY_DIR}/zo_zazu_dade.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zo_zazu_dade.pc
  DESTINATION ${ZZD_PKGCONFIG_DIR}
  COMPONENT development)

# `cmake --build <dir> --target uninstall` removes what `cmake --install` wrote.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  COMMENT "Removing the installed files listed in install_manifest.txt")
