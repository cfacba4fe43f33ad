# The shared harness: the test server as a child process, a raw HTTP client,
# XML queries by namespace, and in-process serving.
find_package(LibXml2 REQUIRED)

add_library(cwmp_test_support STATIC
  support/server_process.cc
  support/raw_http.cc
  support/xml_query.cc
  support/in_process.cc)
target_include_directories(cwmp_test_support PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/support")
target_compile_definitions(cwmp_test_support PUBLIC
  CWMP_TEST_SERVER="$<TARGET_FILE:cwmp-collector-test>"
  CWMP_TEST_PORT=${CWMP_TEST_PORT}
  CWMP_TEST_VAR_DIR="${CWMP_TEST_VAR_DIR}")
target_link_libraries(cwmp_test_support PUBLIC cwmp_endpoint cwmp_settings_test LibXml2::LibXml2 GTest::gtest)
add_dependencies(cwmp_test_support cwmp-collector-test)

# Tests that start the test server share its port and directories.
set(CWMP_SERVER_LOCK cwmp_test_server)

# cwmp_server_test(NAME SOURCES...): a GoogleTest program that talks to the
# test build of the server; its tests run one at a time.
function(cwmp_server_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE cwmp_test_support GTest::gtest_main)
  gtest_discover_tests(${name} TEST_PREFIX "${name}." PROPERTIES RESOURCE_LOCK ${CWMP_SERVER_LOCK} DISCOVERY_TIMEOUT 30)
endfunction()
