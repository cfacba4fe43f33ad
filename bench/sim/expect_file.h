// The simulator's account of what a target should have written: per device
// how many Informs were answered ok and how many were sent whole without an
// ok answer, plus the monitored keys each Inform carried. spool_audit
// compares it with the sender files and documents the target left.
//
// Format, one record per line:
//   # comment
//   key <full parameter name> <times per Inform>
//   host <sender host name> <ok> <uncertain>
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ExpectedLanding {
  std::map<std::string, uint32_t> keys;  // monitored key -> lines per Inform
  struct Host {
    uint32_t ok = 0;
    uint32_t uncertain = 0;
  };
  std::map<std::string, Host> hosts;
};

// Only devices with at least one Inform sent appear.
bool write_expect_file(const std::string& path, const std::string& comment,
                       const std::vector<int>& monitored, uint64_t device_base,
                       const std::vector<uint32_t>& device_ok,
                       const std::vector<uint32_t>& device_uncertain);

bool read_expect_file(const std::string& path, ExpectedLanding* out, std::string* error);
