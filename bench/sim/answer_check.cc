#include "sim/answer_check.h"

#include "http_answer.h"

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

// Sets `body` to the answer's body as announced.
AnswerVerdict check_complete(std::string_view bytes, int expected_status, std::string_view* body) {
  ParsedHttpAnswer answer;
  if (!parse_http_answer(bytes, &answer) || answer.status < 0) return AnswerVerdict::kNoHead;
  if (!announced_body(answer, body)) return AnswerVerdict::kShortBody;
  if (answer.status != expected_status) return AnswerVerdict::kBadStatus;
  return AnswerVerdict::kOk;
}

}  // namespace

AnswerVerdict check_inform_answer(std::string_view bytes, std::string_view id) {
  std::string_view body;
  AnswerVerdict v = check_complete(bytes, 200, &body);
  if (v != AnswerVerdict::kOk) return v;
  bool found = false;
  element_text(body, "InformResponse", &found);
  if (!found) return AnswerVerdict::kNotInformResponse;
  std::string_view echoed = element_text(body, "ID", &found);
  if (!found || echoed != id) return AnswerVerdict::kIdMismatch;
  return AnswerVerdict::kOk;
}

AnswerVerdict check_empty_post_answer(std::string_view bytes) {
  std::string_view body;
  AnswerVerdict v = check_complete(bytes, 500, &body);
  if (v != AnswerVerdict::kOk) return v;
  bool found = false;
  std::string_view text = element_text(body, "faultstring", &found);
  if (!found || text != "Data required for operation") return AnswerVerdict::kNotEmptyPostFault;
  return AnswerVerdict::kOk;
}
