// The fields of a sender line, read the way zabbix_sender (6.0 and 7.0,
// `-T -i`) reads them: blanks and tabs separate fields; a field may be put
// in double quotes, in which \" and \\ stand for " and \; a closing quote
// must be followed by a blank, a tab or the end of the line. Carriage
// returns at the end of a line are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shipper {

// The field that starts at `at` (leading blanks skipped); `at` moves past
// it and the blanks after it. Nothing for a quote left open or a closing
// quote glued to the next text.
[[nodiscard]] std::optional<std::string> next_sender_field(const std::string& line, size_t& at);

// The host of a sender line: its first field, quotes and escapes removed.
// A line whose first field cannot be read gives its text before the first
// blank, so that it still has a name in the logs.
[[nodiscard]] std::string sender_line_host(const std::string& line);

// The host and the item key of a sender line, as zabbix_sender reads them.
[[nodiscard]] std::pair<std::string, std::string> sender_line_item(const std::string& line);

// The distinct hosts of `lines`, in first-seen order.
[[nodiscard]] std::vector<std::string> sender_line_hosts(const std::vector<std::string>& lines);

// A line read whole: its four fields, or why it cannot be sent.
struct SenderLineReading {
  std::string host, key, value;
  std::int64_t clock = 0;
  std::optional<std::string> fault;  // set: the line must not reach zabbix_sender
};

// Reads a line (without its line feed) as zabbix_sender would, and also
// refuses what it would send but Zabbix cannot take as it is: bytes that
// are not UTF-8 (the server's JSON reader and the API need UTF-8), control
// characters in the host or the key, and values of more than
// `max_value_bytes` bytes. A fault names the field and the byte.
[[nodiscard]] SenderLineReading read_sender_line(const std::string& line, size_t max_value_bytes);

// Where `text` stops being UTF-8 (shortest forms, no surrogates, at most
// U+10FFFF), or nothing if it is UTF-8 throughout.
[[nodiscard]] std::optional<size_t> first_non_utf8_byte(const std::string& text);

}  // namespace shipper
