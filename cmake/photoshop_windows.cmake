# On Windows the bridge drives Photoshop through the Win32 and COM layer in
# bridge/windows/ (not picked up by the bridge's own file list).
if(WIN32)
  target_sources(brindlecast_bridge PRIVATE
    ${CMAKE_SOURCE_DIR}/bridge/windows/photoshop_win32.cpp
    ${CMAKE_SOURCE_DIR}/bridge/windows/photoshop_win32.h)
  target_link_libraries(brindlecast_bridge PUBLIC ole32 oleaut32 uuid shell32 user32 advapi32)
endif()
