# The shipped deployment pieces through the real peers: nginx in front of
# the collector, two instances on one port, two nodes behind HAProxy.
if(NOT TARGET cwmp-collector-test OR NOT TARGET cpe_sim OR NOT TARGET spool_audit)
  return()
endif()

# The collector of the first two and the front proxies listen on free
# ports, and the collector lands in the test's own directory (its test
# build reads CWMP_TEST_PORT and CWMP_TEST_VAR_DIR): no lock.
add_test(NAME deploy.nginx_front
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/deploy/nginx_front.sh"
    --collector "$<TARGET_FILE:cwmp-collector-test>" --cpe-sim "$<TARGET_FILE:cpe_sim>"
    --config "${PROJECT_SOURCE_DIR}/deploy/nginx/cwmp-collector.conf")
set_tests_properties(deploy.nginx_front PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77 LABELS deploy)

add_test(NAME deploy.two_instances_one_port
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/deploy/two_instances.sh"
    --collector "$<TARGET_FILE:cwmp-collector-test>" --cpe-sim "$<TARGET_FILE:cpe_sim>"
    --spool-audit "$<TARGET_FILE:spool_audit>")
set_tests_properties(deploy.two_instances_one_port PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77 LABELS deploy)

# The nodes' port and directories are built into them (127.0.0.2 and
# 127.0.0.3 on the build's node port): they take turns by their own lock.
add_test(NAME deploy.haproxy_two_nodes
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/deploy/haproxy_nodes.sh"
    --node2 "$<TARGET_FILE:cwmp-collector-node2>" --node3 "$<TARGET_FILE:cwmp-collector-node3>"
    --node-port ${CWMP_TEST_NODE_PORT} --var-dir "${CWMP_TEST_VAR_DIR}"
    --cpe-sim "$<TARGET_FILE:cpe_sim>" --spool-audit "$<TARGET_FILE:spool_audit>"
    --config "${PROJECT_SOURCE_DIR}/deploy/haproxy/cwmp-collector.cfg")
set_tests_properties(deploy.haproxy_two_nodes PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77
  RESOURCE_LOCK cwmp_test_nodes LABELS deploy)
