#include "connection_threads.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "accept_loop.h"
#include "connection_road.h"
#include "connection_slots.h"
#include "console_line.h"
#include "soapcwmpService.h"

namespace {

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

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

}  // namespace

SOAP_SOCKET accept_nonblocking(struct soap *, SOAP_SOCKET listening, struct sockaddr *peer, int *peer_length) {
  socklen_t length = static_cast<socklen_t>(*peer_length);
  const int fd = accept4(listening, peer, &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  *peer_length = static_cast<int>(length);
  return fd;
}

ConnectionThreads::ConnectionThreads(std::shared_ptr<ConnectionSlots> slots) : slots_(std::move(slots)) {}

ConnectionThreads::~ConnectionThreads() {
  stop(0);
  for (auto &w : workers_) {
    pthread_join(w->thread, nullptr);
    if (w->service) {
      w->service->destroy();
      delete w->service;
    }
  }
  delete pristine_;
  if (epoll_ >= 0) close(epoll_);
  if (stop_event_ >= 0) close(stop_event_);
}

int ConnectionThreads::start(cwmpService &listening, int count) {
  listening_ = &listening;
  listening_socket_ = listening.soap->master;
  accepts_nonblocking_ = listening.soap->faccept == accept_nonblocking;
  // The threads wait in epoll and then accept without blocking, so that a
  // thread woken for a connection another took goes back to waiting.
  const int flags = fcntl(listening_socket_, F_GETFL);
  if (flags < 0 || fcntl(listening_socket_, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) return errno;
  stop_event_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_event_ < 0) return errno;
  // One-shot: a waiting connection wakes one thread, which arms the
  // socket again once it has accepted. Level-triggered without it, every
  // waiting thread that looked while the connection was still queued
  // would wake and find nothing (about 30 wake-ups per connection).
  epoll_event listening_ready{};
  listening_ready.events = EPOLLIN | EPOLLONESHOT;
  listening_ready.data.fd = listening_socket_;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, listening_socket_, &listening_ready) != 0) return errno;
  epoll_event stop_ready{};
  stop_ready.events = EPOLLIN;
  stop_ready.data.fd = stop_event_;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_event_, &stop_ready) != 0) return errno;

  pristine_ = listening.copy();
  if (!pristine_) return ENOMEM;
  pristine_->soap->socket = SOAP_INVALID_SOCKET;
  open_trace_log(pristine_->soap);
  workers_.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto worker = std::make_unique<Worker>();
    worker->threads = this;
    const int err = pthread_create(&worker->thread, connection_thread_attributes(), run, worker.get());
    if (err != 0) return err;
    workers_.push_back(std::move(worker));
  }
  return 0;
}

bool ConnectionThreads::wait_until_accept_fails(std::chrono::milliseconds timeout) {
  // On the stop event rather than a condition variable: one system call
  // per look, where a timed wait costs two futex calls besides.
  pollfd stop_ready{stop_event_, POLLIN, 0};
  if (poll(&stop_ready, 1, static_cast<int>(timeout.count())) <= 0) return false;
  std::lock_guard<std::mutex> lock(stopped_mutex_);
  if (!accept_failed_) return false;
  set_accept_fault(listening_->soap, accept_error_);
  return true;
}

void *ConnectionThreads::run(void *worker) {
  auto *w = static_cast<Worker *>(worker);
  w->threads->serve_connections(*w);
  return nullptr;
}

void ConnectionThreads::serve_connections(Worker &worker) {
  AcceptedConnection connection;
  while (next_connection(worker, connection)) {
    // Never waits: a thread holds at most one slot, and there are as many
    // slots as threads.
    slots_->acquire();
    // copy() only reads the pristine service, as every other thread does
    // (its trace log was opened in start()).
    // A thread whose copy failed tries again at its next connection.
    if (!worker.service) worker.service = pristine_->copy();
    if (!worker.service || !begin_connection(worker.service->soap, connection)) {
      // Not served, as when a copy per connection cannot be made.
      drop_unserved(connection.host, "out of memory", *slots_);
      close(connection.socket);
      continue;
    }
    serve_and_release(*worker.service, *slots_);
  }
}

bool ConnectionThreads::next_connection(Worker &worker, AcceptedConnection &connection) {
  for (;;) {
    if (stopping_.load(std::memory_order_acquire)) return false;
    int err = 0;
    if (worker.accepted_before) {
      // Only the thread woken for a connection accepts, so no accept
      // finds nothing; under load the wait returns at once.
      if (!wait_for_connection()) continue;  // stopping, or a signal
      if (stopping_.load(std::memory_order_acquire)) return false;
      const bool accepted = accept_one(connection);
      err = errno;
      // Armed again once the connection it woke this thread for is taken:
      // armed before, it would wake a second thread for the same one.
      arm_listening_socket();
      if (accepted) {
        if (in_burst_.exchange(false, std::memory_order_acq_rel)) bursts_ended_.fetch_add(1);
        return true;
      }
      if (would_block(err) || err == EINTR) continue;
    }
    const unsigned seen = bursts_ended_.load(std::memory_order_acquire);
    std::unique_lock<std::mutex> lock(gate_);
    if (!worker.accepted_before) {
      // A thread's first accept is made under the gate: an error that does
      // not pass, met by the first thread, ends the accepting before any
      // other thread meets it again.
      worker.accepted_before = true;
      if (stopping_.load(std::memory_order_acquire)) return false;
      if (accept_one(connection)) return true;
      err = errno;
      if (would_block(err) || err == EINTR) continue;
    }
    switch (accept_after_error(err, seen, connection)) {
      case Retry::connection:
        return true;
      case Retry::stop:
        return false;
      case Retry::again:
        break;
    }
  }
}

