// Plausible values for what an LTE router reports in one Inform: radio
// measurements that move from one Inform to the next, counters that grow,
// and fixed inventory data from the device's identity. None holds a blank
// line break, double quote or XML special character.
#pragma once

#include <cstdint>
#include <string>

#include "sim/device_identity.h"

// Everything that varies per Inform, drawn once so that parameters which
// report the same measurement (the two RSRQ names) agree.
struct InformMeasurements {
  int rsrp1, rsrp2, rsrq, sinr1, sinr2, tx_power;
  const char* dl_mcs;
  const char* ul_mcs;
  int pci, cpu_usage;
  unsigned cell_id, enodeb_id, free_kb, dl_rate_kbps, ul_rate_kbps;
  const char* dl_frequency;
  const char* ul_frequency;
  unsigned long long uptime_s, wan_uptime_s, bytes_sent, bytes_received, packets_sent,
      packets_received;
  char local_time[32];
};

// The `sequence`-th Inform of device `number` (sequence counts from 0).
InformMeasurements draw_measurements(uint64_t number, uint64_t sequence);

// Appends the value of monitored parameter `index` (position in
// kMonitoredNames). `long_values` > 0 stretches the free-text Description
// to that many characters.
void append_monitored_value(std::string* out, int index, const DeviceIdentity& id,
                            const InformMeasurements& m, int long_values);

// What kind of value a parameter that is not monitored holds, told once
// from its name so that each Inform only switches on it.
enum class UnmonitoredKind {
  kEmpty, kLanAddress, kLanMac, kHostName, kOne, kBand, kPci, kRsrp, kRsrq, kEarfcn,
  kSpecVersion, kInformInterval, kAcsUrl, kApn, kConnectionTime, kIccid
};
UnmonitoredKind classify_unmonitored(const std::string& name);

// Appends the value of a not monitored parameter; `long_values` > 0 makes
// it exactly that many characters. `salt` tells parameters of one kind apart.
void append_unmonitored_value(std::string* out, UnmonitoredKind kind, uint64_t salt,
                              uint64_t number, uint64_t sequence, int long_values);
