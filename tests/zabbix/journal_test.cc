// The journal's text: what is written is read back the same, and a record
// cut short or not ours is refused rather than half read.
#include "journal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace shipper {
namespace {

Journal sample(bool with_answer) {
  Journal j;
  j.next_seq = 42;
  j.sources["/state/claimed/tlm_sender-100"] = {120, {240, 480}};
  j.sources["/state/claimed/with blank/tlm_sender-101.1"] = {0, {17}};
  InflightBatch b;
  b.seq = 41;
  b.held = true;
  b.lines = {{"/state/claimed/tlm_sender-100", 120}, {"/state/claimed/tlm_sender-100", 360},
             {"/state/claimed/with blank/tlm_sender-101.1", 0}};
  if (with_answer) b.answer = BatchAnswer{2, 1, 2, 3, 0, "Response from \"127.0.0.1:10051\": \"processed: 1\""};
  if (!with_answer) b.unanswered = 1;
  j.inflight = b;
  return j;
}

void expect_same(const Journal& a, const Journal& b) {
  EXPECT_EQ(a.next_seq, b.next_seq);
  ASSERT_EQ(a.sources.size(), b.sources.size());
  for (const auto& [path, p] : a.sources) {
    ASSERT_TRUE(b.sources.count(path)) << path;
    EXPECT_EQ(b.sources.at(path).done, p.done);
    EXPECT_EQ(b.sources.at(path).handled, p.handled);
  }
  ASSERT_EQ(a.inflight.has_value(), b.inflight.has_value());
  if (!a.inflight) return;
  EXPECT_EQ(a.inflight->seq, b.inflight->seq);
  EXPECT_EQ(a.inflight->held, b.inflight->held);
  EXPECT_EQ(a.inflight->lines, b.inflight->lines);
  EXPECT_EQ(a.inflight->unanswered, b.inflight->unanswered);
  ASSERT_EQ(a.inflight->answer.has_value(), b.inflight->answer.has_value());
  if (a.inflight->answer) {
    EXPECT_EQ(a.inflight->answer->result, b.inflight->answer->result);
    EXPECT_EQ(a.inflight->answer->failed, b.inflight->answer->failed);
    EXPECT_EQ(a.inflight->answer->detail, b.inflight->answer->detail);
  }
}

TEST(Journal, WhatIsWrittenIsReadBack) {
  for (bool with_answer : {false, true}) {
    SCOPED_TRACE(with_answer ? "with answer" : "answer not yet known");
    Journal read;
    std::string error;
    ASSERT_TRUE(parse_journal(journal_text(sample(with_answer)), read, error)) << error;
    expect_same(sample(with_answer), read);
    // Every field, those not compared above too: the whole text again,
    // in memory and through the file a restart reads.
    EXPECT_EQ(journal_text(read), journal_text(sample(with_answer)));
    char dir[] = "/tmp/journal-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/journal";
    Journal reloaded;
    ASSERT_TRUE(save_journal(path, sample(with_answer), error)) << error;
    ASSERT_TRUE(load_journal(path, reloaded, error)) << error;
    EXPECT_EQ(journal_text(reloaded), journal_text(sample(with_answer)));
    unlink(path.c_str());
    rmdir(dir);
  }
  Journal empty;
  std::string error;
  ASSERT_TRUE(parse_journal(journal_text(Journal()), empty, error)) << error;
  EXPECT_FALSE(empty.inflight);

  // A file with nothing handled yet needs no record: it reads back as none.
  Journal untouched;
  untouched.sources["/state/claimed/tlm_sender-102"] = {};
  Journal read;
  ASSERT_TRUE(parse_journal(journal_text(untouched), read, error)) << error;
  EXPECT_TRUE(read.sources.empty());
}

// A state directory of the shipper before a batch could be left
// unanswered: an upgrade reads it as it was meant, nothing lost or doubled.
TEST(Journal, AJournalOfTheEarlierFormatIsReadAsItWasWritten) {
  const std::string earlier =
      "cwmp-shipper journal 1\n"
      "next 42\n"
      "source 120 2 240 480 /state/claimed/tlm_sender-100\n"
      "batch 41 0 2\n"
      "part 2 120 360 /state/claimed/tlm_sender-100\n"
      "end\n";
  Journal j;
  std::string error;
  ASSERT_TRUE(parse_journal(earlier, j, error)) << error;
  EXPECT_EQ(j.next_seq, 42u);
  EXPECT_EQ(j.sources.at("/state/claimed/tlm_sender-100").done, 120u);
  EXPECT_EQ(j.sources.at("/state/claimed/tlm_sender-100").handled, (std::set<std::uint64_t>{240, 480}));
  ASSERT_TRUE(j.inflight);
  EXPECT_EQ(j.inflight->unanswered, 0);
  EXPECT_FALSE(j.inflight->answer);
  EXPECT_EQ(j.inflight->lines,
            (std::vector<LineRef>{{"/state/claimed/tlm_sender-100", 120}, {"/state/claimed/tlm_sender-100", 360}}));
  // Written again, it is the same text: nothing new where nothing is new.
  EXPECT_EQ(journal_text(j), earlier);
}

TEST(Journal, ACutOrForeignRecordIsRefused) {
  // Each damaged text below except the first two and the last is cut from this whole record.
  // Taking 4 characters off the end removes just "end\n". Cutting at the first "part " and adding
  // "end\n" again gives a text that ends properly but lacks its batch lines, so the end line alone
  // must not be enough to be accepted.
  const std::string whole = journal_text(sample(true));
  const struct {
    const char* why;
    std::string text;
  } kCases[] = {
      {"empty", ""},
      {"not ours", "hello\nend\n"},
      {"cut before its end line", whole.substr(0, whole.size() - 4)},
      {"a batch line missing", whole.substr(0, whole.find("part ")) + "end\n"},
      {"unknown record", "cwmp-shipper journal 1\nfoo 1\nend\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    Journal j;
    std::string error;
    // A refusal has two halves: the false result and a non-empty reason for the caller to report.
    EXPECT_FALSE(parse_journal(c.text, j, error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace shipper
