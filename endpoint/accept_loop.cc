#include "accept_loop.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>

#include "accept_backoff.h"
#include "build_settings.h"
#include "connection_guard.h"
#include "connection_slots.h"
#include "connection_threads.h"
#include "heap_memory.h"
#include "console_line.h"
#include "soapcwmpService.h"

namespace {

// A burst that had this many connections at once hands its freed memory
// back to the system when its last connection ends. Smaller ones leave
// little behind, and trimming after every request of a quiet server would
// cost more than it returns.
constexpr int kTrimAfterConnections = 16;

// The slots of the running accept loop, freed by the connection threads.
ConnectionSlots *connection_slots = nullptr;
ConnectionBody connection_body = nullptr;

// Frees the ended connection's slot, the last of a burst trimming the heap:
// glibc keeps what the threads of a burst freed in their arenas, and RSS
// would otherwise stay at the burst's peak for good.
void connection_ended() {
  if (connection_slots->release() >= kTrimAfterConnections) return_free_heap_memory();
}

// A thread of its own for one connection: runs the connection's body.
void *connection_thread(void *arg) {
  connection_body(arg);
  connection_ended();
  return nullptr;
}

// True when a connection waits in the listening socket's backlog.
bool connection_waiting(int listening_socket) {
  pollfd p{listening_socket, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

// Waits for a free slot. Connections that wait meanwhile are reported once
// per burst; the burst lasts until no more than half the slots are in use,
// so that a server running at its bound does not report every connection.
class SlotWait {
 public:
  void wait(const ConnectionSlots &slots, int listening_socket) {
    if (slots.in_use() <= slots.limit() / 2) in_burst_ = false;
    while (!slots.wait_until_free(std::chrono::milliseconds(100))) {
      if (in_burst_ || !connection_waiting(listening_socket)) continue;
      console_line(STDERR_FILENO, "Connection limit reached: " + std::to_string(slots.limit()) +
                                      " connections served at once, the next ones wait");
      in_burst_ = true;
    }
  }

 private:
  bool in_burst_ = false;
};

}  // namespace

void report_fault(cwmpService &service) {
  std::ostringstream report;
  service.soap_stream_fault(report);
  console_text(STDERR_FILENO, report.str());
}

void accept_connections(cwmpService &service, ConnectionBody body, int connection_threads) {
  connection_body = body;
  limit_heap_arenas();
  // With threads started beforehand, they are the bound.
  // Never freed: detached connection threads may still give their slot
  // back after the loop has returned.
  connection_slots = new ConnectionSlots(connection_threads > 0 ? connection_threads : settings::max_connections);
  ConnectionSlots &slots = *connection_slots;
  ConnectionThreads threads(connection_ended);
  if (connection_threads > 0) {
    const int err = threads.start(service, connection_threads);
    if (err != 0) {
      service.soap->errnum = err;
      soap_set_receiver_error(service.soap, std::strerror(err),
                              "connection threads not started in accept_connections()", SOAP_EOM);
      return;
    }
  }
  AcceptBackoff backoff;
  SlotWait slot_wait;
  for (;;) {
    slot_wait.wait(slots, service.soap->master);
    if (service.accept() < 0) {
      if (!accept_error_is_transient(service.soap->errnum, service.soap->master)) return;
      if (backoff.failure_starts_burst()) report_fault(service);
      backoff.pause();
      continue;
    }
    backoff.reset();
    if (connection_threads > 0) {
      slots.acquire();
      threads.hand_over(service.soap);
      continue;
    }
    cwmpService *arg = service.copy();
    if (!arg) {
      // Not served; close it now rather than leak it to the next accept.
      report_dropped_connection(service.soap->host, "out of memory");
      soap_force_closesock(service.soap);
      continue;
    }
    slots.acquire();
    pthread_t tid;
    while (pthread_create(&tid, connection_thread_attributes(), connection_thread, arg) != 0) sleep(1);
  }
}
