/*
 * Turns a target string into an IPv4 loopback address and starts connections to it without waiting
 * for them to complete.
 */
#include "common/loopback_target.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "common/cli_args.h"

sockaddr_in loopback_target(const std::string& target, const char* tool) {
  const std::string name(tool);
  size_t colon = target.rfind(':');
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (colon == std::string::npos || inet_pton(AF_INET, target.substr(0, colon).c_str(), &address.sin_addr) != 1)
    die_usage(name + ": --target must be IPV4:PORT");
  if ((ntohl(address.sin_addr.s_addr) >> 24) != 127) die_usage(name + ": loopback targets only");
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(target.substr(colon + 1))));
  return address;
}

int connect_nonblocking(const sockaddr_in& address) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // EINPROGRESS is the normal result here: the caller gets the descriptor while the connection is
  // still being made.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  return fd;
}
