// The process around the connections: banner, bind failure, a second
// instance on the same port, time-outs, vanished peers and accept errors.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "cwmp_messages.h"
#include "raw_http.h"
#include "server_process.h"

namespace {

int port = test_server_port();

int connect_raw(bool blocking = true) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (!blocking) fcntl(fd, F_SETFL, O_NONBLOCK);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  return fd;
}

bool inform_is_answered() {
  HttpAnswer a = http_exchange(port, post_request(soap_envelope(id_header(), minimal_inform())));
  return a.status_line == "HTTP/1.1 200 OK";
}

TEST(Process, BannerAndAnEmptyLineComeFirst) {
  ServerProcess server;
  EXPECT_EQ(server.stdout_text(), "TR069 Server Started (1.1.1 Debug)...\n\n");
}

TEST(Process, BindFailureReportsAndExitsWithStatusOne) {
  // A listener without SO_REUSEPORT holds the port. SO_REUSEADDR only lets
  // it bind past the TIME_WAIT connections of earlier tests.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);

  ServerProcess::Options options;
  options.wait_until_listening = false;
  ServerProcess server(options);
  EXPECT_EQ(server.wait_for_exit(10), 1);
  close(holder);
  EXPECT_EQ(server.stdout_text(), "TR069 Server Started (1.1.1 Debug)...\n\n");
  EXPECT_EQ(server.stderr_text(),
            "SOAP 1.1 fault SOAP-ENV:Server[no subcode]\n"
            "\"Address already in use\"\n"
            "Detail: bind failed in soap_bind()\n");
}

TEST(Process, SecondInstanceBindsTheSamePort) {
  ServerProcess first;
  ServerProcess::Options options;
  options.wait_until_listening = false;
  ServerProcess second(options);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(second.wait_for_exit(0), -1) << "the second instance must still be running";
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(inform_is_answered());
}

TEST(Process, IdleClientIsClosedAfterTheReceiveTimeout) {
  ServerProcess server;
  size_t before = count_of(server.stderr_text(), "A connection Arrived....\n");  // the start-up probe
  auto start = std::chrono::steady_clock::now();
  HttpAnswer a = http_exchange(port, "", 20.0);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(a.closed_by_server);
  EXPECT_EQ(a.raw, "") << "nothing is sent to a client that sent nothing";
  EXPECT_GT(waited, 4.0);
  EXPECT_EQ(count_of(server.stderr_text(), "A connection Arrived....\n"), before + 1);
}

TEST(Process, TrickledRequestIsCutAfterTheTransferTimeout) {
  ServerProcess server;
  int fd = connect_raw();
  std::string request = post_request(soap_envelope(id_header(), minimal_inform()));
  auto start = std::chrono::steady_clock::now();
  bool closed = false;
  for (size_t i = 0; i < request.size() && !closed; ++i) {
    if (send(fd, &request[i], 1, MSG_NOSIGNAL) < 0) closed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    char byte;
    ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN)) closed = true;
    if (n > 0) ADD_FAILURE() << "the trickled request got an answer";
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(45)) break;
  }
  close(fd);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(closed);
  EXPECT_GT(waited, 29.0);
  EXPECT_LT(waited, 40.0);
  EXPECT_TRUE(inform_is_answered());
}

TEST(Process, PeerThatResetsBeforeTheAnswerPrintsNoSigpipeNotice) {
  ServerProcess server;
  std::string request = post_request(soap_envelope(id_header(), minimal_inform(std::string(200, ' '))));
  for (int i = 0; i < 30; ++i) {
    int fd = connect_raw();
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    linger reset{1, 0};  // close with RST
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
  }
  EXPECT_TRUE(inform_is_answered());
  EXPECT_EQ(server.stdout_text().find("Vantrel Caught SIGPIPE..."), std::string::npos);
}

TEST(Process, AcceptErrorsThatPassBackOffAndServeAgain) {
  ServerProcess::Options options;
  options.max_open_files = 12;
  ServerProcess server(options);
  // Idle connections, one after the other, until the server's descriptors
  // run out; each is held by its thread for the receive time-out.
  std::vector<int> idle;
  for (int i = 0; i < 60 && server.stderr_text().find("accept failed") == std::string::npos; ++i) {
    int fd = connect_raw(false);
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, 200);
    idle.push_back(fd);
  }
  ASSERT_TRUE(server.wait_for_output(
      [](const std::string &, const std::string &err) {
        return err.find("accept failed in soap_accept()") != std::string::npos;
      },
      20.0))
      << server.stderr_text();
  // The failed accepts of one burst are reported once. A descriptor freed
  // meanwhile (the harness's own probe connection ending late on a loaded
  // machine) ends the burst and the next one is reported: count what the
  // burst repeats once it holds.
  const std::string report = "Detail: accept failed in soap_accept()\n";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const size_t reports = count_of(server.stderr_text(), report);
  // While accept keeps failing the loop pauses between tries: it spends a
  // small part of one core, where a loop without the pause spends all of it.
  const long long ticks_before = process_cpu_ticks(server.pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const long long burst_ticks = process_cpu_ticks(server.pid()) - ticks_before;
  EXPECT_LT(burst_ticks * 1000 / sysconf(_SC_CLK_TCK), 700 / 4)
      << "CPU ms in 700 ms of failing accepts: " << burst_ticks * 1000 / sysconf(_SC_CLK_TCK);
  EXPECT_EQ(count_of(server.stderr_text(), report), reports) << "one report per burst\n" << server.stderr_text();
  EXPECT_LE(reports, 2u) << server.stderr_text();
  EXPECT_NE(server.stderr_text().find("\"Too many open files\"\n"), std::string::npos);
  for (int fd : idle) close(fd);
  // The closed connections still queued are accepted and dropped first;
  // until they are, an Inform can find no descriptor for its records and is
  // answered 500. Once they are gone it is served again.
  bool answered = false;
  for (int attempt = 0; attempt < 20 && !answered; ++attempt) {
    answered = inform_is_answered();
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(answered) << server.stdout_text() << server.stderr_text();
  EXPECT_EQ(server.wait_for_exit(0), -1) << "the server keeps running";
}

}  // namespace
