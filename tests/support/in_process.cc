/*
 * Points a service's soap context at string streams, runs one serve() and collects the context's
 * error and the bytes written.
 */
#include "in_process.h"

#include <sstream>

#include "context_settings.h"

CapturingService::CapturingService() : cwmpService(SOAP_XML_INDENT) { configure_listening_context(soap); }

int CapturingService::Inform(_cwmp__Inform *request, _cwmp__InformResponse *) {
  if (on_inform) on_inform(request);
  return SOAP_OK;
}

InProcessAnswer serve_in_process(cwmpService &service, const std::string &request) {
  std::istringstream in(request);
  std::ostringstream out;
  service.soap->is = &in;
  service.soap->os = &out;
  service.serve();
  InProcessAnswer result;
  result.error = service.soap->error;
  result.answer = out.str();
  // Both streams are locals, so the context must not keep pointing at them after the return.
  service.soap->is = nullptr;
  service.soap->os = nullptr;
  return result;
}
