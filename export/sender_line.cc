/*
 * Composes one text line per value: the IMSI is checked first, then the value is mapped and
 * escaped, and only then is the caller's buffer extended. A refused IMSI therefore leaves the
 * buffer untouched.
 */
#include "sender_line.h"

#include <charconv>

namespace {

constexpr std::string_view kDownlinkMcs =
    "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.DL_MCS";
constexpr std::string_view kUplinkMcs =
    "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.UL_MCS";

constexpr struct {
  std::string_view modulation, order;
} kModulationOrders[] = {
    {"QPSK", "4"}, {"QAM8", "8"}, {"QAM16", "16"}, {"QAM32", "32"}, {"QAM64", "64"},
};

bool needs_escape(char c) { return c == '\\' || c == '"' || c == '\n'; }

void append_escaped(std::string *out, std::string_view value) {
  // Runs without any of the three bytes are appended whole: values are
  // mostly digits and names.
  size_t at = 0;
  while (at < value.size()) {
    // For a"b the first run is a, then a backslash and the quote are added, and the scan resumes
    // at b.
    size_t run = at;
    while (run < value.size() && !needs_escape(value[run])) ++run;
    out->append(value.data() + at, run - at);
    if (run == value.size()) return;
    out->push_back('\\');
    out->push_back(value[run] == '\n' ? 'n' : value[run]);
    at = run + 1;
  }
}

}  // namespace

bool imsi_is_usable(std::string_view imsi) {
  if (imsi.empty()) return false;
  for (char c : imsi) {
    unsigned char byte = static_cast<unsigned char>(c);
    // Compared as unsigned: where char is signed, bytes from 0x80 up would be negative and be
    // refused as control characters.
    if (byte <= 0x20 || byte == 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

bool imsi_is_usable(const char *imsi) {
  // The null test must come first, since building a string_view from a pointer measures its
  // length.
  return imsi != nullptr && imsi_is_usable(std::string_view(imsi));
}

std::string_view modulation_mapped(std::string_view name, std::string_view value) {
  if (name != kDownlinkMcs && name != kUplinkMcs) return value;
  for (const auto &m : kModulationOrders) {
    if (value == m.modulation) return m.order;
  }
  return value;
}

std::string decimal_seconds(std::time_t seconds) {
  return std::to_string(static_cast<long long>(seconds));
}

bool append_sender_line(std::string *lines, std::string_view imsi,
                        std::string_view name, std::time_t seconds,
                        std::string_view value) {
  // The IMSI rule is decided here, for every line of every caller.
  if (!imsi_is_usable(imsi)) return false;
  std::string_view exported = modulation_mapped(name, value);
  char digits[24];
  const auto [digits_end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(seconds));
  (void)error;  // 24 places hold any long long
  // The fixed text takes 11 characters and the seconds at most 20, so 48 leaves 17 for escapes;
  // with more, the string simply grows. The reserve may move the buffer, so name and value must
  // not point into *lines.
  lines->reserve(lines->size() + imsi.size() + name.size() + exported.size() + 48);
  *lines += "IMSI-";
  *lines += imsi;
  *lines += ' ';
  *lines += name;
  *lines += ' ';
  lines->append(digits, digits_end);
  *lines += " \"";
  append_escaped(lines, exported);
  *lines += "\"\n";
  return true;
}
