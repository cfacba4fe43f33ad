// No descriptor left for the files of an Inform (the child's limit lowered
// to what it holds, plus the Inform's own socket): the Inform is answered
// with the fault 8002 and nothing lands; with descriptors again, the next
// one is served and lands whole.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "landed_records.h"
#include "numbered_routers.h"
#include "raw_http.h"
#include "server_process.h"

namespace {

using namespace numbered_routers;

int open_descriptors(pid_t pid) {
  int n = 0;
  for ([[maybe_unused]] const auto &entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    ++n;
  return n;
}

// Sockets among them (the listening one, and connections not yet closed).
int open_sockets(pid_t pid) {
  int n = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    n += !error && target.rfind("socket:", 0) == 0;
  }
  return n;
}

// Lowers or raises the soft limit of the running child.
void set_open_files_limit(pid_t pid, long soft) {
  rlimit limit{static_cast<rlim_t>(soft), static_cast<rlim_t>(1024)};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0) << "prlimit: " << std::strerror(errno);
}

TEST(Descriptors, FaultWhileNoFileCanBeOpenedServedAgainAfter) {
  ServerProcess::Options options;
  options.max_open_files = 1024;
  ServerProcess server(options);
  // At rest: the standard streams, the listening socket, the debug log.
  // The start-up probe's connection may still be open on a loaded machine
  // (its notice comes before its close): counted, it would leave room for
  // one file below.
  for (int waited_ms = 0; open_sockets(server.pid()) > 1; waited_ms += 10) {
    ASSERT_LT(waited_ms, 10000) << "the start-up probe's connection was not closed";
    ::usleep(10 * 1000);
  }
  // The limit leaves room for the Inform's connection, nothing more.
  const int at_rest = open_descriptors(server.pid());
  set_open_files_limit(server.pid(), at_rest + 1);
  for (int n = 1; n <= 3; ++n) {
    HttpAnswer answer = http_exchange(test_server_port(), inform(n));
    expect_internal_error_fault(answer, "r" + std::to_string(n));
  }
  LandedRecords landed = read_landed_records(test_sender_prefix(), test_spool_dir());
  EXPECT_EQ(faults_text(landed), "");
  EXPECT_TRUE(landed.lines_per_host.empty());
  EXPECT_TRUE(landed.documents_per_id.empty());
  EXPECT_TRUE(landed.partial_files.empty());
  EXPECT_NE(server.stderr_text().find("sender file not written: open "), std::string::npos) << server.stderr_text();
  EXPECT_NE(server.stderr_text().find("device document not written: open "), std::string::npos)
      << server.stderr_text();
  std::printf("with %d descriptors: 3 Informs answered 8002, %zu lines and %zu documents landed\n", at_rest + 1,
              landed.lines_per_host.size(), landed.documents_per_id.size());

  set_open_files_limit(server.pid(), 1024);
  HttpAnswer answer = http_exchange(test_server_port(), inform(4));
  expect_inform_response(answer, "r4");
  landed = read_landed_records(test_sender_prefix(), test_spool_dir());
  EXPECT_EQ(faults_text(landed), "");
  EXPECT_EQ(landed.lines_per_host[host(4)], kLinesPerInform);
  EXPECT_EQ(landed.documents_per_id[encoded_id(4)], 1);
}

}  // namespace
