/*
 * Judges a finished HTTP answer by splitting it into status, length and body and then looking for
 * the expected XML elements. Both public checks go through check_complete first, so a cut-off or
 * wrongly numbered answer is reported before its content is looked at. Bodies and element texts
 * are views into the caller's bytes, which must stay alive while they are used. The XML search is
 * a plain scan for tags, without nesting or entity decoding.
 */
#include "sim/answer_check.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

const char* verdict_name(AnswerVerdict v) {
  switch (v) {
    case AnswerVerdict::kOk: return "ok";
    case AnswerVerdict::kNoHead: return "no_head";
    case AnswerVerdict::kShortBody: return "short_body";
    case AnswerVerdict::kBadStatus: return "bad_status";
    case AnswerVerdict::kNotInformResponse: return "not_inform_response";
    case AnswerVerdict::kIdMismatch: return "id_mismatch";
    case AnswerVerdict::kNotEmptyPostFault: return "not_empty_post_fault";
  }
  // Reached only by a value outside the enum; the switch has no default, so compilers can warn
  // about a missing case.
  return "?";
}

namespace {

bool starts_with_nocase(std::string_view s, const char* prefix) {
  size_t n = std::strlen(prefix);
  return s.size() >= n && strncasecmp(s.data(), prefix, n) == 0;
}

}  // namespace

bool parse_http_answer(std::string_view bytes, HttpAnswer* answer) {
  size_t end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) return false;
  // Keeps the CRLF of the last header line, so that every line in the loop below has an end to
  // find.
  std::string_view head = bytes.substr(0, end + 2);
  if (head.size() < 12 || head.compare(0, 5, "HTTP/") != 0) return false;
  size_t space = head.find(' ');
  // In "HTTP/1.1 200 OK" the space is at 8 and the digits at 9 to 11, so 12 characters must be
  // there.
  if (space == std::string_view::npos || space + 4 > head.size()) return false;
  int status = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (head[i] < '0' || head[i] > '9') return false;
    status = status * 10 + (head[i] - '0');
  }
  answer->status = status;
  answer->content_length = -1;
  size_t line = head.find("\r\n") + 2;
  while (line < head.size()) {
    size_t next = head.find("\r\n", line);
    std::string_view field = head.substr(line, next - line);
    if (starts_with_nocase(field, "content-length:")) {
      std::string_view v = field.substr(15);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      long n = 0;
      bool digits = false;
      for (char c : v) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        digits = true;
      }
      // A length without digits stays -1, as if the header were missing. If the header is
      // repeated, the last usable one wins.
      if (digits) answer->content_length = n;
    }
    line = next + 2;
  }
  answer->body = bytes.substr(end + 4);
  return true;
}

std::string_view element_text(std::string_view xml, std::string_view local_name, bool* found) {
  *found = false;
  size_t pos = 0;
  while ((pos = xml.find('<', pos)) != std::string_view::npos) {
    size_t name_start = pos + 1;
    size_t name_end = name_start;
    while (name_end < xml.size() && xml[name_end] != ' ' && xml[name_end] != '>' &&
           xml[name_end] != '/' && xml[name_end] != '\t' && xml[name_end] != '\n' &&
           xml[name_end] != '\r')
      ++name_end;
    // For a closing tag the scan stops at once on the slash, so the name is empty and cannot match
    // an element name.
    std::string_view name = xml.substr(name_start, name_end - name_start);
    size_t colon = name.find(':');
    // Drops the prefix: "cwmp:ID" is compared as "ID".
    std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    pos = name_end;
    if (local != local_name) continue;
    size_t close = xml.find('>', name_end);
    if (close == std::string_view::npos) return {};
    *found = true;
    // An empty element counts as found, with empty text.
    if (xml[close - 1] == '/') return {};  // empty element
    // The text ends at the next tag of any kind, so an element with children yields only what
    // precedes the first child.
    size_t text_end = xml.find('<', close + 1);
    if (text_end == std::string_view::npos) return {};
    return xml.substr(close + 1, text_end - close - 1);
  }
  return {};
}

namespace {

AnswerVerdict check_complete(std::string_view bytes, int expected_status, HttpAnswer* answer) {
  if (!parse_http_answer(bytes, answer)) return AnswerVerdict::kNoHead;
  // Tested before the status, so a truncated error page is reported as a short body.
  if (answer->content_length >= 0 &&
      answer->body.size() < static_cast<size_t>(answer->content_length))
    return AnswerVerdict::kShortBody;
  // Bytes beyond the promised length are cut off; without a length the body runs to the end of the
  // input.
  if (answer->content_length >= 0) answer->body = answer->body.substr(0, answer->content_length);
  if (answer->status != expected_status) return AnswerVerdict::kBadStatus;
  return AnswerVerdict::kOk;
}

}  // namespace

AnswerVerdict check_inform_answer(std::string_view bytes, std::string_view id) {
  HttpAnswer answer;
  AnswerVerdict v = check_complete(bytes, 200, &answer);
  if (v != AnswerVerdict::kOk) return v;
  bool found = false;
  // Only the element's presence matters here, so its text is dropped.
  element_text(answer.body, "InformResponse", &found);
  if (!found) return AnswerVerdict::kNotInformResponse;
  // The search covers the whole body and takes the first ID element; `found` is reset by the call.
  std::string_view echoed = element_text(answer.body, "ID", &found);
  if (!found || echoed != id) return AnswerVerdict::kIdMismatch;
  return AnswerVerdict::kOk;
}

AnswerVerdict check_empty_post_answer(std::string_view bytes) {
  HttpAnswer answer;
  AnswerVerdict v = check_complete(bytes, 500, &answer);
  if (v != AnswerVerdict::kOk) return v;
  bool found = false;
  std::string_view text = element_text(answer.body, "faultstring", &found);
  if (!found || text != "Data required for operation") return AnswerVerdict::kNotEmptyPostFault;
  return AnswerVerdict::kOk;
}
