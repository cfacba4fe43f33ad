#include "sender_line_format.h"

#include <charconv>
#include <cstring>

namespace sender_format {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// What each byte is to a field, looked up once per byte: every line of
// every Inform goes through these loops.
constexpr unsigned char kNotBare = 1;     // a bare field cannot hold it
constexpr unsigned char kNeedsEscape = 2; // a quoted field writes it escaped
struct ByteClasses {
  unsigned char of[256] = {};
  constexpr ByteClasses() {
    for (int byte = 0; byte <= 0x20; ++byte) of[byte] |= kNotBare;
    of[0x7f] |= kNotBare;
    of[static_cast<unsigned char>('"')] |= kNotBare | kNeedsEscape;
    of[static_cast<unsigned char>('\\')] |= kNotBare | kNeedsEscape;
    of[static_cast<unsigned char>('\n')] |= kNeedsEscape;
  }
};
constexpr ByteClasses kByte;

bool needs_escape(char c) { return (kByte.of[static_cast<unsigned char>(c)] & kNeedsEscape) != 0; }

Reading fault(Reading r, Part part, size_t offset, std::string what) {
  r.fault = Fault{part, offset, std::move(what)};
  return r;
}

}  // namespace

bool is_bare_field(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (kByte.of[static_cast<unsigned char>(c)] & kNotBare) return false;
  return true;
}

