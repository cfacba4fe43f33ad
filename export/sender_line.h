// The collector's sender lines, composed by the one definition of the format
// (sender_format/sender_line_format.h):
//   IMSI-<imsi> <parameter name> <seconds> "<value>"\n
// Pure text work: no clock, no file, no state; any thread.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "sender_line_format.h"

// Whether `imsi` can stand in a host name "IMSI-<imsi>" of a sender line: not
// empty, and no blank, no control character (0x00-0x1F, 0x7F), no '"' and no
// '\' (a bare field of the format). Such a byte would end the host field or
// name another host. A null pointer is not usable. An Inform whose IMSI is
// not usable exports no line. This is the one IMSI rule, asked in one
// place: SenderLineHost::of(), whose result every line is composed with.
[[nodiscard]] bool imsi_is_usable(const char *imsi);
[[nodiscard]] bool imsi_is_usable(std::string_view imsi);

// The host of a device's sender lines, "IMSI-<imsi>", made only from an
// IMSI the rule accepts: whoever holds one has asked the rule, and the
// lines composed with it do not ask again. The export of an Inform makes
// one for all its values; TLM_Send, one per call.
class SenderLineHost {
 public:
  // The host of `imsi`, or nothing when it is not usable (imsi_is_usable).
  [[nodiscard]] static std::optional<SenderLineHost> of(std::string_view imsi);
  [[nodiscard]] static std::optional<SenderLineHost> of(const char *imsi);

  // The host's text, which a line holds as it is (a usable IMSI makes a
  // bare host).
  [[nodiscard]] const std::string &text() const { return field_.composed(); }
  // The host composed once as the field of every line made with it.
  [[nodiscard]] const sender_format::Field &field() const { return field_; }

 private:
  explicit SenderLineHost(std::string_view text) : field_(text) {}
  sender_format::Field field_;
};

// The key of sender lines composed once, for a name whose lines are made
// again and again (a catalogue name): its field, and whether its values
// are modulation names to map (modulation_mapped). Any name is taken; one
// that a bare field cannot hold is composed quoted.
class SenderLineKey {
 public:
  explicit SenderLineKey(std::string_view name);

  [[nodiscard]] const sender_format::Field &field() const { return field_; }
  // The value as exported, modulation_mapped(name, value).
  [[nodiscard]] std::string_view mapped(std::string_view value) const;

 private:
  sender_format::Field field_;
  bool maps_modulation_;
};

// The value as exported: for the two MCS parameters, a modulation name
// ("QPSK", "QAM8", "QAM16", "QAM32", "QAM64", whole and case-sensitive) becomes
// its order ("4" ... "64"); anything else is `value` itself. The result is
// either `value` or a static text.
[[nodiscard]] std::string_view modulation_mapped(std::string_view name,
                                                 std::string_view value);

// Appends to `*lines` the sender line of one value of `host` stamped
// `seconds`, the value after modulation_mapped() and quoted by
// sender_format::append_line(): '\' written as "\\", '"' as "\"" and line
// feed as "\n" (zabbix_sender reads them back as the device sent them;
// carriage return and tab stay raw). `name` must be a catalogue name, which
// is written bare. Appending lines of one second to one buffer and handing
// it to append_sender_lines() writes them all in one append.
void append_sender_line(std::string *lines, const SenderLineHost &host, std::string_view name,
                        std::time_t seconds, std::string_view value);

// The same line with the key composed beforehand: the bytes of
// append_sender_line(lines, host, name, seconds, value) for the key's name.
void append_sender_line(std::string *lines, const SenderLineHost &host, const SenderLineKey &key,
                        std::time_t seconds, std::string_view value);
// The same with the clock composed beforehand, for lines of one second.
void append_sender_line(std::string *lines, const SenderLineHost &host, const SenderLineKey &key,
                        const sender_format::Clock &clock, std::string_view value);

// The same for one line of `imsi`, asking the rule for it: returns false
// and appends nothing when `imsi` is not usable.
[[nodiscard]] bool append_sender_line(std::string *lines, std::string_view imsi,
                                      std::string_view name, std::time_t seconds,
                                      std::string_view value);

// Seconds in decimal, as in sender lines and file names.
std::string decimal_seconds(std::time_t seconds);
