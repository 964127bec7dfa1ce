# The Debian package: "cpack -G DEB" in the build folder, or scripts/package. The library
# dependencies come from dpkg-shlibdeps, so the package asks for exactly the Qt, FFmpeg and udev
# libraries the binaries were linked with.
set(CPACK_PACKAGE_NAME velmarond)
set(CPACK_PACKAGE_VENDOR "The Velmarond developers")
set(CPACK_PACKAGE_CONTACT "The Velmarond developers <velmarond@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "disc-burning application for CD, DVD and Blu-ray")
set(CPACK_PACKAGE_DESCRIPTION
  "Velmarond burns data discs (ISO 9660 with Joliet names, optionally with a UDF bridge),\n\
audio CDs from audio files and ISO images, erases rewritable discs, verifies written discs\n\
file by file and imports previous sessions. It drives recorders itself with SCSI MMC commands\n\
and ships a virtual recorder for trying everything without a drive. velmarond-cli does the\n\
same jobs from a terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its SVG plugins at run time, so dpkg-shlibdeps cannot see them: the toolbar's built-in
# icons are SVG drawings.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme, shared-mime-info, desktop-file-utils")
# Menu, MIME and icon caches are refreshed by the file triggers of shared-mime-info,
# desktop-file-utils and the icon theme; the package needs no maintainer scripts of its own.
set(CPACK_GENERATOR DEB)
include(CPack)
