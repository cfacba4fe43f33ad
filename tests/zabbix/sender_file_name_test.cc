// Which names in the sender directory are sender files, and when a file
// is complete.
#include "sender_file_name.h"

#include <gtest/gtest.h>

namespace shipper {
namespace {

// The whole name has to match: the prefix starts it and one or more digits run to its end. So
// "tlm_sender--5" gives no second, though an ordinary integer parse would read -5, and the leading
// dot alone keeps ".tlm_sender-1700000000.partial" out.
TEST(SenderFileName, OnlyPrefixAndDigitsNameASenderFile) {
  const struct {
    const char* why;
    std::string name;
    std::optional<std::int64_t> second;
  } kCases[] = {
      {"the collector's own name", "tlm_sender-1700000000", 1700000000},
      {"any number of digits", "tlm_sender-7", 7},
      {"prefix alone", "tlm_sender-", std::nullopt},
      {"our hidden temporary file", ".tlm_sender-1700000000.partial", std::nullopt},
      {"a suffix", "tlm_sender-1700000000.bak", std::nullopt},
      {"a sign", "tlm_sender--5", std::nullopt},
      {"a blank", "tlm_sender-17 0", std::nullopt},
      {"another prefix", "tlm_sendex-1700000000", std::nullopt},
      {"too long for 64 bits", "tlm_sender-1234567890123456789", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(sender_file_second(c.name, "tlm_sender-"), c.second);
  }
}

// The limit is strict: a file is complete only when now is greater than second plus grace. With
// second 100 and grace 5, 105 is still too early and 106 is the first complete moment. A second
// ahead of the clock just waits.
TEST(SenderFileName, CompleteOnceTheSecondAndTheGraceAreOver) {
  const struct {
    const char* why;
    std::int64_t second, now;
    int grace;
    bool complete;
  } kCases[] = {
      {"still being written", 100, 100, 0, false},
      {"second over, no grace", 100, 101, 0, true},
      {"inside the grace", 100, 105, 5, false},
      {"grace over", 100, 106, 5, true},
      {"a file from the future (clock stepped back)", 200, 100, 5, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(sender_file_is_complete(c.second, c.now, c.grace), c.complete);
  }
}

}  // namespace
}  // namespace shipper
