# The interface typeface. HostGrotesk-Variable.ttf is made at build time from
# the OFL-licensed web font package @fontsource-variable/host-grotesk (pinned
# by resources/fonts/package-lock.json and installed with npm in the build
# tree): its latin and latin-ext subsets are unpacked from WOFF2
# (woff2_decompress) and merged into one TrueType file by
# tools/merge_font_subsets.py (fontTools), so learners' names with Polish,
# Czech or Baltic letters are set in the same face. The result and the
# licence land in ${BRINDLECAST_RESOURCE_DIR}/fonts.
#
# Without npm, woff2_decompress or a Python with fontTools, or when npm cannot
# reach its registry, the build goes on without the font and the program
# falls back to Segoe UI. Delete fonts-npm/host-grotesk.stamp in the build
# tree to try again.
#
# This file is also the build step itself, run as `cmake -P` with the tools and
# folders given as -D variables.

if(CMAKE_SCRIPT_MODE_FILE)
  macro(_bc_font_give_up why)
    message(WARNING "HostGrotesk-Variable.ttf was not made: ${why}\nThe program falls back to Segoe UI.")
    file(WRITE "${STAMP}" "not made: ${why}\n")
    return()
  endmacro()

  file(MAKE_DIRECTORY "${WORK}/ttf")
  file(COPY_FILE "${SOURCE}/package.json" "${WORK}/package.json")
  file(COPY_FILE "${SOURCE}/package-lock.json" "${WORK}/package-lock.json")
  execute_process(
    COMMAND "${NPM}" ci --ignore-scripts --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY "${WORK}"
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err TIMEOUT 600)
  if(NOT _rc EQUAL 0)
    _bc_font_give_up("npm ci failed (${_rc}): ${_err}")
  endif()

  set(_pkg "${WORK}/node_modules/@fontsource-variable/host-grotesk")
  set(_subsets)
  foreach(_subset IN ITEMS latin latin-ext)
    set(_woff2 "${_pkg}/files/host-grotesk-${_subset}-wght-normal.woff2")
    if(NOT EXISTS "${_woff2}")
      _bc_font_give_up("the package has no ${_subset} subset")
    endif()
    file(COPY_FILE "${_woff2}" "${WORK}/ttf/${_subset}.woff2")
    file(REMOVE "${WORK}/ttf/${_subset}.ttf")
    execute_process(
      COMMAND "${WOFF2_DECOMPRESS}" "${WORK}/ttf/${_subset}.woff2"
      RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
    if(NOT _rc EQUAL 0 OR NOT EXISTS "${WORK}/ttf/${_subset}.ttf")
      _bc_font_give_up("woff2_decompress failed on the ${_subset} subset: ${_out}${_err}")
    endif()
    list(APPEND _subsets "${WORK}/ttf/${_subset}.ttf")
  endforeach()

  set(_merged "${WORK}/ttf/HostGrotesk-Variable.ttf")
  file(REMOVE "${_merged}")
  execute_process(
    COMMAND "${PYTHON}" "${MERGE}" --weight 400 "${_merged}" "Host Grotesk" ${_subsets}
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0 OR NOT EXISTS "${_merged}")
    _bc_font_give_up("the subsets could not be merged: ${_out}${_err}")
  endif()

  file(MAKE_DIRECTORY "${OUT}")
  file(COPY_FILE "${_merged}" "${OUT}/HostGrotesk-Variable.ttf")
  file(COPY_FILE "${_pkg}/LICENSE" "${OUT}/HostGrotesk-OFL.txt")
  file(READ "${_pkg}/package.json" _manifest)
  string(JSON _version GET "${_manifest}" version)
  file(WRITE "${STAMP}" "made from @fontsource-variable/host-grotesk ${_version}\n")
  return()
endif()

if(CMAKE_CROSSCOMPILING)
  # Like the artwork, a cross build takes the font from a native build.
  return()
endif()

find_program(BRINDLECAST_NPM npm)
find_program(BRINDLECAST_WOFF2_DECOMPRESS woff2_decompress)
# The Python on PATH may be one without Debian's fontTools (a pyenv one, say):
# take the first interpreter that has it.
find_program(_bc_path_python NAMES python3 python)
set(BRINDLECAST_FONT_PYTHON "")
foreach(_bc_python IN ITEMS "${_bc_path_python}" /usr/bin/python3)
  if(_bc_python AND EXISTS "${_bc_python}")
    execute_process(
      COMMAND "${_bc_python}" -c "import fontTools.ttLib, fontTools.varLib.instancer"
      RESULT_VARIABLE _bc_rc OUTPUT_QUIET ERROR_QUIET)
    if(_bc_rc EQUAL 0)
      set(BRINDLECAST_FONT_PYTHON "${_bc_python}")
      break()
    endif()
  endif()
endforeach()

set(_bc_font_missing)
if(NOT BRINDLECAST_NPM)
  list(APPEND _bc_font_missing npm)
endif()
if(NOT BRINDLECAST_WOFF2_DECOMPRESS)
  list(APPEND _bc_font_missing "woff2_decompress (Debian package woff2)")
endif()
if(NOT BRINDLECAST_FONT_PYTHON)
  list(APPEND _bc_font_missing "Python with fontTools (Debian package python3-fonttools)")
endif()
if(_bc_font_missing)
  list(JOIN _bc_font_missing ", " _bc_font_missing)
  message(STATUS "Host Grotesk is not built (missing ${_bc_font_missing}); the program falls back to Segoe UI")
  return()
endif()

set(_bc_font_src "${CMAKE_SOURCE_DIR}/resources/fonts")
set(_bc_font_work "${CMAKE_BINARY_DIR}/fonts-npm")
set(_bc_font_out "${BRINDLECAST_RESOURCE_DIR}/fonts")
add_custom_command(
  OUTPUT "${_bc_font_work}/host-grotesk.stamp"
  BYPRODUCTS "${_bc_font_out}/HostGrotesk-Variable.ttf" "${_bc_font_out}/HostGrotesk-OFL.txt"
  COMMAND ${CMAKE_COMMAND}
    "-DNPM=${BRINDLECAST_NPM}" "-DWOFF2_DECOMPRESS=${BRINDLECAST_WOFF2_DECOMPRESS}"
    "-DPYTHON=${BRINDLECAST_FONT_PYTHON}" "-DMERGE=${CMAKE_SOURCE_DIR}/tools/merge_font_subsets.py"
    "-DSOURCE=${_bc_font_src}" "-DWORK=${_bc_font_work}" "-DOUT=${_bc_font_out}"
    "-DSTAMP=${_bc_font_work}/host-grotesk.stamp"
    -P "${CMAKE_CURRENT_LIST_FILE}"
  DEPENDS "${_bc_font_src}/package.json" "${_bc_font_src}/package-lock.json"
    "${CMAKE_SOURCE_DIR}/tools/merge_font_subsets.py" "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "Making HostGrotesk-Variable.ttf from the npm package" VERBATIM)
add_custom_target(brindlecast_fonts ALL DEPENDS "${_bc_font_work}/host-grotesk.stamp")
add_dependencies(brindlecast_ui brindlecast_fonts)
