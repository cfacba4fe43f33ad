// A listening TCP socket on 127.0.0.1 at a free port, for the tests' fake
// peers of the shipper (the recording trapper, the fake Zabbix API).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace shipper_test {

// The socket, listening; `*port` is its port. Throws, naming `who`.
inline int listen_on_loopback(const char* who, int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    if (fd >= 0) close(fd);
    throw std::runtime_error(std::string(who) + ": " + std::strerror(error));
  }
  *port = ntohs(address.sin_port);
  return fd;
}

}  // namespace shipper_test
