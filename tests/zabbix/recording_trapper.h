// A Zabbix trapper on 127.0.0.1 that records every value it is sent, for
// the tests that must count duplicates. It speaks the sender protocol of
// Zabbix 6.0 ("ZBXD\1", 4-byte length, 4 reserved bytes, JSON) and answers
// as the server does: "processed: P; failed: F; total: T; ...".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace shipper_test {

struct TrappedValue {
  std::string host, key, value;
  std::int64_t clock = 0;
  bool operator<(const TrappedValue& o) const {
    return std::tie(host, key, clock, value) < std::tie(o.host, o.key, o.clock, o.value);
  }
  bool operator==(const TrappedValue& o) const {
    return std::tie(host, key, clock, value) == std::tie(o.host, o.key, o.clock, o.value);
  }
};

class RecordingTrapper {
 public:
  // Listens on a free port of 127.0.0.1 at once; serves until destroyed.
  RecordingTrapper();
  ~RecordingTrapper();
  RecordingTrapper(const RecordingTrapper&) = delete;
  RecordingTrapper& operator=(const RecordingTrapper&) = delete;

  int port() const { return port_; }

  // Values of hosts outside `hosts` are refused (counted as failed and not
  // recorded). Empty: every host is known.
  void set_known_hosts(std::set<std::string> hosts);
  // Each answer waits this long after the values were recorded, which
  // widens the moment in which the sender has delivered but not yet heard.
  void set_answer_delay(std::chrono::milliseconds delay) { delay_ms_ = delay.count(); }

  // Every value taken, in arrival order.
  std::vector<TrappedValue> values() const;
  // How often each value was taken.
  std::map<TrappedValue, int> counts() const;
  long requests() const { return requests_; }

 private:
  void serve();
  void serve_connection(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<long> delay_ms_{0};
  std::atomic<long> requests_{0};
  mutable std::mutex mutex_;
  std::set<std::string> known_;
  std::vector<TrappedValue> values_;
  std::thread thread_;
};

}  // namespace shipper_test
