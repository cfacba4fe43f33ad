// The sender-line format: one value a line, the input of
// `zabbix_sender -T -i FILE` (Zabbix 6.0 and 7.0):
//
//   <host> <key> <clock> <value>\n
//
// Fields are separated by blanks or tabs. A field may be put in double
// quotes; inside quotes \" stands for ", \\ for \ and \n for a line feed,
// and any other byte (a backslash before anything else too) stands for
// itself. A closing quote is followed by a blank, a tab or the line's end.
// The clock is seconds, 0 to 2147483647, in decimal. Carriage returns at
// the end of a line are dropped.
//
// The one definition of that format: the collector composes its lines
// here, and the shipper, the bench's audit and the tests read them here.
// Pure text work: no file, no state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sender_format {

// ---- Composing ----

// Whether `text` is written as it is, without quotes: not empty, no byte
// up to the blank (0x00-0x20), no DEL, no '"' and no '\'. Any other host
// or key is quoted, so that it reads back as the same text.
[[nodiscard]] bool is_bare_field(std::string_view text);

// Appends `text` in quotes, '\' written as "\\", '"' as "\"" and line feed
// as "\n"; carriage return, tab and every other byte stay raw.
void append_quoted(std::string *out, std::string_view text);

// Appends `text` bare when is_bare_field(), else quoted.
void append_field(std::string *out, std::string_view text);

// Appends the line of one value, with its line feed: host and key by
// append_field(), the clock in decimal, the value always quoted. The
// collector's hosts ("IMSI-<usable imsi>") and catalogue names are bare.
void append_line(std::string *out, std::string_view host, std::string_view key, std::int64_t clock,
                 std::string_view value);

// A host or key composed once for many lines: its text as append_field()
// writes it, bare or quoted. An export of many values of one host, or of
// the same constant keys again and again, composes them once instead of
// classing their bytes for every line.
class Field {
 public:
  explicit Field(std::string_view text);
  // The field's bytes in a line: the text itself when bare, else quoted.
  [[nodiscard]] const std::string &composed() const { return composed_; }

 private:
  std::string composed_;
};

// A clock composed once, in decimal, for the lines of one second.
class Clock {
 public:
  explicit Clock(std::int64_t seconds);
  [[nodiscard]] std::int64_t seconds() const { return seconds_; }
  [[nodiscard]] std::string_view digits() const { return {digits_, length_}; }

 private:
  std::int64_t seconds_;
  char digits_[24];  // any long long
  std::size_t length_;
};

// The line of append_line(out, host text, key text, clock, value), byte
// for byte, from fields composed beforehand: written in one append, no
// byte of host or key looked at.
void append_line(std::string *out, const Field &host, const Field &key, const Clock &clock,
                 std::string_view value);
void append_line(std::string *out, const Field &host, const Field &key, std::int64_t clock,
                 std::string_view value);

// The same line without its line feed.
[[nodiscard]] std::string compose(std::string_view host, std::string_view key, std::int64_t clock,
                                  std::string_view value);

// ---- Reading ----

// The field that starts at `at` (leading blanks and tabs skipped), quotes
// and escapes removed; `at` moves past it and the blanks after it. Nothing
// for a quote left open (also by a final backslash) or a closing quote
// glued to the next text.
[[nodiscard]] std::optional<std::string> next_field(std::string_view line, size_t &at);

// The parts of a line, in their order; a fault names the part it is in.
enum class Part { kLine, kHost, kKey, kClock, kValue, kAfterValue };

struct Fault {
  Part part;
  size_t offset;     // byte of the line where the fault was found
  std::string what;  // e.g. "value: unterminated quote or text glued to its closing quote"
};

struct Fields {
  std::string host, key;
  std::int64_t clock = 0;
  std::string value;
};

// A line read: its fields, or the first fault. With a fault, the fields of
// the parts before the fault's part are read (a fault in the clock leaves
// host and key), the others are empty.
struct Reading {
  Fields fields;
  std::optional<Fault> fault;
};

// Reads `line` (its line feed and carriage returns at the end dropped) as
// zabbix_sender reads it, with one refusal more: text after an unquoted
// value is a fifth field here (zabbix_sender would take the rest of the
// line as the value; no composer writes such a line). A NUL byte is a
// fault: zabbix_sender would end the line there.
[[nodiscard]] Reading parse(std::string_view line);

// The largest clock zabbix_sender takes: a 31-bit unsigned number.
inline constexpr std::int64_t kMaxClock = 2147483647;

}  // namespace sender_format
