// Reading a zabbix_sender run. The outputs are those of the Debian 6.0.14
// binary, recorded against a real server.
#include "sender_outcome.h"
#include "sender_run.h"

#include <gtest/gtest.h>

namespace shipper {
namespace {

// The exit status does not settle the result by itself. Status 1 means kMalformedLine when the
// output names a line and kNotDelivered when it does not, and status 2 means kPartlyRefused only
// when a server response was printed.
TEST(SenderOutcome, ExitStatusAndOutputGiveTheResult) {
  const std::string ok =
      "Response from \"127.0.0.1:10051\": \"processed: 2; failed: 0; total: 2; seconds spent: 0.000655\"\n"
      "sent: 2; skipped: 0; total: 2\n";
  // The closing line counts all 3 values as sent although 2 were refused, so only the Response
  // line shows the refusal.
  const std::string some_refused =
      "Response from \"127.0.0.1:10051\": \"processed: 1; failed: 2; total: 3; seconds spent: 0.000131\"\n"
      "sent: 3; skipped: 0; total: 3\n";
  const std::string down = "Sending failed. Use option -vv for more detailed output.\n";
  const std::string bad_line =
      "zabbix_sender [22684]: ERROR: [line 2] 'Key value' required\n"
      "Sending failed. Use option -vv for more detailed output.\n";
  // The first 250 lines were accepted before the failure, so that count has to survive a
  // kMalformedLine result. The line number runs over the whole input: 301 is the 51st line after
  // that batch, not the 301st of a later one.
  const std::string bad_after_a_batch =
      "Response from \"127.0.0.1:10051\": \"processed: 250; failed: 0; total: 250; seconds spent: 0.003\"\n"
      "zabbix_sender [22844]: ERROR: [line 301] 'Key value' required\n"
      "Sending failed. Use option -vv for more detailed output.\n";
  const struct {
    const char* why;
    int exit_status;
    std::string output;
    SendResult result;
    // A bad_line of 0 means that no line was named, as the program counts from 1.
    long processed, failed, bad_line;
  } kCases[] = {
      {"all processed", 0, ok, SendResult::kTaken, 2, 0, 0},
      {"empty input", 0, "sent: 0; skipped: 0; total: 0\n", SendResult::kTaken, 0, 0, 0},
      {"some refused", 2, some_refused, SendResult::kPartlyRefused, 1, 2, 0},
      {"server down", 1, down, SendResult::kNotDelivered, 0, 0, 0},
      {"unreadable line", 1, bad_line, SendResult::kMalformedLine, 0, 0, 2},
      {"unreadable line after a sent batch", 1, bad_after_a_batch, SendResult::kMalformedLine, 250, 0, 301},
      {"killed or not started", -1, "", SendResult::kNotDelivered, 0, 0, 0},
      {"exit 2 without an answer", 2, down, SendResult::kNotDelivered, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const SenderOutcome o = classify_sender_run(c.exit_status, c.output);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.processed, c.processed);
    EXPECT_EQ(o.failed, c.failed);
    EXPECT_EQ(o.bad_line, c.bad_line);
  }
}

// What each version sent of a batch it stopped in, from the outputs of the
// Debian 6.0.14 and 7.0.22 binaries (run with -v) on three lines of which
// the second is unreadable.
TEST(SenderOutcome, AStoppedBatchIsReadTheSameForBothVersions) {
  const struct {
    const char* why;
    int exit_status;
    std::string output;
    SendResult result;
    long processed, total, bad_line;
    const char* detail;
  } kCases[] = {
      {"6.0: nothing sent, the timestamp fault shown with -v", 1,
       "zabbix_sender [22171]: Warning: [line 2] invalid 'Timestamp' value detected\n"
       "Sending failed. Use option -vv for more detailed output.\n",
       SendResult::kMalformedLine, 0, 0, 2, "[line 2] invalid 'Timestamp' value detected"},
      {"7.0: the line before it sent, exit 0", 0,
       "zabbix_sender [22258]: ERROR: [line 2] invalid 'Timestamp' value detected\n"
       "Response from \"127.0.0.1:23456\": \"processed: 1; failed: 0; total: 1; seconds spent: 0.000100\"\n"
       "sent: 1; skipped: 1; total: 2\n",
       SendResult::kMalformedLine, 1, 1, 2, "[line 2] invalid 'Timestamp' value detected"},
      {"7.0: unreadable first line, nothing sent", 0,
       "zabbix_sender [22384]: ERROR: [line 1] invalid 'Timestamp' value detected\nsent: 0; skipped: 1; total: 1\n",
       SendResult::kMalformedLine, 0, 0, 1, "[line 1] invalid 'Timestamp' value detected"},
      {"fewer values answered than given, no line named", 0,
       "Response from \"h:1\": \"processed: 2; failed: 0; total: 2; seconds spent: 0.0001\"\n",
       SendResult::kMalformedLine, 2, 2, 0, nullptr},
      {"counts too large for a long: capped, not thrown", 0,
       "Response from \"h:1\": \"processed: 99999999999999999999999; failed: 0; total: 99999999999999999999999; "
       "seconds spent: 0.0001\"\n",
       SendResult::kTaken, 1000000000, 1000000000, 0, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const SenderOutcome o = classify_sender_run(c.exit_status, c.output, 3);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.processed, c.processed);
    EXPECT_EQ(o.total, c.total);
    EXPECT_EQ(o.bad_line, c.bad_line);
    if (c.detail) EXPECT_EQ(o.detail, c.detail);
  }
}

// Each Response line covers one batch, so the counts are added up: 250 + 99 processed, 0 + 1
// failed. Reading only the last response would give 99 and lose the first batch.
TEST(SenderOutcome, BatchesAreSummed) {
  const std::string output =
      "Response from \"h:1\": \"processed: 250; failed: 0; total: 250; seconds spent: 0.004712\"\n"
      "Response from \"h:1\": \"processed: 99; failed: 1; total: 100; seconds spent: 0.000752\"\n"
      "sent: 350; skipped: 0; total: 350\n";
  const SenderOutcome o = classify_sender_run(2, output);
  EXPECT_EQ(o.result, SendResult::kPartlyRefused);
  EXPECT_EQ(o.processed, 349);
  EXPECT_EQ(o.failed, 1);
  EXPECT_EQ(o.total, 350);
}

// What each sender prints at -vv when the request went out and no answer
// came (a copy may be stored), or when it never connected (none is).
TEST(SenderOutcome, LostAnswersOfBothSendersAreTold) {
  const struct {
    const char *why, *output;
    bool without_answer;
    const char *failure;
  } kCases[] = {
      {"6.0, answer lost",
       "zabbix_sender [1]: DEBUG: Unable to receive from [127.0.0.1]:17772 [ZBX_TCP_READ() timed out]\nSending failed.\n",
       true, "Unable to receive from [127.0.0.1]:17772 [ZBX_TCP_READ() timed out]"},
      {"7.0, answer lost",
       "zabbix_sender [2]: DEBUG: sending to [127.0.0.1]:17771: {}\n"
       "zabbix_sender [2]: DEBUG: unable to receive from [127.0.0.1]:17771: read timeout\n"
       "zabbix_sender [2]: DEBUG: End of zbx_comms_exchange_with_redirect():RECV_ERROR\nSending failed.\n",
       true, "unable to receive from [127.0.0.1]:17771: read timeout"},
      {"7.0, no connection",
       "zabbix_sender [3]: DEBUG: Unable to connect to [127.0.0.1]:17779 [cannot connect]\n"
       "zabbix_sender [3]: DEBUG: unable to connect to [127.0.0.1]:17779: cannot connect\nSending failed.\n",
       false, "unable to connect to [127.0.0.1]:17779: cannot connect"},
      {"nothing said", "Sending failed.\n", false, ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(sent_without_answer(c.output), c.without_answer);
    EXPECT_EQ(sender_failure(c.output), c.failure);
  }
}

}  // namespace
}  // namespace shipper
