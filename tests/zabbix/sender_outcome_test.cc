// Reading a zabbix_sender run. The outputs are those of the Debian 6.0.14
// binary, recorded against a real server.
#include "sender_outcome.h"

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

}  // namespace
}  // namespace shipper
