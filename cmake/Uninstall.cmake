# Removes what the last `cmake --install` of this build directory wrote, as listed
# in its install_manifest.txt, below the same DESTDIR as the install, and then the
# folders that only this project uses once they are empty. Run by the `uninstall`
# target.
set(manifest "${CMAKE_CURRENT_BINARY_DIR}/install_manifest.txt")
if(NOT EXISTS "${manifest}")
  message(FATAL_ERROR "nothing to uninstall: ${manifest} does not exist")
endif()
file(STRINGS "${manifest}" installed_files)
set(folders "")
foreach(file IN LISTS installed_files)
  set(file "$ENV{DESTDIR}${file}")
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing: ${file}")
    file(REMOVE "${file}")
  endif()
  # The folders that only this project uses: the header tree and the CMake package.
  get_filename_component(folder "${file}" DIRECTORY)
  while(folder MATCHES "/include/zo_zazu_dade(/|$)|/cmake/ZoZazuDade$")
    list(APPEND folders "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
# Deepest first, and only when nothing else is left in them.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  file(GLOB left "${folder}/*")
  if(IS_DIRECTORY "${folder}" AND NOT left)
    message(STATUS "Removing empty folder: ${folder}")
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()
