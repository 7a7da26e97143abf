# End-to-end checks of brindlecast-batch meeting trouble (unreadable
# pictures, signals, leftovers of killed runs, file-size limits, preset name
# clashes, non-UTF-8 file names): tests/app/batch_data_safety_e2e.sh.
# Skipped without the test data.
add_test(NAME app/batch_data_safety_e2e
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/batch_data_safety_e2e.sh
                 $<TARGET_FILE:brindlecast-batch> ${BRINDLECAST_TEST_DATA})
set_tests_properties(app/batch_data_safety_e2e PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  SKIP_RETURN_CODE 77
  TIMEOUT 600)
