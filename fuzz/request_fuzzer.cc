// Feeds each input as one whole HTTP request to a connection's service, as
// the server's connection thread does: a copy of the listening service,
// serve(), destroy(). The real Inform handler writes its lines and
// documents under the fuzz build's temporary directory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "context_settings.h"
#include "fuzz_outputs.h"
#include "soapcwmpService.h"

namespace {

cwmpService &listening_service() {
  static cwmpService *service = [] {
    auto *s = new cwmpService(SOAP_XML_INDENT);
    configure_listening_context(s->soap);
    return s;
  }();
  return *service;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!make_output_directories()) {
    std::fprintf(stderr, "request_fuzzer: cannot create the output directories\n");
    std::exit(1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static unsigned long runs = 0;
  cwmpService *connection = listening_service().copy();
  if (!connection) return 0;
  // The debug logs of a debug build would grow without end.
  soap_set_recv_logfile(connection->soap, nullptr);
  soap_set_sent_logfile(connection->soap, nullptr);
  soap_set_test_logfile(connection->soap, nullptr);
  std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
  std::ostringstream out;
  connection->soap->is = &in;
  connection->soap->os = &out;
  connection->serve();
  connection->destroy();
  connection->soap->is = nullptr;
  connection->soap->os = nullptr;
  delete connection;
  if (++runs % 1000 == 0) remove_outputs();
  return 0;
}
