// cwmp-collector: the listening socket and one thread per connection.
#include <pthread.h>
#include <unistd.h>

#include <csignal>

#include "accept_loop.h"
#include "build_settings.h"
#include "connection_guard.h"
#include "console_line.h"
#include "context_settings.h"
#include "listen_socket.h"
#include "soapcwmpService.h"

void handler(int) { console_sigpipe_notice(); }

// Body of a connection thread; owns `arg`, the connection's own service.
void *process_request(void *arg) {
  pthread_detach(pthread_self());
  auto *service = static_cast<cwmpService *>(arg);
  if (!service) return nullptr;
  serve_connection(*service);
  service->destroy();
  delete service;
  return nullptr;
}

int main() {
  signal(SIGPIPE, handler);
  console_text(STDOUT_FILENO, "TR069 Server Started (1.1.1 Debug)...\n\n");

  cwmpService service(SOAP_XML_INDENT);
  configure_listening_context(service.soap);
  if (bind_listening_socket(service.soap, settings::bind_address, port, settings::listen_backlog) >= 0)
    accept_connections(service, process_request);

  // Binding failed or accept() failed for good: a supervisor must see it.
  report_fault(service);
  service.destroy();
  return 1;
}
