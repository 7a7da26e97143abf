# The program that takes the operator guide's pictures from the real window
# (scripts/guide_screenshots.sh runs it under Xvfb).
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(brindlecast-guide-shots tools/guide_screenshots.cpp)
target_link_libraries(brindlecast-guide-shots PRIVATE brindlecast_ui Qt6::Test)
