// The delivery on real files and the real zabbix_sender, against a trapper
// on 127.0.0.1 that records every value: the answer it reads and records,
// and the recovery of a batch left in flight, by a new process on the same
// state directory or by the next pass of the same one.
#include "delivery.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

#include "line_file.h"
#include "recording_trapper.h"
#include "sender_outcome.h"

namespace shipper {
namespace {

using Lines = std::vector<std::string>;
using shipper_test::RecordingTrapper;

const std::int64_t kNow = static_cast<std::int64_t>(time(nullptr));

std::string line(const std::string& host, int n) {
  return host + " InternetGatewayDevice.DeviceInfo.UpTime " + std::to_string(kNow - 10) + " \"" + std::to_string(n) +
         "\"";
}

#define SKIP_WITHOUT_ZABBIX_SENDER()     \
  if (access(ZABBIX_SENDER, X_OK) != 0) \
  GTEST_SKIP() << ZABBIX_SENDER " is not installed (package zabbix-sender)"

class Deliveries : public ::testing::Test {
 protected:
  void SetUp() override {
    trapper_ptr_ = std::make_unique<RecordingTrapper>();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/delivery-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::string error;
    for (const char* dir : {"/spool", "/state/rejected", "/state/held"})
      ASSERT_TRUE(make_directories(root_ + dir, error)) << error;
    options_.sender_prefix = root_ + "/spool/tlm_sender-";
    options_.state_dir = root_ + "/state";
    options_.sender = ZABBIX_SENDER;
    options_.zabbix_port = trapper().port();
    options_.sender_timeout_seconds = 1;
    restart();
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

  // A new process on the same state directory.
  void restart() {
    delivery_.reset();
    source_.reset();
    state_ = std::make_unique<StateRecord>(options_.state_dir);
    source_ = std::make_unique<BatchSource>(options_, *state_);
    delivery_ = std::make_unique<Delivery>(options_, *state_, *source_);
    std::string error;
    ASSERT_TRUE(source_->prepare(error)) << error;
    ASSERT_TRUE(state_->load(error)) << error;
  }
  // The next batch of the file `lines` make, claimed.
  std::vector<BatchLine> batch_of(const Lines& lines) {
    std::string error;
    EXPECT_TRUE(replace_with_lines(root_ + "/spool/tlm_sender-" + std::to_string(kNow - 30), lines, error)) << error;
    EXPECT_TRUE(source_->claim_complete_files(kNow));
    auto window = BatchSource::window(source_->claimed_files());
    std::vector<BatchLine> batch;
    EXPECT_EQ(source_->next_batch(window, batch), BatchSource::Fill::kBatch);
    return batch;
  }
  RecordingTrapper& trapper() { return *trapper_ptr_; }
  Journal on_disk() {
    Journal journal;
    std::string error;
    EXPECT_TRUE(load_journal(state_->journal_path(), journal, error)) << error;
    return journal;
  }
  Lines received() {
    Lines values;
    for (const auto& v : trapper().values()) values.push_back(v.host + " " + v.value);
    return values;
  }

  std::unique_ptr<RecordingTrapper> trapper_ptr_;
  std::string root_;
  ShipperOptions options_;
  std::unique_ptr<StateRecord> state_;
  std::unique_ptr<BatchSource> source_;
  std::unique_ptr<Delivery> delivery_;
};

Lines texts(const std::vector<BatchLine>& lines) {
  Lines result;
  for (const auto& l : lines) result.push_back(l.text);
  return result;
}

TEST_F(Deliveries, TheAnswerIsReadAndRecordedBeforeTheBatchIsDecided) {
  SKIP_WITHOUT_ZABBIX_SENDER();
  const Lines file = {line("IMSI-1", 1), line("IMSI-2", 2), line("IMSI-1", 3)};
  const struct {
    const char* why;
    std::set<std::string> known;
    SendResult result;
    long processed, failed;
    bool answer_on_disk;  // before finish(): a refusal's decision may take long
  } kCases[] = {
      {"all taken: only its lines to mark, carried by the next write", {}, SendResult::kTaken, 3, 0, false},
      {"one host unknown: partly refused, the answer written at once", {"IMSI-1"}, SendResult::kPartlyRefused, 2, 1,
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    TearDown();
    SetUp();
    trapper().set_known_hosts(c.known);
    const auto batch = batch_of(file);
    const Delivered d = delivery_->deliver(batch, false, 1);
    ASSERT_EQ(d.status, Delivered::Status::kAnswered);
    EXPECT_EQ(static_cast<SendResult>(d.answer.result), c.result);
    EXPECT_EQ(d.answer.processed, c.processed);
    EXPECT_EQ(d.answer.failed, c.failed);
    EXPECT_EQ(texts(d.lines), file);
    EXPECT_EQ(trapper().requests(), 1);
    const Journal before = on_disk();
    ASSERT_TRUE(before.inflight.has_value()) << "in flight until decided";
    EXPECT_EQ(before.inflight->lines.size(), 3u);
    EXPECT_EQ(before.inflight->answer.has_value(), c.answer_on_disk);

    ASSERT_TRUE(delivery_->finish(!c.answer_on_disk));
    ASSERT_TRUE(state_->save_or_report());
    EXPECT_FALSE(on_disk().inflight.has_value());
  }
}

// The batch of the file's last two lines (the first two are handled) goes
// out whole and gets no answer in time. It is recovered from the journal:
// sent again, alone, unless its answer was recorded. A batch a stopped
// shipper left says so in the log; the next pass of the same one does not.
TEST_F(Deliveries, ABatchLeftInFlightIsRecoveredFromTheJournal) {
  SKIP_WITHOUT_ZABBIX_SENDER();
  const Lines file = {line("IMSI-1", 1), line("IMSI-1", 2), line("IMSI-1", 3), line("IMSI-2", 4)};
  const struct {
    const char* why;
    bool answer_lost;  // else: answered, partly refused, not decided before the stop
    bool restarted;
    bool sent_again;
    const char* logged;  // by the recovery
    const char* not_logged;
  } kCases[] = {
      {"answer lost, then a restart", true, true, true, "the shipper stopped while batch", nullptr},
      {"answer lost, then the next pass", true, false, true, nullptr, "the shipper stopped"},
      {"answer recorded, then a restart", false, true, false, "from the answer Zabbix gave before the shipper stopped",
       nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    TearDown();
    SetUp();
    if (c.answer_lost) trapper().set_answer_delay(std::chrono::milliseconds(1500));
    if (!c.answer_lost) trapper().set_known_hosts({"IMSI-1"});
    auto batch = batch_of(file);
    ASSERT_EQ(batch.size(), 4u);
    source_->mark_handled(batch[0].ref);
    source_->mark_handled(batch[1].ref);
    batch.erase(batch.begin(), batch.begin() + 2);
    const Delivered first = delivery_->deliver(batch, false, 1);
    const Journal left = on_disk();
    ASSERT_TRUE(left.inflight.has_value());
    if (c.answer_lost) {
      EXPECT_EQ(first.status, Delivered::Status::kNotDelivered);
      EXPECT_EQ(left.inflight->unanswered, 1);
      EXPECT_FALSE(left.inflight->answer.has_value());
    } else {
      EXPECT_EQ(first.status, Delivered::Status::kAnswered);
      ASSERT_TRUE(left.inflight->answer.has_value());
    }
    // The late answer is over before the recovery's send.
    trapper().set_answer_delay(std::chrono::milliseconds(0));
    trapper().set_known_hosts({});
    std::this_thread::sleep_for(std::chrono::milliseconds(600));

    if (c.restarted) restart();
    testing::internal::CaptureStderr();
    const Delivered d = delivery_->recover_inflight(1);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(d.status, Delivered::Status::kAnswered) << log;
    EXPECT_EQ(texts(d.lines), (Lines{file[2], file[3]}));
    EXPECT_EQ(d.seq, left.inflight->seq);
    const SendResult expected = c.answer_lost ? SendResult::kTaken : SendResult::kPartlyRefused;
    EXPECT_EQ(static_cast<SendResult>(d.answer.result), expected);
    const Lines once = c.answer_lost ? Lines{"IMSI-1 3", "IMSI-2 4"} : Lines{"IMSI-1 3"};
    Lines expected_values = once;
    if (c.sent_again) expected_values.insert(expected_values.end(), once.begin(), once.end());
    EXPECT_EQ(received(), expected_values) << "the first two lines are handled and never sent";
    EXPECT_EQ(trapper().requests(), c.sent_again ? 2 : 1);
    if (c.logged) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
    if (c.not_logged) {
      EXPECT_EQ(log.find(c.not_logged), std::string::npos) << log;
    }
    ASSERT_TRUE(delivery_->finish(false));
    EXPECT_FALSE(on_disk().inflight.has_value());
  }
}

}  // namespace
}  // namespace shipper
