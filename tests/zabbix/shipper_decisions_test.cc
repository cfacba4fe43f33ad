// What the shipper does with a sender file for each answer of
// zabbix_sender. A fake zabbix_sender on PATH gives the answers (down,
// unreadable line, refused values) that a healthy server does not give on
// demand; the end-to-end test runs the same paths against the real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "fake_host_directory.h"
#include "journal.h"
#include "fake_sender_root.h"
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

class ShipperDecisions : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_fake_sender_root("shipper-test");
    ASSERT_FALSE(root_.empty());
    setenv("FAKE_SENDER_LOG", (root_ + "/calls").c_str(), 1);
    setenv("FAKE_SENDER_PLAN", (root_ + "/plan").c_str(), 1);
    unsetenv("FAKE_SENDER_KNOWN");
    options_.sender_prefix = root_ + "/spool/tlm_sender-";
    options_.state_dir = root_ + "/state";
    options_.settle_seconds = 0;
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
  // Where a file waits once the shipper has claimed it.
  std::string claimed(const std::string& name = kFile) { return options_.state_dir + "/claimed/" + name; }
  // The files of `dir` whose names end in `suffix`, in name order.
  std::vector<std::string> files_ending(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> found;
    if (DIR* d = opendir(dir.c_str())) {
      while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name[0] != '.' && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
          found.push_back(dir + "/" + name);
      }
      closedir(d);
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  // Every line set aside for `reason`, from all files of rejected/.
  Lines rejected(const std::string& reason) {
    Lines all;
    for (const auto& path : files_ending(options_.state_dir + "/rejected", "." + reason)) {
      const Lines lines = read(path);
      all.insert(all.end(), lines.begin(), lines.end());
    }
    return all;
  }
  Lines all_rejected() {
    Lines all;
    for (const char* reason : {"partly-refused", "unreadable", "no-line-end", "host-not-loaded"}) {
      const Lines lines = rejected(reason);
      all.insert(all.end(), lines.begin(), lines.end());
    }
    return all;
  }
  // The one held file of `host`, or "" if there is none or several.
  std::string held_file(const std::string& host) {
    const auto found = files_ending(options_.state_dir + "/held", "." + host);
    return found.size() == 1 ? found[0] : "";
  }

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
    Lines left;
    const char* reason;  // of the rejected lines
    Lines rejected;
    size_t sender_calls;
  } kCases[] = {
      {"all processed: removed", {"take"}, {}, PassResult::kDone, {}, "", {}, 1},
      {"server down: kept as it was", {"down"}, {}, PassResult::kNotDelivered, file, "", {}, 1},
      {"some refused, no API to say which: the batch goes to rejected", {"take"}, {"IMSI-2"}, PassResult::kDone,
       {}, "partly-refused", file, 1},
      {"unreadable line: set aside, the rest sent again",
       {"badline 2", "take"}, {}, PassResult::kDone, {}, "unreadable", {file[1]}, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    TearDown();
    SetUp();
    write(spool(), file);
    plan(c.answers);
    if (!c.known.empty()) known_hosts(c.known);
    EXPECT_EQ(pass(), c.result);
    EXPECT_FALSE(exists(spool()));  // claimed before it was read
    EXPECT_EQ(read(claimed()), c.left);
    EXPECT_EQ(exists(claimed()), !c.left.empty());
    EXPECT_EQ(all_rejected(), c.rejected);
    if (*c.reason) {
      EXPECT_EQ(rejected(c.reason), c.rejected);
    }
    EXPECT_EQ(calls().size(), c.sender_calls);
  }
}

TEST_F(ShipperDecisions, OlderFilesGoFirstAndAnOutageStopsThePass) {
  const std::string newer = "tlm_sender-" + std::to_string(kNow - 20);
  const std::string older = "tlm_sender-" + std::to_string(kNow - 30);
  // One line per batch, so that the two files take two batches.
  options_.batch_lines = 1;
  write(spool(newer), {line("IMSI-1", 1)});
  write(spool(older), {line("IMSI-1", 2)});
  plan({"take", "down"});
  EXPECT_EQ(pass(), PassResult::kNotDelivered);
  EXPECT_EQ(calls(), (std::vector<Lines>{{line("IMSI-1", 2)}, {line("IMSI-1", 1)}}));
  EXPECT_FALSE(exists(claimed(older)));
  EXPECT_EQ(read(claimed(newer)), Lines{line("IMSI-1", 1)});
}

