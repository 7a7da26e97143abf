# The Debian package's documentation: usr/share/doc/brindlecast/copyright in
# the machine-readable format (the program's licence and every licence that
# ships: the face model's, the interface typeface's) and changelog.gz.
#
# This file is also the build step itself, run as `cmake -P` with the folders
# given as -D variables: the typeface's licence text is only known once the
# font step has run.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${SOURCE}/copyright.in" _text)
  set(_font_files "")
  set(_font_license "")
  if(EXISTS "${FONT_LICENSE}")
    file(STRINGS "${FONT_LICENSE}" _lines ENCODING UTF-8)
    set(_body "")
    foreach(_line IN LISTS _lines)
      string(STRIP "${_line}" _stripped)
      if(_stripped STREQUAL "")
        string(APPEND _body " .\n")
      else()
        string(APPEND _body " ${_line}\n")
      endif()
    endforeach()
    set(_font_files
        "\nFiles: usr/lib/brindlecast/larkspan/resources/fonts/*\nCopyright: 2023 The Host Grotesk Project Authors (https://github.com/Element-Type/HostGrotesk)\nLicense: OFL-1.1\nComment: Host Grotesk, the interface typeface, made from the\n @fontsource-variable/host-grotesk package.\n")
    set(_font_license "\nLicense: OFL-1.1\n${_body}")
  endif()
  string(REPLACE "@FONT_FILES@" "${_font_files}" _text "${_text}")
  string(REPLACE "@FONT_LICENSE@" "${_font_license}" _text "${_text}")
  string(REGEX REPLACE "\n+$" "\n" _text "${_text}")
  file(MAKE_DIRECTORY "${OUT}")
  file(WRITE "${OUT}/copyright" "${_text}")
  execute_process(COMMAND gzip -9nc "${SOURCE}/changelog" OUTPUT_FILE "${OUT}/changelog.gz" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "changelog.gz could not be made")
  endif()
  return()
endif()

if(CMAKE_CROSSCOMPILING)
  return()
endif()

set(BC_PACKAGE_DOC_DIR "${CMAKE_BINARY_DIR}/package-doc")
add_custom_command(
  OUTPUT "${BC_PACKAGE_DOC_DIR}/copyright" "${BC_PACKAGE_DOC_DIR}/changelog.gz"
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/resources/packaging
          -DFONT_LICENSE=${BRINDLECAST_RESOURCE_DIR}/fonts/HostGrotesk-OFL.txt -DOUT=${BC_PACKAGE_DOC_DIR}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${CMAKE_CURRENT_LIST_FILE} ${CMAKE_SOURCE_DIR}/resources/packaging/copyright.in
          ${CMAKE_SOURCE_DIR}/resources/packaging/changelog
  COMMENT "Writing the package's copyright and changelog" VERBATIM)
add_custom_target(brindlecast_package_docs ALL
  DEPENDS "${BC_PACKAGE_DOC_DIR}/copyright" "${BC_PACKAGE_DOC_DIR}/changelog.gz")
if(TARGET brindlecast_fonts)
  add_dependencies(brindlecast_package_docs brindlecast_fonts)
endif()
install(FILES "${BC_PACKAGE_DOC_DIR}/copyright" "${BC_PACKAGE_DOC_DIR}/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brindlecast)
