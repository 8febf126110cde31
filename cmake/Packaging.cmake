# A Debian package of both programs and their manual pages: run
# `cpack -G DEB` in a build tree.
set(PACKAGE_MAINTAINER "listmin maintainers <listmin@example.org>"
    CACHE STRING "Maintainer of the Debian package, as: Name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "report list minima and values common to three lists")
set(CPACK_PACKAGE_DESCRIPTION
    "Two strict Unix filters that answer a batch of integer lists read from
standard input. listmin writes each list's least value, capped at 999, one
per line; trimatch writes the values common to three lists, once per
combination of positions that holds them. A malformed batch is rejected
whole, with a one-line diagnostic.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian ships manual pages compressed; `cmake --install` leaves them plain.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CompressManPages.cmake)

include(CPack)
