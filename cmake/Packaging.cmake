# The Debian package of the program: `cpack -G DEB` in a configured build directory (scripts/package
# does the whole of it). What goes in is exactly what `cmake --install` puts in place.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME setup-zelvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Setup Zelvo authors")
set(CPACK_PACKAGE_CONTACT "Setup Zelvo authors <zelvo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "configuration and maintenance tool for StationZelvo controllers")
# CPack indents the lines for the control file but does not wrap them: keep them short.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Setup Zelvo connects to a StationZelvo antenna-switching controller on its"
  "USB serial port. It reads, edits and saves the device configuration,"
  "uploads new firmware, runs the relay diagnostics and shows the command"
  "traffic on a debug console."
  "."
  "setup-zelvo-demo runs the same window against simulated controllers, to"
  "try the program without hardware or to show what a faulty device does."
  "."
  "zelvo-cli offers the same device commands for scripts and for fleets of"
  "controllers: configuration, backup and restore, firmware upload, tests."
  "."
  "zelvo-sim serves simulated controllers on pseudo-terminals, each with its"
  "own USB serial number and a udev-style link, plugged and unplugged one"
  "after another if asked, so that zelvo-cli can be tried without hardware.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# A packaged program carries no debug information; debug builds are for the build tree.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)   # setup-zelvo_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The shared libraries are found by dpkg-shlibdeps (from dpkg-dev); Qt's platform plugins are
# loaded at run time, so no linker dependency names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
# The tab labels and several buttons are emoji; without a colour emoji font they show as boxes. Qt's
# own translations give the standard buttons and dialogs in the user's language, beside the window's.
# bash-completion loads zelvo-cli's completion when its command is first typed (the script also
# works sourced on its own).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji, qt6-translations-l10n, bash-completion")

# A source package is not offered, but keep `package_source` from sweeping up build trees.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/fuzz/corpus-work/")

include(CPack)
