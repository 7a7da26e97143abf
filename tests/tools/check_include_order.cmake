# Checks the include order of the source tree at ROOT (cmake -DROOT=... -P).
#
# core/ is read from the ground up; a folder may include its own files and
# those of the folders it uses, directly or through another:
#
#   base     nothing
#   project  base
#   imaging  base
#   faces    project, imaging
#   layout   project
#   crops    faces
#   sheets   layout, crops
#
# Above core, bridge/ may include core/; ui/ core/ and bridge/; app/ all three.
# Every include that breaks this is printed, and the check fails.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "Give the source folder: cmake -DROOT=<folder> -P check_include_order.cmake")
endif()

set(CORE_FOLDERS base project imaging faces layout crops sheets)
set(USES_base "")
set(USES_project base)
set(USES_imaging base)
set(USES_faces project imaging)
set(USES_layout project)
set(USES_crops faces)
set(USES_sheets layout crops)

# What each folder may reach: itself and the closure of its uses.
foreach(folder IN LISTS CORE_FOLDERS)
  set(reach ${folder})
  set(todo ${USES_${folder}})
  while(todo)
    list(POP_FRONT todo next)
    if(NOT next IN_LIST reach)
      list(APPEND reach ${next})
      list(APPEND todo ${USES_${next}})
    endif()
  endwhile()
  set(REACH_${folder} ${reach})
endforeach()

set(LAYERS core bridge ui app)
set(LAYER_REACH_core core)
set(LAYER_REACH_bridge core bridge)
set(LAYER_REACH_ui core bridge ui)
set(LAYER_REACH_app core bridge ui app)

set(faults "")
foreach(layer IN LISTS LAYERS)
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    string(REPLACE "/" ";" parts ${source})
    list(LENGTH parts depth)
    set(folder "")
    if(layer STREQUAL "core")
      if(depth LESS 3)
        list(APPEND faults "${source}: a core file outside the folders (${CORE_FOLDERS})")
        continue()
      endif()
      list(GET parts 1 folder)
      if(NOT folder IN_LIST CORE_FOLDERS)
        list(APPEND faults "${source}: core/${folder} is not one of the folders (${CORE_FOLDERS})")
        continue()
      endif()
    endif()
    file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${line}")
      string(REPLACE "/" ";" target_parts "${target}")
      list(GET target_parts 0 target_layer)
      if(NOT target_layer IN_LIST LAYERS)
        continue()  # tests/, third-party or local headers
      endif()
      if(NOT target_layer IN_LIST LAYER_REACH_${layer})
        list(APPEND faults "${source}: includes ${target}, but ${layer}/ sits below ${target_layer}/")
        continue()
      endif()
      if(layer STREQUAL "core")
        list(LENGTH target_parts target_depth)
        if(target_depth LESS 3)
          list(APPEND faults "${source}: includes ${target}, which is outside the core folders")
          continue()
        endif()
        list(GET target_parts 1 target_folder)
        if(NOT target_folder IN_LIST REACH_${folder})
          list(APPEND faults "${source}: includes ${target}, but core/${folder} does not use core/${target_folder}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes that run against the folder order:\n  ${text}")
endif()
message(STATUS "Include order holds.")
