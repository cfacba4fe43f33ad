// kill -9 under load and a restart lose nothing that was answered: the
// bench's simulator drives 256 routers at the server, which is killed in
// the middle and started again, a few times; afterwards every Inform
// answered is on disk, and no sender line or document is torn.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "fake_trapper.h"
#include "landed_records.h"
#include "server_process.h"

namespace {

constexpr int kRounds = 3;
constexpr int kRouters = 256;
constexpr int kSimSeconds = 3;
// Each round's routers are devices of their own, and no device informs
// twice in a run: no two documents share a file.
constexpr long kDevicesPerRound = 1000000;

pid_t start_simulator(int round, const std::string &expect_file) {
  const std::vector<std::string> args = {
      CWMP_CPE_SIM,
      "--target", "127.0.0.1:" + std::to_string(test_server_port()),
      "--concurrency", std::to_string(kRouters),
      "--seconds", std::to_string(kSimSeconds),
      "--max-seconds", "30",
      "--devices", std::to_string(kDevicesPerRound),
      "--device-base", std::to_string(round * kDevicesPerRound),
      "--no-empty-post",
      // A sanitizer build answers 256 routers in seconds, not milliseconds:
      // a slow answer is still an answer the records must keep.
      "--timeout-ms", "20000",
      "--expect-file", expect_file,
  };
  pid_t pid = fork();
  if (pid == 0) {
    int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, STDOUT_FILENO);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Waits up to `seconds` for the simulator; kills it after that.
void wait_for_simulator(pid_t pid, int seconds) {
  int status = 0;
  for (int waited = 0; waited < seconds * 10; ++waited) {
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "the simulator did not end in " << seconds << " s";
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

// Documents whole in the spool (not the ones still being written).
size_t documents_in_spool() {
  size_t count = 0;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(test_spool_dir(), error))
    if (entry.is_regular_file() && entry.path().filename().string().rfind(".partial", 0) != 0) ++count;
  return count;
}

// Waits up to `seconds` for the spool to hold more than `count` documents,
// so that each kill falls in the middle of answered load however slow the
// build (sanitizers, two cores); false when none came.
bool wait_for_more_documents(size_t count, int seconds) {
  for (int waited = 0; waited < seconds * 20; ++waited) {
    if (documents_in_spool() > count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string value_of(const std::string &summary, const std::string &key) {
  std::smatch found;
  if (!std::regex_search(summary, found, std::regex(" " + key + "=([0-9]+)"))) return "?";
  return found[1];
}

TEST(KillNine, AnsweredInformsSurviveKillAndRestart) {
  char dir_pattern[] = "/tmp/cwmp-kill-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_pattern), nullptr);
  const std::string dir = dir_pattern;
  auto server = std::make_unique<ServerProcess>();
  ServerProcess::Options restart;
  restart.keep_var_dir = true;

  std::string all_expected;
  for (int round = 0; round < kRounds; ++round) {
    const std::string expect_file = dir + "/expect-" + std::to_string(round);
    const size_t documents_before = documents_in_spool();
    pid_t simulator = start_simulator(round, expect_file);
    const bool answered = wait_for_more_documents(documents_before, 30);
    // Killed at a different moment of the load each time.
    std::this_thread::sleep_for(std::chrono::milliseconds(400 + 400 * round));
    server->kill_now();
    server = std::make_unique<ServerProcess>(restart);
    wait_for_simulator(simulator, 40);
    ASSERT_TRUE(answered) << "no document landed in 30 s of load in round " << round;
    std::ifstream in(expect_file);
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_FALSE(text.str().empty()) << "no expect file from round " << round;
    all_expected += text.str();
  }
  server->stop();

  const std::string expect_file = dir + "/expect-all";
  std::ofstream(expect_file) << all_expected;
  std::string summary;
  int status = run_command(std::string(CWMP_SPOOL_AUDIT) + " --sender-prefix " + test_sender_prefix() +
                               " --spool-dir " + test_spool_dir() + " --expect " + expect_file,
                           &summary);
  std::printf("%s", summary.c_str());
  EXPECT_EQ(status, 0) << summary;
  EXPECT_EQ(value_of(summary, "lost"), "0") << summary;
  EXPECT_EQ(value_of(summary, "docs_lost"), "0") << summary;
  EXPECT_EQ(value_of(summary, "malformed"), "0") << summary;
  EXPECT_NE(value_of(summary, "informs_ok"), "0") << summary;

  LandedRecords landed = read_landed_records(test_sender_prefix(), test_spool_dir());
  EXPECT_EQ(faults_text(landed), "");
  std::printf("%d kills: %zu sender files, %zu documents whole, %zu unfinished document files left\n", kRounds,
              landed.sender_files.size(), landed.documents_per_id.size(), landed.partial_files.size());
  std::filesystem::remove_all(dir);
}

}  // namespace
