if(NOT COMMAND cwmp_server_test)
  return()
endif()

# Faults of the machine under the test server: a full disk (tmpfs mounts),
# no descriptors left (limits of the child), kill -9 under load. What an
# Inform was answered against what landed, read back from the real files.
add_library(records_test_support STATIC records/landed_records.cc)
target_include_directories(records_test_support PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/records")
target_link_libraries(records_test_support PUBLIC nlohmann_json::nlohmann_json sender_format)

# Against both export modes and both connection models.
function(records_server_test name)
  cwmp_server_test(${name} ${ARGN} POOL BOTH_EXPORT_MODES)
  target_link_libraries(${name} PRIVATE records_test_support inform_test_support)
endfunction()

records_server_test(records_disk_full_test records/disk_full_test.cc)
records_server_test(records_descriptors_test records/descriptors_test.cc)
# The bench's simulator and audit drive and count the kill -9 test; only
# where the bench folder is part of the build.
if(TARGET cpe_sim AND TARGET spool_audit)
  records_server_test(records_kill_test records/kill_test.cc)
  target_compile_definitions(records_kill_test PRIVATE
    CWMP_CPE_SIM="$<TARGET_FILE:cpe_sim>" CWMP_SPOOL_AUDIT="$<TARGET_FILE:spool_audit>")
  add_dependencies(records_kill_test cpe_sim spool_audit)
endif()

# Placing a document under a name placed lately, on real files.
add_executable(records_placement_test records/placement_test.cc)
target_link_libraries(records_placement_test PRIVATE cwmp_server cwmp_settings_test GTest::gtest_main)
gtest_discover_tests(records_placement_test TEST_PREFIX "records_placement_test." DISCOVERY_TIMEOUT 30)
