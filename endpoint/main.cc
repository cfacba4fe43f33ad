// cwmp-collector: the listening socket and one thread per connection.
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "accept_backoff.h"
#include "build_settings.h"
#include "connection_guard.h"
#include "console_line.h"
#include "context_settings.h"
#include "listen_socket.h"
#include "soapcwmpService.h"

void handler(int) { console_line(STDOUT_FILENO, "Vantrel Caught SIGPIPE..."); }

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

namespace {

// Connection threads get 512 KB stacks instead of the default 8 MB. The C
// library caches 40 MB of freed stacks: with 8 MB stacks five are kept, and
// under load every new thread maps, guards and unmaps a stack of its own
// (about 30% of the throughput at 64 routers). The deepest request the
// readers accept (nesting of 10000 levels) needs far less than 256 KB.
const pthread_attr_t *connection_thread_attributes() {
  static const pthread_attr_t *attributes = [] {
    static pthread_attr_t a;
    pthread_attr_init(&a);
    pthread_attr_setstacksize(&a, 512 * 1024);
    return &a;
  }();
  return attributes;
}

// Accepts until an error that does not pass; returns only then.
void accept_connections(cwmpService &service) {
  AcceptBackoff backoff;
  for (;;) {
    if (service.accept() < 0) {
      if (!accept_error_passes(service.soap->errnum)) return;
      if (backoff.failed()) service.soap_stream_fault(std::cerr);
      backoff.pause();
      continue;
    }
    backoff.reset();
    cwmpService *arg = service.copy();
    if (!arg) {
      // Not served; close it now rather than leak it to the next accept.
      soap_force_closesock(service.soap);
      continue;
    }
    pthread_t tid;
    while (pthread_create(&tid, connection_thread_attributes(), process_request, arg) != 0) sleep(1);
  }
}

}  // namespace

int main() {
  signal(SIGPIPE, handler);
  std::cout << "TR069 Server Started (1.1.1 Debug)...\n" << std::endl;

  cwmpService service(SOAP_XML_INDENT);
  configure_listening_context(service.soap);
  if (bind_listening_socket(service.soap, port, settings::listen_backlog) >= 0)
    accept_connections(service);

  // Binding failed or accept() failed for good: a supervisor must see it.
  service.soap_stream_fault(std::cerr);
  service.destroy();
  return 1;
}
