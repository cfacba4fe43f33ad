# Needs the server targets; a partial build (CWMP_SKIP_DIRS) may lack them.
if(NOT TARGET cwmp-collector-test OR NOT TARGET cwmp_inform_threads)
  return()
endif()

# The shared harness: the test server as a child process, a raw HTTP client,
# XML queries by namespace, and in-process serving.
find_package(LibXml2 REQUIRED)

add_library(cwmp_test_harness STATIC
  support/server_process.cc
  support/raw_http.cc
  support/xml_query.cc
  support/in_process.cc
  support/proc_stats.cc)
target_include_directories(cwmp_test_harness PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/support"
  PRIVATE "${PROJECT_SOURCE_DIR}/endpoint")
target_compile_definitions(cwmp_test_harness PUBLIC
  CWMP_TEST_SERVER="$<TARGET_FILE:cwmp-collector-test>"
  CWMP_TEST_SERVER_BATCHED="$<TARGET_FILE:cwmp-collector-test-batched>"
  CWMP_TEST_SERVER_BOUNDED="$<TARGET_FILE:cwmp-collector-test-bounded>"
  CWMP_TEST_SERVER_POOL="$<TARGET_FILE:cwmp-collector-test-pool>"
  CWMP_TEST_MAX_CONNECTIONS=${CWMP_TEST_MAX_CONNECTIONS}
  CWMP_TEST_PORT=${CWMP_TEST_PORT}
  CWMP_TEST_VAR_DIR="${CWMP_TEST_VAR_DIR}")
target_link_libraries(cwmp_test_harness PUBLIC cwmp_soap cwmp_settings_api LibXml2::LibXml2 GTest::gtest)
add_dependencies(cwmp_test_harness cwmp-collector-test cwmp-collector-test-batched
  cwmp-collector-test-bounded cwmp-collector-test-pool)

# What a test program links: the harness, and the server's own objects (the
# endpoint, the handler, the test build's settings) for in-process serving.
# Objects are named as sources: object libraries reach only the targets that
# link them directly.
add_library(cwmp_test_support INTERFACE)
target_sources(cwmp_test_support INTERFACE
  $<TARGET_OBJECTS:cwmp_endpoint> $<TARGET_OBJECTS:cwmp_inform_threads> $<TARGET_OBJECTS:cwmp_settings_test>)
target_include_directories(cwmp_test_support INTERFACE "${PROJECT_SOURCE_DIR}/endpoint"
  "${PROJECT_SOURCE_DIR}/export" "${PROJECT_SOURCE_DIR}/inform")
target_link_libraries(cwmp_test_support INTERFACE cwmp_test_harness cwmp_soap cwmp_inform_units cwmp_export)

# Tests that start the test server share its port and directories.
set(CWMP_SERVER_LOCK cwmp_test_server)

# cwmp_server_test(NAME SOURCES... [BOTH_EXPORT_MODES]): a GoogleTest program
# that talks to the test build of the server; its tests run one at a time.
# Every test runs against the server with a thread per connection and
# against the one with connection threads started beforehand
# ("NAME.pool."). With BOTH_EXPORT_MODES it also runs against the server
# with one export thread per value and the batched one ("NAME.batched.").
function(cwmp_server_test name)
  cmake_parse_arguments(ARG "BOTH_EXPORT_MODES" "" "" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE cwmp_test_support GTest::gtest_main)
  gtest_discover_tests(${name} TEST_PREFIX "${name}." PROPERTIES RESOURCE_LOCK ${CWMP_SERVER_LOCK}
    DISCOVERY_TIMEOUT 30)
  gtest_discover_tests(${name} TEST_PREFIX "${name}.pool." DISCOVERY_TIMEOUT 30
    PROPERTIES RESOURCE_LOCK ${CWMP_SERVER_LOCK} ENVIRONMENT CWMP_TEST_CONNECTION_THREADS=pool)
  if(ARG_BOTH_EXPORT_MODES)
    gtest_discover_tests(${name} TEST_PREFIX "${name}.batched." DISCOVERY_TIMEOUT 30
      PROPERTIES RESOURCE_LOCK ${CWMP_SERVER_LOCK} ENVIRONMENT CWMP_TEST_EXPORT_MODE=batched)
  endif()
endfunction()
