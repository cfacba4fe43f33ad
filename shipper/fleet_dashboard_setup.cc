#include "fleet_dashboard_setup.h"

#include "fleet_dashboard.h"
#include "self_monitor.h"
#include "shipper_log.h"

using nlohmann::json;

namespace shipper {
namespace {

// Key -> name of the items of template `name`; false when it is not there.
bool template_items(ZabbixApi& api, const std::string& name, std::map<std::string, std::string>& items,
                    std::string& error) {
  json result;
  if (!api.call("template.get",
                {{"output", {"templateid"}}, {"filter", {{"host", {name}}}}, {"selectItems", {"key_", "name"}}},
                result, error))
    return false;
  if (result.empty()) {
    error = "template \"" + name + "\" not found: import it from zabbix/";
    return false;
  }
  for (const auto& item : result[0].value("items", json::array()))
    items[item.value("key_", "")] = item.value("name", "");
  return true;
}

bool router_group_id(ZabbixApi& api, const std::string& group, std::string& id, std::string& error) {
  json result;
  if (!api.call("hostgroup.get", {{"output", {"groupid"}}, {"filter", {{"name", {group}}}}}, result, error))
    return false;
  if (!result.empty()) {
    id = result[0].value("groupid", "");
    return true;
  }
  if (!api.call("hostgroup.create", {{"name", group}}, result, error)) return false;
  id = result["groupids"][0].get<std::string>();
  log_line("created host group \"" + group + "\"");
  return true;
}

}  // namespace

bool set_up_fleet_dashboard(ZabbixApi& api, const ShipperOptions& options, std::string& error) {
  json existing;
  if (!api.call("dashboard.get", {{"output", {"dashboardid"}}, {"filter", {{"name", {kFleetDashboardName}}}}},
                existing, error))
    return false;
  if (!existing.empty() && !options.dashboard_refresh) return true;  // never overwrite an operator's edits

  FleetDashboardInputs in;
  json version;
  if (!api.call("apiinfo.version", json::array(), version, error)) return false;
  in.api_version = version.is_string() ? version.get<std::string>() : version.dump();
  in.self_host = options.self_host.empty() ? default_self_host() : options.self_host;
  if (!router_group_id(api, options.host_group, in.router_group_id, error) ||
      !template_items(api, options.template_name, in.router_items, error) ||
      !template_items(api, options.self_template, in.collector_items, error))
    return false;
  json params;
  if (!fleet_dashboard_request(in, params, error)) return false;

  json result;
  if (existing.empty()) {
    if (!api.call("dashboard.create", params, result, error)) return false;
    log_line("created dashboard \"" + std::string(kFleetDashboardName) + "\" (Zabbix " + in.api_version + ")");
    return true;
  }
  // Its id, owner and sharing stay: links to it keep working.
  const json update = {{"dashboardid", existing[0].value("dashboardid", "")}, {"pages", params["pages"]}};
  if (!api.call("dashboard.update", update, result, error)) return false;
  log_line("replaced the widgets of dashboard \"" + std::string(kFleetDashboardName) + "\" (--dashboard-refresh)");
  return true;
}

}  // namespace shipper
