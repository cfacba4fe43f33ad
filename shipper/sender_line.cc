#include "sender_line.h"

#include <cstdio>
#include <set>

namespace shipper {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The largest clock zabbix_sender takes: a 31-bit unsigned number.
constexpr std::int64_t kMaxClock = 2147483647;

std::string byte_text(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", byte);
  return text;
}

// Why a host or key cannot be sent as it is, or nothing.
std::optional<std::string> name_fault(const char* what, const std::string& name) {
  if (name.empty()) return std::string(what) + " is empty";
  if (const auto at = first_non_utf8_byte(name))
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
    if (seen.insert(host).second) hosts.push_back(std::move(host));
  }
  return hosts;
}

std::optional<size_t> first_non_utf8_byte(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    size_t length;
    unsigned char low = 0x80, high = 0xbf;  // range of the second byte
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xc2 && b <= 0xdf) {
      length = 2;
    } else if (b >= 0xe0 && b <= 0xef) {
      length = 3;
      if (b == 0xe0) low = 0xa0;   // no overlong forms
      if (b == 0xed) high = 0x9f;  // no surrogates
    } else if (b >= 0xf0 && b <= 0xf4) {
      length = 4;
      if (b == 0xf0) low = 0x90;
      if (b == 0xf4) high = 0x8f;  // not above U+10FFFF
    } else {
      return i;
    }
    if (i + length > n || s[i + 1] < low || s[i + 1] > high) return i;
    for (size_t k = 2; k < length; ++k)
      if (s[i + k] < 0x80 || s[i + k] > 0xbf) return i;
    i += length;
  }
  return std::nullopt;
}

SenderLineReading read_sender_line(const std::string& raw, size_t max_value_bytes) {
  SenderLineReading r;
  // zabbix_sender reads C strings: a NUL ends the line where it stands.
  if (const auto nul = raw.find('\0'); nul != std::string::npos) {
    r.fault = "NUL byte at offset " + std::to_string(nul);
    return r;
  }
  size_t end = raw.size();
  while (end > 0 && (raw[end - 1] == '\r' || raw[end - 1] == '\n')) --end;
  const std::string line = raw.substr(0, end);
  if (line.find_first_not_of(" \t") == std::string::npos) {
    r.fault = "empty line";
    return r;
  }
  size_t at = 0;
  const auto host = next_sender_field(line, at);
  if (!host) {
    r.fault = "host: unterminated quote or text glued to its closing quote";
    return r;
  }
  if ((r.fault = name_fault("host", *host))) return r;
  if (at == line.size()) {
    r.fault = "no key, clock or value after the host";
    return r;
  }
  const auto key = next_sender_field(line, at);
  if (!key) {
    r.fault = "key: unterminated quote or text glued to its closing quote";
    return r;
  }
  if ((r.fault = name_fault("key", *key))) return r;
  if (at == line.size()) {
    r.fault = "no clock or value after the key";
    return r;
  }
  const auto clock = next_sender_field(line, at);
  if (!clock) {
    r.fault = "clock: unterminated quote or text glued to its closing quote";
    return r;
  }
  bool digits = !clock->empty() && clock->size() <= 10 && clock->find_first_not_of("0123456789") == std::string::npos;
  if (digits) r.clock = std::stoll(*clock);
  if (!digits || r.clock > kMaxClock) {
    r.fault = "clock \"" + clock->substr(0, 40) +
              "\" is not a number of seconds from 0 to 2147483647 (a blank in the host or the key moves the "
              "fields)";
    return r;
  }
  if (at == line.size()) {
    r.fault = "no value after the clock";
    return r;
  }
  const auto value = next_sender_field(line, at);
  if (!value) {
    r.fault = "value: unterminated quote or text glued to its closing quote";
    return r;
  }
  if (at != line.size()) {
    r.fault = "more than four fields (text after the value at offset " + std::to_string(at) + ")";
    return r;
  }
  if (value->size() > max_value_bytes) {
    r.fault = "value of " + std::to_string(value->size()) + " bytes, more than the " +
              std::to_string(max_value_bytes) + " a line may carry";
    return r;
  }
  if (const auto bad = first_non_utf8_byte(*value)) {
    r.fault = "value is not UTF-8 (byte " + byte_text(static_cast<unsigned char>((*value)[*bad])) +
              " at offset " + std::to_string(*bad) + " of the value)";
    return r;
  }
  r.host = *host;
  r.key = *key;
  r.value = *value;
  return r;
}

}  // namespace shipper
