# Run by `cmake --install`: writes the desktop file with the absolute paths of the installed viewer
# and of the folder holding its document. It is made at install time rather than at configure
# time because `cmake --install --prefix DIR` changes the prefix after the build.
#
# Set by the install rule before this script: LYSTRAN_BINDIR, LYSTRAN_DATADIR (relative to the
# prefix or absolute), LYSTRAN_DESKTOP_IN, LYSTRAN_DESKTOP_OUT.
foreach(kind BINDIR DATADIR)
  if(IS_ABSOLUTE "${LYSTRAN_${kind}}")
    set(full_${kind} "${LYSTRAN_${kind}}")
  else()
    set(full_${kind} "${CMAKE_INSTALL_PREFIX}/${LYSTRAN_${kind}}")
  endif()
endforeach()
set(LYSTRAN_VIEWER "${full_BINDIR}/lystran")
set(LYSTRAN_DOCUMENT_FOLDER "${full_DATADIR}/lystran")
configure_file("${LYSTRAN_DESKTOP_IN}" "${LYSTRAN_DESKTOP_OUT}" @ONLY)
