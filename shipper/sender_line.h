// The fields of a sender line, read the way zabbix_sender 6.0 reads them:
// blanks and tabs separate fields; a field may be put in double quotes, in
// which \" and \\ stand for " and \; a closing quote must be followed by a
// blank, a tab or the end of the line.
#pragma once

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

}  // namespace shipper
