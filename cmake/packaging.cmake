# Installing and packaging: `cmake --install` puts the program in bin and its manual page in
# share/man/man1, nothing else (no tests, no test writer); `cpack` makes a Debian package of the
# same files. The package's version is the program's own, read from src/driver/version.hpp.
include(GNUInstallDirs)

install(TARGETS oku RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages are installed compressed, as Debian keeps them (-n: no name or time inside, so
# the same page gives the same bytes).
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/oku.1.gz
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/docs/oku.1 > ${CMAKE_BINARY_DIR}/oku.1.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/oku.1
  COMMENT "Compressing the manual page")
add_custom_target(oku_manual ALL DEPENDS ${CMAKE_BINARY_DIR}/oku.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/oku.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

file(STRINGS ${CMAKE_SOURCE_DIR}/src/driver/version.hpp OKU_VERSION_LINE REGEX "PROGRAM_VERSION = \"")
string(REGEX REPLACE ".*PROGRAM_VERSION = \"([^\"]+)\".*" "\\1" OKU_PROGRAM_VERSION "${OKU_VERSION_LINE}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME oku)
set(CPACK_PACKAGE_VERSION ${OKU_PROGRAM_VERSION})
set(CPACK_PACKAGE_VENDOR "The oku developers")
set(OKU_PACKAGE_MAINTAINER "The oku developers <oku@localhost>" CACHE STRING
  "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${OKU_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reader for OKU archives (list, extract, test, search)")
set(CPACK_PACKAGE_DESCRIPTION
  "oku lists, extracts, prints, pages, tests and searches the members of OKU\n\
archives, the format of an MS-DOS archiver, and never writes an archive. It\n\
keeps the DOS program's messages, listing formats, switches and exit codes, so\n\
scripts written for it keep working. Names are upper-cased as DOS did, existing\n\
files are found whatever their case, and members are written only below the\n\
target directory.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
