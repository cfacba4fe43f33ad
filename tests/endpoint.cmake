# The endpoint, through the real socket of the test build of the server.
cwmp_server_test(endpoint_http_head_test endpoint/http_head_test.cc)
