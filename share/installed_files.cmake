# Run by `cmake --install`: writes and installs the files that name installed paths (the desktop
# entry's command line, the manual pages' FILES and EXAMPLES) with the prefix of this install.
# Each prefix gets a folder of its own to write them in, so installs into two prefixes at once
# (a test's scratch install while cpack packs) cannot swap each other's files.
#
# Set by the install rule before this script: LYSTRAN_BINDIR, LYSTRAN_DATADIR, LYSTRAN_MANDIR
# (relative to the prefix or absolute), LYSTRAN_VERSION, LYSTRAN_SOURCE_DIR, LYSTRAN_OUT (where
# to write them), LYSTRAN_WITH_VIEWER.
foreach(kind BINDIR DATADIR MANDIR)
  if(IS_ABSOLUTE "${LYSTRAN_${kind}}")
    set(full_${kind} "${LYSTRAN_${kind}}")
  else()
    set(full_${kind} "${CMAKE_INSTALL_PREFIX}/${LYSTRAN_${kind}}")
  endif()
endforeach()
set(LYSTRAN_VIEWER "${full_BINDIR}/lystran")
set(LYSTRAN_DOCUMENT_FOLDER "${full_DATADIR}/lystran")

string(MD5 key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(out "${LYSTRAN_OUT}/${key}")
configure_file("${LYSTRAN_SOURCE_DIR}/man/lystran-record.1.in" "${out}/lystran-record.1" @ONLY)
# file(INSTALL) puts DESTDIR in front of these, as the generated install rules do.
file(INSTALL "${out}/lystran-record.1" DESTINATION "${full_MANDIR}/man1")
if(LYSTRAN_WITH_VIEWER)
  configure_file("${LYSTRAN_SOURCE_DIR}/man/lystran.6.in" "${out}/lystran.6" @ONLY)
  configure_file("${LYSTRAN_SOURCE_DIR}/share/lystran.desktop.in" "${out}/lystran.desktop" @ONLY)
  file(INSTALL "${out}/lystran.6" DESTINATION "${full_MANDIR}/man6")
  file(INSTALL "${out}/lystran.desktop" DESTINATION "${full_DATADIR}/applications")
endif()
