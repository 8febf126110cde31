# What the programs ship beside themselves and their pages (each program's
# completion is installed by filter_program()): the README, the examples,
# and Debian's copyright file and changelog, from debian/, which the source
# package builds from too. A Debian package of it all from a build tree:
# `cpack -G DEB`.
set(PACKAGE_MAINTAINER "listmin maintainers <maintainers@listmin.invalid>"
    CACHE STRING "Maintainer of the Debian package, as: Name <address>")

install(FILES README.md debian/copyright debian/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${PACKAGE_MAINTAINER}")
# The description is debian/control's: its synopsis, then its extended
# text without the leading blank of each line (" ." for an empty one).
file(READ ${PROJECT_SOURCE_DIR}/debian/control control)
if(NOT control MATCHES "\nDescription: ([^\n]+)\n(( [^\n]*\n)+)")
  message(FATAL_ERROR "debian/control: no Description")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n [.]?" "\n" description "\n${CMAKE_MATCH_2}")
string(STRIP "${description}" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_LISTMIN_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_LISTMIN_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/debian/listmin.lintian-overrides)
set(CPACK_LISTMIN_CHANGELOG ${PROJECT_SOURCE_DIR}/debian/changelog)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageDate.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageStaging.cmake)

include(CPack)
