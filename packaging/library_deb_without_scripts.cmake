# Run by cpack once the packages are made (CPACK_POST_BUILD_SCRIPTS). CPack gives
# a .deb that holds a shared library a postinst and a postrm that call ldconfig;
# Debian brings the loader's cache up to date through dpkg's ldconfig trigger
# instead (the package's triggers file), and lintian warns of such scripts. This
# rebuilds the shared library's .deb without them; every other byte stays.
find_program(ZZD_DPKG_DEB dpkg-deb)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "/libzo-zazu-dade0_[^/]*\\.deb$")
    continue()
  endif()
  if(NOT ZZD_DPKG_DEB)
    message(FATAL_ERROR "dpkg-deb is needed to finish ${package}")
  endif()
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/library_deb_tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${ZZD_DPKG_DEB} --raw-extract "${package}" "${tree}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb --raw-extract ${package} failed")
  endif()
  file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
  execute_process(COMMAND ${ZZD_DPKG_DEB} --root-owner-group --build "${tree}" "${package}"
    OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb --build ${package} failed")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
