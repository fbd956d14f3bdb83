# What `cmake --install` installs (see InstallDirs.cmake for where) and the Debian
# package `cpack -G DEB` makes of it. Only the product is installed: leader-sim, the
# board's firmware, the images for the chip when this tree builds them, the shipped
# scenarios and the documentation.
install(TARGETS leader-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT leader-sim)
# Copied as built: the seal leader-sim checks covers every byte, so the image must not
# be stripped or have its RPATH rewritten on the way.
install(FILES $<TARGET_FILE:leader> DESTINATION ${LEADER_INSTALL_FIRMWARE_DIR} COMPONENT leader-sim)
if(LEADER_BUILD_TARGET_IMAGES)
  install(FILES ${LEADER_TARGET_IMAGE_DIR}/leader.elf ${LEADER_TARGET_IMAGE_DIR}/leader.hex
          DESTINATION ${LEADER_INSTALL_FIRMWARE_DIR} COMPONENT leader-sim)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/scenarios/ DESTINATION ${LEADER_INSTALL_DATA_DIR}/scenarios
        COMPONENT leader-sim FILES_MATCHING PATTERN "*.yaml")
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${LEADER_INSTALL_DOC_DIR} COMPONENT leader-sim)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${LEADER_INSTALL_DOC_DIR}/docs
        COMPONENT leader-sim FILES_MATCHING PATTERN "*.md")

# The Debian package: cpack -G DEB in a built tree (the release preset's builds the
# images for the chip too). Its run-time dependencies are read from the installed
# binaries by dpkg-shlibdeps (dpkg-dev); gdb-multiarch serves --gdb.
set(CPACK_PACKAGE_NAME leader-sim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Register-level simulator of the leader board, with its firmware")
set(CPACK_PACKAGE_DESCRIPTION
    "leader-sim runs the leader board's firmware on a model of its PIC32MX170F256B and the board around it, in virtual time: scenarios with expectations, traces, waveforms, pictures, a gdb stub and random matches.")
set(CPACK_PACKAGE_CONTACT "leader board developers <leader-board@localhost>" CACHE STRING "The package's maintainer")
set(CPACK_PACKAGE_INSTALL_DIRECTORY leader-sim)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS gdb-multiarch)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "picocom, gtkwave")
set(CPACK_STRIP_FILES OFF)
include(CPack)
