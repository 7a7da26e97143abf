# The real window walked through the accessibility bus under Xvfb: every
# showing control of each step reachable must have a name. Skipped (77) when
# Xvfb, D-Bus, at-spi2-core or python3-pyatspi is missing or the bus does not
# start.
add_test(NAME ui/accessibility_walk
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/ui/atspi/run_walk.sh $<TARGET_FILE:brindlecast>
                 ${CMAKE_CURRENT_SOURCE_DIR}/ui/atspi/walk.py)
set_tests_properties(ui/accessibility_walk PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
