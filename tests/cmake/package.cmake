# The Debian package made by cpack, unpacked into a scratch root and started
# from there: tests/package/package_test.sh.
add_test(NAME package/install_and_run
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/package_test.sh ${CMAKE_BINARY_DIR} ${BRINDLECAST_TEST_DATA})
set_tests_properties(package/install_and_run PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 600)
