#include "listen_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "soapH.h"

namespace {

int fail(struct soap *soap, int fd, const char *step) {
  // Read before close(), which may overwrite errno. The callers likewise make no other call
  // between the failing step and fail().
  int err = errno;
  if (fd >= 0) ::close(fd);
  soap->errnum = err;
  soap_set_receiver_error(soap, soap_strdup(soap, std::strerror(err)), step, SOAP_TCP_ERROR);
  return -1;
}

bool enable(int fd, int level, int option) {
  int on = 1;
  return ::setsockopt(fd, level, option, &on, sizeof on) == 0;
}

}  // namespace

int bind_listening_socket(struct soap *soap, const char *address, int port, int backlog) {
  in_addr host{};
  host.s_addr = htonl(INADDR_ANY);
  if (address && *address && ::inet_pton(AF_INET, address, &host) != 1) {
    errno = EINVAL;
    return fail(soap, -1, "bind failed in soap_bind(): the bind address is not a dotted IPv4 address");
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(soap, fd, "socket failed in soap_bind()");
  if (!enable(fd, SOL_SOCKET, SO_REUSEADDR) || !enable(fd, SOL_SOCKET, SO_REUSEPORT))
    return fail(soap, fd, "setsockopt failed in soap_bind()");
  if (soap->sndbuf > 0 && ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &soap->sndbuf, sizeof soap->sndbuf))
    return fail(soap, fd, "setsockopt SO_SNDBUF failed in soap_bind()");
  if (soap->rcvbuf > 0 && ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &soap->rcvbuf, sizeof soap->rcvbuf))
    return fail(soap, fd, "setsockopt SO_RCVBUF failed in soap_bind()");
  if (!enable(fd, IPPROTO_TCP, TCP_NODELAY))
    return fail(soap, fd, "setsockopt TCP_NODELAY failed in soap_bind()");

  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_addr = host;
  endpoint.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr *>(&endpoint), sizeof endpoint))
    return fail(soap, fd, "bind failed in soap_bind()");
  if (::listen(fd, backlog)) return fail(soap, fd, "listen failed in soap_bind()");

  soap->master = fd;
  soap->port = port;
  // Each accepted connection inherits the listener's buffer sizes (and
  // TCP_NODELAY): the runtime need not set the sizes again on each.
  soap->sndbuf = soap->rcvbuf = 0;
  return fd;
}
