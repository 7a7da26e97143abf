# Installing and packaging. The installed layout is the build tree's:
#
#   <prefix>/lib/brindlecast/brindlecast, brindlecast-batch
#   <prefix>/lib/brindlecast/larkspan/resources/  artwork, fonts, model, script
#   <prefix>/lib/brindlecast/docs/OPERATOR.md      the operator guide
#   <prefix>/bin/brindlecast, brindlecast-batch    links to the programs
#   <prefix>/share/applications/brindlecast.desktop, icons under share/icons
#
# The programs find their resources and the guide beside themselves (the
# links resolve to the real files), so they run from any working folder.
# `cpack` in the build folder makes the Debian package.

include(GNUInstallDirs)

set(BC_INSTALL_LIBDIR "lib/brindlecast")

# The guide beside the programs in the build tree too, so the Help menu finds
# it when the program runs from build/.
file(GLOB_RECURSE _bc_docs CONFIGURE_DEPENDS RELATIVE "${CMAKE_SOURCE_DIR}/docs" "${CMAKE_SOURCE_DIR}/docs/*")
foreach(_doc IN LISTS _bc_docs)
  configure_file("${CMAKE_SOURCE_DIR}/docs/${_doc}" "${CMAKE_BINARY_DIR}/docs/${_doc}" COPYONLY)
endforeach()

install(TARGETS brindlecast brindlecast-batch RUNTIME DESTINATION ${BC_INSTALL_LIBDIR})
install(DIRECTORY "${BRINDLECAST_RESOURCE_DIR}/" DESTINATION ${BC_INSTALL_LIBDIR}/larkspan/resources)
install(DIRECTORY "${CMAKE_SOURCE_DIR}/docs/" DESTINATION ${BC_INSTALL_LIBDIR}/docs)

# Links in bin/ to the programs, made relative so they hold in any root.
set(_bc_links "${CMAKE_BINARY_DIR}/package-links")
file(MAKE_DIRECTORY "${_bc_links}")
foreach(_prog brindlecast brindlecast-batch)
  file(CREATE_LINK "../${BC_INSTALL_LIBDIR}/${_prog}" "${_bc_links}/${_prog}" SYMBOLIC)
  install(FILES "${_bc_links}/${_prog}" DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

install(FILES "${CMAKE_SOURCE_DIR}/resources/brindlecast.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${BRINDLECAST_RESOURCE_DIR}/bc_device.png"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME brindlecast.png)
install(FILES "${CMAKE_SOURCE_DIR}/resources/bc_device.svg"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME brindlecast.svg)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "brindlecast")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Ostrel Works")
set(CPACK_PACKAGE_CONTACT "Ostrel Works <support@ostrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "School portrait crops and class composites built in Photoshop")
set(CPACK_PACKAGE_DESCRIPTION
    "Finds the face in every class portrait, frames every crop the same way, lets the operator review the crops and lays out one composite per class.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
# The shared libraries' packages are worked out from the programs; the Qt
# platform plugins and the image formats are loaded at run time, so they are
# named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Relative: under the folder cpack packs into (the build folder, or -B).
set(CPACK_OUTPUT_FILE_PREFIX "package")
include(CPack)
