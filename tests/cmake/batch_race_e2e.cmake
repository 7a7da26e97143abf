# End-to-end test of two runs into one output folder at once:
# tests/app/batch_race_e2e.sh runs "build --render" of one school while
# "crop" of another writes the same class folder under the same file names,
# and checks every slot of every composite against the build's own crops.
# Skipped without the test data.
add_test(NAME app/batch_race_e2e
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/batch_race_e2e.sh
                 $<TARGET_FILE:brindlecast-batch> ${BRINDLECAST_TEST_DATA})
set_tests_properties(app/batch_race_e2e PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  SKIP_RETURN_CODE 77
  TIMEOUT 600)
