#include "sender_line.h"

#include "sender_line_format.h"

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

bool maps_modulation(std::string_view name) { return name == kDownlinkMcs || name == kUplinkMcs; }

std::string_view modulation_order(std::string_view value) {
  for (const auto &m : kModulationOrders) {
    if (value == m.modulation) return m.order;
  }
  return value;
}

}  // namespace

bool imsi_is_usable(std::string_view imsi) {
  // "IMSI-" and a bare field is a bare host: it cannot end early or be
  // read as another host.
  return sender_format::is_bare_field(imsi);
}

bool imsi_is_usable(const char *imsi) {
  // The null test must come first, since building a string_view from a pointer measures its
  // length.
  return imsi != nullptr && imsi_is_usable(std::string_view(imsi));
}

std::string_view modulation_mapped(std::string_view name, std::string_view value) {
  return maps_modulation(name) ? modulation_order(value) : value;
}

SenderLineKey::SenderLineKey(std::string_view name) : field_(name), maps_modulation_(maps_modulation(name)) {}

std::string_view SenderLineKey::mapped(std::string_view value) const {
  return maps_modulation_ ? modulation_order(value) : value;
}

std::string decimal_seconds(std::time_t seconds) {
  return std::to_string(static_cast<long long>(seconds));
}

std::optional<SenderLineHost> SenderLineHost::of(std::string_view imsi) {
  // A usable IMSI makes a host that the format writes bare, as does a
  // catalogue name.
  if (!imsi_is_usable(imsi)) return std::nullopt;
  std::string host;
  host.reserve(5 + imsi.size());
  host += "IMSI-";
  host += imsi;
  return SenderLineHost(host);
}

std::optional<SenderLineHost> SenderLineHost::of(const char *imsi) {
  if (imsi == nullptr) return std::nullopt;
  return of(std::string_view(imsi));
}

void append_sender_line(std::string *lines, const SenderLineHost &host, std::string_view name,
                        std::time_t seconds, std::string_view value) {
  sender_format::append_line(lines, host.text(), name, static_cast<std::int64_t>(seconds),
                             modulation_mapped(name, value));
}

void append_sender_line(std::string *lines, const SenderLineHost &host, const SenderLineKey &key,
                        const sender_format::Clock &clock, std::string_view value) {
  sender_format::append_line(lines, host.field(), key.field(), clock, key.mapped(value));
}

void append_sender_line(std::string *lines, const SenderLineHost &host, const SenderLineKey &key,
                        std::time_t seconds, std::string_view value) {
  append_sender_line(lines, host, key, sender_format::Clock(static_cast<std::int64_t>(seconds)), value);
}

bool append_sender_line(std::string *lines, std::string_view imsi, std::string_view name,
                        std::time_t seconds, std::string_view value) {
  const std::optional<SenderLineHost> host = SenderLineHost::of(imsi);
  if (!host) return false;
  append_sender_line(lines, *host, name, seconds, value);
  return true;
}
