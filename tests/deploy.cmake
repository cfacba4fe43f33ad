# The shipped deployment pieces through the real peers: nginx in front of
# the collector, two instances on one port, two nodes behind HAProxy.
if(NOT TARGET cwmp-collector-test OR NOT TARGET cpe_sim OR NOT TARGET spool_audit)
  return()
endif()

# Ports above the nodes' own: HAProxy's front, then nginx's TLS port.
math(EXPR deploy_balancer_port "${CWMP_TEST_NODE_PORT} + 1")
math(EXPR deploy_tls_port "${CWMP_TEST_NODE_PORT} + 2")

add_test(NAME deploy.nginx_front
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/deploy/nginx_front.sh"
    --collector "$<TARGET_FILE:cwmp-collector-test>" --port ${CWMP_TEST_PORT} --var-dir "${CWMP_TEST_VAR_DIR}"
    --front-port ${deploy_tls_port} --cpe-sim "$<TARGET_FILE:cpe_sim>"
    --config "${PROJECT_SOURCE_DIR}/deploy/nginx/cwmp-collector.conf")
set_tests_properties(deploy.nginx_front PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
  RESOURCE_LOCK ${CWMP_SERVER_LOCK} LABELS deploy)

add_test(NAME deploy.two_instances_one_port
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/deploy/two_instances.sh"
    --collector "$<TARGET_FILE:cwmp-collector-test>" --port ${CWMP_TEST_PORT} --var-dir "${CWMP_TEST_VAR_DIR}"
    --cpe-sim "$<TARGET_FILE:cpe_sim>" --spool-audit "$<TARGET_FILE:spool_audit>")
set_tests_properties(deploy.two_instances_one_port PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
  RESOURCE_LOCK ${CWMP_SERVER_LOCK} LABELS deploy)

# The nodes have ports and directories of their own: no lock on the test server.
add_test(NAME deploy.haproxy_two_nodes
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/deploy/haproxy_nodes.sh"
    --node2 "$<TARGET_FILE:cwmp-collector-node2>" --node3 "$<TARGET_FILE:cwmp-collector-node3>"
    --node-port ${CWMP_TEST_NODE_PORT} --var-dir "${CWMP_TEST_VAR_DIR}" --front-port ${deploy_balancer_port}
    --cpe-sim "$<TARGET_FILE:cpe_sim>" --spool-audit "$<TARGET_FILE:spool_audit>"
    --config "${PROJECT_SOURCE_DIR}/deploy/haproxy/cwmp-collector.cfg")
set_tests_properties(deploy.haproxy_two_nodes PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77
  RESOURCE_LOCK cwmp_test_nodes LABELS deploy)
