# The command line's conventions (help, version, option spellings, failed
# writes, the manual page): tests/app/batch_cli_e2e.sh. Needs no test data.
add_test(NAME app/batch_cli_e2e
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/batch_cli_e2e.sh $<TARGET_FILE:brindlecast-batch>)
set_tests_properties(app/batch_cli_e2e PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  TIMEOUT 300)
