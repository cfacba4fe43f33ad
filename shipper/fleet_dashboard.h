// The global dashboard "LTE fleet", the view an operator opens first: the
// routers with the worst radio, the routers that stopped reporting, the
// routers' problems by severity, the routers by cell, and the pipeline's
// own health (the self-monitoring host) as graphs.
//
// A pure function from what the API said to the parameters of
// dashboard.create: no I/O, so a table of cases can test it. Zabbix 6.0
// and 7.0 name widget fields differently and have grids of 24 and 72
// columns; the API version chooses.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace shipper {

inline constexpr const char* kFleetDashboardName = "LTE fleet";

// The start of the name of the router template's trigger "no Inform for 3
// periodic intervals", which the "stopped reporting" widget filters on.
inline constexpr const char* kNoInformProblem = "No Inform for 3 periodic intervals";

struct FleetDashboardInputs {
  std::string api_version;      // apiinfo.version, e.g. "6.0.14" or "7.0.22"
  std::string router_group_id;  // the host group of the routers
  // Item key -> item name, of the router template and of the collector
  // template: widgets find items by name, the dashboard by key.
  std::map<std::string, std::string> router_items;
  std::map<std::string, std::string> collector_items;
  std::string self_host;  // the self-monitoring host's technical name
};

// The params of dashboard.create for `in`. False, with `error`, when the API
// is neither 6.0 nor 7.0, or an item the widgets need is not in a template.
[[nodiscard]] bool fleet_dashboard_request(const FleetDashboardInputs& in, nlohmann::json& params,
                                           std::string& error);

}  // namespace shipper
