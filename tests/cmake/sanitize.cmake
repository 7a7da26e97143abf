# The desktop tests again under the address and undefined-behaviour
# sanitizers. tests/sanitize/ builds the core, the bridge, the interface and
# the test programs of tests/ui/ with clang in a build folder of its own
# (the main build stays with gcc); each desktop test then runs from there as
# sanitize/ui/..., so a use-after-free, an overflow or an undefined operation
# fails that test with the sanitizer's report and stack.
find_program(BRINDLECAST_CLANGXX NAMES clang++ clang++-14)

set(_san_build ${CMAKE_BINARY_DIR}/sanitize)
set(_san_source ${CMAKE_CURRENT_SOURCE_DIR}/sanitize)

if(BRINDLECAST_CLANGXX)
  add_test(NAME sanitize/build
    COMMAND sh -c "\"${CMAKE_COMMAND}\" -S \"${_san_source}\" -B \"${_san_build}\" -G \"${CMAKE_GENERATOR}\" -DCMAKE_CXX_COMPILER=\"${BRINDLECAST_CLANGXX}\" -DBRINDLECAST_TEST_DATA=\"${BRINDLECAST_TEST_DATA}\" -DBRINDLECAST_RESOURCE_DIR=\"${BRINDLECAST_RESOURCE_DIR}\" >/dev/null && \"${CMAKE_COMMAND}\" --build \"${_san_build}\"")
else()
  add_test(NAME sanitize/build
    COMMAND sh -c "echo 'clang++ not found: run scripts/install-deps.sh' >&2; exit 1")
endif()
set_tests_properties(sanitize/build PROPERTIES FIXTURES_SETUP brindlecast_sanitize_build TIMEOUT 3600)

# Leaks are not looked for: Qt, fontconfig and the image libraries keep
# caches for the life of the process.
set(_san_options "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
                 "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
file(GLOB_RECURSE _san_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp)
list(FILTER _san_tests EXCLUDE REGEX "/fixtures/")
foreach(src IN LISTS _san_tests)
  file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
  string(REGEX REPLACE "\\.cpp$" "" name ${rel})
  string(REPLACE "/" "_" flat ${name})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-home/sanitize_${flat})
  add_test(NAME sanitize/${name} COMMAND ${_san_build}/test_${flat})
  set_tests_properties(sanitize/${name} PROPERTIES
    FIXTURES_REQUIRED brindlecast_sanitize_build
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${CMAKE_BINARY_DIR}/test-home/sanitize_${flat};${_san_options}"
    TIMEOUT 900)
endforeach()
