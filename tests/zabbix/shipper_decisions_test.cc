// What the shipper does with a sender file for each answer of
// zabbix_sender. A fake zabbix_sender on PATH gives the answers (down,
// unreadable line, refused values) that a healthy server does not give on
// demand; the end-to-end test runs the same paths against the real one.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host_directory.h"
#include "line_file.h"
#include "shipper.h"

namespace shipper {
namespace {

using Lines = std::vector<std::string>;

// Held files are aged by their modification time, so the tests run on the
// real clock: kFile is complete at kNow.
const std::int64_t kNow = static_cast<std::int64_t>(time(nullptr));
const std::string kFile = "tlm_sender-" + std::to_string(kNow - 10);

std::string line(const std::string& host, int n) {
  return host + " InternetGatewayDevice.DeviceInfo.UpTime " + std::to_string(kNow - 10) + " \"" +
         std::to_string(n) + "\"";
}

class FakeHostDirectory : public HostDirectory {
 public:
  std::set<std::string> hosts;
  Lines created;
  bool reachable = true;

  std::optional<std::set<std::string>> existing_hosts(const std::vector<std::string>& names) override {
    if (!reachable) return std::nullopt;
    std::set<std::string> found;
    for (const auto& n : names)
      if (hosts.count(n)) found.insert(n);
    return found;
  }
  bool create_host(const std::string& host, std::string& error) override {
    if (!reachable) {
      error = "unreachable";
      return false;
    }
    hosts.insert(host);
    created.push_back(host);
    return true;
  }
};

class ShipperDecisions : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/shipper-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* dir : {"/spool", "/bin"}) ASSERT_EQ(mkdir((root_ + dir).c_str(), 0755), 0);
    ASSERT_EQ(symlink(FAKE_ZABBIX_SENDER, (root_ + "/bin/zabbix_sender").c_str()), 0);
    setenv("PATH", (root_ + "/bin:" + getenv("PATH")).c_str(), 1);
    setenv("FAKE_SENDER_LOG", (root_ + "/calls").c_str(), 1);
    setenv("FAKE_SENDER_PLAN", (root_ + "/plan").c_str(), 1);
    unsetenv("FAKE_SENDER_KNOWN");
    options_.sender_prefix = root_ + "/spool/tlm_sender-";
    options_.state_dir = root_ + "/state";
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

  void write(const std::string& path, const Lines& lines) {
    std::string error;
    ASSERT_TRUE(replace_with_lines(path, lines, error)) << error;
  }
  Lines read(const std::string& path) {
    Lines lines;
    std::string error;
    if (!read_lines(path, lines, error)) return {};
    return lines;
  }
  bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  void plan(const Lines& answers) { write(root_ + "/plan", answers); }
  void known_hosts(const Lines& hosts) {
    write(root_ + "/known", hosts);
    setenv("FAKE_SENDER_KNOWN", (root_ + "/known").c_str(), 1);
  }
  // The input of every zabbix_sender call, in order.
  std::vector<Lines> calls() {
    std::vector<Lines> result;
    for (const auto& l : read(root_ + "/calls")) {
      if (l == "call") result.emplace_back();
      else result.back().push_back(l);
    }
    return result;
  }
  std::string spool(const std::string& name = kFile) { return root_ + "/spool/" + name; }
  std::string rejected(const std::string& name = kFile) { return options_.state_dir + "/rejected/" + name; }

  PassResult pass(HostDirectory* hosts = nullptr, std::int64_t now = kNow) {
    Shipper shipper(options_, hosts, stop_);
    std::string error;
    EXPECT_TRUE(shipper.prepare(error)) << error;
    return shipper.run_pass(now);
  }

  std::string root_;
  ShipperOptions options_;
  std::atomic<bool> stop_{false};
};

