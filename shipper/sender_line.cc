/*
 * Splits a sender line into fields by moving one position along it. The host and key helpers build
 * on that reader, and the list of hosts builds on the host helper.
 */
#include "sender_line.h"

#include <set>

namespace shipper {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// After a failure `at` is left inside the line, so a caller must not read on from it.
std::optional<std::string> next_sender_field(const std::string& line, size_t& at) {
  while (at < line.size() && is_blank(line[at])) ++at;
  std::string field;
  if (at < line.size() && line[at] == '"') {
    for (++at; at < line.size(); ++at) {
      const char c = line[at];
      if (c == '"') {
        if (at + 1 < line.size() && !is_blank(line[at + 1])) return std::nullopt;
        ++at;
        while (at < line.size() && is_blank(line[at])) ++at;
        return field;
      }
      // A backslash before another character stays as text: \n in quotes gives both characters.
      if (c == '\\' && at + 1 < line.size() && (line[at + 1] == '"' || line[at + 1] == '\\')) {
        field += line[++at];
      } else if (c == '\\' && at + 1 == line.size()) {
        return std::nullopt;
      } else {
        field += c;
      }
    }
    return std::nullopt;  // the quote was never closed
  }
  while (at < line.size() && !is_blank(line[at])) field += line[at++];
  while (at < line.size() && is_blank(line[at])) ++at;
  return field;
}

std::string sender_line_host(const std::string& line) {
  size_t at = 0;
  if (auto host = next_sender_field(line, at)) return *host;
  // Without a blank, find() gives npos and the whole line becomes the name.
  return line.substr(0, line.find(' '));
}

std::pair<std::string, std::string> sender_line_item(const std::string& line) {
  size_t at = 0;
  const auto host = next_sender_field(line, at);
  if (!host) return {sender_line_host(line), ""};
  const auto key = next_sender_field(line, at);
  return {*host, key.value_or("")};
}

std::vector<std::string> sender_line_hosts(const std::vector<std::string>& lines) {
  std::vector<std::string> hosts;
  std::set<std::string> seen;
  for (const auto& line : lines) {
    std::string host = sender_line_host(line);
    // The insert copies `host` and has to come first, as the move gives its text away.
    if (seen.insert(host).second) hosts.push_back(std::move(host));
  }
  return hosts;
}

}  // namespace shipper
