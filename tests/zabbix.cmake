# The Zabbix side: the shipper's decisions against a fake zabbix_sender,
# and the end-to-end test against a real Zabbix 6.0 server.
if(NOT TARGET shipper_core)
  return()
endif()

add_executable(shipper_test
  zabbix/sender_file_name_test.cc
  zabbix/sender_outcome_test.cc
  zabbix/partial_failure_plan_test.cc
  zabbix/shipper_decisions_test.cc)
target_link_libraries(shipper_test PRIVATE shipper_core GTest::gtest_main)
target_compile_definitions(shipper_test PRIVATE
  FAKE_ZABBIX_SENDER="${CMAKE_CURRENT_SOURCE_DIR}/zabbix/fake_zabbix_sender.sh"
  CWMP_SHIPPER="$<TARGET_FILE:cwmp-shipper>")
add_dependencies(shipper_test cwmp-shipper)
gtest_discover_tests(shipper_test TEST_PREFIX "shipper." DISCOVERY_TIMEOUT 30)

# PostgreSQL, zabbix_server and the API on free loopback ports, all data in
# a temporary directory; needs the packages listed in zabbix/README.md.
add_test(NAME zabbix.end_to_end
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/zabbix/e2e.sh"
          --shipper "$<TARGET_FILE:cwmp-shipper>"
          --template "${PROJECT_SOURCE_DIR}/zabbix/cwmp_lte_router_template.yaml")
set_tests_properties(zabbix.end_to_end PROPERTIES TIMEOUT 600 LABELS "zabbix;e2e")
