// A full disk under the sender prefix, the spool directory, or both (small
// tmpfs mounts made by the test): an Inform not stored whole is answered
// with the fault 8002, nothing torn or empty is left, and once space is
// free again the next Informs land whole and every sender file passes the
// real zabbix_sender.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "fake_trapper.h"
#include "landed_records.h"
#include "numbered_routers.h"
#include "raw_http.h"
#include "server_process.h"
#include "tmpfs_mount.h"

namespace {

namespace fs = std::filesystem;
using namespace numbered_routers;

constexpr long kBedBytes = 2 * 1024 * 1024;
// Left free on a full side: a few Informs' lines (4.8 KB each) or one
// document (6.9 KB) fit, then a record runs into the end of the disk.
constexpr long kLeftFree = 3 * 4096;
constexpr const char *kZabbixSender = "/usr/bin/zabbix_sender";

// Takes all but `left` bytes of the disk behind `dir` with one file.
std::string fill(const TmpfsMount &disk, const std::string &name, long left) {
  const std::string path = disk.dir() + "/" + name;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  long size = disk.free_bytes() - left;
  if (fd < 0 || size <= 0 || ::fallocate(fd, 0, 0, size) != 0)
    throw std::runtime_error("cannot fill " + disk.dir());
  ::close(fd);
  return path;
}

enum class Answer { stored, not_stored, other };

Answer answer_to(int n) {
  HttpAnswer answer = http_exchange(test_server_port(), inform(n));
  if (answer.status_line == "HTTP/1.1 200 OK" && answer.body.find("InformResponse") != std::string::npos)
    return Answer::stored;
  if (is_internal_error_fault(answer)) {
    expect_internal_error_fault(answer, "r" + std::to_string(n));
    return Answer::not_stored;
  }
  ADD_FAILURE() << "Inform " << n << " answered neither way:\n" << answer.raw;
  return Answer::other;
}

// Informs first..last from `clients` clients at once; the answer of each.
std::map<int, Answer> send_informs(int first, int last, int clients) {
  std::map<int, Answer> answers;
  std::mutex lock;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      for (int n = first + c; n <= last; n += clients) {
        Answer a = answer_to(n);
        std::lock_guard<std::mutex> hold(lock);
        answers[n] = a;
      }
    });
  for (std::thread &t : threads) t.join();
  return answers;
}

void expect_each_file_passes_zabbix_sender(const LandedRecords &landed) {
  ASSERT_EQ(::access(kZabbixSender, X_OK), 0) << kZabbixSender << " is missing: bash scripts/install-deps.sh test (zabbix-sender, or zabbix-agent on Debian 12)";
  for (const std::string &file : landed.sender_files) {
    FakeTrapper trapper;
    std::string output;
    int status = run_command(std::string(kZabbixSender) + " -T -i " + file + " -z 127.0.0.1 -p " +
                                 std::to_string(trapper.port()),
                             &output);
    EXPECT_EQ(status, 0) << file << ":\n" << output;
    EXPECT_NE(output.find("failed: 0"), std::string::npos) << file << ":\n" << output;
    std::ifstream in(file);
    size_t lines = static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
    EXPECT_EQ(trapper.received().size(), lines) << file << ":\n" << output;
  }
}

struct Case {
  const char *why;
  bool sender_full, spool_full;
};

TEST(DiskFull, FaultWhileFullNothingTornAndWholeOnceFreed) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting the tmpfs of a full disk needs root";
  const Case kCases[] = {
      {"sender prefix full", true, false},
      {"spool directory full", false, true},
      {"both full", true, true},
  };
  int next = 1;
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.why);
    const std::string var = test_var_dir();
    TmpfsMount sender_disk(var, kBedBytes);
    if (!sender_disk.mounted()) GTEST_SKIP() << sender_disk.why_not();
    TmpfsMount spool_disk(test_spool_dir().substr(0, test_spool_dir().size() - 1), kBedBytes);
    if (!spool_disk.mounted()) GTEST_SKIP() << spool_disk.why_not();
    std::vector<std::string> fillers;
    if (c.sender_full) fillers.push_back(fill(sender_disk, "filler", kLeftFree));
    if (c.spool_full) fillers.push_back(fill(spool_disk, ".filler", kLeftFree));

    ServerProcess::Options options;
    options.keep_var_dir = true;
    ServerProcess server(options);

    // Full: some Informs fit, then each one that does not is answered 8002.
    const int full_first = next, full_last = next + 23;
    std::map<int, Answer> full = send_informs(full_first, full_last, 4);
    LandedRecords landed = read_landed_records(test_sender_prefix(), test_spool_dir(), fillers);
    EXPECT_EQ(faults_text(landed), "");
    EXPECT_TRUE(landed.partial_files.empty()) << landed.partial_files.front();
    int not_stored = 0;
    for (const auto &[n, answer] : full) {
      SCOPED_TRACE("Inform " + std::to_string(n));
      const int lines = landed.lines_per_host[host(n)], documents = landed.documents_per_id[encoded_id(n)];
      if (answer == Answer::stored) {
        EXPECT_EQ(lines, kLinesPerInform);
        EXPECT_EQ(documents, 1);
      } else {
        ++not_stored;
        EXPECT_LE(lines, kLinesPerInform);
        EXPECT_LE(documents, 1);
      }
      if (!c.sender_full) {
        EXPECT_EQ(lines, kLinesPerInform);
      }
      if (!c.spool_full) {
        EXPECT_EQ(documents, 1);
      }
    }
    int lines_landed = 0, documents_landed = 0;
    for (const auto &[n, answer] : full) {
      lines_landed += landed.lines_per_host[host(n)];
      documents_landed += landed.documents_per_id[encoded_id(n)];
    }
    std::printf("%s: %zu Informs, %d answered 8002; %d of %zu lines and %d documents landed\n", c.why,
                full.size(), not_stored, lines_landed, full.size() * kLinesPerInform, documents_landed);
    EXPECT_GE(not_stored, 12) << "the bed did not fill";
    EXPECT_NE(server.stderr_text().find(" not written: write "), std::string::npos) << server.stderr_text();

    // Freed: every Inform lands whole again.
    for (const std::string &filler : fillers) fs::remove(filler);
    const int freed_first = full_last + 1, freed_last = full_last + 5;
    for (int n = freed_first; n <= freed_last; ++n) EXPECT_EQ(answer_to(n), Answer::stored) << n;
    landed = read_landed_records(test_sender_prefix(), test_spool_dir(), fillers);
    EXPECT_EQ(faults_text(landed), "");
    for (int n = freed_first; n <= freed_last; ++n) {
      EXPECT_EQ(landed.lines_per_host[host(n)], kLinesPerInform) << n;
      EXPECT_EQ(landed.documents_per_id[encoded_id(n)], 1) << n;
    }
    expect_each_file_passes_zabbix_sender(landed);
    server.stop();
    next = freed_last + 1;
  }
}

}  // namespace
