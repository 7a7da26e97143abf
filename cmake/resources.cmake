# Artwork: resources/*.svg are the sources of the splash image, the product
# mark, the application icons and the images the style sheet draws (check
# mark, arrows). A small host tool renders them at build time
# into ${BRINDLECAST_RESOURCE_DIR} (larkspan/resources beside the executables),
# where the program looks for them.

if(CMAKE_CROSSCOMPILING)
  # The renderer has to run on the build machine; a cross build takes the
  # rendered files from a native build instead.
  message(STATUS "Artwork is not rendered in a cross build")
  return()
endif()

find_package(Qt6 6.4 REQUIRED COMPONENTS Svg)

add_executable(bc_render_artwork tools/render_artwork.cpp)
target_link_libraries(bc_render_artwork PRIVATE Qt6::Gui Qt6::Svg)

set(_bc_art_src "${CMAKE_SOURCE_DIR}/resources")
set(_bc_art_out "${BRINDLECAST_RESOURCE_DIR}")
set(_bc_render ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:bc_render_artwork>)

add_custom_command(
  OUTPUT "${_bc_art_out}/splash.png"
  COMMAND ${_bc_render} png "${_bc_art_src}/splash.svg" "${_bc_art_out}/splash.png" 720 420
  DEPENDS bc_render_artwork "${_bc_art_src}/splash.svg"
  COMMENT "Rendering splash.png" VERBATIM)

add_custom_command(
  OUTPUT "${_bc_art_out}/bc_device.png"
  COMMAND ${_bc_render} png "${_bc_art_src}/bc_device.svg" "${_bc_art_out}/bc_device.png" 256 256
  DEPENDS bc_render_artwork "${_bc_art_src}/bc_device.svg"
  COMMENT "Rendering bc_device.png" VERBATIM)

add_custom_command(
  OUTPUT "${_bc_art_out}/bc_device.ico"
  COMMAND ${_bc_render} ico "${_bc_art_src}/bc_device.svg" "${_bc_art_out}/bc_device.ico" 16 24 32 48 64 128 256
  DEPENDS bc_render_artwork "${_bc_art_src}/bc_device.svg"
  COMMENT "Rendering bc_device.ico" VERBATIM)

# The style sheet's images, drawn at their size on screen: the check mark
# inside a 14 x 14 indicator, the arrows 12 x 8.
set(_bc_sheet_images)
foreach(_bc_image IN ITEMS "check 14 14" "chevron 12 8" "chevron_up 12 8")
  separate_arguments(_bc_image)
  list(GET _bc_image 0 _bc_name)
  list(GET _bc_image 1 _bc_w)
  list(GET _bc_image 2 _bc_h)
  add_custom_command(
    OUTPUT "${_bc_art_out}/${_bc_name}.png"
    COMMAND ${_bc_render} png "${_bc_art_src}/${_bc_name}.svg" "${_bc_art_out}/${_bc_name}.png" ${_bc_w} ${_bc_h}
    DEPENDS bc_render_artwork "${_bc_art_src}/${_bc_name}.svg"
    COMMENT "Rendering ${_bc_name}.png" VERBATIM)
  list(APPEND _bc_sheet_images "${_bc_art_out}/${_bc_name}.png")
endforeach()

add_custom_target(brindlecast_artwork ALL DEPENDS
  "${_bc_art_out}/splash.png" "${_bc_art_out}/bc_device.png" "${_bc_art_out}/bc_device.ico" ${_bc_sheet_images})

# Anything built on the interface layer (the program, its tests) finds the
# artwork in place.
add_dependencies(brindlecast_ui brindlecast_artwork)
