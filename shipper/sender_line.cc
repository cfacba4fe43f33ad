#include "sender_line.h"

#include <cstdio>
#include <set>

#include "sender_line_format.h"
#include "utf8.h"

namespace shipper {
namespace {

std::string byte_text(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", byte);
  return text;
}

// Why a host or key cannot be sent as it is, or nothing.
std::optional<std::string> name_fault(const char* what, const std::string& name) {
  if (name.empty()) return std::string(what) + " is empty";
  if (const auto at = utf8::first_invalid_byte(name))
    return std::string(what) + " is not UTF-8 (byte " + byte_text(static_cast<unsigned char>(name[*at])) +
           " at offset " + std::to_string(*at) + " of the " + what + ")";
  for (size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7f)
      return std::string(what) + " holds the control character " + byte_text(byte) + " at offset " +
             std::to_string(i) + " of the " + what;
  }
  return std::nullopt;
}

}  // namespace

std::string sender_line_host(const std::string& line) {
  size_t at = 0;
  if (auto host = sender_format::next_field(line, at)) return *host;
  return line.substr(0, line.find(' '));
}

std::pair<std::string, std::string> sender_line_item(const std::string& line) {
  size_t at = 0;
  const auto host = sender_format::next_field(line, at);
  if (!host) return {sender_line_host(line), ""};
  const auto key = sender_format::next_field(line, at);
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

SenderLineReading read_sender_line(const std::string& line, size_t max_value_bytes) {
  using sender_format::Part;
  sender_format::Reading read = sender_format::parse(line);
  SenderLineReading r;
  // The fields in their order: a host or key that cannot be sent is named
  // before a fault of the fields after it.
  const Part reached = read.fault ? read.fault->part : Part::kAfterValue;
  if (reached > Part::kHost && (r.fault = name_fault("host", read.fields.host))) return r;
  if (reached > Part::kKey && (r.fault = name_fault("key", read.fields.key))) return r;
  if (read.fault) {
    r.fault = read.fault->what;
    return r;
  }
  const std::string& value = read.fields.value;
  if (value.size() > max_value_bytes) {
    r.fault = "value of " + std::to_string(value.size()) + " bytes, more than the " +
              std::to_string(max_value_bytes) + " a line may carry";
    return r;
  }
  if (const auto bad = utf8::first_invalid_byte(value)) {
    r.fault = "value is not UTF-8 (byte " + byte_text(static_cast<unsigned char>(value[*bad])) + " at offset " +
              std::to_string(*bad) + " of the value)";
    return r;
  }
  r.host = std::move(read.fields.host);
  r.key = std::move(read.fields.key);
  r.clock = read.fields.clock;
  r.value = std::move(read.fields.value);
  return r;
}

}  // namespace shipper
