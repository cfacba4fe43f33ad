/*
 * Checks host names and limits how many hosts are created in a sliding 60-second window. A caller
 * asks take() before it creates a host and hands a host that got no room to defer(), which
 * remembers it until created() removes it. Creation times and waiting hosts are kept apart: the
 * times alone decide about room, and the waiting set decides whether there is anything to
 * announce.
 */
#include "provisioning_guard.h"

#include <cstdio>

namespace shipper {
namespace {

constexpr std::int64_t kWindowSeconds = 60;
const std::string kRouterPrefix = "IMSI-";

}  // namespace

std::optional<std::string> router_name_fault(const std::string& host) {
  if (host.compare(0, kRouterPrefix.size(), kRouterPrefix) != 0)
    return "not a router's name: it does not start with \"IMSI-\"";
  const std::string digits = host.substr(kRouterPrefix.size());
  for (const char c : digits)
    if (c < '0' || c > '9') return "not a router's name: \"IMSI-\" is followed by other characters than ASCII digits";
  // The loop above lets an empty digit part through; it ends here with a count of 0, just as
  // "IMSI-12345" does with 5.
  if (digits.size() < 6 || digits.size() > 15)
    return "not a router's name: \"IMSI-\" is followed by " + std::to_string(digits.size()) +
           " digits, an IMSI has 6 to 15";
  return std::nullopt;
}

std::string printable_host(const std::string& host) {
  std::string out;
  for (const char c : host) {
    // Checked before each character, so an escape begun at 79 may bring the text to 83 before it
    // is cut.
    if (out.size() >= 80) return out + "...";
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      out += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    }
  }
  return out;
}

HostCreationBound::HostCreationBound(int per_minute) : per_minute_(per_minute) {}

// Times are appended in call order, so the oldest is in front. At now = 160 a creation at 100 is
// forgotten and one at 101 still counts.
void HostCreationBound::forget_before(std::int64_t now) {
  while (!recent_.empty() && recent_.front() <= now - kWindowSeconds) recent_.pop_front();
}

bool HostCreationBound::has_room(std::int64_t now) {
  forget_before(now);
  return static_cast<long>(recent_.size()) < per_minute_;
}

bool HostCreationBound::take(std::int64_t now) {
  if (!has_room(now)) return false;
  recent_.push_back(now);
  return true;
}

std::optional<std::string> HostCreationBound::defer(const std::string& host, std::int64_t now) {
  if (waiting_.insert(host).second) ++deferred_since_notice_;
  return notice(now);
}

std::optional<std::string> HostCreationBound::notice(std::int64_t now) {
  if (waiting_.empty()) return std::nullopt;
  if (last_notice_ && now - *last_notice_ < kWindowSeconds) return std::nullopt;
  last_notice_ = now;
  const std::string line = "host creation bound reached (" + std::to_string(per_minute_) + " per minute): " +
                           std::to_string(deferred_since_notice_) + " new hosts deferred since the last notice, " +
                           std::to_string(waiting_.size()) + " waiting in all; their values wait in held/";
  deferred_since_notice_ = 0;
  return line;
}

}  // namespace shipper
