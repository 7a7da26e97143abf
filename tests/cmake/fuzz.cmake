# Fuzzing of the project and preset readers. The fuzz targets of tests/fuzz/
# are built with clang, libFuzzer and the address and undefined-behaviour
# sanitizers in a build folder of their own (the main build stays with gcc),
# then each runs for a bounded time from the seed corpus of tests/fuzz/corpus.
# A crash, leak, sanitizer report, time-out or broken promise of a reader
# fails the test; the input that caused it is kept in fuzz/artifacts.
find_program(BRINDLECAST_CLANGXX NAMES clang++ clang++-14)
set(BRINDLECAST_FUZZ_SECONDS 40 CACHE STRING "How long each fuzz target runs under CTest")

set(_fuzz_build ${CMAKE_BINARY_DIR}/fuzz)
set(_fuzz_source ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)

if(BRINDLECAST_CLANGXX)
  add_test(NAME fuzz/build
    COMMAND sh -c "\"${CMAKE_COMMAND}\" -S \"${_fuzz_source}\" -B \"${_fuzz_build}\" -G \"${CMAKE_GENERATOR}\" -DCMAKE_CXX_COMPILER=\"${BRINDLECAST_CLANGXX}\" >/dev/null && \"${CMAKE_COMMAND}\" --build \"${_fuzz_build}\"")
else()
  add_test(NAME fuzz/build
    COMMAND sh -c "echo 'clang++ not found: run scripts/install-deps.sh' >&2; exit 1")
endif()
set_tests_properties(fuzz/build PROPERTIES FIXTURES_SETUP brindlecast_fuzz_build TIMEOUT 1800)

file(MAKE_DIRECTORY ${_fuzz_build}/artifacts ${CMAKE_BINARY_DIR}/test-home/fuzz)
foreach(_target project_reader)
  # New inputs go to a corpus folder in the build tree; the seeds stay as
  # they are.
  file(MAKE_DIRECTORY ${_fuzz_build}/corpus-${_target})
  add_test(NAME fuzz/${_target}
    COMMAND ${_fuzz_build}/${_target}_fuzz
            -max_total_time=${BRINDLECAST_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=3072 -max_len=16384
            -print_final_stats=1
            -dict=${_fuzz_source}/${_target}.dict
            -artifact_prefix=${_fuzz_build}/artifacts/${_target}-
            ${_fuzz_build}/corpus-${_target} ${_fuzz_source}/corpus)
  set_tests_properties(fuzz/${_target} PROPERTIES
    FIXTURES_REQUIRED brindlecast_fuzz_build
    ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/test-home/fuzz;QT_QPA_PLATFORM=offscreen"
    TIMEOUT 600)
endforeach()