namespace {

// Writes `text` in quotes at `at`, escaped as append_quoted() writes it;
// room for 2 * size + 2 bytes. Returns the end. Runs without any of the
// three bytes are copied whole: values are mostly digits and names.
char *write_quoted(char *at, std::string_view text) {
  *at++ = '"';
  const char *from = text.data();
  const char *const end = from + text.size();
  while (from < end) {
    const char *run = from;
    while (run < end && !needs_escape(*run)) ++run;
    std::memcpy(at, from, static_cast<size_t>(run - from));
    at += run - from;
    if (run == end) break;
    *at++ = '\\';
    *at++ = *run == '\n' ? 'n' : *run;
    from = run + 1;
  }
  *at++ = '"';
  return at;
}

char *write_text(char *at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// The most bytes of a line from host, key and clock as they stand in it
// (bare or quoted already) and a value.
std::size_t line_room(std::string_view host, std::string_view key, std::string_view clock,
                      std::string_view value) {
  // Blanks 3, quotes 2 and every value byte escaped, line feed 1.
  return host.size() + key.size() + clock.size() + 2 * value.size() + 6;
}

// That line written at `at`, which has line_room() bytes; returns the end.
char *write_line(char *at, std::string_view host, std::string_view key, std::string_view clock,
                 std::string_view value) {
  at = write_text(at, host);
  *at++ = ' ';
  at = write_text(at, key);
  *at++ = ' ';
  at = write_text(at, clock);
  *at++ = ' ';
  at = write_quoted(at, value);
  *at++ = '\n';
  return at;
}

void append_composed_line(std::string *out, std::string_view host, std::string_view key, std::string_view clock,
                          std::string_view value) {
  // A usual line is written on the stack and appended whole: no byte of
  // the buffer is written twice. A longer one gets its room in the buffer.
  char line[512];
  const std::size_t room = line_room(host, key, clock, value);
  if (room <= sizeof line) {
    out->append(line, static_cast<std::size_t>(write_line(line, host, key, clock, value) - line));
    return;
  }
  const std::size_t before = out->size();
  out->resize(before + room);
  char *const end = write_line(&(*out)[before], host, key, clock, value);
  out->resize(static_cast<std::size_t>(end - out->data()));
}

}  // namespace

void append_quoted(std::string *out, std::string_view text) {
  const size_t before = out->size();
  out->resize(before + 2 * text.size() + 2);
  char *const end = write_quoted(&(*out)[before], text);
  out->resize(static_cast<size_t>(end - out->data()));
}

void append_field(std::string *out, std::string_view text) {
  if (is_bare_field(text)) {
    out->append(text);
  } else {
    append_quoted(out, text);
  }
}

Field::Field(std::string_view text) { append_field(&composed_, text); }

Clock::Clock(std::int64_t seconds) : seconds_(seconds) {
  const auto [end, error] = std::to_chars(digits_, digits_ + sizeof digits_, static_cast<long long>(seconds));
  (void)error;  // 24 places hold any long long
  length_ = static_cast<std::size_t>(end - digits_);
}

void append_line(std::string *out, const Field &host, const Field &key, const Clock &clock,
                 std::string_view value) {
  append_composed_line(out, host.composed(), key.composed(), clock.digits(), value);
}

void append_line(std::string *out, const Field &host, const Field &key, std::int64_t clock,
                 std::string_view value) {
  append_line(out, host, key, Clock(clock), value);
}

void append_line(std::string *out, std::string_view host, std::string_view key, std::int64_t clock,
                 std::string_view value) {
  // Host and key are as a rule bare, and stand in the line as they are.
  if (is_bare_field(host) && is_bare_field(key)) {
    append_composed_line(out, host, key, Clock(clock).digits(), value);
  } else {
    append_line(out, Field(host), Field(key), clock, value);
  }
}

std::string compose(std::string_view host, std::string_view key, std::int64_t clock, std::string_view value) {
  std::string line;
  append_line(&line, host, key, clock, value);
  line.pop_back();
  return line;
}

std::optional<std::string> next_field(std::string_view line, size_t &at) {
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
      if (c == '\\' && at + 1 == line.size()) return std::nullopt;
      if (c == '\\' && (line[at + 1] == '"' || line[at + 1] == '\\')) {
        field += line[++at];
      } else if (c == '\\' && line[at + 1] == 'n') {
        field += '\n';
        ++at;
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

Reading parse(std::string_view raw) {
  Reading r;
  // zabbix_sender reads C strings: a NUL ends the line where it stands.
  if (const auto nul = raw.find('\0'); nul != std::string_view::npos)
    return fault(std::move(r), Part::kLine, nul, "NUL byte at offset " + std::to_string(nul));
  size_t end = raw.size();
  while (end > 0 && (raw[end - 1] == '\r' || raw[end - 1] == '\n')) --end;
  const std::string_view line = raw.substr(0, end);
  if (line.find_first_not_of(" \t") == std::string_view::npos)
    return fault(std::move(r), Part::kLine, 0, "empty line");
  const char *const unreadable = ": unterminated quote or text glued to its closing quote";

  size_t at = 0;
  auto host = next_field(line, at);
  if (!host) return fault(std::move(r), Part::kHost, 0, std::string("host") + unreadable);
  r.fields.host = std::move(*host);
  if (at == line.size()) return fault(std::move(r), Part::kKey, at, "no key, clock or value after the host");

  const size_t key_at = at;
  auto key = next_field(line, at);
  if (!key) return fault(std::move(r), Part::kKey, key_at, std::string("key") + unreadable);
  r.fields.key = std::move(*key);
  if (at == line.size()) return fault(std::move(r), Part::kClock, at, "no clock or value after the key");

  const size_t clock_at = at;
  const auto clock = next_field(line, at);
  if (!clock) return fault(std::move(r), Part::kClock, clock_at, std::string("clock") + unreadable);
  const bool digits =
      !clock->empty() && clock->size() <= 10 && clock->find_first_not_of("0123456789") == std::string::npos;
  const std::int64_t seconds = digits ? std::stoll(*clock) : 0;
  if (!digits || seconds > kMaxClock)
    return fault(std::move(r), Part::kClock, clock_at,
                 "clock \"" + clock->substr(0, 40) +
                     "\" is not a number of seconds from 0 to 2147483647 (a blank in the host or the key moves "
                     "the fields)");
  r.fields.clock = seconds;
  if (at == line.size()) return fault(std::move(r), Part::kValue, at, "no value after the clock");

  const size_t value_at = at;
  auto value = next_field(line, at);
  if (!value) return fault(std::move(r), Part::kValue, value_at, std::string("value") + unreadable);
  r.fields.value = std::move(*value);
  if (at != line.size())
    return fault(std::move(r), Part::kAfterValue, at,
                 "more than four fields (text after the value at offset " + std::to_string(at) + ")");
  return r;
}

}  // namespace sender_format
