// The parameter names a simulated router reports: the 49 the collector
// monitors, taken from the collector's catalogue in its order, and a
// generator of further names from the same data model that the collector
// does not monitor.
#pragma once

#include <string>
#include <vector>

constexpr int kMonitoredCount = 49;
extern const char* const* const kMonitoredNames;  // kMonitoredCount names
// Index in kMonitoredNames of the IMSI parameter the collector exports under.
constexpr int kExportImsiIndex = 27;

// `count` distinct names that are not monitored (host table, neighbour
// cells, management server settings...), always the same for one count.
std::vector<std::string> unmonitored_names(int count);

// The indices of kMonitoredNames a router sends when it reports `params`
// parameters in all: every monitored one from 49 up, else the first ones in
// catalogue order with the export IMSI always among them.
std::vector<int> monitored_subset(int params);
