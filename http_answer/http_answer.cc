#include "http_answer.h"

#include <strings.h>

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The code of "HTTP/<version> NNN[ reason]", or -1.
int status_code(std::string_view line) {
  if (line.compare(0, 5, "HTTP/") != 0) return -1;
  size_t space = line.find(' ');
  if (space == std::string_view::npos || space + 4 > line.size()) return -1;
  int status = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return -1;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

// The leading digits of `value` as a number, or -1 without any.
long leading_number(std::string_view value) {
  long n = -1;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    n = (n < 0 ? 0 : n * 10) + (c - '0');
  }
  return n;
}

}  // namespace

bool parse_http_answer(std::string_view bytes, ParsedHttpAnswer* answer) {
  size_t end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) return false;
  ParsedHttpAnswer parsed;
  parsed.head = bytes.substr(0, end + 2);
  parsed.body = bytes.substr(end + 4);
  size_t line_end = parsed.head.find("\r\n");
  parsed.status_line = parsed.head.substr(0, line_end);
  parsed.status = status_code(parsed.status_line);
  for (size_t at = line_end + 2; at < parsed.head.size();) {
    size_t next = parsed.head.find("\r\n", at);
    std::string_view line = parsed.head.substr(at, next - at);
    at = next + 2;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    std::string_view name = line.substr(0, colon);
    parsed.headers.emplace_back(name, value);
    if (same_name(name, "Content-Length")) {
      long n = leading_number(value);
      if (n >= 0) parsed.content_length = n;
    }
  }
  *answer = std::move(parsed);
  return true;
}

bool announced_body(const ParsedHttpAnswer& answer, std::string_view* body) {
  if (answer.content_length < 0) {
    *body = answer.body;
    return true;
  }
  if (answer.body.size() < static_cast<size_t>(answer.content_length)) return false;
  *body = answer.body.substr(0, static_cast<size_t>(answer.content_length));
  return true;
}