TEST_F(ShipperDecisions, ABigFileGoesOneBatchAtATimeAndNoValueTwice) {
  Lines file;
  for (int i = 0; i < 600; ++i) file.push_back(line("IMSI-" + std::to_string(i % 7), i));
  write(spool(), file);
  plan({"take", "down"});
  EXPECT_EQ(pass(), PassResult::kNotDelivered);
  // The first batch was taken; the file stays whole until all of it is.
  EXPECT_EQ(read(claimed()), file);

  // A new process (restart) goes on where the last one stopped.
  EXPECT_EQ(pass(), PassResult::kDone);
  EXPECT_FALSE(exists(claimed()));
  Lines taken;
  const auto all = calls();
  ASSERT_EQ(all.size(), 4u);  // 250, then the failed 250, then 250 and 100
  for (size_t i : {0, 2, 3}) {
    EXPECT_LE(all[i].size(), 250u);
    taken.insert(taken.end(), all[i].begin(), all[i].end());
  }
  EXPECT_EQ(taken, file);
}

// A writer that opened the file before its claim and does not lock it
// appends while its lines are being sent: the file is not removed with the
// new line unsent; the next pass sends that line alone.
TEST_F(ShipperDecisions, ALateAppendWithoutALockIsSentNotLost) {
  const Lines file = {line("IMSI-1", 1), line("IMSI-1", 2)};
  const std::string late = line("IMSI-1", 3);
  write(spool(), file);
  const int fd = open(spool().c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  setenv("FAKE_SENDER_STARTED", (root_ + "/started").c_str(), 1);
  plan({"sleep 1"});
  std::thread writer([&] {
    for (int i = 0; i < 200 && !exists(root_ + "/started"); ++i) usleep(50 * 1000);
    const std::string text = late + "\n";
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  });
  const PassResult first = pass();
  writer.join();
  close(fd);
  unsetenv("FAKE_SENDER_STARTED");
  EXPECT_EQ(first, PassResult::kDone);
  EXPECT_EQ(read(claimed()), (Lines{file[0], file[1], late}));

  EXPECT_EQ(pass(), PassResult::kDone);
  EXPECT_FALSE(exists(claimed()));
  EXPECT_EQ(calls(), (std::vector<Lines>{file, {late}}));
  EXPECT_EQ(all_rejected(), Lines{});
}

TEST_F(ShipperDecisions, AMissingSenderProgramKeepsTheFile) {
  options_.sender = root_ + "/bin/no_such_zabbix_sender";
  write(spool(), {line("IMSI-1", 1)});
  EXPECT_EQ(pass(), PassResult::kNotDelivered);
  EXPECT_EQ(read(claimed()), Lines{line("IMSI-1", 1)});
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
  EXPECT_FALSE(exists(claimed()));
  EXPECT_EQ(all_rejected(), Lines{});
  const std::string held = held_file("IMSI-001010000000002");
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

TEST_F(ShipperDecisions, AQuotedHostIsCreatedUnderItsNameWithoutQuotes) {
  FakeHostDirectory zabbix;
  known_hosts({"nobody"});
  const std::string host = "IMSI-001010000000002";
  const std::string quoted = "\"" + host + "\"" + line(host, 1).substr(host.size());
  write(spool(), {quoted});
  EXPECT_EQ(pass(&zabbix), PassResult::kDone);
  EXPECT_EQ(zabbix.created, Lines{"IMSI-001010000000002"});
  EXPECT_EQ(read(held_file("IMSI-001010000000002")), Lines{quoted});
}

TEST_F(ShipperDecisions, HeldValuesAreRejectedWhenTheHostNeverLoads) {
  FakeHostDirectory zabbix;
  known_hosts({"nobody"});
  write(spool(), {line("IMSI-001010000000002", 1)});
  EXPECT_EQ(pass(&zabbix), PassResult::kDone);
  const std::string held = held_file("IMSI-001010000000002");
  struct stat st;
  ASSERT_EQ(stat(held.c_str(), &st), 0);
  EXPECT_EQ(pass(&zabbix, st.st_mtime + options_.host_wait_seconds), PassResult::kDone);
  EXPECT_FALSE(exists(held));
  EXPECT_EQ(rejected("host-not-loaded"), Lines{line("IMSI-001010000000002", 1)});
}

// A held batch tried again once its host exists: what Zabbix's answer makes
// of it, and how often its values go out in all. Values Zabbix took are
// never sent again; a held batch it took in part is set aside whole (the
// answer does not say which values were stored), not kept and resent.
TEST_F(ShipperDecisions, EachAnswerToAHeldBatchDecidesItsFate) {
  const std::string young = "IMSI-001010000000002";
  const Lines file = {line("IMSI-1", 1), line(young, 2), line(young, 3)};
  const Lines held_lines = {file[1], file[2]};
  const struct {
    const char* why;
    const char* answer;  // of the fake zabbix_sender to the held batch's first retry
    Lines known;         // the server's configuration cache at the retries
    bool held_after;     // the held file still waits after the first retry
    Lines rejected;      // set aside as partly refused
    size_t held_sends;   // sends of the held values over two retries
  } kCases[] = {
      {"all taken: the held file goes, sent once", "take", {"IMSI-1", young}, false, {}, 1},
      {"partly taken: set aside whole, never sent again", "partly 1", {"IMSI-1", young}, false, held_lines, 1},
      {"none taken, the host not loaded yet: kept and tried again", "take", {"IMSI-1"}, true, {}, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    TearDown();
    SetUp();
    FakeHostDirectory zabbix;
    zabbix.hosts = {"IMSI-1"};
    known_hosts({"IMSI-1"});
    write(spool(), file);
    ASSERT_EQ(pass(&zabbix), PassResult::kDone);
    const std::string held = held_file(young);
    ASSERT_EQ(read(held), held_lines);
    struct stat st;
    ASSERT_EQ(stat(held.c_str(), &st), 0);
    const std::int64_t due = st.st_mtime + options_.held_retry_seconds;

    known_hosts(c.known);
    plan({c.answer});
    EXPECT_EQ(pass(&zabbix, due), PassResult::kDone);
    EXPECT_EQ(exists(held), c.held_after);
    EXPECT_EQ(rejected("partly-refused"), c.rejected);
    EXPECT_EQ(pass(&zabbix, due + options_.held_retry_seconds), PassResult::kDone);

    const auto all = calls();
    EXPECT_EQ(static_cast<size_t>(std::count(all.begin(), all.end(), held_lines)), c.held_sends);
    EXPECT_EQ(all.size(), 1 + c.held_sends);
    EXPECT_EQ(all.front(), file) << "the file's first send";
  }
}

TEST_F(ShipperDecisions, WithoutTheApiRefusedValuesWaitUnsentThenTheMissingHostIsCreated) {
  FakeHostDirectory zabbix;
  zabbix.reachable = false;
  zabbix.hosts = {"IMSI-1"};
  known_hosts({"IMSI-1"});
  const Lines file = {line("IMSI-1", 1), line("IMSI-001010000000002", 2)};
  write(spool(), file);
  EXPECT_EQ(pass(&zabbix), PassResult::kDone);
  EXPECT_EQ(all_rejected(), Lines{});
  EXPECT_EQ(calls().size(), 1u);
  const auto undecided = files_ending(options_.state_dir + "/held", "+undecided-1");
  ASSERT_EQ(undecided.size(), 1u);
  EXPECT_EQ(read(undecided[0]), file);

  // Still no API: nothing is sent, nothing rejected.
  EXPECT_EQ(pass(&zabbix, kNow + 100), PassResult::kDone);
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_TRUE(exists(undecided[0]));

  // The API answers: the missing host is created, only its value is held,
  // and it goes once the server has loaded it; IMSI-1's value is not sent again.
  zabbix.reachable = true;
  EXPECT_EQ(pass(&zabbix, kNow + 200), PassResult::kDone);
  EXPECT_EQ(zabbix.created, Lines{"IMSI-001010000000002"});
  EXPECT_FALSE(exists(undecided[0]));
  EXPECT_EQ(read(held_file("IMSI-001010000000002")), Lines{file[1]});
  known_hosts({"IMSI-1", "IMSI-001010000000002"});
  EXPECT_EQ(pass(&zabbix, kNow + 300), PassResult::kDone);
  EXPECT_EQ(held_file("IMSI-001010000000002"), "");
  EXPECT_EQ(calls(), (std::vector<Lines>{file, {file[1]}}));
  EXPECT_EQ(all_rejected(), Lines{});
}

// The API explains no refusal: hosts and items are all as they should be.
class ApiWithoutFaults : public FakeHostDirectory {
 public:
  std::optional<std::map<Item, std::string>> refusal_reasons(const std::vector<Item>&) override {
    return std::map<Item, std::string>{};
  }
};

// A batch with a host the API has but Zabbix's configuration cache not yet
// (created after its last reload): Zabbix's "failed" is that host's lines.
// Those are held and sent once the host is loaded; the others were taken
// and go nowhere; nothing is set aside.
TEST_F(ShipperDecisions, AHostTheApiHasButTheServerHasNotLoadedIsHeldNotSetAside) {
  const std::string young = "IMSI-001010000000002", other = "IMSI-001010000000003";
  const struct {
    const char* why;
    Lines earlier;  // a batch taken before, by the same shipper
    Lines file;
    Lines held;     // of `young`
  } kCases[] = {
      {"one loaded host, one young", {},
       {line("IMSI-1", 1), line(young, 2), line("IMSI-1", 3), line(young, 4), line(young, 5)},
       {line(young, 2), line(young, 4), line(young, 5)}},
      {"as many lines of the young host as of one whose values were taken before", {line(other, 9)},
       {line(other, 1), line(young, 2), line(other, 3), line(young, 4)}, {line(young, 2), line(young, 4)}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    TearDown();
    SetUp();
    ApiWithoutFaults zabbix;
    zabbix.hosts = {"IMSI-1", young, other};
    known_hosts({"IMSI-1", other});  // the server's cache
    Shipper shipper(options_, &zabbix, stop_);
    std::string error;
    ASSERT_TRUE(shipper.prepare(error)) << error;
    if (!c.earlier.empty()) {
      write(spool("tlm_sender-" + std::to_string(kNow - 30)), c.earlier);
      ASSERT_EQ(shipper.run_pass(kNow), PassResult::kDone);
    }
    write(spool(), c.file);
    ASSERT_EQ(shipper.run_pass(kNow), PassResult::kDone);
    EXPECT_EQ(all_rejected(), Lines{});
    EXPECT_EQ(rejected("refused"), Lines{});
    EXPECT_EQ(read(held_file(young)), c.held);
    EXPECT_EQ(held_file("IMSI-1"), "");
    EXPECT_EQ(held_file(other), "");
    EXPECT_TRUE(zabbix.created.empty());

    // Loaded: the held values go once; nothing else is sent again.
    known_hosts({"IMSI-1", other, young});
    ASSERT_EQ(shipper.run_pass(kNow + options_.host_wait_seconds / 2), PassResult::kDone);
    EXPECT_EQ(held_file(young), "");
    std::vector<Lines> expected;
    if (!c.earlier.empty()) expected.push_back(c.earlier);
    expected.push_back(c.file);
    expected.push_back(c.held);
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(all_rejected(), Lines{});
  }
}

// The API answers which hosts exist but not why values were refused: the
// batch waits whole as undecided (values Zabbix stored are not set aside),
// and once the API answers, the same routing as a fresh answer decides it,
// holding the host the server had not loaded.
TEST_F(ShipperDecisions, RefusalsTheApiCannotExplainWaitUndecidedUntilItCan) {
  const std::string loaded = "IMSI-001010000000001", young = "IMSI-001010000000002";
  FakeHostDirectory zabbix;
  zabbix.hosts = {loaded, young};
  known_hosts({loaded});  // the server's cache
  Shipper shipper(options_, &zabbix, stop_);
  std::string error;
  ASSERT_TRUE(shipper.prepare(error)) << error;
  const Lines earlier = {line(loaded, 9)};
  write(spool("tlm_sender-" + std::to_string(kNow - 30)), earlier);
  ASSERT_EQ(shipper.run_pass(kNow), PassResult::kDone);

  const Lines file = {line(loaded, 1), line(young, 2), line(loaded, 3), line(young, 4)};
  write(spool(), file);
  ASSERT_EQ(shipper.run_pass(kNow), PassResult::kDone);
  const auto undecided = files_ending(options_.state_dir + "/held", "+undecided-2");
  ASSERT_EQ(undecided.size(), 1u);
  EXPECT_EQ(read(undecided[0]), file);
  EXPECT_EQ(all_rejected(), Lines{});
  EXPECT_EQ(rejected("refused"), Lines{});
  EXPECT_FALSE(exists(claimed()));

  // Still no answer to that question: it waits on, nothing sent.
  ASSERT_EQ(shipper.run_pass(kNow + 100), PassResult::kDone);
  EXPECT_TRUE(exists(undecided[0]));
  EXPECT_EQ(calls(), (std::vector<Lines>{earlier, file}));

  // The API answers and explains nothing: the young host's values are
  // held, the loaded one's were stored and go nowhere.
  zabbix.reasons = std::map<HostDirectory::Item, std::string>{};
  ASSERT_EQ(shipper.run_pass(kNow + 200), PassResult::kDone);
  EXPECT_FALSE(exists(undecided[0]));
  EXPECT_EQ(read(held_file(young)), (Lines{file[1], file[3]}));
  EXPECT_EQ(held_file(loaded), "");
  EXPECT_EQ(all_rejected(), Lines{});
  EXPECT_TRUE(zabbix.created.empty());

  known_hosts({loaded, young});
  ASSERT_EQ(shipper.run_pass(kNow + 300), PassResult::kDone);
  EXPECT_EQ(held_file(young), "");
  EXPECT_EQ(calls(), (std::vector<Lines>{earlier, file, {file[1], file[3]}}));
  EXPECT_EQ(all_rejected(), Lines{});
  EXPECT_EQ(rejected("refused"), Lines{});
}

// After a kill -9 the journal names the batch that was in flight; the next
// start finishes it from Zabbix's answer when the answer was recorded, and
// sends it once more only when it was not.
TEST_F(ShipperDecisions, ARestartFinishesTheBatchInFlightFromTheJournal) {
  const Lines file = {line("IMSI-1", 1), line("IMSI-2", 2), line("IMSI-1", 3)};
  const struct {
    const char* why;
    bool answered;
    Lines sent_again;
    Lines set_aside;
  } kCases[] = {
      {"answer recorded (one value refused): decided from it, nothing sent again", true, {}, {file[0], file[1]}},
      {"no answer: that batch alone is sent again", false, {file[0], file[1]}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    TearDown();
    SetUp();
    write(spool(), file);
    plan({"down"});
    ASSERT_EQ(pass(), PassResult::kNotDelivered);  // claims the file, sends nothing
    // What a shipper killed during a send of the first two lines leaves.
    Journal journal;
    std::string error;
    ASSERT_TRUE(load_journal(options_.state_dir + "/journal", journal, error)) << error;
    InflightBatch batch;
    batch.seq = journal.next_seq++;
    batch.lines = {{claimed(), 0}, {claimed(), file[0].size() + 1}};
    if (c.answered) batch.answer = BatchAnswer{static_cast<int>(SendResult::kPartlyRefused), 1, 1, 2, 0, ""};
    journal.inflight = batch;
    ASSERT_TRUE(save_journal(options_.state_dir + "/journal", journal, error)) << error;

    EXPECT_EQ(pass(), PassResult::kDone);
    const auto all = calls();
    ASSERT_GE(all.size(), 2u);
    std::vector<Lines> expected = {file};  // the try that found the server down
    if (!c.sent_again.empty()) expected.push_back(c.sent_again);
    expected.push_back({file[2]});  // the rest of the file, once
    EXPECT_EQ(all, expected);
    EXPECT_EQ(rejected("partly-refused"), c.set_aside);
    EXPECT_FALSE(exists(claimed()));
  }
}

TEST_F(ShipperDecisions, SigtermLetsTheRunningSendFinishThenStops) {
  const struct {
    const char* why;
    bool to_group;
  } kCases[] = {
      {"SIGTERM to the shipper", false},
      {"SIGTERM to its process group, as a Ctrl-C does", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    TearDown();
    SetUp();
    setenv("FAKE_SENDER_STARTED", (root_ + "/started").c_str(), 1);
    write(spool(), {line("IMSI-1", 1)});
    plan({"sleep 1"});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setpgid(0, 0);
      const std::string prefix = "--sender-prefix=" + options_.sender_prefix;
      const std::string state = "--state-dir=" + options_.state_dir;
      execl(CWMP_SHIPPER, CWMP_SHIPPER, prefix.c_str(), state.c_str(), "--grace=0", "--settle=0", "--self-monitor=0", nullptr);
      _exit(127);
    }
    // Wait until the fake sender runs, then ask the shipper to stop.
    for (int i = 0; i < 200 && !exists(root_ + "/started"); ++i) usleep(50 * 1000);
    EXPECT_TRUE(exists(root_ + "/started"));
    EXPECT_FALSE(exists(root_ + "/calls"));  // still sending
    kill(c.to_group ? -child : child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(calls(), std::vector<Lines>{{line("IMSI-1", 1)}});  // the send under way was completed
    EXPECT_FALSE(exists(spool()));
    EXPECT_FALSE(exists(claimed()));
    unsetenv("FAKE_SENDER_STARTED");
  }
}

}  // namespace
}  // namespace shipper
