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

# The application icon at every size desktops look for, rendered from the
# product mark (tools/render_artwork.cpp, see resources.cmake).
set(BC_ICON_SIDES 16 24 32 48 64 128 256)
if(NOT CMAKE_CROSSCOMPILING)
  set(_bc_icon_files)
  foreach(_side IN LISTS BC_ICON_SIDES)
    set(_icon "${BRINDLECAST_RESOURCE_DIR}/icons/brindlecast_${_side}.png")
    add_custom_command(
      OUTPUT "${_icon}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${BRINDLECAST_RESOURCE_DIR}/icons"
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:bc_render_artwork>
              png "${CMAKE_SOURCE_DIR}/resources/bc_device.svg" "${_icon}" ${_side} ${_side}
      DEPENDS bc_render_artwork "${CMAKE_SOURCE_DIR}/resources/bc_device.svg"
      COMMENT "Rendering the ${_side} px icon" VERBATIM)
    list(APPEND _bc_icon_files "${_icon}")
  endforeach()
  add_custom_target(brindlecast_icons ALL DEPENDS ${_bc_icon_files})
endif()

# The manual pages, printed by the programs themselves from the text their
# --help prints.
if(NOT CMAKE_CROSSCOMPILING)
  set(_bc_man "${CMAKE_BINARY_DIR}/man")
  set(_bc_man_pages)
  foreach(_prog brindlecast brindlecast-batch)
    add_custom_command(
      OUTPUT "${_bc_man}/${_prog}.1.gz"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${_bc_man}"
      COMMAND sh -c "QT_QPA_PLATFORM=offscreen \"$0\" --manual-page > \"$1.tmp\" && gzip -9n < \"$1.tmp\" > \"$1.gz\" && rm \"$1.tmp\""
              $<TARGET_FILE:${_prog}> "${_bc_man}/${_prog}.1"
      DEPENDS ${_prog}
      COMMENT "Writing the manual page of ${_prog}" VERBATIM)
    list(APPEND _bc_man_pages "${_bc_man}/${_prog}.1.gz")
  endforeach()
  add_custom_target(brindlecast_manual_pages ALL DEPENDS ${_bc_man_pages})
  install(FILES ${_bc_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES "${CMAKE_SOURCE_DIR}/resources/brindlecast.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${CMAKE_SOURCE_DIR}/resources/packaging/brindlecast-batch.bash-completion"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME brindlecast-batch)
install(FILES "${CMAKE_SOURCE_DIR}/resources/packaging/lintian-overrides"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME brindlecast)
install(FILES "${CMAKE_SOURCE_DIR}/resources/packaging/brindlecast.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo RENAME com.ostrelworks.brindlecast.metainfo.xml)
install(FILES "${CMAKE_SOURCE_DIR}/resources/packaging/brindlecast-project.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME brindlecast.xml)
foreach(_side IN LISTS BC_ICON_SIDES)
  install(FILES "${BRINDLECAST_RESOURCE_DIR}/icons/brindlecast_${_side}.png"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_side}x${_side}/apps RENAME brindlecast.png)
endforeach()
install(FILES "${CMAKE_SOURCE_DIR}/resources/bc_device.svg"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME brindlecast.svg)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "brindlecast")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Ostrel Works")
set(CPACK_PACKAGE_CONTACT "Ostrel Works <support@ostrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "School portrait crops and class composites built in Photoshop")
# The extended description; cpack puts the summary line above it and indents
# each line (an empty line becomes " .").
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Brindlecast finds the face in every class portrait of a school, measures the
head from the eye distance and frames every crop the same way. The operator
reviews the crops, keeps one best shot per child, binds roster names and lays
out one composite per class, which Adobe Photoshop builds from a generated
script or the program renders itself as JPEG and print PDF.

brindlecast-batch does the same from the command line for labs.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
# The shared libraries' packages are worked out from the programs; the Qt
# platform plugins and the image formats are loaded at run time, so they are
# named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# opencv-data holds the Haar cascades the fallback face finder reads.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, opencv-data")
# Relative: under the folder cpack packs into (the build folder, or -B).
set(CPACK_OUTPUT_FILE_PREFIX "package")
include(CPack)
