# The Windows side of the Photoshop handoff (bridge/windows/) is compiled and
# linked with Debian's mingw-w64 cross compiler, together with the Qt-free
# handoff logic it uses, into the photoshop_probe tool. Any compile error or
# warning in that code, or a Qt dependency creeping into the logic, fails the
# test.
find_program(BRINDLECAST_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix)

set(_windows_cross_sources
  ${CMAKE_SOURCE_DIR}/bridge/photoshop_host.cpp
  ${CMAKE_SOURCE_DIR}/bridge/photoshop_discovery.cpp
  ${CMAKE_SOURCE_DIR}/bridge/photoshop_messages.cpp
  ${CMAKE_SOURCE_DIR}/bridge/photoshop_launch.cpp
  ${CMAKE_SOURCE_DIR}/bridge/photoshop_applescript.cpp
  ${CMAKE_SOURCE_DIR}/bridge/windows/photoshop_win32.cpp
  ${CMAKE_SOURCE_DIR}/bridge/windows/photoshop_probe.cpp)
set(_windows_cross_dir ${CMAKE_BINARY_DIR}/windows-cross)
file(MAKE_DIRECTORY ${_windows_cross_dir})

if(BRINDLECAST_MINGW_CXX)
  add_test(NAME bridge/windows_cross_build
    COMMAND ${BRINDLECAST_MINGW_CXX} -std=c++20 -Wall -Wextra -Werror -O1
            -I${CMAKE_SOURCE_DIR} ${_windows_cross_sources}
            -o ${_windows_cross_dir}/photoshop_probe.exe
            -static -lole32 -loleaut32 -luuid -lshell32 -luser32 -ladvapi32)
else()
  add_test(NAME bridge/windows_cross_build
    COMMAND sh -c "echo 'x86_64-w64-mingw32-g++-posix not found: run scripts/install-deps.sh' >&2; exit 1")
endif()
set_tests_properties(bridge/windows_cross_build PROPERTIES TIMEOUT 600)

# The Windows and macOS branches of the handoff's platform dispatch are
# compiled here as well (with Qt, as in the application), so no branch of it
# goes unbuilt on this system.
foreach(_branch WINDOWS MACOS)
  string(TOLOWER ${_branch} _name)
  add_library(photoshop_handoff_${_name}_branch OBJECT ${CMAKE_SOURCE_DIR}/bridge/photoshop_handoff.cpp)
  target_link_libraries(photoshop_handoff_${_name}_branch PRIVATE brindlecast_core)
  target_compile_definitions(photoshop_handoff_${_name}_branch PRIVATE BRINDLECAST_HANDOFF_${_branch})
endforeach()
