// The batch source on real files in a temporary directory: which sender
// files it claims, the order of its batches across files, where a batch
// resumes after a restart, when a file is removed, when a held file is due.
#include "batch_source.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "line_file.h"

namespace shipper {
namespace {

using Lines = std::vector<std::string>;

const std::int64_t kNow = static_cast<std::int64_t>(time(nullptr));

std::string line(const std::string& host, int n) {
  return host + " InternetGatewayDevice.DeviceInfo.UpTime " + std::to_string(kNow - 10) + " \"" + std::to_string(n) +
         "\"";
}

Lines texts(const std::vector<BatchLine>& batch) {
  Lines result;
  for (const auto& l : batch) result.push_back(l.text);
  return result;
}

class BatchSources : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/batch-source-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::string error;
    ASSERT_TRUE(make_directories(root_ + "/spool", error)) << error;
    ASSERT_TRUE(make_directories(root_ + "/state/held", error)) << error;
    options_.sender_prefix = root_ + "/spool/tlm_sender-";
    options_.state_dir = root_ + "/state";
    options_.grace_seconds = 5;
    restart();
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

  // A new process on the same directories: the journal as last saved.
  void restart() {
    source_.reset();
    state_ = std::make_unique<StateRecord>(options_.state_dir);
    source_ = std::make_unique<BatchSource>(options_, *state_);
    std::string error;
    ASSERT_TRUE(source_->prepare(error)) << error;
    ASSERT_TRUE(state_->load(error)) << error;
    source_->forget_gone_files();
  }
  void write(const std::string& path, const Lines& lines) {
    std::string error;
    ASSERT_TRUE(replace_with_lines(path, lines, error)) << error;
  }
  bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  std::string spool(const std::string& name) { return root_ + "/spool/" + name; }
  std::string claimed(const std::string& name) { return options_.state_dir + "/claimed/" + name; }
  std::string sender_name(std::int64_t second) { return "tlm_sender-" + std::to_string(second); }
  // Every batch of the claimed files, each marked handled as a delivery
  // that was answered would.
  std::vector<Lines> drain(size_t most = 20) {
    std::vector<Lines> batches;
    auto window = BatchSource::window(source_->claimed_files());
    std::vector<BatchLine> batch;
    while (batches.size() < most && source_->next_batch(window, batch) == BatchSource::Fill::kBatch) {
      batches.push_back(texts(batch));
      for (const auto& l : batch) source_->mark_handled(l.ref);
    }
    return batches;
  }

  std::string root_;
  ShipperOptions options_;
  std::unique_ptr<StateRecord> state_;
  std::unique_ptr<BatchSource> source_;
};

TEST_F(BatchSources, OnlyCompleteSenderFilesAreClaimed) {
  const struct {
    const char* why;
    std::string name;
    bool claimed;
  } kCases[] = {
      {"its second is over by more than the grace", sender_name(kNow - 6), true},
      {"in its grace", sender_name(kNow - 5), false},
      {"being written", sender_name(kNow), false},
      {"not a sender file", "other-1", false},
      {"the prefix without a second", "tlm_sender-", false},
  };
  for (const auto& c : kCases) write(spool(c.name), {line("IMSI-1", 1)});
  EXPECT_TRUE(source_->claim_complete_files(kNow));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(exists(claimed(c.name)), c.claimed);
    EXPECT_EQ(exists(spool(c.name)), !c.claimed);
  }
  EXPECT_EQ(source_->claimed_files(), Lines{claimed(sender_name(kNow - 6))});
  EXPECT_FALSE(source_->claim_complete_files(kNow)) << "nothing more to claim";
}

// Three files, the middle one claimed twice (an append after the first
// claim made its name again): batches of three lines take them oldest
// first, across files, and each file goes once its lines are handled.
TEST_F(BatchSources, BatchesSpanFilesOldestFirstAndFinishedFilesGo) {
  options_.batch_lines = 3;
  const std::string older = sender_name(kNow - 30), newer = sender_name(kNow - 20);
  write(spool(newer), {line("IMSI-1", 5)});
  write(spool(older), {line("IMSI-1", 1), line("IMSI-2", 2)});
  ASSERT_TRUE(source_->claim_complete_files(kNow));
  write(spool(older), {line("IMSI-1", 3), line("IMSI-2", 4)});
  ASSERT_TRUE(source_->claim_complete_files(kNow));
  EXPECT_EQ(source_->claimed_files(), (Lines{claimed(older), claimed(older + ".1"), claimed(newer)}));

  auto window = BatchSource::window(source_->claimed_files());
  std::vector<BatchLine> batch;
  ASSERT_EQ(source_->next_batch(window, batch), BatchSource::Fill::kBatch);
  EXPECT_EQ(texts(batch), (Lines{line("IMSI-1", 1), line("IMSI-2", 2), line("IMSI-1", 3)}));
  EXPECT_EQ(batch[2].ref.source, claimed(older + ".1"));
  EXPECT_EQ(batch[2].ref.offset, 0u);
  for (const auto& l : batch) source_->mark_handled(l.ref);

  ASSERT_EQ(source_->next_batch(window, batch), BatchSource::Fill::kBatch);
  EXPECT_EQ(texts(batch), (Lines{line("IMSI-2", 4), line("IMSI-1", 5)}));
  EXPECT_FALSE(exists(claimed(older))) << "all its lines are handled";
  EXPECT_TRUE(exists(claimed(older + ".1"))) << "a line of it is in the batch";
  for (const auto& l : batch) source_->mark_handled(l.ref);

  EXPECT_EQ(source_->next_batch(window, batch), BatchSource::Fill::kEmpty);
  EXPECT_EQ(source_->claimed_files(), Lines{});
  EXPECT_TRUE(state_->journal().sources.empty());
}

