// Running totals the shipper's loop keeps for the self-monitoring thread
// (self_monitor.h), which reads them once per interval.
#pragma once

#include <atomic>

namespace shipper {

struct PipelineCounters {
  std::atomic<long> delivered{0};        // values Zabbix took
  std::atomic<long> rejected{0};         // values Zabbix refused, lines it could not read
  std::atomic<long> sender_failures{0};  // zabbix_sender runs that delivered nothing
};

}  // namespace shipper
