// An HTTP answer as read from a connection up to its end: the status line,
// the header fields and the body. Pure text work on the bytes given; the
// parsed parts are views into them. Read by the bench's simulator, which
// judges a target's answers, and by the tests' raw HTTP client.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

struct ParsedHttpAnswer {
  std::string_view head;         // status line and header lines, each with its CR LF
  std::string_view status_line;  // without CR LF
  int status = -1;               // -1: the status line is no "HTTP/... NNN"
  // Fields in order, split at the first colon; blanks before a value dropped.
  std::vector<std::pair<std::string_view, std::string_view>> headers;
  long content_length = -1;  // the last Content-Length field with digits; -1: none
  std::string_view body;     // every byte after the empty line
};

// False, leaving `answer` as it was, when `bytes` holds no complete head
// (no empty line ending it).
bool parse_http_answer(std::string_view bytes, ParsedHttpAnswer* answer);

// The body the answer announced: the first Content-Length bytes of `body`,
// or all of it (up to the close) without a Content-Length. False when
// fewer bytes came than announced.
[[nodiscard]] bool announced_body(const ParsedHttpAnswer& answer, std::string_view* body);