// The journal says which lines are handled: the first two, and the fourth
// (decided out of order, as a held line is). A restart takes the others.
TEST_F(BatchSources, ARestartResumesFromTheJournalsOffsets) {
  const std::string name = sender_name(kNow - 30);
  const Lines file = {line("IMSI-1", 1), line("IMSI-1", 2), line("IMSI-1", 3), line("IMSI-1", 4), line("IMSI-1", 5)};
  write(spool(name), file);
  ASSERT_TRUE(source_->claim_complete_files(kNow));
  std::uint64_t offsets[5], at = 0;
  for (int i = 0; i < 5; ++i) offsets[i] = at, at += file[i].size() + 1;
  {
    Journal& journal = state_->journal();
    journal.sources[claimed(name)].done = offsets[2];
    journal.sources[claimed(name)].handled = {offsets[3]};
    ASSERT_TRUE(state_->save_or_report());
  }
  restart();
  auto window = BatchSource::window(source_->claimed_files());
  std::vector<BatchLine> batch;
  ASSERT_EQ(source_->next_batch(window, batch), BatchSource::Fill::kBatch);
  EXPECT_EQ(texts(batch), (Lines{file[2], file[4]}));
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0].ref.offset, offsets[2]);
  EXPECT_EQ(batch[1].ref.offset, offsets[4]);
  for (const auto& l : batch) source_->mark_handled(l.ref);
  EXPECT_EQ(source_->next_batch(window, batch), BatchSource::Fill::kEmpty);
  EXPECT_FALSE(exists(claimed(name)));
}

// A writer that does not lock appends after the claim: the file is not
// removed with that line unread; the next shipping takes it alone.
TEST_F(BatchSources, AFileThatGrewAfterItsClaimIsNotRemoved) {
  const std::string name = sender_name(kNow - 30);
  write(spool(name), {line("IMSI-1", 1), line("IMSI-1", 2)});
  ASSERT_TRUE(source_->claim_complete_files(kNow));
  auto window = BatchSource::window(source_->claimed_files());
  std::vector<BatchLine> batch;
  ASSERT_EQ(source_->next_batch(window, batch), BatchSource::Fill::kBatch);
  EXPECT_EQ(batch.size(), 2u);
  for (const auto& l : batch) source_->mark_handled(l.ref);
  const int fd = open(claimed(name).c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  const std::string late = line("IMSI-1", 3) + "\n";
  ASSERT_EQ(::write(fd, late.data(), late.size()), static_cast<ssize_t>(late.size()));
  close(fd);

  testing::internal::CaptureStderr();
  const auto fill = source_->next_batch(window, batch);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(fill, BatchSource::Fill::kEmpty) << "the file was read to its size at open";
  EXPECT_TRUE(exists(claimed(name)));
  EXPECT_NE(log.find(name + ": grew after its claim"), std::string::npos) << log;

  EXPECT_EQ(drain(), std::vector<Lines>{{line("IMSI-1", 3)}});
  EXPECT_FALSE(exists(claimed(name)));
}

TEST_F(BatchSources, AHeldFileIsTakenOnlyWhenItsTryIsDue) {
  options_.held_retry_seconds = 5;
  const std::string name = sender_name(kNow - 30) + ".1.IMSI-1";
  const std::string path = options_.state_dir + "/held/" + name;
  const auto written = [&](std::int64_t second) {
    write(path, {line("IMSI-1", 1)});
    const timeval times[2] = {{static_cast<time_t>(second), 0}, {static_cast<time_t>(second), 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
  };
  const struct {
    const char* why;
    std::int64_t written;    // its modification time
    std::int64_t next_try;   // set after its first look; 0: none
    bool due;
  } kCases[] = {
      {"written longer ago than the retry pause", kNow - 6, 0, true},
      {"written within the retry pause", kNow - 4, 0, false},
      {"old, but its last try set the next one later", kNow - 60, kNow + 1, false},
      {"old, its next try is now", kNow - 60, kNow, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    restart();
    written(c.written);
    EXPECT_EQ(source_->held_files(), Lines{name});
    if (c.next_try != 0) source_->try_held_at(name, c.next_try);
    EXPECT_EQ(source_->held_due(name, kNow), c.due);
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
  // A schedule is forgotten with its file: a new file of that name counts
  // from its own time.
  written(kNow - 60);
  source_->try_held_at(name, kNow + 100);
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_EQ(source_->held_files(), Lines{});
  written(kNow - 60);
  EXPECT_EQ(source_->held_files(), Lines{name});
  EXPECT_TRUE(source_->held_due(name, kNow));
  // Tried and kept: not again before the pause the caller set.
  source_->try_held_at(name, kNow + 5);
  EXPECT_FALSE(source_->held_due(name, kNow + 4));
  EXPECT_TRUE(source_->held_due(name, kNow + 5));
}

}  // namespace
}  // namespace shipper
