# Where `cmake --install` puts leader-sim and what it runs (after GNUInstallDirs):
#   bin/leader-sim, lib/leader-sim/ (the host firmware image and the images for the
#   chip), share/leader-sim/scenarios/, share/doc/leader-sim/.
# leader-sim finds its firmware relative to its own file, so the installed tree can be
# moved (DESTDIR, a package, another prefix) and still runs as the build tree does.
set(LEADER_INSTALL_FIRMWARE_DIR lib/leader-sim CACHE STRING
    "Where the firmware images go, under the install prefix")
set(LEADER_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/leader-sim CACHE STRING
    "Where the shipped scenarios go, under the install prefix")
set(LEADER_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/leader-sim CACHE STRING
    "Where the documentation goes, under the install prefix")
foreach(dir IN ITEMS CMAKE_INSTALL_BINDIR LEADER_INSTALL_FIRMWARE_DIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the install prefix (leader-sim finds its firmware from bin/)")
  endif()
endforeach()
# The firmware directory as leader-sim sees it from its own directory.
file(RELATIVE_PATH LEADER_FIRMWARE_FROM_BIN /root/${CMAKE_INSTALL_BINDIR} /root/${LEADER_INSTALL_FIRMWARE_DIR})
