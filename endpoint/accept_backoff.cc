#include "accept_backoff.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "stdsoap2.h"

namespace {

// EOPNOTSUPP means either "the new connection's protocol refused it" or "the
// listening socket is not of a type that accepts": only the socket can say
// which.
bool is_listening_stream_socket(int fd) {
  int type = 0;
  int listening = 0;
  socklen_t size = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) return false;
  size = sizeof listening;
  return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0;
}

}  // namespace

bool accept_error_is_transient(int err, int listening_socket) {
  switch (err) {
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ETIMEDOUT:
    case ECONNABORTED:
    case EPROTO:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ENOSR:
    case EPERM:
      return true;
    case EOPNOTSUPP:
      return is_listening_stream_socket(listening_socket);
    default:
      return false;
  }
}

bool AcceptBackoff::failure_starts_burst() {
  bool first = !in_burst_;
  in_burst_ = true;
  return first;
}

void AcceptBackoff::pause() {
  std::this_thread::sleep_for(next_);
  next_ = std::min(next_ * 2, kLongest);
}

void AcceptBackoff::reset() {
  in_burst_ = false;
  next_ = kFirst;
}

void set_accept_fault(struct soap *soap, int err) {
  soap->errnum = err;
  soap_set_receiver_error(soap, soap_strdup(soap, std::strerror(err)), "accept failed in soap_accept()",
                          SOAP_TCP_ERROR);
}
