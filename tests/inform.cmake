if(NOT COMMAND cwmp_server_test)
  return()
endif()

# The Inform handler end to end, through the real socket of the test build
# of the server: console lines, sender files and device documents read back
# from disk. Every test runs against both export modes: what lands is the
# same. Many Informs at once run on connection threads started beforehand
# too.
add_library(inform_test_support STATIC
  inform/inform_requests.cc
  inform/landed_files.cc)
target_include_directories(inform_test_support PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/inform")
target_compile_definitions(inform_test_support PRIVATE
  CWMP_INFORM_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/inform"
  CWMP_REAL_INFORMS="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/endpoint/real-informs")
target_link_libraries(inform_test_support PUBLIC cwmp_test_harness nlohmann_json::nlohmann_json GTest::gtest)

function(inform_server_test name)
  cwmp_server_test(${name} ${ARGN} BOTH_EXPORT_MODES)
  target_link_libraries(${name} PRIVATE inform_test_support)
endfunction()

inform_server_test(inform_realistic_test inform/realistic_test.cc)
inform_server_test(inform_cases_test inform/cases_test.cc)
inform_server_test(inform_replay_test inform/replay_test.cc)
inform_server_test(inform_concurrency_test inform/concurrency_test.cc POOL)
