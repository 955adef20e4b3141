# Installing and packaging: `cmake --install` puts the program in bin, its manual page in
# share/man/man1, and the library liboku for other programs (nothing of the tests): the shared
# library with its versioned name, its header <oku/reader.hpp>, a CMake package (find_package(oku)
# gives the target oku::oku) and a pkg-config file (oku.pc). Every file is found from the prefix
# it lands in, whatever that is: the program finds the library by its RPATH ($ORIGIN/../lib...),
# the CMake files by their own place, and oku.pc is written for the prefix when installing.
# `cpack` makes a Debian package of the same files. The package's version is the program's own,
# read from src/driver/version.hpp; the library's version is the project's.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(OKU_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/oku)
set(OKU_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS oku RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Installing sets the program's RPATH to the installed library, which changes the file's bytes:
# its check value (command I) is made again on the installed file.
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(OKU_INSTALLED_PROGRAM "${CMAKE_INSTALL_BINDIR}/oku")
else()
  set(OKU_INSTALLED_PROGRAM "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/oku")
endif()
install(CODE "execute_process(COMMAND \"$<TARGET_FILE:oku_stamp>\" \"\$ENV{DESTDIR}${OKU_INSTALLED_PROGRAM}\"
  COMMAND_ERROR_IS_FATAL ANY)")

# The library: liboku.so.1.0.0, liboku.so.1 (its soname) and liboku.so (what -loku links).
install(TARGETS oku_library EXPORT okuTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/src/reader/reader.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/oku)

# The CMake package: the imported target, its config file and its version file (a program built
# against 1.x works with any later 1.x, the soname's promise).
install(EXPORT okuTargets NAMESPACE oku:: DESTINATION ${OKU_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/okuConfig.cmake.in
  ${CMAKE_BINARY_DIR}/okuConfig.cmake INSTALL_DESTINATION ${OKU_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/okuConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/okuConfig.cmake ${CMAKE_BINARY_DIR}/okuConfigVersion.cmake
  DESTINATION ${OKU_CMAKE_DIR})

# The pkg-config file: everything filled in now but the prefix, which install_pkgconfig.cmake
# fills in when installing.
set(OKU_PC_PREFIX "@OKU_PC_PREFIX@")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(OKU_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(OKU_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/cmake/oku.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/oku.pc.in @ONLY)
install(CODE "set(OKU_PC_TEMPLATE \"${CMAKE_BINARY_DIR}/pkgconfig/oku.pc.in\")
  set(OKU_PC_DESTINATION \"${OKU_PKGCONFIG_DIR}\")
  set(OKU_PC_WORK \"${CMAKE_BINARY_DIR}/pkgconfig\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install_pkgconfig.cmake)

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
target directory.\n\
.\n\
The package also holds liboku, the library the program reads archives with,\n\
for programs of others: the shared library, its header <oku/reader.hpp>, a\n\
CMake package (find_package(oku), target oku::oku) and a pkg-config file.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The package is staged by DESTDIR with /usr as the prefix, so that what is written when
# installing (oku.pc) names the prefix of the installed package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
