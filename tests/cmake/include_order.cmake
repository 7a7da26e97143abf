# The include order of the source folders: each core folder may include only
# the folders listed for it (and, through them, what those use); the layers
# above core follow app > ui > bridge > core. tests/tools/check_include_order.cmake
# reads every source and fails, naming the file and the line, when an include
# runs back up.
add_test(NAME tools/include_order
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_include_order.cmake)
set_tests_properties(tools/include_order PROPERTIES TIMEOUT 120)

# The check itself must be able to fail: a small tree with one include that
# runs from core/base up to core/crops.
add_test(NAME tools/include_order_refuses_upward
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_SOURCE_DIR}/tools/include_order_fixture
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_include_order.cmake)
set_tests_properties(tools/include_order_refuses_upward PROPERTIES
  PASS_REGULAR_EXPRESSION "core/base/upward.h: includes core/crops/crop_geometry.h, but core/base does not use core/crops"
  TIMEOUT 120)
