# The Zabbix side: the shipper's decisions against a fake zabbix_sender,
# and the end-to-end tests against the release's real Zabbix server (6.0 on
# Debian 12, 7.0 on Debian 13), run with the fleet's server settings.
if(NOT TARGET shipper_core)
  return()
endif()

add_executable(shipper_test
  zabbix/sender_file_name_test.cc
  zabbix/sender_outcome_test.cc
  zabbix/partial_failure_plan_test.cc
  zabbix/refusal_router_test.cc
  zabbix/shipper_options_test.cc
  zabbix/shipper_decisions_test.cc
  zabbix/journal_test.cc
  zabbix/source_reader_test.cc
  zabbix/batch_source_test.cc
  zabbix/host_lookups_test.cc
  zabbix/claim_test.cc
  zabbix/provisioning_guard_test.cc
  zabbix/self_monitor_test.cc
  zabbix/fleet_dashboard_test.cc
  zabbix/zabbix_api_test.cc)
target_link_libraries(shipper_test PRIVATE shipper_core GTest::gtest_main)
target_compile_definitions(shipper_test PRIVATE
  FAKE_ZABBIX_SENDER="${CMAKE_CURRENT_SOURCE_DIR}/zabbix/fake_zabbix_sender.sh"
  CWMP_SHIPPER="$<TARGET_FILE:cwmp-shipper>")
add_dependencies(shipper_test cwmp-shipper)
gtest_discover_tests(shipper_test TEST_PREFIX "shipper." DISCOVERY_TIMEOUT 30)

# PostgreSQL, zabbix_server and the API on free loopback ports, all data in
# a temporary directory; needs the packages listed in zabbix/README.md.
set(zabbix_server_fragment "${PROJECT_SOURCE_DIR}/zabbix/zabbix_server.conf.d/cwmp-fleet.conf")
set(zabbix_e2e_args
  --shipper "$<TARGET_FILE:cwmp-shipper>"
  --template "${PROJECT_SOURCE_DIR}/zabbix/cwmp_lte_router_template.yaml"
  --server-fragment "${zabbix_server_fragment}")
option(CWMP_E2E_THROUGH_COLLECTOR
  "End-to-end Zabbix test: send Informs to the collector's test build instead of writing its sender lines" ON)
if(CWMP_E2E_THROUGH_COLLECTOR)
  list(APPEND zabbix_e2e_args
    --collector "$<TARGET_FILE:cwmp-collector-test>")
