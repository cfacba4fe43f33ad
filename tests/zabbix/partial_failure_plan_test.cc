// Which refused lines are held for a new host and which are rejected.
#include "partial_failure_plan.h"

#include <gtest/gtest.h>

namespace shipper {
namespace {

using Lines = std::vector<std::string>;

TEST(PartialFailurePlan, HoldsExactlyTheLinesThatCertainlyFailed) {
  // IMSI-1 owns two of the four lines, so when that host is unknown it explains two failures, not
  // one.
  const Lines batch = {"IMSI-1 k 1 \"a\"", "IMSI-2 k 1 \"b\"", "IMSI-1 j 1 \"c\"", "IMSI-3 k 1 \"d\""};
  // Lines are held only when the failure count matches what the missing hosts explain. With IMSI-1
  // unknown and 2 failed, its two lines account for everything. With 3 failed, one refusal lies in
  // batch[1] or batch[3]; nothing tells which, so both are rejected. With IMSI-1 settling and
  // IMSI-3 unknown, 2 + 1 = 3 failures hold both hosts, while 1 failure fits IMSI-3 alone. In the
  // last case the unknown hosts own 3 lines but only 1 failed, so the whole batch is rejected,
  // though both hosts are still to be created.
  const struct {
    const char* why;
    long failed;
    std::set<std::string> existing, settling;
    std::vector<std::string> create;
    std::map<std::string, Lines> hold;
    Lines reject;
    long failed_elsewhere;
  } kCases[] = {
      {"one unknown host, nothing else failed", 2, {"IMSI-2", "IMSI-3"}, {}, {"IMSI-1"},
       {{"IMSI-1", {batch[0], batch[2]}}}, {}, 0},
      {"unknown host and one more refusal elsewhere", 3, {"IMSI-2", "IMSI-3"}, {}, {"IMSI-1"},
       {{"IMSI-1", {batch[0], batch[2]}}}, {batch[1], batch[3]}, 1},
      {"a host created a moment ago is held too", 3, {"IMSI-1", "IMSI-2"}, {"IMSI-1"}, {"IMSI-3"},
       {{"IMSI-1", {batch[0], batch[2]}}, {"IMSI-3", {batch[3]}}}, {}, 0},
      {"settling host already loaded: only the unknown one is held", 1, {"IMSI-1", "IMSI-2"}, {"IMSI-1"},
       {"IMSI-3"}, {{"IMSI-3", {batch[3]}}}, {}, 0},
      {"all hosts exist: everything refused goes to rejected", 1, {"IMSI-1", "IMSI-2", "IMSI-3"}, {}, {}, {},
       batch, 1},
      {"counts do not add up: nothing is sent again", 1, {"IMSI-3"}, {}, {"IMSI-1", "IMSI-2"}, {}, batch, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const PartialFailurePlan plan = plan_partial_failure(batch, c.failed, c.existing, c.settling);
    EXPECT_EQ(plan.hosts_to_create, c.create);
    EXPECT_EQ(plan.hold, c.hold);
    EXPECT_EQ(plan.reject, c.reject);
    EXPECT_EQ(plan.failed_elsewhere, c.failed_elsewhere);
  }
}

TEST(PartialFailurePlan, HostIsReadAsZabbixSenderReadsIt) {
  // An unreadable line still yields a host, its first word with the quote kept, but an empty key.
  // In the escape case the line itself reads "I\"M\\SI", which stands for the name I"M\SI.
  const struct {
    const char* why;
    std::string line, host, key;
  } kCases[] = {
      {"the text before the first blank", "IMSI-001 Key 1 \"v w\"", "IMSI-001", "Key"},
      {"quotes are not part of the name", "\"IMSI-001\" Key 1 \"v\"", "IMSI-001", "Key"},
      {"a quoted name may hold a blank", "\"IMSI 001\" \"a key\" 1 \"v\"", "IMSI 001", "a key"},
      {"escaped quote and backslash", "\"I\\\"M\\\\SI\" k 1 v", "I\"M\\SI", "k"},
      {"leading blanks and tabs are skipped", " \tIMSI-1\tk 1 v", "IMSI-1", "k"},
      {"a quote glued to the next field: unreadable, named by its first word", "\"IMSI-1\"k 1 v", "\"IMSI-1\"k", ""},
      {"a quote never closed: unreadable", "\"IMSI-1 k 1 v", "\"IMSI-1", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(sender_line_host(c.line), c.host);
    EXPECT_EQ(sender_line_item(c.line).second, c.key);
  }
  // Hosts come in order of first appearance, not sorted, and each one once: "a" with quotes and a
  // without are the same host.
  EXPECT_EQ(sender_line_hosts({"b k", "a k", "b j", "\"a\" j"}), (std::vector<std::string>{"b", "a"}));
}

}  // namespace
}  // namespace shipper
