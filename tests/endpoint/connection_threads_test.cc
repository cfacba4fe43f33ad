// Connection threads started beforehand: as many threads as the build says
// and no more however many connections come, nothing of one request on the
// context of the next, and a server that cannot start them says so and ends
// instead of sitting on its port.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cwmp_messages.h"
#include "raw_http.h"
#include "server_process.h"

namespace {

ServerProcess::Options pool_server() {
  ServerProcess::Options options;
  options.binary = pool_test_server_binary();
  return options;
}

const std::string kEmptyPost = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
// A SOAP 1.1 Inform without a SOAP header: its answer has none either.
const std::string kInformWithoutHeader = post_request(soap_envelope("", minimal_inform()));

std::string soap12_inform() {
  const std::string envelope =
      "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
      "xmlns:cwmp=\"urn:dslforum-org:cwmp-1-2\"><e:Header>" +
      id_header("12") + "</e:Header><e:Body>" + minimal_inform() + "</e:Body></e:Envelope>";
  return "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
         std::to_string(envelope.size()) + "\r\n\r\n" + envelope;
}

TEST(ConnectionThreads, AsManyThreadsAsBuiltWhateverTheConnections) {
  ServerProcess server(pool_server());
  const long threads = 1 + pool_test_server_connection_threads();
  EXPECT_EQ(process_threads(server.pid()), threads) << "the main thread and the connection threads";
  const std::string inform = post_request(soap_envelope(id_header(), minimal_inform()));
  for (int i = 0; i < 3 * pool_test_server_connection_threads(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(http_exchange(test_server_port(), inform).status_line, "HTTP/1.1 200 OK");
  }
  EXPECT_EQ(process_threads(server.pid()), threads) << "no thread per connection";
}

// A SOAP 1.2 request with a header leaves its version, namespace table and
// header on the context it was served on; every connection must start from
// the listening context's state, so the requests served after it by the
// same threads get the very same answers as the first ones.
TEST(ConnectionThreads, NothingOfARequestReachesTheNextConnection) {
  ServerProcess server(pool_server());
  const HttpAnswer first_empty = http_exchange(test_server_port(), kEmptyPost);
  ASSERT_EQ(first_empty.status_line, "HTTP/1.1 500 Internal Server Error");
  const HttpAnswer first_inform = http_exchange(test_server_port(), kInformWithoutHeader);
  ASSERT_EQ(first_inform.status_line, "HTTP/1.1 200 OK");
  for (int i = 0; i < 3 * pool_test_server_connection_threads(); ++i) {
    SCOPED_TRACE(i);
    for (const HttpAnswer *first : {&first_empty, &first_inform}) {
      const HttpAnswer soap12 = http_exchange(test_server_port(), soap12_inform());
      ASSERT_EQ(soap12.status_line, "HTTP/1.1 200 OK");
      ASSERT_EQ(soap12.header("Content-Type"), "application/soap+xml; charset=utf-8");
      const HttpAnswer next =
          http_exchange(test_server_port(), first == &first_empty ? kEmptyPost : kInformWithoutHeader);
      EXPECT_EQ(next.status_line, first->status_line);
      EXPECT_EQ(next.header("Content-Type"), first->header("Content-Type"));
      EXPECT_EQ(next.body, first->body);
    }
  }
}

// Connections that arrive all at once on a fresh server copy the
// listening context at the same moment: with the runtime's debug logs,
// the first copies opened the copied context's trace log and stored its
// FILE pointer while other threads read it. Every Inform is answered, and
// in the ThreadSanitizer build (scripts/sanitize.sh thread) any race ends
// the server. Both connection models, on a fresh server each.
TEST(ConnectionThreads, InformsAtOnceOnAFreshServerAreAllAnswered) {
  constexpr int kConnections = 32;
  const struct {
    const char *why;
    const char *binary;
  } kCases[] = {
      {"connection threads started beforehand", pool_test_server_binary()},
      {"a thread per connection", nullptr},
  };
  const std::string inform = post_request(soap_envelope(id_header(), minimal_inform()));
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    ServerProcess::Options options;
    options.binary = c.binary;
    // The harness's probe would be the first connection, copied alone.
    options.wait_until_listening = false;
    ServerProcess server(options);
    for (int i = 0; i < 1000 && !port_listens(test_server_port()); ++i) usleep(10000);
    ASSERT_TRUE(port_listens(test_server_port())) << server.stderr_text();
    std::vector<std::string> status_lines(kConnections);
    {
      std::mutex mutex;
      std::condition_variable go;
      bool started = false;
      std::vector<std::thread> clients;
      for (int i = 0; i < kConnections; ++i)
        clients.emplace_back([&, i] {
          {
            std::unique_lock<std::mutex> lock(mutex);
            go.wait(lock, [&] { return started; });
          }
          status_lines[i] = http_exchange(test_server_port(), inform).status_line;
        });
      {
        std::lock_guard<std::mutex> lock(mutex);
        started = true;
      }
      go.notify_all();
      for (auto &t : clients) t.join();
    }
    for (int i = 0; i < kConnections; ++i) EXPECT_EQ(status_lines[i], "HTTP/1.1 200 OK") << "connection " << i;
    EXPECT_TRUE(server.running()) << server.ended_how() << "\n" << server.stderr_text().substr(0, 4000);
    EXPECT_EQ(server.stderr_text().find("ThreadSanitizer"), std::string::npos) << server.stderr_text().substr(0, 4000);
  }
}

TEST(ConnectionThreads, ServerThatCannotStartThemReportsAndEnds) {
  ServerProcess::Options options = pool_server();
  options.max_processes = 2;  // the main thread and one more
  options.wait_until_listening = false;
  ServerProcess server(options);
  EXPECT_EQ(server.wait_for_exit(10), 1);
  const std::string err = server.stderr_text();
  EXPECT_NE(err.find("Detail: connection threads not started in accept_connections()\n"), std::string::npos) << err;
  EXPECT_NE(err.find("\"Resource temporarily unavailable\"\n"), std::string::npos) << err;
}

}  // namespace