TEST_F(ShipperDecisions, EachAnswerDecidesWhatBecomesOfTheFile) {
  const Lines file = {line("IMSI-1", 1), line("IMSI-2", 2), line("IMSI-1", 3)};
  const struct {
    const char* why;
    Lines answers;
    Lines known;  // empty: the server knows every host
    PassResult result;
    Lines left, rejected;
    size_t sender_calls;
  } kCases[] = {
      {"all processed: removed", {"take"}, {}, PassResult::kDone, {}, {}, 1},
      {"server down: kept as it was", {"down"}, {}, PassResult::kNotDelivered, file, {}, 1},
      {"some refused: the batch goes to rejected", {"take"}, {"IMSI-2"}, PassResult::kDone, {}, file, 1},
      {"unreadable line: set aside, the rest sent again",
       {"badline 2", "take"}, {}, PassResult::kDone, {}, {file[1]}, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    TearDown();
    SetUp();
    write(spool(), file);
    plan(c.answers);
    if (!c.known.empty()) known_hosts(c.known);
    EXPECT_EQ(pass(), c.result);
    EXPECT_EQ(read(spool()), c.left);
    EXPECT_EQ(exists(spool()), !c.left.empty());
    EXPECT_EQ(read(rejected()), c.rejected);
    EXPECT_EQ(calls().size(), c.sender_calls);
  }
}

TEST_F(ShipperDecisions, OnlyCompleteSenderFilesAreTaken) {
  options_.grace_seconds = 5;
  write(spool("tlm_sender-" + std::to_string(kNow - 6)), {line("IMSI-1", 1)});  // complete
  write(spool("tlm_sender-" + std::to_string(kNow - 5)), {line("IMSI-1", 2)});  // in its grace
  write(spool("tlm_sender-" + std::to_string(kNow)), {line("IMSI-1", 3)});      // being written
  write(spool("other-1"), {line("IMSI-1", 4)});                                  // not ours
  EXPECT_EQ(pass(), PassResult::kDone);
  EXPECT_EQ(calls(), (std::vector<Lines>{{line("IMSI-1", 1)}}));
  EXPECT_FALSE(exists(spool("tlm_sender-" + std::to_string(kNow - 6))));
  EXPECT_TRUE(exists(spool("tlm_sender-" + std::to_string(kNow - 5))));
  EXPECT_TRUE(exists(spool("tlm_sender-" + std::to_string(kNow))));
  EXPECT_TRUE(exists(spool("other-1")));
}

TEST_F(ShipperDecisions, OlderFilesGoFirstAndAnOutageStopsThePass) {
  const std::string newer = "tlm_sender-" + std::to_string(kNow - 20);
  const std::string older = "tlm_sender-" + std::to_string(kNow - 30);
  write(spool(newer), {line("IMSI-1", 1)});
  write(spool(older), {line("IMSI-1", 2)});
  plan({"take", "down"});
  EXPECT_EQ(pass(), PassResult::kNotDelivered);
  EXPECT_EQ(calls(), (std::vector<Lines>{{line("IMSI-1", 2)}, {line("IMSI-1", 1)}}));
  EXPECT_FALSE(exists(spool(older)));
  EXPECT_TRUE(exists(spool(newer)));
}

TEST_F(ShipperDecisions, ABigFileGoesOneBatchAtATimeAndNoValueTwice) {
  Lines file;
  for (int i = 0; i < 600; ++i) file.push_back(line("IMSI-" + std::to_string(i % 7), i));
  write(spool(), file);
  plan({"take", "down"});
  EXPECT_EQ(pass(), PassResult::kNotDelivered);
  // The first batch was taken and cut off; the file holds the rest.
  EXPECT_EQ(read(spool()), Lines(file.begin() + 250, file.end()));

  // A new process (restart) goes on where the last one stopped.
  EXPECT_EQ(pass(), PassResult::kDone);
  EXPECT_FALSE(exists(spool()));
  Lines taken;
  const auto all = calls();
  ASSERT_EQ(all.size(), 4u);  // 250, then the failed 250, then 250 and 100
  for (size_t i : {0, 2, 3}) {
    EXPECT_LE(all[i].size(), 250u);
    taken.insert(taken.end(), all[i].begin(), all[i].end());
  }
  EXPECT_EQ(taken, file);
}

TEST_F(ShipperDecisions, AMissingSenderProgramKeepsTheFile) {
  options_.sender = root_ + "/bin/no_such_zabbix_sender";
  write(spool(), {line("IMSI-1", 1)});
  EXPECT_EQ(pass(), PassResult::kNotDelivered);
  EXPECT_EQ(read(spool()), Lines{line("IMSI-1", 1)});
}

TEST_F(ShipperDecisions, AMissingSenderDirectoryIsRefusedAtStart) {
  options_.sender_prefix = root_ + "/no-such-dir/tlm_sender-";
  Shipper shipper(options_, nullptr, stop_);
  std::string error;
  EXPECT_FALSE(shipper.prepare(error));
  EXPECT_NE(error.find(root_ + "/no-such-dir"), std::string::npos) << error;
}

TEST_F(ShipperDecisions, AnUnknownHostIsCreatedAndItsValuesLandOnceItIsLoaded) {
  FakeHostDirectory zabbix;
  zabbix.hosts = {"IMSI-1"};
  known_hosts({"IMSI-1"});  // the server's configuration cache
  const Lines file = {line("IMSI-1", 1), line("IMSI-001010000000002", 2), line("IMSI-001010000000002", 3)};
  write(spool(), file);
  EXPECT_EQ(pass(&zabbix), PassResult::kDone);
  EXPECT_EQ(zabbix.created, Lines{"IMSI-001010000000002"});
  EXPECT_FALSE(exists(spool()));
  EXPECT_FALSE(exists(rejected()));
  const std::string held = options_.state_dir + "/held/" + kFile + ".IMSI-001010000000002";
  EXPECT_EQ(read(held), (Lines{file[1], file[2]}));

  struct stat st;
  ASSERT_EQ(stat(held.c_str(), &st), 0);
  const std::int64_t due = st.st_mtime + options_.held_retry_seconds;

  // Tried again before the server has loaded the new host: kept as it was.
  EXPECT_EQ(pass(&zabbix, due), PassResult::kDone);
  EXPECT_EQ(read(held), (Lines{file[1], file[2]}));
  EXPECT_EQ(zabbix.created, Lines{"IMSI-001010000000002"});

  // Loaded: the held values go, and in all each value went out once.
  known_hosts({"IMSI-1", "IMSI-001010000000002"});
  EXPECT_EQ(pass(&zabbix, due + options_.held_retry_seconds), PassResult::kDone);
  EXPECT_FALSE(exists(held));
  const auto all = calls();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], file);
  EXPECT_EQ(all[2], (Lines{file[1], file[2]}));
}

