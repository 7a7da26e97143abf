# The Photoshop composing script harness (tests/bridge/js): Node.js parses the
# runners written by make_runner_fixtures as ECMAScript 3 and runs them
# against a model of Photoshop's scripting objects.
#
# Included from tests/CMakeLists.txt, this file builds the fixture program and
# registers one CTest test, "bridge/compose_script", which runs this same
# file in script mode (cmake -P): it installs the harness's pinned npm
# packages with "npm ci" when node_modules is missing or package-lock.json
# changed since the last install, then runs "node --test". The test fails
# when either step fails.

if(CMAKE_SCRIPT_MODE_FILE)
  # ---- script mode: run the harness -----------------------------------------
  foreach(var NODE NPM HARNESS_DIR FIXTURE_TOOL WORK_DIR)
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "compose script harness: ${var} is not set")
    endif()
  endforeach()

  set(lock "${HARNESS_DIR}/package-lock.json")
  set(stamp "${HARNESS_DIR}/node_modules/.brindlecast-lock-sha256")
  file(SHA256 "${lock}" lock_digest)

  # Several build trees share the one node_modules folder of the source tree:
  # install under a lock so two test runs never run npm ci at once.
  if(DEFINED ENV{TMPDIR})
    set(tmp "$ENV{TMPDIR}")
  elseif(DEFINED ENV{TEMP})
    set(tmp "$ENV{TEMP}")
  else()
    set(tmp "/tmp")
  endif()
  string(SHA256 dir_digest "${HARNESS_DIR}")
  string(SUBSTRING "${dir_digest}" 0 16 dir_digest)
  file(LOCK "${tmp}/brindlecast-npm-${dir_digest}.lock" GUARD PROCESS TIMEOUT 900 RESULT_VARIABLE lock_result)
  if(NOT lock_result EQUAL 0)
    message(FATAL_ERROR "compose script harness: could not take the npm install lock: ${lock_result}")
  endif()

  set(installed "")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" installed)
    string(STRIP "${installed}" installed)
  endif()
  if(NOT EXISTS "${HARNESS_DIR}/node_modules" OR NOT installed STREQUAL lock_digest)
    message(STATUS "npm ci in ${HARNESS_DIR}")
    execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
                    WORKING_DIRECTORY "${HARNESS_DIR}"
                    RESULT_VARIABLE npm_result)
    if(NOT npm_result EQUAL 0)
      message(FATAL_ERROR "compose script harness: npm ci failed (${npm_result})")
    endif()
    file(WRITE "${stamp}" "${lock_digest}\n")
  endif()
  file(LOCK "${tmp}/brindlecast-npm-${dir_digest}.lock" RELEASE)

  set(ENV{BRINDLECAST_RUNNER_FIXTURES} "${FIXTURE_TOOL}")
  set(ENV{BRINDLECAST_HARNESS_WORK} "${WORK_DIR}")
  file(GLOB test_files "${HARNESS_DIR}/test/*.test.js")
  if(NOT test_files)
    message(FATAL_ERROR "compose script harness: no test files in ${HARNESS_DIR}/test")
  endif()
  execute_process(COMMAND "${NODE}" --test ${test_files}
                  WORKING_DIRECTORY "${HARNESS_DIR}"
                  RESULT_VARIABLE node_result)
  if(NOT node_result EQUAL 0)
    message(FATAL_ERROR "compose script harness: node --test failed (${node_result})")
  endif()
  return()
endif()

# ---- configure mode: build the fixture program and register the test -------
find_program(BRINDLECAST_NODE NAMES node nodejs)
find_program(BRINDLECAST_NPM NAMES npm)

add_executable(make_runner_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/bridge/fixtures/make_runner_fixtures.cpp)
target_link_libraries(make_runner_fixtures PRIVATE brindlecast_bridge)
# The runners are built from the template the program ships.
add_dependencies(make_runner_fixtures brindlecast_bridge)

if(NOT BRINDLECAST_NODE OR NOT BRINDLECAST_NPM)
  # Registered anyway, so a machine without Node.js fails the test instead of
  # skipping the check of the script Photoshop runs.
  add_test(NAME bridge/compose_script
           COMMAND ${CMAKE_COMMAND} -E echo "Node.js and npm are needed for the Photoshop script harness (scripts/install-deps.sh installs them)")
  set_tests_properties(bridge/compose_script PROPERTIES WILL_FAIL TRUE)
  return()
endif()

add_test(NAME bridge/compose_script
         COMMAND ${CMAKE_COMMAND}
                 -DNODE=${BRINDLECAST_NODE}
                 -DNPM=${BRINDLECAST_NPM}
                 -DHARNESS_DIR=${CMAKE_CURRENT_SOURCE_DIR}/bridge/js
                 -DFIXTURE_TOOL=$<TARGET_FILE:make_runner_fixtures>
                 -DWORK_DIR=${CMAKE_BINARY_DIR}/compose-script-harness
                 -P ${CMAKE_CURRENT_LIST_FILE})
set_tests_properties(bridge/compose_script PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  TIMEOUT 900)
