// The bound on connections served at once, on the test build whose bound is
// small: past it the server accepts no more until one ends, the backlog
// holds the rest, and it keeps serving once the idle ones are cut.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cwmp_messages.h"
#include "raw_http.h"
#include "server_process.h"

namespace {

int port = test_server_port();

int connect_idle() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  return fd;
}

const std::string kLimitReport = "Connection limit reached: ";

TEST(ConnectionBound, IdleConnectionsPastTheBoundWaitInTheBacklog) {
  const int bound = bounded_test_server_max_connections();
  ServerProcess::Options options;
  options.binary = bounded_test_server_binary();
  ServerProcess server(options);
  const size_t arrived_before = count_of(server.stderr_text(), "A connection Arrived....\n");

  // Three times the bound, held idle: each served one holds a thread for
  // the receive time-out, the rest wait in the kernel's backlog.
  std::vector<int> idle;
  for (int i = 0; i < 3 * bound; ++i) idle.push_back(connect_idle());
  ASSERT_TRUE(server.wait_for_output(
      [&](const std::string &, const std::string &err) {
        return count_of(err, "A connection Arrived....\n") >= arrived_before + static_cast<size_t>(bound) &&
               err.find(kLimitReport) != std::string::npos;
      },
      4.0))
      << server.stderr_text();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(count_of(server.stderr_text(), "A connection Arrived....\n"), arrived_before + bound)
      << "no connection past the bound is served";
  EXPECT_LE(process_threads(server.pid()), 1 + bound) << "the main thread and one per connection";
  EXPECT_EQ(count_of(server.stderr_text(), kLimitReport), 1u) << "one report per burst";
  EXPECT_NE(server.stderr_text().find(kLimitReport + std::to_string(bound) + " connections served at once"),
            std::string::npos);

  for (int fd : idle) close(fd);
  HttpAnswer a = http_exchange(port, post_request(soap_envelope(id_header(), minimal_inform())));
  EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
  EXPECT_NE(a.body.find("InformResponse"), std::string::npos);
  EXPECT_LE(process_threads(server.pid()), 1 + bound);
  EXPECT_EQ(server.wait_for_exit(0), -1) << "the server keeps running";
}

// Under the bound nothing waits: as many Informs at once as the bound are
// all answered, and nothing is reported.
TEST(ConnectionBound, InformsUpToTheBoundAtOnceAreServed) {
  const int bound = bounded_test_server_max_connections();
  ServerProcess::Options options;
  options.binary = bounded_test_server_binary();
  ServerProcess server(options);
  std::vector<std::thread> clients;
  std::vector<std::string> status(static_cast<size_t>(bound));
  const std::string request = post_request(soap_envelope(id_header(), minimal_inform()));
  for (int i = 0; i < bound; ++i)
    clients.emplace_back([&, i] { status[static_cast<size_t>(i)] = http_exchange(port, request).status_line; });
  for (auto &t : clients) t.join();
  for (const std::string &s : status) EXPECT_EQ(s, "HTTP/1.1 200 OK");
  EXPECT_EQ(server.stderr_text().find(kLimitReport), std::string::npos) << server.stderr_text();
}

}  // namespace
