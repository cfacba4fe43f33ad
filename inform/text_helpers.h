// The two text helpers of the Inform road: the document's UTC time stamp and
// the percent-encoding of device identifiers. No state; any thread.
#pragma once

#include <ctime>
#include <string>

// The clock's current second in UTC as "YYYY-MM-DDThh:mm:ss+0000" (strftime
// "%FT%T%z" of a gmtime_r breakdown, "C" locale), e.g.
// "2019-05-01T10:20:30+0000". Independent of TZ.
std::string currentISO8601TimeUTC();

// The same text for a given second; empty only if the second cannot be broken
// down (a year beyond int).
std::string iso8601_time_utc(std::time_t seconds);

// Keeps ASCII letters, digits, '-', '_', '.' and '~'; writes every other byte
// as '%' and two upper-case hex digits (a blank is "%20", never '+'; each byte
// of a UTF-8 sequence alone). The result is safe in a file name, a JSON key
// and a console line.
std::string url_encode(const std::string &value);
