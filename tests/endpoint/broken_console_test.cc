// A console that is gone or stopped reading (journald restarted, `| head`):
// the server answers every Inform within its time-outs and does not spin.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "cwmp_messages.h"
#include "raw_http.h"
#include "server_process.h"

namespace {

using Console = ServerProcess::Options::Console;

int port = test_server_port();

// Each Inform is answered before the client gives up (15 s, more than the
// send time-out that a first line to a full pipe may wait out).
void expect_informs_answered(int count) {
  const std::string request = post_request(soap_envelope(id_header(), minimal_inform()));
  for (int i = 0; i < count; ++i) {
    HttpAnswer a = http_exchange(port, request, 15.0);
    EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK") << "Inform " << i;
    EXPECT_NE(a.body.find("InformResponse"), std::string::npos) << "Inform " << i;
  }
}

// No thread of the server runs once its connections are done: a thread
// re-raising SIGPIPE would use every tick of the second.
void expect_idle_cpu(const ServerProcess &server) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long long before = process_cpu_ticks(server.pid());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long long after = process_cpu_ticks(server.pid());
  ASSERT_GE(before, 0);
  EXPECT_LE(after - before, 5) << "CPU ticks used in one idle second";
}

TEST(BrokenConsole, ClosedPipesOnStdoutAndStderr) {
  ServerProcess::Options options;
  options.console = Console::closed_pipe;
  ServerProcess server(options);
  expect_informs_answered(20);
  // The empty POST's line goes to standard output, the broken one.
  HttpAnswer empty = http_exchange(port, post_request(""), 15.0);
  EXPECT_EQ(empty.status_line, "HTTP/1.1 500 Internal Server Error");
  expect_idle_cpu(server);
  EXPECT_EQ(server.wait_for_exit(0), -1) << "the server keeps running";
}

TEST(BrokenConsole, FullPipeNobodyReads) {
  ServerProcess::Options options;
  options.console = Console::full_pipe;
  ServerProcess server(options);
  expect_informs_answered(20);
  expect_idle_cpu(server);
  // Once the console is read again, the next lines reach it.
  int reader = server.console_pipe();
  fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) | O_NONBLOCK);
  char buffer[4096];
  while (read(reader, buffer, sizeof buffer) > 0) {
  }
  expect_informs_answered(1);
  std::string seen;
  for (int i = 0; i < 100 && seen.find("Inform Recieved from: ") == std::string::npos; ++i) {
    ssize_t n = read(reader, buffer, sizeof buffer);
    if (n > 0) seen.append(buffer, static_cast<size_t>(n));
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(seen.find("A connection Arrived....\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Inform Recieved from: 00A0B1-LTE%20CPE-S1 at "), std::string::npos) << seen;
  EXPECT_EQ(server.wait_for_exit(0), -1) << "the server keeps running";
}

}  // namespace
