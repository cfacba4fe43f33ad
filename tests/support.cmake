# Needs the server targets; a partial build (CWMP_SKIP_DIRS) may lack them.
if(NOT TARGET cwmp-collector-test)
  return()
endif()

# The shared harness: the test server as a child process, a raw HTTP client,
# XML queries by namespace, and in-process serving.
find_package(LibXml2 REQUIRED)

add_library(cwmp_test_harness STATIC
  support/server_process.cc
  support/test_server_place.cc
  support/raw_http.cc
  support/xml_query.cc
  support/in_process.cc
  support/proc_stats.cc)
target_include_directories(cwmp_test_harness PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/support")
target_compile_definitions(cwmp_test_harness PUBLIC
  CWMP_TEST_SERVER="$<TARGET_FILE:cwmp-collector-test>"
  CWMP_TEST_SERVER_BATCHED="$<TARGET_FILE:cwmp-collector-test-batched>"
  CWMP_TEST_SERVER_BOUNDED="$<TARGET_FILE:cwmp-collector-test-bounded>"
  CWMP_TEST_SERVER_POOL="$<TARGET_FILE:cwmp-collector-test-pool>"
  CWMP_TEST_MAX_CONNECTIONS=${CWMP_TEST_MAX_CONNECTIONS})
target_link_libraries(cwmp_test_harness PUBLIC cwmp_server http_answer LibXml2::LibXml2 GTest::gtest)
add_dependencies(cwmp_test_harness cwmp-collector-test cwmp-collector-test-batched
  cwmp-collector-test-bounded cwmp-collector-test-pool)

# What a test program links: the harness, and what a server program links
# but main (the export with a thread per value, the test build's settings,
# the server's library) for in-process serving. Objects are named as
# sources: object libraries reach only the targets that link them directly.
add_library(cwmp_test_support INTERFACE)
target_sources(cwmp_test_support INTERFACE
  $<TARGET_OBJECTS:cwmp_value_export_threads> $<TARGET_OBJECTS:cwmp_settings_test>)
target_link_libraries(cwmp_test_support INTERFACE cwmp_test_harness cwmp_server)

# cwmp_server_test(NAME SOURCES... [POOL | POOL_TESTS FILTER] [BOTH_EXPORT_MODES]):
# a GoogleTest program that talks to the test build of the server. Each
# test is a process of its own with its own port and directory
# (TestServerPlace), so they run in parallel. The other builds of the
# server run a test again only where what it checks depends on them:
# - POOL: every test also runs against the server with connection threads
#   started beforehand ("NAME.pool."), POOL_TESTS only those matching the
#   GoogleTest FILTER: tests of connections (time-outs, peers, the bound,
#   accept errors), threads, memory and machine faults. Requests that are
#   only read and answered get the same answer on either model, and
#   endpoint_connection_threads_test checks that nothing of a request
#   reaches the next one on a kept context.
# - BOTH_EXPORT_MODES: every test also runs against the server that
#   appends an Inform's lines itself ("NAME.batched."): tests of what
#   lands on disk.
function(cwmp_server_test name)
  cmake_parse_arguments(ARG "POOL;BOTH_EXPORT_MODES" "POOL_TESTS" "" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE cwmp_test_support GTest::gtest_main)
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 30)
  if(ARG_POOL)
    gtest_discover_tests(${name} TEST_PREFIX "${name}.pool." DISCOVERY_TIMEOUT 30
      PROPERTIES ENVIRONMENT CWMP_TEST_CONNECTION_THREADS=pool)
  elseif(ARG_POOL_TESTS)
    gtest_discover_tests(${name} TEST_PREFIX "${name}.pool." DISCOVERY_TIMEOUT 30
      TEST_FILTER "${ARG_POOL_TESTS}"
      PROPERTIES ENVIRONMENT CWMP_TEST_CONNECTION_THREADS=pool)
  endif()
  if(ARG_BOTH_EXPORT_MODES)
    gtest_discover_tests(${name} TEST_PREFIX "${name}.batched." DISCOVERY_TIMEOUT 30
      PROPERTIES ENVIRONMENT CWMP_TEST_EXPORT_MODE=batched)
  endif()
endfunction()

# The harness's own port, directory and refusals.
cwmp_server_test(support_harness_test support/harness_test.cc)
target_compile_definitions(support_harness_test PRIVATE CWMP_BUILD_TEST_PORT=${CWMP_TEST_PORT})

# The HTTP answer parser of the harness and the bench's simulator.
add_executable(http_answer_test support/http_answer_test.cc)
target_link_libraries(http_answer_test PRIVATE http_answer GTest::gtest_main)
gtest_discover_tests(http_answer_test TEST_PREFIX "support.")

# The process library of the shell test beds and the bench.
add_test(NAME support.processes COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/support/processes_test.sh")
