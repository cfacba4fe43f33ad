// JSON string literals for the device document, written straight into the
// document's buffer. Pure text work: no state; any thread.
#pragma once

#include <string>
#include <string_view>

// Appends `bytes` to `*out` as a JSON string between double quotation marks:
// '"' and '\' behind a backslash; backspace, tab, line feed, form feed and
// carriage return as \b \t \n \f \r; every other byte below 0x20 as \u00xx
// (lower-case hex); every other byte unchanged, valid UTF-8 included.
// Bytes that are not valid UTF-8 become U+FFFD, one per ill-formed
// sequence: a sequence is cut at the first byte that cannot continue it,
// and that byte starts the next one (a lone lead or continuation byte is
// one sequence; a sequence cut short at the end is one). These are the
// bytes nlohmann-json's dump writes with ensure_ascii off and its replace
// error handler.
void append_json_string(std::string *out, std::string_view bytes);

// The same string without its two quotation marks, for a writer that has
// them in its fixed text already.
void append_json_string_body(std::string *out, std::string_view bytes);
