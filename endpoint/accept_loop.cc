#include "accept_loop.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "accept_backoff.h"
#include "build_settings.h"
#include "connection_road.h"
#include "connection_slots.h"
#include "connection_threads.h"
#include "heap_memory.h"
#include "console_line.h"
#include "soapcwmpService.h"

namespace {

// True when a connection waits in the listening socket's backlog.
bool connection_waiting(int listening_socket) {
  pollfd p{listening_socket, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

// "Connection limit reached" once per burst of connections waiting while
// every slot is in use; the burst lasts until no more than half the slots
// are in use, so that a server running at its bound does not report every
// connection. The accept loop asks while it waits for a free slot; with
// connection threads, which accept themselves, the main thread asks every
// 100 ms.
class LimitReport {
 public:
  void end_burst_if_calm(const ConnectionSlots &slots) {
    if (slots.in_use() <= slots.limit() / 2) in_burst_ = false;
  }
  void report_if_waiting(const ConnectionSlots &slots, int listening_socket) {
    if (in_burst_ || slots.in_use() < slots.limit() || !connection_waiting(listening_socket)) return;
    console_line(STDERR_FILENO, "Connection limit reached: " + std::to_string(slots.limit()) +
                                    " connections served at once, the next ones wait");
    in_burst_ = true;
  }

 private:
  bool in_burst_ = false;
};

void accept_on_connection_threads(cwmpService &service, int connection_threads) {
  // The threads are the bound.
  auto slots = std::make_shared<ConnectionSlots>(connection_threads);
  ConnectionThreads threads(slots);
  if (const int err = threads.start(service, connection_threads)) {
    service.soap->errnum = err;
    soap_set_receiver_error(service.soap, std::strerror(err), "connection threads not started in accept_connections()",
                            SOAP_EOM);
    return;
  }
  LimitReport limit_report;
  while (!threads.wait_until_accept_fails(std::chrono::milliseconds(100))) {
    limit_report.end_burst_if_calm(*slots);
    limit_report.report_if_waiting(*slots, service.soap->master);
  }
}

}  // namespace

void report_fault(cwmpService &service) {
  std::ostringstream report;
  service.soap_stream_fault(report);
  console_text(STDERR_FILENO, report.str());
}

void accept_connections(cwmpService &service, int connection_threads) {
  limit_heap_arenas();
  if (connection_threads > 0) {
    accept_on_connection_threads(service, connection_threads);
    return;
  }
  auto slots = std::make_shared<ConnectionSlots>(settings::max_connections);
  const std::unique_ptr<ConnectionModel> model = make_thread_per_connection(slots);
  AcceptBackoff backoff;
  LimitReport limit_report;
  for (;;) {
    // Waits for a free slot.
    limit_report.end_burst_if_calm(*slots);
    while (!slots->wait_until_free(std::chrono::milliseconds(100)))
      limit_report.report_if_waiting(*slots, service.soap->master);
    if (service.accept() < 0) {
      if (!accept_error_is_transient(service.soap->errnum, service.soap->master)) return;
      if (backoff.failure_starts_burst()) report_fault(service);
      backoff.pause();
      continue;
    }
    backoff.reset();
    slots->acquire();
    model->take(service);
  }
}
