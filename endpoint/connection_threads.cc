#include "connection_threads.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "connection_guard.h"
#include "soapcwmpService.h"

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

namespace {

AcceptedConnection take_accepted(struct soap *listening) {
  AcceptedConnection c;
  c.socket = listening->socket;
  std::memcpy(&c.peer, &listening->peer, sizeof c.peer);
  c.peerlen = listening->peerlen;
  c.ip = listening->ip;
  std::memcpy(c.ip6, listening->ip6, sizeof c.ip6);
  c.port = listening->port;
  std::memcpy(c.host, listening->host, sizeof c.host);
  listening->socket = SOAP_INVALID_SOCKET;
  return c;
}

// With the runtime's debug logs, soap_copy_context() writes its trace
// line to the log of the context it copies from, and opens that log on
// first use: the first copies of the pristine context would store its
// FILE pointer while other threads copy the context. Opened here, before
// any thread exists, the pointer is only read afterwards (stdio locks the
// writes through it). When the log cannot be opened, the pristine
// context's trace lines go to /dev/null, lost as they would be, and the
// copies still try the log's name for their own; failing that too, no
// context traces.
void open_trace_log(struct soap *pristine) {
#ifdef SOAP_DEBUG
  if (!pristine->fdebug[SOAP_INDEX_TEST]) soap_open_logfile(pristine, SOAP_INDEX_TEST);
  if (pristine->fdebug[SOAP_INDEX_TEST]) return;
  pristine->fdebug[SOAP_INDEX_TEST] = std::fopen("/dev/null", "a");
  if (!pristine->fdebug[SOAP_INDEX_TEST]) soap_set_test_logfile(pristine, nullptr);
#else
  (void)pristine;
#endif
}

}  // namespace

ConnectionThreads::ConnectionThreads(ConnectionEnded ended) : ended_(ended) {}

ConnectionThreads::~ConnectionThreads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  for (auto &w : workers_) w->handed.notify_one();
  for (auto &w : workers_) {
    pthread_join(w->thread, nullptr);
    if (w->service) {
      w->service->destroy();
      delete w->service;
    }
  }
  delete pristine_;
}

int ConnectionThreads::start(const cwmpService &listening, int count) {
  // copy() is not const, but it only reads the context it copies (see
  // open_trace_log() for the debug build).
  pristine_ = const_cast<cwmpService &>(listening).copy();
  if (!pristine_) return ENOMEM;
  pristine_->soap->socket = SOAP_INVALID_SOCKET;
  open_trace_log(pristine_->soap);
  // Reserved now, so that handing a connection over or going idle never
  // allocates: both run while memory may have run out. Every connection
  // waiting holds a slot, so at most `count` wait.
  workers_.reserve(static_cast<size_t>(count));
  idle_.reserve(static_cast<size_t>(count));
  waiting_.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto worker = std::make_unique<Worker>();
    worker->threads = this;
    const int err = pthread_create(&worker->thread, connection_thread_attributes(), run, worker.get());
    if (err != 0) return err;
    workers_.push_back(std::move(worker));
  }
  return 0;
}

void ConnectionThreads::hand_over(struct soap *listening) {
  const AcceptedConnection connection = take_accepted(listening);
  Worker *idle = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.empty()) {
      waiting_.push_back(connection);
      return;
    }
    idle = idle_.back();
    idle_.pop_back();
    idle->connection = connection;
    idle->has_connection = true;
  }
  idle->handed.notify_one();
}

void *ConnectionThreads::run(void *worker) {
  auto *w = static_cast<Worker *>(worker);
  w->threads->serve_connections(*w);
  return nullptr;
}

void ConnectionThreads::serve_connections(Worker &worker) {
  AcceptedConnection connection;
  while (next_connection(worker, connection)) {
    // copy() only reads the pristine service, as every other thread does
    // (its trace log was opened in start()).
    // A thread whose copy failed tries again at its next connection.
    if (!worker.service) worker.service = pristine_->copy();
    if (!worker.service || !begin_connection(worker.service->soap, connection)) {
      // Not served, as when a copy per connection cannot be made.
      report_dropped_connection(connection.host, "out of memory");
      close(connection.socket);
      ended_();
      continue;
    }
    cwmpService &service = *worker.service;
    serve_connection(service);
    service.destroy();
    // Closes the socket, whatever serve() left open, and the debug logs.
    soap_done(service.soap);
    ended_();
  }
}

bool ConnectionThreads::next_connection(Worker &worker, AcceptedConnection &connection) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!waiting_.empty()) {
    connection = waiting_.front();
    waiting_.erase(waiting_.begin());
    return true;
  }
  if (stopping_) return false;
  idle_.push_back(&worker);
  worker.handed.wait(lock, [&] { return worker.has_connection || stopping_; });
  if (!worker.has_connection) return false;
  worker.has_connection = false;
  connection = worker.connection;
  return true;
}

// Every connection starts from the listening context's state, exactly as a
// copy made per connection would: nothing a request changed on the context
// (its SOAP version, namespace table, modes, header, error) reaches the
// next one. The context's own memory is kept. A copy that fails leaves the
// context done, and the next connection copies onto it again.
bool ConnectionThreads::begin_connection(struct soap *soap, const AcceptedConnection &connection) const {
  soap_done(soap);
  if (!soap_copy_context(soap, pristine_->soap)) return false;
  soap->socket = connection.socket;
  std::memcpy(&soap->peer, &connection.peer, sizeof soap->peer);
  soap->peerlen = connection.peerlen;
  soap->ip = connection.ip;
  std::memcpy(soap->ip6, connection.ip6, sizeof soap->ip6);
  soap->port = connection.port;
  std::memcpy(soap->host, connection.host, sizeof soap->host);
  return true;
}
