# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged tree of the Debian package, before it is
# packed: what Debian's policy asks of a package and a plain `cmake --install` does not do.
#   - manual pages compressed with gzip -9n (no name, no time stamp: the same bytes every build);
#   - usr/share/doc/lystran/changelog.Debian.gz, from changelog.in, signed by the maintainer;
#   - usr/share/doc/lystran/copyright in the machine-readable format, from LICENSE, which it
#     replaces (the licence's text is in it);
#   - the lintian overrides, each with its reason;
#   - no .comment or .note sections in the executables, as dh_strip leaves them.
# From CPackConfig.cmake: CPACK_TEMPORARY_DIRECTORY, CPACK_PACKAGE_NAME, CPACK_PACKAGE_VERSION,
# CPACK_DEBIAN_PACKAGE_RELEASE, CPACK_DEBIAN_PACKAGE_MAINTAINER, CPACK_RESOURCE_FILE_LICENSE,
# CPACK_LYSTRAN_STRIP.

set(here "${CMAKE_CURRENT_LIST_DIR}")
# A component install stages the package's tree one folder down.
set(root "${CPACK_TEMPORARY_DIRECTORY}")
if(IS_DIRECTORY "${root}/ALL_COMPONENTS_IN_ONE")
  set(root "${root}/ALL_COMPONENTS_IN_ONE")
endif()
set(name "${CPACK_PACKAGE_NAME}")
set(doc "${root}/usr/share/doc/${name}")
if(NOT IS_DIRECTORY "${doc}")
  message(FATAL_ERROR "stage.cmake: no ${doc} in the staged package")
endif()

function(gzip_best file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "stage.cmake: gzip -9n ${file} failed: ${err}")
  endif()
endfunction()

# Written files get the permissions a package's files have, whatever the umask.
function(write_file file content)
  file(WRITE "${file}" "${content}")
  file(CHMOD "${file}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

file(GLOB pages "${root}/usr/share/man/man*/*")
foreach(page IN LISTS pages)
  if(NOT page MATCHES "\\.gz$")
    gzip_best("${page}")
  endif()
endforeach()

# The changelog's latest entry is this package's version, or the package would claim a history
# it does not have.
set(version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
file(STRINGS "${here}/changelog.in" top LIMIT_COUNT 1)
if(NOT top MATCHES "^${name} \\(([^)]+)\\) ")
  message(FATAL_ERROR "stage.cmake: ${here}/changelog.in does not begin with an entry for ${name}: ${top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL version)
  message(FATAL_ERROR "stage.cmake: the latest entry of ${here}/changelog.in is for ${CMAKE_MATCH_1}, "
                      "the package is ${version}: add an entry for ${version} at its top")
endif()
set(LYSTRAN_PACKAGE_MAINTAINER "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
configure_file("${here}/changelog.in" "${doc}/changelog.Debian" @ONLY)
file(CHMOD "${doc}/changelog.Debian" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
gzip_best("${doc}/changelog.Debian")

# LICENSE: a title, "Copyright (c) YEAR HOLDER", then the licence's text.
file(READ "${CPACK_RESOURCE_FILE_LICENSE}" licence)
if(NOT licence MATCHES "^MIT License\n+Copyright \\(c\\) ([^\n]+)\n+(.*[^\n])\n*$")
  message(FATAL_ERROR "stage.cmake: ${CPACK_RESOURCE_FILE_LICENSE} is not the MIT licence with one copyright line")
endif()
set(holder "${CMAKE_MATCH_1}")
set(text "${CMAKE_MATCH_2}")
# A paragraph's continuation lines begin with a space, and an empty line is written " .".
string(REPLACE "\n\n" "\n.\n" text "${text}")
string(REPLACE "\n" "\n " text "${text}")
write_file("${doc}/copyright" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${name}
Comment: The console font the program reads at run time is not part of this
 package: it comes from console-data, under that package's licence.

Files: *
Copyright: ${holder}
License: Expat

License: Expat
 ${text}
")
file(REMOVE "${doc}/LICENSE")

set(overrides "${root}/usr/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(CHMOD "${root}/usr/share/lintian" "${overrides}" PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file("${here}/lintian-overrides" "${overrides}/${name}" COPYONLY)
file(CHMOD "${overrides}/${name}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

if(CPACK_LYSTRAN_STRIP)
  file(GLOB programs "${root}/usr/bin/*")
  foreach(program IN LISTS programs)
    execute_process(COMMAND "${CPACK_LYSTRAN_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                    RESULT_VARIABLE status ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "stage.cmake: ${CPACK_LYSTRAN_STRIP} ${program} failed: ${err}")
    endif()
  endforeach()
endif()
