#include "connection_guard.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string_view>

#include "console_line.h"
#include "soapcwmpService.h"

// Made in a fixed buffer: after std::bad_alloc even a std::string may not
// be had. The peer's address is dotted digits; `cause` is the library's
// own text.
void report_dropped_connection(const char *host, const char *cause) noexcept {
  char line[320];
  int n = std::snprintf(line, sizeof line, "Connection from %s dropped: %s\n", host && *host ? host : "?", cause);
  if (n < 0) return;
  size_t length = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
  if (length > 0) line[length - 1] = '\n';
  console_text(STDERR_FILENO, std::string_view(line, length));
}

namespace {

// The request was read whole before the handler ran, so the fault can
// follow the usual way; if it cannot be written the connection is closed.
// The runtime is C and throws nothing.
void answer_server_fault(struct soap *soap, const char *text) noexcept {
  soap_receiver_fault(soap, text, nullptr);
  if (soap_send_fault(soap) != SOAP_OK) soap_closesock(soap);
}

}  // namespace

void serve_connection(cwmpService &service) noexcept {
  struct soap *soap = service.soap;
  try {
    service.serve();
    return;
  } catch (const std::bad_alloc &) {
    report_dropped_connection(soap->host, "out of memory");
    answer_server_fault(soap, "Out of memory");
  } catch (const std::exception &e) {
    report_dropped_connection(soap->host, e.what());
    answer_server_fault(soap, "An unspecified error occurred");
  } catch (...) {
    report_dropped_connection(soap->host, "unknown exception");
    answer_server_fault(soap, "An unspecified error occurred");
  }
}
