// What happens to a connection, from accept to its end, in both connection
// models, picked once from the settings (accept_loop.cc):
//   1. a thread per connection (settings::connection_threads 0, here): the
//      accept loop waits for a free slot of the bound (ConnectionSlots),
//      accepts, takes the slot and hands the connection over (take()): a
//      copy of the listening service on a new thread of its own;
//   2. threads started beforehand (ConnectionThreads, connection_threads.cc)
//      each accept their own connections on the shared listening socket,
//      take a slot and serve on a context they keep, reset from a pristine
//      copy of the listening one;
//   3. serve_and_release(): serve() under the guard (no exception leaves
//      the thread), the context torn down (its memory, socket and logs),
//      the slot given back;
//   4. a connection that gets no context (out of memory) or no thread is
//      not served: drop_unserved() reports it and gives the slot back, and
//      the model closes it.
#pragma once

#include <pthread.h>

#include <memory>

class ConnectionSlots;
class cwmpService;

// How a connection accepted by the accept loop gets a context and a thread.
class ConnectionModel {
 public:
  virtual ~ConnectionModel() = default;
  // Serves the connection just accepted on `listening`, whose slot the
  // caller has taken; the listening context no longer refers to it. Main
  // thread only.
  virtual void take(cwmpService &listening) = 0;
};

// A thread per connection. The connections' threads release their slots
// in `slots`, which they keep alive as long as they need it.
std::unique_ptr<ConnectionModel> make_thread_per_connection(std::shared_ptr<ConnectionSlots> slots);

// serve() on the connection's own service. An exception thrown while the
// request is served (memory exhausted, or anything the standard library or
// the JSON library throws) ends that request only: the client gets a
// server fault when the connection can still take one, else the connection
// is closed, and one line naming the peer and the cause goes to standard
// error. Nothing is thrown from here.
void serve_connection(cwmpService &service) noexcept;

// The whole of serving one connection on its thread: serve_connection(),
// then the service's memory freed and its context done (socket and debug
// logs closed; a context kept for the next connection is copied onto
// again), then the slot given back. Nothing is thrown from here.
void serve_and_release(cwmpService &service, ConnectionSlots &slots) noexcept;

// A connection closed unserved: "Connection from HOST dropped: CAUSE" on
// standard error, made without allocating, and its slot given back. The
// caller closes the socket. `host` may be empty or null.
void drop_unserved(const char *host, const char *cause, ConnectionSlots &slots) noexcept;

// Attributes of every connection thread, of both models: a small stack.
const pthread_attr_t *connection_thread_attributes();
