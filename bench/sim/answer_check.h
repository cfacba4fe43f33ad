// Checks of what a target answered, on the complete bytes read from the
// connection up to its end. Pure text work: no I/O.
#pragma once

#include <string_view>

enum class AnswerVerdict {
  kOk,
  kNoHead,             // no complete HTTP head (nothing, or cut short)
  kShortBody,          // fewer body bytes than Content-Length promised
  kBadStatus,          // not the expected status code
  kNotInformResponse,  // 200, but no InformResponse element in the body
  kIdMismatch,         // InformResponse without our cwmp:ID echoed
  kNotEmptyPostFault,  // empty POST not answered by the "Data required" fault
};

const char* verdict_name(AnswerVerdict v);

// 200, a complete body, an InformResponse element and a cwmp:ID element
// (any prefix) whose text is `id`.
AnswerVerdict check_inform_answer(std::string_view bytes, std::string_view id);

// 500 with the fault string "Data required for operation".
AnswerVerdict check_empty_post_answer(std::string_view bytes);

// The text of the first element whose local name is `local_name`, or an
// empty view with `found` false.
std::string_view element_text(std::string_view xml, std::string_view local_name, bool* found);
