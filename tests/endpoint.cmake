if(NOT COMMAND cwmp_server_test)
  return()
endif()

# The endpoint, through the real socket of the test build of the server.
cwmp_server_test(endpoint_http_head_test endpoint/http_head_test.cc)
cwmp_server_test(endpoint_operations_test endpoint/operations_test.cc)
cwmp_server_test(endpoint_faults_test endpoint/faults_test.cc)
# Time-outs, vanished peers and accept errors are the connection's road;
# the banner and the bind are not.
cwmp_server_test(endpoint_process_test endpoint/process_test.cc
  POOL_TESTS "Process.IdleClient*:Process.Trickled*:Process.PeerThatResets*:Process.AcceptErrors*")
# Kept contexts keep what a request made them hold: the pool too.
cwmp_server_test(endpoint_hostile_requests_test endpoint/hostile_requests_test.cc POOL)
cwmp_server_test(endpoint_out_of_memory_test endpoint/out_of_memory_test.cc POOL)
# The reading rules, served in-process through the real runtime: no server.
add_executable(endpoint_reading_rules_test endpoint/reading_rules_test.cc)
target_link_libraries(endpoint_reading_rules_test PRIVATE cwmp_test_support GTest::gtest_main)
gtest_discover_tests(endpoint_reading_rules_test TEST_PREFIX "endpoint_reading_rules_test." DISCOVERY_TIMEOUT 30)
cwmp_server_test(endpoint_matching_rule_test endpoint/matching_rule_test.cc)
cwmp_server_test(endpoint_real_informs_test endpoint/real_informs_test.cc)
target_compile_definitions(endpoint_real_informs_test PRIVATE
  ENDPOINT_FIXTURE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/endpoint")
# A console gone or full, accept errors, and the bound on connections.
cwmp_server_test(endpoint_broken_console_test endpoint/broken_console_test.cc POOL)
cwmp_server_test(endpoint_connection_bound_test endpoint/connection_bound_test.cc POOL)
# Against the build with connection threads started beforehand only.
add_executable(endpoint_connection_threads_test endpoint/connection_threads_test.cc)
target_link_libraries(endpoint_connection_threads_test PRIVATE cwmp_test_support GTest::gtest_main)
gtest_discover_tests(endpoint_connection_threads_test TEST_PREFIX "endpoint_connection_threads_test."
  DISCOVERY_TIMEOUT 30)
foreach(name accept_errors accepted_socket connection_slots)
  add_executable(endpoint_${name}_test endpoint/${name}_test.cc)
  target_link_libraries(endpoint_${name}_test PRIVATE cwmp_test_support GTest::gtest_main)
  gtest_discover_tests(endpoint_${name}_test TEST_PREFIX "endpoint_${name}_test." DISCOVERY_TIMEOUT 30)
endforeach()
# The inputs that once made a sanitizer build of the reader report: in
# process, and through the test server's socket.
cwmp_server_test(endpoint_crashers_test endpoint/crashers_test.cc)
target_compile_definitions(endpoint_crashers_test PRIVATE
  CRASHER_FIXTURE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/crashers")
