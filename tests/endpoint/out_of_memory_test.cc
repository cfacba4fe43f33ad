// A server that runs out of address space while it serves a request: that
// request fails (a fault or a closed connection), one line names it on
// standard error, and the process and the next requests carry on. The
// limit is the child's own RLIMIT_AS, set with prlimit a little above
// what it maps at that moment, in steps, so that some step runs out inside
// the runtime and some inside the handler. Where a step runs out varies
// from run to run; what must hold is that the server carries on.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "catalogue.h"
#include "cwmp_messages.h"
#include "proc_stats.h"
#include "raw_http.h"
#include "server_process.h"
#include "xml_query.h"

#include "sanitized_build.h"

namespace {

const std::string kImsiName = "InternetGatewayDevice.DeviceInfo.X_TGT_IMSI";

// The IMSI and sixteen other monitored parameters with 60000-character
// values: just under the request cap, and the handler copies every value
// into its record, its sender lines and its document.
std::string heavy_inform() {
  std::string parameters = parameter(kImsiName, "001010000000555");
  int added = 0;
  for (std::string_view name : tlm_keys) {
    if (added == 16) break;
    if (std::string(name).find("IMSI") != std::string::npos) continue;
    parameters += parameter(std::string(name), std::string(60000, 'v'));
    ++added;
  }
  return post_request(soap_envelope(id_header(), minimal_inform(parameters)));
}

std::string normal_inform(const std::string &imsi) {
  return post_request(soap_envelope(id_header(), minimal_inform(parameter(kImsiName, imsi))));
}

// Whether the process `pid` has a socket listening on `port` (from its
// /proc/PID/net/tcp, without connecting: a connection would make the server
// set up the heap of a connection thread before the limit is in place).
[[nodiscard]] bool wait_for_listening(pid_t pid, int port) {
  char local[16];
  std::snprintf(local, sizeof local, ":%04X ", port);
  for (int tries = 0; tries < 500; ++tries) {
    std::ifstream tcp("/proc/" + std::to_string(pid) + "/net/tcp");
    for (std::string line; std::getline(tcp, line);) {
      size_t at = line.find(local);
      // The local address comes first; state 0A is LISTEN.
      if (at != std::string::npos && at < 20 && line.find(" 0A ", at) == at + 19) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Whether the pre-started connection threads of the server, if it has
// any, have all started: they start just after the port listens, and a
// limit set meanwhile would stop the server starting them.
[[nodiscard]] bool wait_for_connection_threads(pid_t pid) {
  for (int tries = 0; tries < 500; ++tries) {
    if (process_threads(pid) >= 1 + test_server_connection_threads()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

[[nodiscard]] bool limit_address_space(pid_t pid, rlim_t bytes) {
  rlimit limit{};
  if (prlimit(pid, RLIMIT_AS, nullptr, &limit) != 0) return false;
  limit.rlim_cur = bytes;
  return prlimit(pid, RLIMIT_AS, &limit, nullptr) == 0;
}

// What a request may get while memory runs out: its answer, the fault for
// memory exhausted (the runtime's while reading, the server's while the
// handler runs), or a closed connection when not even that can be written.
void expect_answer_or_out_of_memory(const HttpAnswer &answer) {
  EXPECT_TRUE(answer.closed_by_server);
  if (answer.status_line.empty() || answer.status_line == "HTTP/1.1 200 OK") return;
  EXPECT_EQ(answer.status_line, "HTTP/1.1 500 Internal Server Error");
  const std::string fault = XmlQuery(answer.body).text("string(//faultstring)");
  // Without memory for the fault's text the runtime sends an empty one.
  if (!fault.empty()) {
    EXPECT_EQ(fault, "Out of memory");
  }
}

TEST(OutOfMemory, TheRequestFailsAndTheServerCarriesOn) {
#ifdef CWMP_SANITIZED_BUILD
  GTEST_SKIP() << "a sanitizer's allocator maps its own address space and aborts when a limit stops it";
#endif
  const std::string heavy = heavy_inform();
  int handler_ran_out = 0;
  // A fresh server per step: the limit is set before its C library has
  // reserved address space for the heap of any connection thread, so that
  // every allocation of a request counts against it.
  for (long margin_kb : {768L, 1024L, 1280L, 1536L, 1792L, 2048L, 2560L, 3072L}) {
    SCOPED_TRACE("address space limited to " + std::to_string(margin_kb) + " KB above the idle server's");
    ServerProcess::Options options;
    options.wait_until_listening = false;
    ServerProcess server(options);
    ASSERT_TRUE(wait_for_listening(server.pid(), test_server_port())) << "the server did not start listening";
    ASSERT_TRUE(wait_for_connection_threads(server.pid())) << "the server did not start its connection threads";
    ProcStats idle = proc_stats(server.pid());
    ASSERT_TRUE(idle.read);
    if (!limit_address_space(server.pid(), static_cast<rlim_t>(idle.vm_size_kb + margin_kb) * 1024))
      GTEST_SKIP() << "prlimit(RLIMIT_AS) on the server is not permitted here";
    HttpAnswer answer = http_exchange(test_server_port(), heavy, 10.0);
    HttpAnswer small = http_exchange(test_server_port(), normal_inform("001010000000556"), 10.0);
    ASSERT_TRUE(limit_address_space(server.pid(), RLIM_INFINITY));
    const std::string console = server.stderr_text();
    const bool dropped = console.find("Connection from 127.0.0.1 dropped: out of memory\n") != std::string::npos;
    std::printf("[ step ] +%5ld KB: heavy %-36s next %-36s%s\n", margin_kb, answer.status_line.c_str(),
                small.status_line.c_str(), dropped ? " (the handler ran out)" : "");
    ASSERT_TRUE(server.running()) << "the server " << server.ended_how() << ":\n" << console;
    expect_answer_or_out_of_memory(answer);
    expect_answer_or_out_of_memory(small);
    if (dropped) ++handler_ran_out;

    HttpAnswer after = http_exchange(test_server_port(), normal_inform("001010000000557"));
    EXPECT_EQ(after.status_line, "HTTP/1.1 200 OK") << "the server stopped answering\n" << server.stderr_text();
  }
  if (handler_ran_out == 0) GTEST_SKIP() << "no step of the limit ran out inside the handler on this machine";
}

}  // namespace
