# Run by `cmake --install` (and by cpack): writes oku.pc for the prefix being installed to, which
# is known only now (`--prefix` may change it), and installs it. Set before: OKU_PC_TEMPLATE (the
# file configured from oku.pc.in, all but the prefix filled in), OKU_PC_DESTINATION (the
# directory below the prefix, or absolute), OKU_PC_WORK (a directory of the build to write in).
# Each prefix gets a file of its own, so installs to two prefixes at once do not mix.
string(MD5 OKU_PC_KEY "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(OKU_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(OKU_PC_FILE "${OKU_PC_WORK}/${OKU_PC_KEY}/oku.pc")
configure_file("${OKU_PC_TEMPLATE}" "${OKU_PC_FILE}" @ONLY)
if(IS_ABSOLUTE "${OKU_PC_DESTINATION}")
  set(OKU_PC_TARGET_DIR "${OKU_PC_DESTINATION}")
else()
  set(OKU_PC_TARGET_DIR "${CMAKE_INSTALL_PREFIX}/${OKU_PC_DESTINATION}")
endif()
file(INSTALL DESTINATION "${OKU_PC_TARGET_DIR}" TYPE FILE FILES "${OKU_PC_FILE}")
