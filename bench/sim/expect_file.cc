/*
 * Writes a run's expected result as text records and reads them back into maps. The writer counts
 * repeated parameter positions into one key record each and turns device offsets into host names;
 * the reader splits lines on whitespace and stops at the first one it cannot use.
 */
#include "sim/expect_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "sim/device_identity.h"
#include "sim/monitored_parameters.h"

bool write_expect_file(const std::string& path, const std::string& comment,
                       const std::vector<int>& monitored, uint64_t device_base,
                       const std::vector<uint32_t>& device_ok,
                       const std::vector<uint32_t>& device_uncertain) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "# %s\n", comment.c_str());
  std::map<int, uint32_t> per_inform;
  for (int index : monitored) ++per_inform[index];
  for (const auto& kv : per_inform) std::fprintf(f, "key %s %u\n", kMonitoredNames[kv.first], kv.second);
  for (size_t i = 0; i < device_ok.size(); ++i) {
    if (device_ok[i] == 0 && device_uncertain[i] == 0) continue;
    // Position i stands for device_base + i: with base 100, position 2 is the host of device 102.
    DeviceIdentity id = device_identity(device_base + i);
    std::fprintf(f, "host IMSI-%s %u %u\n", id.imsi, device_ok[i], device_uncertain[i]);
  }
  // fclose writes out what is still buffered, so a failure there makes the result false.
  return std::fclose(f) == 0;
}

bool read_expect_file(const std::string& path, ExpectedLanding* out, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string kind, name;
    fields >> kind >> name;
    if (kind == "key") {
      uint32_t times = 0;
      // A missing or unreadable count falls through to the error below; records from earlier lines
      // stay in *out.
      if (fields >> times) {
        out->keys[name] = times;
        continue;
      }
    } else if (kind == "host") {
      ExpectedLanding::Host h;
      if (fields >> h.ok >> h.uncertain) {
        out->hosts[name] = h;
        continue;
      }
    }
    *error = path + ":" + std::to_string(number) + ": not a key or host record";
    return false;
  }
  return true;
}
