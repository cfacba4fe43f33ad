# The endpoint, through the real socket of the test build of the server.
cwmp_server_test(endpoint_http_head_test endpoint/http_head_test.cc)
cwmp_server_test(endpoint_operations_test endpoint/operations_test.cc)
cwmp_server_test(endpoint_faults_test endpoint/faults_test.cc)
cwmp_server_test(endpoint_process_test endpoint/process_test.cc)
