// Serves one request through the real runtime and the generated service,
// configured as the server configures it, without a socket: the request's
// bytes come from a string and the answer goes to a string. For tests that
// must see what the readers built from a request.
#pragma once

#include <functional>
#include <string>

#include "soapcwmpService.h"

// A service whose Inform hands the request to a callback instead of the
// handler, so that a test can inspect every member that was read.
class CapturingService : public cwmpService {
 public:
  CapturingService();
  std::function<void(_cwmp__Inform *)> on_inform;
  int Inform(_cwmp__Inform *request, _cwmp__InformResponse *response) override;
};

struct InProcessAnswer {
  int error = 0;       // the context's error after serve()
  std::string answer;  // every byte written back
};

// `request` is a whole HTTP request (head and body).
InProcessAnswer serve_in_process(cwmpService &service, const std::string &request);
