# The Debian packages: the logrotate rule against a debug-logs build, and
# the packages installed and run on a real systemd in a container of the
# machine's own Debian release.
if(NOT TARGET cwmp-collector-test)
  return()
endif()

# Its collector on a free port and in the test's own directory: no lock.
add_test(NAME packaging.logrotate_copytruncate
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/packaging/logrotate_test.sh"
    --collector "$<TARGET_FILE:cwmp-collector-test>"
    --rule "${PROJECT_SOURCE_DIR}/packaging/cwmp-collector.logrotate" --debug-logs "${CWMP_DEBUG_LOGS}")
set_tests_properties(packaging.logrotate_copytruncate PROPERTIES
  TIMEOUT 120 SKIP_RETURN_CODE 77 LABELS packaging)

# Builds the packages in its own tree, keeps the Debian root it boots under
# the build tree (made once, about 90 s); the container's collector listens
# on the test port of the host, built into its packages.
add_test(NAME packaging.container
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/packaging/container_test.sh"
    --source "${PROJECT_SOURCE_DIR}" --work "${CMAKE_BINARY_DIR}/packaging-test" --port ${CWMP_TEST_PORT})
set_tests_properties(packaging.container PROPERTIES
  TIMEOUT 900 SKIP_RETURN_CODE 77 RESOURCE_LOCK ${CWMP_SERVER_LOCK} LABELS "packaging;container")
