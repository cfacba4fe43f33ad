// cwmp-collector: binds the listening socket and runs the accept loop
// (accept_loop.h); a connection's road is connection_road.h's.
#include <unistd.h>

#include <csignal>

#include "accept_loop.h"
#include "build_settings.h"
#include "console_line.h"
#include "context_settings.h"
#include "listen_socket.h"
#include "soapcwmpService.h"

void handler(int) { console_sigpipe_notice(); }

int main() {
  signal(SIGPIPE, handler);
  console_text(STDOUT_FILENO, "TR069 Server Started (1.1.1 Debug)...\n\n");

  cwmpService service(SOAP_XML_INDENT);
  configure_listening_context(service.soap);
  if (bind_listening_socket(service.soap, settings::bind_address, port, settings::listen_backlog) >= 0)
    accept_connections(service);

  // Binding failed or accept() failed for good: a supervisor must see it.
  report_fault(service);
  service.destroy();
  return 1;
}
