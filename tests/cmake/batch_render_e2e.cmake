# End-to-end test of "brindlecast-batch render" on hostile and clashing job
# records: tests/app/batch_render_e2e.sh. Skipped without the test data.
add_test(NAME app/batch_render_e2e
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/batch_render_e2e.sh
                 $<TARGET_FILE:brindlecast-batch> ${BRINDLECAST_TEST_DATA})
set_tests_properties(app/batch_render_e2e PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  SKIP_RETURN_CODE 77
  TIMEOUT 600)
