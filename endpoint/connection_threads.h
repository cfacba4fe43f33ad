// The connection model of settings::connection_threads > 0: threads
// started once, at start-up, instead of a thread per connection, each
// accepting its own connections on the shared listening socket and serving
// them one at a time on a context of its own that it keeps from one
// connection to the next. Nothing passes between threads per connection:
// the kernel gives each connection to one thread waiting for it. What a
// thread does with a connection is connection_road.h's.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "accept_backoff.h"
#include "stdsoap2.h"

class ConnectionSlots;
class cwmpService;

// What accept() tells of a connection: its socket and its peer, as the
// runtime's own accept sets them on a context.
struct AcceptedConnection {
  SOAP_SOCKET socket = SOAP_INVALID_SOCKET;
  decltype(((struct soap *)nullptr)->peer) peer;
  size_t peerlen = 0;
  unsigned int ip = 0;
  unsigned int ip6[4] = {0, 0, 0, 0};
  int port = 0;
  decltype(((struct soap *)nullptr)->host) host = {0};
};

// The runtime's accept hook (soap->faccept) of the listening context:
// accept4() making the connection non-blocking and close-on-exec at once,
// where the runtime's own accept() leaves it blocking and toggles the mode
// with two fcntl calls after it.
SOAP_SOCKET accept_nonblocking(struct soap *soap, SOAP_SOCKET listening, struct sockaddr *peer, int *peer_length);

class ConnectionThreads final {
 public:
  // The threads give the slots of their connections back in `slots`.
  explicit ConnectionThreads(std::shared_ptr<ConnectionSlots> slots);
  // Asks the threads to stop once their connections are served, joins
  // them and frees their contexts. Bounded by the time-outs and the
  // longest accept pause (1 s).
  ~ConnectionThreads();
  ConnectionThreads(const ConnectionThreads &) = delete;
  ConnectionThreads &operator=(const ConnectionThreads &) = delete;

  // Makes the listening socket of `listening` non-blocking and starts
  // `count` threads accepting on it with the settings, hooks and mode of
  // `listening` as they are now. Returns 0, or the error number when a
  // context cannot be allocated (ENOMEM), the socket not set up for
  // waiting, or a thread not created: a server that cannot have its
  // threads must not sit on its port serving nothing. `listening` must
  // outlive this object; its fault is set by the threads' accept errors.
  [[nodiscard]] int start(cwmpService &listening, int count);

  // Waits at most `timeout` for the threads to stop accepting, which
  // they do at an accept error that does not pass. True then, with the
  // listening context's fault set to that error. Main thread only.
  bool wait_until_accept_fails(std::chrono::milliseconds timeout);

 private:
  struct Worker {
    ConnectionThreads *threads;
    pthread_t thread;
    // Made from the pristine copy at the thread's first connection: a
    // thread that never serves costs its stack, not a context.
    cwmpService *service = nullptr;
    // False until the thread's first accept, which it makes under the gate.
    bool accepted_before = false;
  };
  static void *run(void *worker);
  void serve_connections(Worker &worker);
  // Accepts the thread's next connection; false when the threads stop.
  bool next_connection(Worker &worker, AcceptedConnection &connection);
  // One accept on the listening socket; false with errno set.
  bool accept_one(AcceptedConnection &connection);
  // After an accept error, under the accept gate: the error that does not
  // pass stops the threads; those that pass are reported once per burst
  // and retried after a pause, by one thread at a time. `seen` is the
  // count of ended bursts before the gate was taken.
  enum class Retry { connection, again, stop };
  Retry accept_after_error(int err, unsigned seen, AcceptedConnection &connection);
  // Stops the threads; `err` != 0 is the accept error that ended them.
  void stop(int err);
  // Waits until the listening socket or the stop event is readable; true
  // when woken for the listening socket, which the caller then arms again
  // (arm_listening_socket()) after its accept.
  bool wait_for_connection();
  void arm_listening_socket();
  // Resets `soap` for the connection; false when memory ran out.
  [[nodiscard]] bool begin_connection(struct soap *soap, const AcceptedConnection &connection) const;

  const std::shared_ptr<ConnectionSlots> slots_;
  cwmpService *listening_ = nullptr;
  SOAP_SOCKET listening_socket_ = SOAP_INVALID_SOCKET;
  // True when the accept hook already makes connections non-blocking.
  bool accepts_nonblocking_ = false;
  // The listening context's state at start(): every connection begins from
  // a copy of it, as with a thread per connection. Only read after start().
  cwmpService *pristine_ = nullptr;
  // One epoll set for all threads, holding the listening socket and the
  // stop event: its waiters are woken one at a time.
  int epoll_ = -1;
  int stop_event_ = -1;
  std::vector<std::unique_ptr<Worker>> workers_;

  // The accept gate: a thread retrying after an error, and a thread's
  // first accept, hold it, so that a burst of errors is paused for and
  // reported once for all threads and an error that does not pass ends
  // every thread's accepting before another tries.
  std::mutex gate_;
  AcceptBackoff backoff_;    // guarded by gate_
  unsigned backoff_epoch_ = 0;  // bursts_ended_ at the last reset; gate_
  std::atomic<bool> in_burst_{false};
  std::atomic<unsigned> bursts_ended_{0};
  std::atomic<bool> stopping_{false};

  std::mutex stopped_mutex_;
  bool accept_failed_ = false;  // guarded by stopped_mutex_
  int accept_error_ = 0;        // guarded by stopped_mutex_
};
