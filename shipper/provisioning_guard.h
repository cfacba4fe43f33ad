// Which hosts the shipper may create through the Zabbix API, and how fast.
//
// Anyone who reaches the collector can make up an IMSI, and every IMSI
// would otherwise become a Zabbix host. Only names of the ITU E.212 form
// are created ("IMSI-" and 6 to 15 ASCII digits), and at most a bounded
// number per minute: the values of hosts past the bound wait in held/.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>

namespace shipper {

// Why `host` is not the name of a router, or nothing when it is one.
[[nodiscard]] std::optional<std::string> router_name_fault(const std::string& host);

// `host` as it may appear in a log line: bytes outside printable ASCII as
// \xNN, cut after 80 characters.
[[nodiscard]] std::string printable_host(const std::string& host);

class HostCreationBound {
 public:
  // At most `per_minute` creations in any 60 seconds.
  explicit HostCreationBound(int per_minute);

  // Counts one creation at `now` and returns true, or returns false when
  // the last 60 seconds already had `per_minute` of them.
  [[nodiscard]] bool take(std::int64_t now);

  // Whether take(now) would succeed.
  [[nodiscard]] bool has_room(std::int64_t now);

  // Records that `host` waits for the bound; returns notice(now).
  [[nodiscard]] std::optional<std::string> defer(const std::string& host, std::int64_t now);

  // While hosts wait: the log line to write, at most one per minute.
  [[nodiscard]] std::optional<std::string> notice(std::int64_t now);

  // Whether `host` was deferred and not yet taken.
  [[nodiscard]] bool is_waiting(const std::string& host) const { return waiting_.count(host) != 0; }
  void created(const std::string& host) { waiting_.erase(host); }
  [[nodiscard]] const std::set<std::string>& waiting() const { return waiting_; }

 private:
  void forget_before(std::int64_t now);

  int per_minute_;
  std::deque<std::int64_t> recent_;  // times of the creations in the last 60 s
  std::set<std::string> waiting_;
  std::optional<std::int64_t> last_notice_;
  long deferred_since_notice_ = 0;
};

}  // namespace shipper
