// A connection as the listening context's accept hook hands it over: not
// blocking (the runtime's time-outs wait in select only after a try),
// closed on exec, and without Nagle's delay, which it takes from the
// listening socket instead of a setsockopt of its own. Real sockets on
// 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "connection_threads.h"
#include "context_settings.h"
#include "listen_socket.h"
#include "soapcwmpService.h"

namespace {

int connect_to(int listening) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(listening, reinterpret_cast<sockaddr *>(&address), &length);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  return fd;
}

TEST(AcceptedSocket, NonBlockingClosedOnExecAndWithoutDelay) {
  cwmpService service(SOAP_XML_INDENT);
  configure_listening_context(service.soap);
  ASSERT_GE(bind_listening_socket(service.soap, "127.0.0.1", 0, 4), 0);
  const int client = connect_to(service.soap->master);
  union {
    sockaddr addr;
    sockaddr_in in;
  } peer;
  int peer_length = sizeof peer;
  const int fd = service.soap->faccept(service.soap, service.soap->master, &peer.addr, &peer_length);
  ASSERT_GE(fd, 0) << "accept failed";
  EXPECT_EQ(peer.in.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

  const struct {
    const char *why;
    bool set;
  } kCases[] = {
      {"O_NONBLOCK", (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0},
      {"FD_CLOEXEC", (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0},
      {"TCP_NODELAY, from the listening socket",
       [&] {
         int on = 0;
         socklen_t size = sizeof on;
         return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) == 0 && on != 0;
       }()},
  };
  for (const auto &c : kCases) EXPECT_TRUE(c.set) << c.why;
  close(fd);
  close(client);
  close(service.soap->master);
  service.soap->master = SOAP_INVALID_SOCKET;
}

}  // namespace