bool ConnectionThreads::accept_one(AcceptedConnection &connection) {
  struct soap *via = pristine_->soap;
  int length = static_cast<int>(sizeof connection.peer);
  connection.socket = via->faccept(via, listening_socket_, &connection.peer.addr, &length);
  if (!soap_valid_socket(connection.socket)) return false;
  // A hook other than ours leaves the mode to set here: the runtime's
  // time-outs need a non-blocking socket.
  if (!accepts_nonblocking_) {
    const int flags = fcntl(connection.socket, F_GETFL);
    if (flags >= 0) fcntl(connection.socket, F_SETFL, flags | O_NONBLOCK);
  }
  // What the runtime's accept sets on the context; the listening socket
  // is IPv4 only.
  connection.peerlen = static_cast<size_t>(length);
  connection.ip = ntohl(connection.peer.in.sin_addr.s_addr);
  connection.ip6[0] = 0;
  connection.ip6[1] = 0;
  connection.ip6[2] = 0xFFFF;
  connection.ip6[3] = connection.ip;
  std::snprintf(connection.host, sizeof connection.host, "%u.%u.%u.%u", (connection.ip >> 24) & 0xFF,
                (connection.ip >> 16) & 0xFF, (connection.ip >> 8) & 0xFF, connection.ip & 0xFF);
  connection.port = ntohs(connection.peer.in.sin_port);
  return true;
}

// Under the gate. The other threads that meet the errors of the same burst
// wait for the gate meanwhile, so one pause at a time is taken for all of
// them and the burst is reported once, as by a single accept loop.
ConnectionThreads::Retry ConnectionThreads::accept_after_error(int err, unsigned seen,
                                                               AcceptedConnection &connection) {
  for (;;) {
    if (stopping_.load(std::memory_order_acquire)) return Retry::stop;
    if (!accept_error_is_transient(err, listening_socket_)) {
      stop(err);
      return Retry::stop;
    }
    const unsigned ended = bursts_ended_.load(std::memory_order_acquire);
    // Another thread accepted while this one waited for the gate: the
    // error has passed; try again as usual.
    if (ended != seen) return Retry::again;
    if (ended != backoff_epoch_) {
      backoff_.reset();
      backoff_epoch_ = ended;
    }
    in_burst_.store(true, std::memory_order_release);
    if (backoff_.failure_starts_burst()) {
      set_accept_fault(listening_->soap, err);
      report_fault(*listening_);
    }
    backoff_.pause();
    if (stopping_.load(std::memory_order_acquire)) return Retry::stop;
    if (accept_one(connection)) {
      if (in_burst_.exchange(false, std::memory_order_acq_rel)) bursts_ended_.fetch_add(1);
      return Retry::connection;
    }
    err = errno;
    // Nothing waits any more: the burst ends with the next accept that
    // succeeds, as with one accept loop.
    if (would_block(err) || err == EINTR) return Retry::again;
  }
}

void ConnectionThreads::stop(int err) {
  {
    std::lock_guard<std::mutex> lock(stopped_mutex_);
    if (err != 0 && !accept_failed_) {
      accept_failed_ = true;
      accept_error_ = err;
    }
  }
  stopping_.store(true, std::memory_order_release);
  // Stays readable: every thread waiting in epoll wakes, one after the
  // other.
  if (stop_event_ >= 0) {
    const uint64_t one = 1;
    if (write(stop_event_, &one, sizeof one) < 0) {
      // Only a counter at its maximum refuses the write, and it is
      // readable then anyway.
    }
  }
}

// Neither epoll call fails with the set made in start() but for a
// shortage of kernel memory; a failure is reported and retried after a
// pause, instead of a spin, or of a listening socket no thread wakes for.
bool ConnectionThreads::wait_for_connection() {
  epoll_event ready;
  const int n = epoll_wait(epoll_, &ready, 1, -1);
  if (n < 0 && errno != EINTR) {
    const int err = errno;
    console_line(STDERR_FILENO, std::string("epoll_wait failed on the listening socket: ") + std::strerror(err));
    usleep(100 * 1000);
    return false;
  }
  return n > 0 && ready.data.fd == listening_socket_;
}

void ConnectionThreads::arm_listening_socket() {
  epoll_event again{};
  again.events = EPOLLIN | EPOLLONESHOT;
  again.data.fd = listening_socket_;
  for (bool reported = false; epoll_ctl(epoll_, EPOLL_CTL_MOD, listening_socket_, &again) != 0; reported = true) {
    const int err = errno;
    if (!reported)
      console_line(STDERR_FILENO, std::string("epoll_ctl failed on the listening socket: ") + std::strerror(err));
    if (stopping_.load(std::memory_order_acquire)) return;
    usleep(100 * 1000);
  }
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
