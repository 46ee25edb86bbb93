# SPDX-License-Identifier: Apache-2.0
# The Debian package: `cpack -G DEB` in a build directory (scripts/package.sh
# makes a release build for it). Its dependencies are computed from the
# programs' libraries by dpkg-shlibdeps; the programs go in stripped.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME peerlet-pokelet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "peerlet and pokelet developers")
set(CPACK_PACKAGE_CONTACT "peerlet and pokelet developers <maintainers@peerlet-pokelet.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The summary above is the first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "peerlet takes privacy-preserving screenshots of an X11 display or of sway's\n\
or KWin's outputs, with the windows of the host application left out (other\n\
applications, password managers included, are captured as they are);\n\
pokelet synthesises pointer and keyboard input through XTEST or sway's\n\
virtual pointer and keyboard. A desktop agent application runs both as\n\
child processes and talks to them in JSON lines over standard input and\n\
output.")
include(CPack)
