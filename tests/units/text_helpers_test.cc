// url_encode and the UTC time stamp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "text_helpers.h"

namespace {

// Checks url_encode on a table of inputs and on each of the 256 byte values, then the time stamps
// on fixed seconds, in a changed time zone and on the running clock. iso8601_time_utc is given its
// second, so its texts can be written out; currentISO8601TimeUTC reads the clock, so its tests
// bracket the call with two time readings and compare with iso8601_time_utc.
TEST(UrlEncode, TableOfInputs) {
  const struct {
    const char *why;
    std::string in, out;
  } kCases[] = {
      {"empty stays empty", "", ""},
      {"unreserved kept", "AZaz09-_.~", "AZaz09-_.~"},
      {"blank is %20, never +", " ", "%20"},
      {"slash", "/", "%2F"},
      {"plus sign", "+", "%2B"},
      {"percent sign", "%", "%25"},
      {"line feed, zero-filled hex", "\n", "%0A"},
      {"NUL byte", std::string("\0", 1), "%00"},
      {"byte 0xFF, upper-case hex", "\xFF", "%FF"},
      {"each UTF-8 byte alone", "\xC3\xA9", "%C3%A9"},
      {"device identifier", "00259E-LTE ODU-SN 01", "00259E-LTE%20ODU-SN%2001"},
      {"dots can not climb out", "../x", "..%2Fx"},
      {"quotes and backslash", "\"\\'", "%22%5C%27"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(url_encode(c.in), c.out);
  }
}

TEST(UrlEncode, EveryByteIsKeptOrEncodedAlone) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    std::string in(1, static_cast<char>(b));
    bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                      (b >= '0' && b <= '9') || b == '-' || b == '_' || b == '.' || b == '~';
    char hex[4];
    // Byte 10 gives "%0A": three characters and the closing NUL fill the buffer exactly.
    std::snprintf(hex, sizeof hex, "%%%02X", b);
    EXPECT_EQ(url_encode(in), unreserved ? in : std::string(hex));
  }
}

TEST(TimeStamp, KnownSeconds) {
  const struct {
    const char *why;
    std::time_t seconds;
    const char *text;
  } kCases[] = {
      {"the epoch", 0, "1970-01-01T00:00:00+0000"},
      {"last second of 2019", 1577836799, "2019-12-31T23:59:59+0000"},
      {"an ordinary second", 1556706030, "2019-05-01T10:20:30+0000"},
      {"a leap day", 951782400, "2000-02-29T00:00:00+0000"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(iso8601_time_utc(c.seconds), c.text);
  }
}

TEST(TimeStamp, IsUtcUnderAnotherTimeZone) {
  const char *old = std::getenv("TZ");
  // Copied because setenv can invalidate the text getenv returned; afterwards `old` only tells
  // whether TZ was set.
  std::string saved = old ? old : "";
  // A POSIX zone string: needs no zone database.
  setenv("TZ", "XST-05:30", 1);
  // The POSIX sign counts westward, so this zone is 05:30 ahead of UTC and a local-time conversion
  // of second 0 would fail below.
  tzset();
  EXPECT_EQ(iso8601_time_utc(0), "1970-01-01T00:00:00+0000");
  std::time_t before = std::time(nullptr);
  std::string now = currentISO8601TimeUTC();
  std::time_t after = std::time(nullptr);
  EXPECT_TRUE(now == iso8601_time_utc(before) || now == iso8601_time_utc(after)) << now;
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST(TimeStamp, CurrentTextIsTheClocksSecond) {
  for (int i = 0; i < 3; ++i) {
    std::time_t before = std::time(nullptr);
    std::string a = currentISO8601TimeUTC();
    std::string b = currentISO8601TimeUTC();
    std::time_t after = std::time(nullptr);
    EXPECT_EQ(a.size(), 24u);
    // The second both texts must show is known only if the clock did not turn between the
    // readings; otherwise the loop tries again.
    if (before == after) {
      EXPECT_EQ(a, iso8601_time_utc(before));
      EXPECT_EQ(a, b) << "two calls within one second";
      return;
    }
  }
  FAIL() << "the clock moved a second in each of three tries";
}

}  // namespace
