# Removes what the installs of this build directory wrote, as listed in
# zzd_install_manifest.txt (ZZD_MANIFEST): each file below the DESTDIR it was
# installed below, then the folders that only this project uses once they are
# empty; the list goes too. Run by the `uninstall` target; the list that cpack
# rewrites (install_manifest.txt) is never read.
if(NOT EXISTS "${ZZD_MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: ${ZZD_MANIFEST} does not exist")
endif()
file(STRINGS "${ZZD_MANIFEST}" installed_files)
set(folders "")
foreach(entry IN LISTS installed_files)
  string(FIND "${entry}" "|" bar)
  if(bar LESS 0)
    continue()
  endif()
  string(SUBSTRING "${entry}" 0 ${bar} destdir)
  math(EXPR rest "${bar} + 1")
  string(SUBSTRING "${entry}" ${rest} -1 file)
  set(file "${destdir}${file}")
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing: ${file}")
    file(REMOVE "${file}")
  endif()
  # The folders that only this project uses: the header folder, the CMake package
  # and the packages' documentation folders.
  get_filename_component(folder "${file}" DIRECTORY)
  while(folder MATCHES "/include/zo_zazu_dade$|/cmake/ZoZazuDade$|/doc/(lib)?zo-zazu-dade(0|-dev)?$")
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
file(REMOVE "${ZZD_MANIFEST}")
