# `make package`: a Debian package of the publisher's tools and the program's two stubs,
# for machines like the build machine (a package for another release is built on it).
set(CMAKE_INSTALL_DOCDIR share/doc/quorvel)
include(GNUInstallDirs)
foreach(tool quorvel-pack quorvel-lha quorvel-order quorvel-mail quorvel-orders)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# quorvel-pack looks for its stubs in ../lib/quorvel beside itself.
if(TARGET quorvel)
  install(TARGETS quorvel RUNTIME DESTINATION lib/quorvel)
endif()
if(TARGET quorvel-portable)
  # Never stripped: the runtime travels behind the starter's image.
  install(PROGRAMS ${CMAKE_BINARY_DIR}/src/shell/quorvel-portable DESTINATION lib/quorvel)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/src/runtime/stage/licences/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/carried-licences)
endif()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
foreach(tool pack order orders)
  install(FILES tools/${tool}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME quorvel-${tool}.md)
endforeach()
install(DIRECTORY samples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/sample USE_SOURCE_PERMISSIONS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_CONTACT "Quorvel <quorvel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Publisher's tools for Quorvel product files")
set(CPACK_PACKAGE_DESCRIPTION "quorvel-pack builds a product file that shows a description, installs a demo,\
 takes orders and installs the full product; quorvel-lha, quorvel-order, quorvel-mail and\
 quorvel-orders check archives, orders and the mail that carries them.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The tools' and the plain program's libraries, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Bound at run time rather than linked: OpenSSL for orders sent online.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3")
set(CPACK_STRIP_FILES OFF)
include(CPack)
