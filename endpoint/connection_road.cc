#include "connection_road.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "connection_slots.h"
#include "connection_threads.h"
#include "console_line.h"
#include "heap_memory.h"
#include "soapcwmpService.h"
#include "thread_stack.h"

// Connection threads get 512 KB stacks instead of the default 8 MB. The C
// library caches 40 MB of freed stacks: with 8 MB stacks five are kept, and
// under load every new thread maps, guards and unmaps a stack of its own
// (about 30% of the throughput at 64 routers). The deepest request the
// readers accept (nesting of 10000 levels) needs far less than 256 KB.
const pthread_attr_t *connection_thread_attributes() {
  static const ThreadStackAttributes attributes(512 * 1024);
  return attributes.get();
}

namespace {

// A burst that had this many connections at once hands its freed memory
// back to the system when its last connection ends. Smaller ones leave
// little behind, and trimming after every request of a quiet server would
// cost more than it returns.
constexpr int kTrimAfterConnections = 16;

// Gives the slot back, the last connection of a burst trimming the heap:
// glibc keeps what the threads of a burst freed in their arenas, and RSS
// would otherwise stay at the burst's peak for good.
void release_slot(ConnectionSlots &slots) noexcept {
  if (slots.release() >= kTrimAfterConnections) return_free_heap_memory();
}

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

// The request was read whole before the handler ran, so the fault can
// follow the usual way; if it cannot be written the connection is closed.
// The runtime is C and throws nothing.
void answer_server_fault(struct soap *soap, const char *text) noexcept {
  soap_receiver_fault(soap, text, nullptr);
  if (soap_send_fault(soap) != SOAP_OK) soap_closesock(soap);
}

// A new thread per connection, on a copy of the listening service that the
// thread frees when the connection ends. Threads are detached: they may
// still give their slot back after the accept loop has returned, and keep
// the slots alive for that.
class ThreadPerConnection final : public ConnectionModel {
 public:
  explicit ThreadPerConnection(std::shared_ptr<ConnectionSlots> slots) : slots_(std::move(slots)) {}

  void take(cwmpService &listening) override {
    cwmpService *service = listening.copy();
    if (!service) {
      drop_unserved(listening.soap->host, "out of memory", *slots_);
      soap_force_closesock(listening.soap);
      return;
    }
    // The copy owns the socket now.
    listening.soap->socket = SOAP_INVALID_SOCKET;
    auto *connection = new (std::nothrow) Connection{service, slots_};
    pthread_t thread;
    const int err = connection ? pthread_create(&thread, connection_thread_attributes(), run, connection) : ENOMEM;
    if (err == 0) return;
    delete connection;
    char cause[160];
    std::snprintf(cause, sizeof cause, "no thread: %s", err == ENOMEM ? "out of memory" : std::strerror(err));
    drop_unserved(service->soap->host, cause, *slots_);
    service->destroy();
    delete service;  // closes the socket
  }

 private:
  struct Connection {
    cwmpService *service;
    std::shared_ptr<ConnectionSlots> slots;
  };

  static void *run(void *arg) {
    pthread_detach(pthread_self());
    auto *connection = static_cast<Connection *>(arg);
    serve_and_release(*connection->service, *connection->slots);
    delete connection->service;
    delete connection;
    return nullptr;
  }

  const std::shared_ptr<ConnectionSlots> slots_;
};

}  // namespace

std::unique_ptr<ConnectionModel> make_thread_per_connection(std::shared_ptr<ConnectionSlots> slots) {
  return std::make_unique<ThreadPerConnection>(std::move(slots));
}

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

void serve_and_release(cwmpService &service, ConnectionSlots &slots) noexcept {
  serve_connection(service);
  service.destroy();
  // Closes the socket, whatever serve() left open, and the debug logs.
  soap_done(service.soap);
  release_slot(slots);
}

void drop_unserved(const char *host, const char *cause, ConnectionSlots &slots) noexcept {
  report_dropped_connection(host, cause);
  release_slot(slots);
}
