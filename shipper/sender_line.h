// What the shipper reads of a sender line. The grammar, the way
// zabbix_sender (6.0 and 7.0, `-T -i`) reads a line, is the one definition
// in sender_format/sender_line_format.h; here are the names the shipper
// asks for and the checks of what Zabbix can take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shipper {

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
// `max_value_bytes` bytes. A fault names the field and the byte; of
// several, the one of the first field.
[[nodiscard]] SenderLineReading read_sender_line(const std::string& line, size_t max_value_bytes);

}  // namespace shipper
