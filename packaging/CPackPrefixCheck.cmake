# SPDX-License-Identifier: MIT
# Read by cpack before each generator runs: a Debian package installs under
# /usr, and the program in it must have been configured for that prefix, or
# it would look for its default sound in a folder the package never fills.
if(CPACK_GENERATOR STREQUAL "DEB"
   AND NOT CPACK_TOLVANE_CONFIGURED_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
  message(FATAL_ERROR
    "This build is configured for ${CPACK_TOLVANE_CONFIGURED_PREFIX}, the package installs "
    "under ${CPACK_PACKAGING_INSTALL_PREFIX}. Configure it with "
    "-DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX} and build it again before "
    "running cpack.")
endif()
