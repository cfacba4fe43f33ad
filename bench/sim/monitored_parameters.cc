/*
 * Supplies the parameter names of a simulated router from two sources. The monitored names are
 * collected from the catalogue at compile time, and monitored_subset picks positions among them;
 * unmonitored_names builds further names from fixed lists and numbered patterns. Both functions
 * depend on their argument alone.
 */
#include "sim/monitored_parameters.h"

#include <array>
#include <cstdio>
#include <iterator>

#include "catalogue.h"

// The collector's catalogue is the one list of the names: the simulator
// sends exactly what the server monitors, in the same order.
static_assert(std::size(parameter_catalogue) == kMonitoredCount);
// monitored_subset forces this index into short lists, so a moved catalogue row must stop the
// build rather than drop the IMSI.
static_assert(kExportImsiRow == kExportImsiIndex);

namespace {

// Copies only the name pointers; the text stays in the catalogue.
constexpr auto kCatalogueNames = [] {
  std::array<const char*, kMonitoredCount> names{};
  for (int i = 0; i < kMonitoredCount; ++i) names[i] = parameter_catalogue[i].name;
  return names;
}();

}  // namespace

// Points into an array with static storage, so it stays valid for the whole run.
const char* const* const kMonitoredNames = kCatalogueNames.data();

namespace {

// Single names a router sends besides the monitored ones.
const char* const kSingleNames[] = {
    "InternetGatewayDevice.DeviceInfo.SpecVersion",
    "InternetGatewayDevice.DeviceInfo.ProvisioningCode",
    "InternetGatewayDevice.ManagementServer.ParameterKey",
    "InternetGatewayDevice.ManagementServer.PeriodicInformInterval",
    "InternetGatewayDevice.ManagementServer.URL",
    "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.Band",
    "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.EARFCN",
    "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.APN",
    "InternetGatewayDevice.WEB_GUI.Overview.LTEStatus.ConnectionTime",
    "InternetGatewayDevice.WEB_GUI.Overview.DeviceInfo.ICCID",
};

// Names with an instance number, repeated for instances 1, 2, 3...
const char* const kTableNames[] = {
    "InternetGatewayDevice.LANDevice.1.Hosts.Host.%d.IPAddress",
    "InternetGatewayDevice.LANDevice.1.Hosts.Host.%d.MACAddress",
    "InternetGatewayDevice.LANDevice.1.Hosts.Host.%d.HostName",
    "InternetGatewayDevice.LANDevice.1.Hosts.Host.%d.Active",
    "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.NeighbourCell.%d.PCI",
    "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.NeighbourCell.%d.RSRP",
    "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.NeighbourCell.%d.RSRQ",
    "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.NeighbourCell.%d.EARFCN",
};

}  // namespace

// Gives the 10 single names first, then 8 names per instance. A count of 20 takes the singles, all
// of instance 1 and two names of instance 2, so a shorter list is always the start of a longer
// one.
std::vector<std::string> unmonitored_names(int count) {
  std::vector<std::string> names;
  if (count <= 0) return names;
  names.reserve(static_cast<size_t>(count));
  for (const char* name : kSingleNames) {
    if (static_cast<int>(names.size()) == count) return names;
    names.emplace_back(name);
  }
  char buf[160];
  for (int instance = 1; static_cast<int>(names.size()) < count; ++instance) {
    for (const char* pattern : kTableNames) {
      if (static_cast<int>(names.size()) == count) break;
      std::snprintf(buf, sizeof buf, pattern, instance);
      names.emplace_back(buf);
    }
  }
  return names;
}

std::vector<int> monitored_subset(int params) {
  std::vector<int> indices;
  int n = params < kMonitoredCount ? params : kMonitoredCount;
  if (n <= 0) return indices;
  for (int i = 0; i < n; ++i) indices.push_back(i);
  // The indices run up from 0, so checking the last one tells whether 27 is present. For 5
  // parameters the result is 0, 1, 2, 3, 27, still ascending and without duplicates.
  if (n < kMonitoredCount && indices.back() < kExportImsiIndex) indices.back() = kExportImsiIndex;
  return indices;
}
