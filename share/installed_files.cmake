# Run by `cmake --install`: writes the files that name installed paths (the desktop entry's command
# line, the manual pages' FILES and EXAMPLES) with the prefix of this install.
#
# Set by the install rule before this script: LYSTRAN_BINDIR, LYSTRAN_DATADIR (relative to the
# prefix or absolute), LYSTRAN_VERSION, LYSTRAN_SOURCE_DIR, LYSTRAN_OUT (where to write them).
foreach(kind BINDIR DATADIR)
  if(IS_ABSOLUTE "${LYSTRAN_${kind}}")
    set(full_${kind} "${LYSTRAN_${kind}}")
  else()
    set(full_${kind} "${CMAKE_INSTALL_PREFIX}/${LYSTRAN_${kind}}")
  endif()
endforeach()
set(LYSTRAN_VIEWER "${full_BINDIR}/lystran")
set(LYSTRAN_DOCUMENT_FOLDER "${full_DATADIR}/lystran")
configure_file("${LYSTRAN_SOURCE_DIR}/share/lystran.desktop.in" "${LYSTRAN_OUT}/lystran.desktop" @ONLY)
foreach(page lystran.6 lystran-record.1)
  configure_file("${LYSTRAN_SOURCE_DIR}/man/${page}.in" "${LYSTRAN_OUT}/${page}" @ONLY)
endforeach()
