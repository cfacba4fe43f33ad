// The health of the pipeline, reported to Zabbix as a host of its own
// (template "CWMP collector"): every interval a sample of the sender
// directory, the shipper's counters, the collector's port and the free
// space where files are written, sent with zabbix_sender with the shipper's
// own server, port and TLS settings.
//
// Samples Zabbix does not answer for wait in memory (up to a day's worth)
// and go later with their own time stamps, so an outage shows afterwards as
// the stall it was. Samples Zabbix refuses (host or template missing) are
// dropped with one log line; with the API, the host is created in the
// self-monitoring host group, linked to the template.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host_directory.h"
#include "pipeline_counters.h"
#include "shipper_options.h"

namespace shipper {

using ItemValues = std::vector<std::pair<std::string, std::string>>;  // key, value

// The machine's host name followed by "-cwmp" ("cwmp-collector-cwmp" if it
// has none).
[[nodiscard]] std::string default_self_host();

// Sender-file lines (`host key clock "value"`) of one sample, composed as
// the collector's are: a host with a blank is quoted, a value escaped.
[[nodiscard]] std::vector<std::string> sample_lines(const std::string& host, std::int64_t clock,
                                                    const ItemValues& values);

// Sender files waiting in the directory of `sender_prefix`, and the age in
// seconds of the oldest one at `now` (0 when none wait).
struct SenderBacklog {
  long files = 0;
  std::int64_t oldest_age = 0;
};
// Files the shipper has claimed but not finished count too: pass the
// directories they wait in as `claim_dirs`.
[[nodiscard]] SenderBacklog scan_sender_backlog(const std::string& sender_prefix, std::int64_t now,
                                                const std::vector<std::string>& claim_dirs = {});

// Lines in all plain files of `dir` but the shipper's ".reasons" files (0
// when it cannot be read).
[[nodiscard]] long count_lines_in_directory(const std::string& dir);

// Whether something accepts TCP connections at "ADDRESS:PORT" (IPv4 or
// [IPv6]), within `timeout_ms`.
[[nodiscard]] bool port_answers(const std::string& address_port, int timeout_ms);

class SelfMonitor {
 public:
  // `self_hosts` may be null (no API); `stop` is polled between steps.
  SelfMonitor(const ShipperOptions& options, const PipelineCounters& counters, HostDirectory* self_hosts,
              const std::atomic<bool>& stop);

  // Samples and sends every `options.self_monitor_seconds` until `stop`.
  void run();

  // The values of one sample at `now`; `elapsed` seconds since the last.
  [[nodiscard]] ItemValues sample(std::int64_t now, double elapsed);

  // Queues the lines of one sample taken at `clock` (a day's worth at most:
  // the oldest go first).
  void add_sample(std::int64_t clock, const ItemValues& values);

  // Sends the waiting sample lines, as many per zabbix_sender run as a
  // shipper batch holds and with the same arguments, oldest first, until
  // one run is not answered. True when none wait any more.
  bool send_waiting();

  size_t waiting_lines() const { return waiting_.size(); }

 private:
  void note_refused(const std::vector<std::string>& lines, long processed);
  void say_once(int state, const std::string& text);

  const ShipperOptions& options_;
  const PipelineCounters& counters_;
  HostDirectory* self_hosts_;
  const std::atomic<bool>& stop_;
  std::string host_;
  std::vector<std::string> waiting_;
  long last_delivered_ = 0;
  long last_rejected_ = 0;
  long last_failures_ = 0;
  long own_failures_ = 0;
  int said_ = 0;  // what the log last said about sending, to say it once
};

}  // namespace shipper