TEST_F(ShipperDecisions, HeldValuesAreRejectedWhenTheHostNeverLoads) {
  FakeHostDirectory zabbix;
  known_hosts({"nobody"});
  write(spool(), {line("IMSI-001010000000002", 1)});
  EXPECT_EQ(pass(&zabbix), PassResult::kDone);
  const std::string held_name = kFile + ".IMSI-001010000000002";
  struct stat st;
  ASSERT_EQ(stat((options_.state_dir + "/held/" + held_name).c_str(), &st), 0);
  EXPECT_EQ(pass(&zabbix, st.st_mtime + options_.host_wait_seconds), PassResult::kDone);
  EXPECT_FALSE(exists(options_.state_dir + "/held/" + held_name));
  EXPECT_EQ(read(rejected(held_name)), Lines{line("IMSI-001010000000002", 1)});
}

TEST_F(ShipperDecisions, WithoutTheApiRefusedValuesAreRejectedNotSentAgain) {
  FakeHostDirectory zabbix;
  zabbix.reachable = false;
  known_hosts({"IMSI-1"});
  const Lines file = {line("IMSI-1", 1), line("IMSI-2", 2)};
  write(spool(), file);
  EXPECT_EQ(pass(&zabbix), PassResult::kDone);
  EXPECT_EQ(read(rejected()), file);
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(ShipperDecisions, SigtermLetsTheRunningSendFinishThenStops) {
  write(spool(), {line("IMSI-1", 1)});
  plan({"sleep 1"});
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string prefix = "--sender-prefix=" + options_.sender_prefix;
    const std::string state = "--state-dir=" + options_.state_dir;
    execl(CWMP_SHIPPER, CWMP_SHIPPER, prefix.c_str(), state.c_str(), "--grace=0", nullptr);
    _exit(127);
  }
  // Wait until the fake sender has been called, then ask the shipper to stop.
  for (int i = 0; i < 200 && !exists(root_ + "/calls"); ++i) usleep(50 * 1000);
  EXPECT_TRUE(exists(root_ + "/calls"));
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(exists(spool()));  // the send that was under way was completed
}

}  // namespace
}  // namespace shipper