endif()
add_test(NAME zabbix.end_to_end COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/zabbix/e2e.sh" ${zabbix_e2e_args})
set_tests_properties(zabbix.end_to_end PROPERTIES TIMEOUT 600 LABELS "zabbix;e2e")
# Its collector runs on a free port and in the test's own directory: no lock.

# The shipper program under faults: the real zabbix_sender against a
# trapper on 127.0.0.1 that records every value (tmpfs beds need root and
# skip with a message where mounting is refused).
find_program(ZABBIX_SENDER_PROGRAM zabbix_sender)
if(NOT ZABBIX_SENDER_PROGRAM)
  set(ZABBIX_SENDER_PROGRAM /usr/bin/zabbix_sender)  # the tests skip, saying so, where it is missing
endif()
add_library(shipper_test_bed STATIC zabbix/recording_trapper.cc zabbix/shipper_bed.cc zabbix/fake_zabbix_api.cc)
target_include_directories(shipper_test_bed PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/zabbix")
target_link_libraries(shipper_test_bed PUBLIC nlohmann_json::nlohmann_json Threads::Threads GTest::gtest)
target_compile_definitions(shipper_test_bed PUBLIC
  CWMP_SHIPPER="$<TARGET_FILE:cwmp-shipper>" ZABBIX_SENDER="${ZABBIX_SENDER_PROGRAM}")
add_executable(shipper_faults_test zabbix/shipper_faults_test.cc)
target_link_libraries(shipper_faults_test PRIVATE shipper_test_bed GTest::gtest_main)
add_dependencies(shipper_faults_test cwmp-shipper)
gtest_discover_tests(shipper_faults_test TEST_PREFIX "shipper." DISCOVERY_TIMEOUT 30
  PROPERTIES TIMEOUT 300 LABELS "zabbix")

# The delivery stage alone: the real zabbix_sender against the recording
# trapper.
add_executable(shipper_delivery_test zabbix/delivery_test.cc)
target_link_libraries(shipper_delivery_test PRIVATE shipper_core shipper_test_bed GTest::gtest_main)
gtest_discover_tests(shipper_delivery_test TEST_PREFIX "shipper." DISCOVERY_TIMEOUT 30
  PROPERTIES TIMEOUT 120 LABELS "zabbix")

# Not a test: prints the shipper's throughput on a backlog (see its header).
add_executable(shipper_bench zabbix/shipper_bench.cc)
target_link_libraries(shipper_bench PRIVATE shipper_test_bed)
add_dependencies(shipper_bench cwmp-shipper)

# The same stack with a Zabbix proxy between the shipper and the server.
# Debian's zabbix-proxy-sqlite3 conflicts with the server's package, so it
# is unpacked into the build tree at configure time instead of installed.
set(zabbix_proxy_root "${CMAKE_BINARY_DIR}/zabbix-proxy")
execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-zabbix-proxy.sh" "${zabbix_proxy_root}"
  RESULT_VARIABLE zabbix_proxy_fetch ERROR_VARIABLE zabbix_proxy_fetch_error)
if(NOT zabbix_proxy_fetch EQUAL 0)
  message(STATUS "zabbix.through_proxy will skip: ${zabbix_proxy_fetch_error}")
endif()
add_test(NAME zabbix.through_proxy COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/zabbix/proxy_e2e.sh"
  --shipper "$<TARGET_FILE:cwmp-shipper>"
  --template "${PROJECT_SOURCE_DIR}/zabbix/cwmp_lte_router_template.yaml"
  --proxy-root "${zabbix_proxy_root}")
set_tests_properties(zabbix.through_proxy PROPERTIES TIMEOUT 400 SKIP_RETURN_CODE 77 LABELS "zabbix;e2e")
# The shipper's self-monitoring, against its own real Zabbix stack.
add_test(NAME zabbix.self_monitoring COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/zabbix/self_monitor_e2e.sh"
  --shipper "$<TARGET_FILE:cwmp-shipper>"
  --template "${PROJECT_SOURCE_DIR}/zabbix/cwmp_collector_template.yaml"
  --server-fragment "${zabbix_server_fragment}")
set_tests_properties(zabbix.self_monitoring PROPERTIES TIMEOUT 600 LABELS "zabbix;e2e")

# The server's caches against a fleet of ZABBIX_CACHE_TEST_ROUTERS routers
# made through the API, with the fragment, and the self-monitoring's cache
# trigger on a server whose CacheSize is too small. About 1.5 minutes on
# Zabbix 7.0, 3 on 6.0 (whose API takes 2 s a host.create), most of it
# making the hosts.
set(ZABBIX_CACHE_TEST_ROUTERS 2000 CACHE STRING "Routers the Zabbix cache test makes and sends values for")
add_test(NAME zabbix.caches COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/zabbix/cache_e2e.sh"
  --template "${PROJECT_SOURCE_DIR}/zabbix/cwmp_lte_router_template.yaml"
  --self-template "${PROJECT_SOURCE_DIR}/zabbix/cwmp_collector_template.yaml"
  --fragment "${zabbix_server_fragment}"
  --routers "${ZABBIX_CACHE_TEST_ROUTERS}")
set_tests_properties(zabbix.caches PROPERTIES TIMEOUT 600 LABELS "zabbix;e2e;zabbix_sizing")
# The dashboard "LTE fleet" the shipper makes, rendered by headless Chromium
# against its own real Zabbix stack; the screenshot stays in the build tree.
add_test(NAME zabbix.fleet_dashboard COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/zabbix/fleet_dashboard_e2e.sh"
  --shipper "$<TARGET_FILE:cwmp-shipper>"
  --collector "$<TARGET_FILE:cwmp-collector-test>"
  --router-template "${PROJECT_SOURCE_DIR}/zabbix/cwmp_lte_router_template.yaml"
  --collector-template "${PROJECT_SOURCE_DIR}/zabbix/cwmp_collector_template.yaml"
  --screenshot "${CMAKE_BINARY_DIR}/fleet-dashboard.png")
set_tests_properties(zabbix.fleet_dashboard PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77 LABELS "zabbix;e2e")
# A loaded router and one the server's configuration cache lacks, in one
# batch, against a real Zabbix reloading its cache every 60 s.
add_test(NAME zabbix.mixed_batch COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/zabbix/mixed_batch_e2e.sh"
  --shipper "$<TARGET_FILE:cwmp-shipper>"
  --template "${PROJECT_SOURCE_DIR}/zabbix/cwmp_lte_router_template.yaml")
set_tests_properties(zabbix.mixed_batch PROPERTIES TIMEOUT 400 LABELS "zabbix;e2e")
