# The widget tests drive their widgets with QtTest's mouse and key events and
# watch signals with QSignalSpy, so every ui test program links QtTest.
find_package(Qt6 REQUIRED COMPONENTS Test)
get_property(_ui_test_targets DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
foreach(_target IN LISTS _ui_test_targets)
  if(_target MATCHES "^test_ui_")
    target_link_libraries(${_target} PRIVATE Qt6::Test)
  endif()
endforeach()
