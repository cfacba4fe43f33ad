# The project on the other Debian release: a debootstrap root of the
# release this machine does not run, kept under the build tree, in which the
# tree is set up, built and its server, shipper and Zabbix tests run
# (tests/release/other_release_test.sh). Label "release": the first run
# makes the root and installs the dependencies (minutes), later runs build
# incrementally and test.
set(CWMP_RELEASE_TEST_WORK "${CMAKE_BINARY_DIR}/release-test" CACHE PATH
  "Where the other release's bed keeps its root, build tree and logs between runs")
set(CWMP_RELEASE_TEST_JOBS 0 CACHE STRING
  "Build and ctest parallelism inside the other release's root (0: the machine's cores)")
set(CWMP_RELEASE_TEST_TIMEOUT 3600 CACHE STRING
  "Seconds the other release's bed may take, the making of its root included")
add_test(NAME release.other_debian
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/release/other_release_test.sh"
    --source "${PROJECT_SOURCE_DIR}" --work "${CWMP_RELEASE_TEST_WORK}"
    --jobs "${CWMP_RELEASE_TEST_JOBS}")
set_tests_properties(release.other_debian PROPERTIES
  TIMEOUT ${CWMP_RELEASE_TEST_TIMEOUT} SKIP_RETURN_CODE 77 LABELS release)
