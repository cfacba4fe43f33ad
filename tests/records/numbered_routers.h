// Realistic routers told apart by a number: router n has its own serial
// number and IMSI, so that what landed can be counted per Inform.
#pragma once

#include <string>
#include <vector>

#include "inform_requests.h"

namespace numbered_routers {

inline std::string imsi(int n) { return "0010199" + std::to_string(10000000 + n); }
inline std::string host(int n) { return "IMSI-" + imsi(n); }
inline std::string encoded_id(int n) { return "00259E-LTE%20ODU-R" + std::to_string(n); }
// Lines each Inform exports: one per monitored parameter.
constexpr int kLinesPerInform = 49;

// The Inform of router n, with the realistic router's parameters.
inline std::string inform(int n) {
  Device device = lte_router();
  device.serial_number = "R" + std::to_string(n);
  std::vector<Parameter> parameters = lte_router_parameters();
  for (Parameter &p : parameters)
    if (p.value == lte_router_imsi()) p.value = imsi(n);
  return inform_request("r" + std::to_string(n), inform_xml(device_id_xml(device), parameter_list_xml(parameters)));
}

}  // namespace numbered_routers
