# `cmake --build build --target uninstall`: removes the files the last `cmake --install` of the
# build folder wrote, as its install manifest lists them, and says so, one line a file. Of the
# folders, it removes only the program's own (those named lystran, such as share/lystran and
# share/doc/lystran) when they are left empty: bin/, share/man/man1/ and the like may have been
# there before and hold other programs' files later.
#
# usage: cmake -DLYSTRAN_MANIFEST=FILE -DLYSTRAN_DESTDIR_FILE=FILE -P uninstall.cmake
# LYSTRAN_DESTDIR_FILE holds the DESTDIR the install ran with (the manifest lists the paths without
# it); without that file, the environment's DESTDIR is used.

if(NOT EXISTS "${LYSTRAN_MANIFEST}")
  message(FATAL_ERROR "uninstall: there is no ${LYSTRAN_MANIFEST}: nothing was installed from this "
                      "build folder (`cmake --install` writes that list)")
endif()
if(DEFINED LYSTRAN_DESTDIR_FILE AND EXISTS "${LYSTRAN_DESTDIR_FILE}")
  file(READ "${LYSTRAN_DESTDIR_FILE}" destdir)
else()
  set(destdir "$ENV{DESTDIR}")
endif()
if(NOT destdir STREQUAL "")
  message(STATUS "The install ran with DESTDIR=${destdir}")
endif()

file(STRINGS "${LYSTRAN_MANIFEST}" installed)
set(folders "")
set(failed "")
set(removed 0)
foreach(listed IN LISTS installed)
  set(file "${destdir}${listed}")
  if(IS_DIRECTORY "${file}" AND NOT IS_SYMLINK "${file}")
    message(STATUS "Not a file, left: ${file}")
    continue()
  endif()
  if(NOT EXISTS "${file}" AND NOT IS_SYMLINK "${file}")
    message(STATUS "Already gone: ${file}")
    continue()
  endif()
  file(REMOVE "${file}")
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    list(APPEND failed "${file}")
    continue()
  endif()
  message(STATUS "Removed: ${file}")
  math(EXPR removed "${removed} + 1")
  get_filename_component(folder "${file}" DIRECTORY)
  while(NOT folder STREQUAL "/" AND NOT folder STREQUAL "")
    get_filename_component(name "${folder}" NAME)
    if(name STREQUAL "lystran")
      list(APPEND folders "${folder}")
    endif()
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()

# The deepest first, so a folder inside another is gone before its parent is looked at.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
# rmdir removes a folder only when it is empty.
foreach(folder IN LISTS folders)
  execute_process(COMMAND rmdir "${folder}" RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    message(STATUS "Removed the empty folder: ${folder}")
  endif()
endforeach()

if(failed)
  list(LENGTH failed count)
  list(JOIN failed "\n  " names)
  message(FATAL_ERROR "uninstall: ${count} file(s) could not be removed (no permission? an install "
                      "for everyone needs `sudo cmake --build build --target uninstall`):\n  ${names}")
endif()
message(STATUS "Uninstalled: ${removed} file(s) removed")
