# Unit tests of the catalogue, text helpers, device document, sender-file
# export and the tlm module. Each test runs in a process of its own and in a
# directory of its own, except the tests of the real TLM_Send: they write
# under the test build's own sender prefix, so they take turns with the
# other user of that directory (see support.cmake).
set(UNITS_TEST_SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/units")

function(units_test name)
  cmake_parse_arguments(ARG "" "LOCK" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${UNITS_TEST_SOURCES}")
  # The server's library and the test build's settings unit, which the
  # export reads (settings::sender_prefix); LIBRARIES are what else a test
  # uses.
  target_link_libraries(${name} PRIVATE cwmp_server cwmp_settings_test ${ARG_LIBRARIES}
    GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    UNITS_FIXTURE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/units")
  set(properties "")
  if(ARG_LOCK)
    set(properties RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "units." DISCOVERY_TIMEOUT 30
    PROPERTIES LABELS units ${properties})
endfunction()

units_test(units_catalogue_test SOURCES units/catalogue_test.cc)
# The other lists of the monitored names, read from their files.
units_test(units_catalogue_copies_test SOURCES units/catalogue_copies_test.cc)
target_compile_definitions(units_catalogue_copies_test PRIVATE
  CWMP_ZABBIX_TEMPLATE="${PROJECT_SOURCE_DIR}/zabbix/cwmp_lte_router_template.yaml"
  CWMP_E2E_INFORMS="${CMAKE_CURRENT_SOURCE_DIR}/zabbix/e2e_informs.sh")
units_test(units_text_helpers_test SOURCES units/text_helpers_test.cc)
units_test(units_device_document_test SOURCES units/device_document_test.cc
  LIBRARIES nlohmann_json::nlohmann_json)
units_test(units_sender_line_test SOURCES units/sender_line_test.cc)
# The one table of the sender-line format, and the real zabbix_sender on it.
units_test(units_sender_line_format_test SOURCES units/sender_line_format_test.cc
  LIBRARIES sender_format nlohmann_json::nlohmann_json Threads::Threads)
target_include_directories(units_sender_line_format_test PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support")
# The one reading of UTF-8, shared by the document and the shipper.
units_test(units_utf8_test SOURCES units/utf8_test.cc LIBRARIES sender_format)
# The small-stack attributes of the connection and export threads.
units_test(units_thread_stack_test SOURCES units/thread_stack_test.cc LIBRARIES Threads::Threads)
# ValueExport in both strategies, threads counted by a wrapper of
# pthread_create in the test program.
foreach(mode threads batched)
  units_test(units_value_export_${mode}_test SOURCES units/value_export_test.cc
    LIBRARIES cwmp_value_export_${mode} sender_format Threads::Threads ${CMAKE_DL_LIBS})
endforeach()
target_compile_definitions(units_value_export_threads_test PRIVATE VALUE_EXPORT_THREADS=1)
target_compile_definitions(units_value_export_batched_test PRIVATE VALUE_EXPORT_THREADS=0)
units_test(units_sender_file_test SOURCES units/sender_file_test.cc)
units_test(units_concurrency_test SOURCES units/concurrency_test.cc LIBRARIES Threads::Threads)
units_test(units_tlm_send_test
  SOURCES units/tlm_send_test.cc LIBRARIES Threads::Threads
  LOCK ${CWMP_SERVER_LOCK})
units_test(units_zabbix_sender_test
  SOURCES units/zabbix_sender_test.cc LIBRARIES nlohmann_json::nlohmann_json Threads::Threads
  LOCK ${CWMP_SERVER_LOCK})
units_test(units_tlm_test SOURCES units/tlm_test.cc LIBRARIES tlm)
target_compile_definitions(units_tlm_test PRIVATE EXPECTED_TLM_SERVER="${CWMP_TLM_SERVER}")
target_include_directories(units_zabbix_sender_test PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support")
units_test(units_writer_test SOURCES units/writer_test.cc LIBRARIES Threads::Threads)
target_include_directories(units_writer_test PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support")
units_test(units_console_line_test SOURCES units/console_line_test.cc)
# The document's writer against nlohmann-json's dump of the same content.
units_test(units_device_document_oracle_test SOURCES units/device_document_oracle_test.cc
  LIBRARIES nlohmann_json::nlohmann_json)
target_compile_definitions(units_device_document_oracle_test PRIVATE
  REAL_INFORMS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/endpoint/real-informs")
