# End-to-end test of "brindlecast-batch build": tests/app/batch_build_e2e.sh
# builds a small school made of the shared test photos with the program just
# built, in a temporary home folder, and checks the crops, the job records,
# Proof.pdf, the runner and the rebuild. Skipped without the test data.
add_test(NAME app/batch_build_e2e
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/batch_build_e2e.sh
                 $<TARGET_FILE:brindlecast-batch> ${BRINDLECAST_TEST_DATA})
set_tests_properties(app/batch_build_e2e PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  SKIP_RETURN_CODE 77
  TIMEOUT 600)
