#include "zabbix_host_directory.h"

#include "shipper_log.h"

using nlohmann::json;

namespace shipper {

ZabbixHostDirectory::ZabbixHostDirectory(ZabbixApi& api, std::string host_group, std::string template_name,
                                         std::string proxy)
    : api_(api),
      host_group_(std::move(host_group)),
      template_name_(std::move(template_name)),
      proxy_(std::move(proxy)) {}

std::optional<std::set<std::string>> ZabbixHostDirectory::existing_hosts(const std::vector<std::string>& hosts) {
  json result;
  std::string error;
  if (!api_.call("host.get", {{"output", {"host"}}, {"filter", {{"host", hosts}}}}, result, error)) {
    log_line("Zabbix API: " + error);
    return std::nullopt;
  }
  std::set<std::string> existing;
  for (const auto& host : result) existing.insert(host.value("host", std::string()));
  return existing;
}

bool ZabbixHostDirectory::resolve_ids(std::string& error) {
  json result;
  if (template_id_.empty()) {
    if (!api_.call("template.get", {{"output", {"templateid"}}, {"filter", {{"host", {template_name_}}}}},
                   result, error))
      return false;
    if (result.empty()) {
      error = "template \"" + template_name_ + "\" not found: import zabbix/cwmp_lte_router_template.yaml";
      return false;
    }
    template_id_ = result[0].value("templateid", std::string());
  }
  if (!proxy_.empty() && proxy_id_.empty()) {
    if (!api_.call("proxy.get", {{"output", {"proxyid"}}, {"filter", {{"host", {proxy_}}}}}, result, error))
      return false;
    if (result.empty()) {
      error = "Zabbix proxy \"" + proxy_ + "\" not found: create it first (Administration, Proxies)";
      return false;
    }
    proxy_id_ = result[0].value("proxyid", std::string());
  }
  if (group_id_.empty()) {
    if (!api_.call("hostgroup.get", {{"output", {"groupid"}}, {"filter", {{"name", {host_group_}}}}}, result,
                   error))
      return false;
    if (!result.empty()) {
      group_id_ = result[0].value("groupid", std::string());
    } else {
      if (!api_.call("hostgroup.create", {{"name", host_group_}}, result, error)) return false;
      group_id_ = result["groupids"][0].get<std::string>();
      log_line("created host group \"" + host_group_ + "\"");
    }
  }
  return true;
}

bool ZabbixHostDirectory::create_host(const std::string& host, std::string& error) {
  if (!resolve_ids(error)) return false;
  json result;
  json params = {{"host", host},
                 {"groups", {{{"groupid", group_id_}}}},
                 {"templates", {{{"templateid", template_id_}}}}};
  if (!proxy_id_.empty()) params["proxy_hostid"] = proxy_id_;
  if (api_.call("host.create", params, result, error)) return true;
  // Another shipper, or a person, may have created it since we looked.
  const auto existing = existing_hosts({host});
  return existing && existing->count(host);
}

}  // namespace shipper
