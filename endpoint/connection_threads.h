// The connection model of settings::connection_threads > 0: threads
// started once, at start-up, instead of a thread per connection, each
// serving one connection at a time on a context of its own that it keeps
// from one connection to the next. Creating and ending a thread per
// connection cost more CPU than reading the whole Inform. What a thread
// does with a connection is connection_road.h's.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "connection_road.h"
#include "stdsoap2.h"

class ConnectionSlots;
class cwmpService;

// What the listening context knows of a connection it has just accepted.
struct AcceptedConnection {
  SOAP_SOCKET socket = SOAP_INVALID_SOCKET;
  decltype(((struct soap *)nullptr)->peer) peer;
  size_t peerlen = 0;
  unsigned int ip = 0;
  unsigned int ip6[4] = {0, 0, 0, 0};
  int port = 0;
  decltype(((struct soap *)nullptr)->host) host = {0};
};

class ConnectionThreads final : public ConnectionModel {
 public:
  // The threads give the slots of their connections back in `slots`.
  explicit ConnectionThreads(std::shared_ptr<ConnectionSlots> slots);
  // Asks the threads to stop once the connections handed over are served,
  // joins them and frees their contexts. Bounded by the time-outs.
  ~ConnectionThreads() override;
  ConnectionThreads(const ConnectionThreads &) = delete;
  ConnectionThreads &operator=(const ConnectionThreads &) = delete;

  // Starts `count` threads serving with the settings, hooks and mode of
  // `listening` as they are now; call it before the first accept. Returns
  // 0, or the error number when a context cannot be allocated (ENOMEM) or
  // a thread cannot be created: a server that cannot have its threads
  // must not sit on its port serving nothing.
  [[nodiscard]] int start(const cwmpService &listening, int count);

  // Hands the connection just accepted on `listening` to the thread that
  // became free last; the listening context no longer refers to it. The
  // caller has made sure that a thread is or will soon be free (a
  // connection slot).
  void take(cwmpService &listening) override;

 private:
  struct Worker {
    ConnectionThreads *threads;
    pthread_t thread;
    // Made from the pristine copy at the thread's first connection: a
    // thread that never serves costs its stack, not a context.
    cwmpService *service = nullptr;
    // Set by take() while the thread waits idle.
    std::condition_variable handed;
    bool has_connection = false;
    AcceptedConnection connection;
  };
  static void *run(void *worker);
  void serve_connections(Worker &worker);
  // Waits for a connection; false when the threads are to stop.
  bool next_connection(Worker &worker, AcceptedConnection &connection);
  // Resets `soap` for the connection; false when memory ran out.
  [[nodiscard]] bool begin_connection(struct soap *soap, const AcceptedConnection &connection) const;

  const std::shared_ptr<ConnectionSlots> slots_;
  // The listening context's state at start(): every connection begins from
  // a copy of it, as with a thread per connection. Only read after start().
  cwmpService *pristine_ = nullptr;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::mutex mutex_;
  // Idle threads, the one that became free last at the back: it takes the
  // next connection while its stack and context are still in the caches,
  // so a large N costs what the connections at once use, not N contexts.
  std::vector<Worker *> idle_;
  // Connections handed over while no thread was idle yet, the oldest
  // first; only ever a few, for the moment a freed thread takes to get
  // back to waiting.
  std::vector<AcceptedConnection> waiting_;
  bool stopping_ = false;
};
