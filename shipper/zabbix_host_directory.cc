#include "zabbix_host_directory.h"

#include "shipper_log.h"

using nlohmann::json;

namespace shipper {

// `api` is held by reference and must outlive this object.
ZabbixHostDirectory::ZabbixHostDirectory(ZabbixApi& api, std::string host_group, std::string template_name,
                                         std::string proxy)
    : api_(api),
      host_group_(std::move(host_group)),
      template_name_(std::move(template_name)),
      proxy_(std::move(proxy)) {}

namespace {

// The text member `name` of an object of an answer, or "" (answers are read
// from another program: a member of another type must not throw).
std::string text_of(const json& object, const char* name) {
  if (!object.is_object()) return "";
  const auto member = object.find(name);
  return member != object.end() && member->is_string() ? member->get<std::string>() : "";
}

// The first object of a result list, or null.
json first_of(const json& result) { return result.is_array() && !result.empty() ? result[0] : json(); }

}  // namespace

// A small read that needs a working URL and token; the group it may return is ignored. It does not
// show that the template or proxy exists.
bool ZabbixHostDirectory::check_access(std::string& error) {
  json result;
  return api_.call("hostgroup.get", {{"output", {"groupid"}}, {"limit", 1}}, result, error);
}

std::optional<std::set<std::string>> ZabbixHostDirectory::existing_hosts(const std::vector<std::string>& hosts) {
  json result;
  std::string error;
  if (!api_.call("host.get", {{"output", {"host"}}, {"filter", {{"host", hosts}}}}, result, error)) {
    log_line("Zabbix API: " + error);
    return std::nullopt;
  }
  if (!result.is_array()) {
    log_line("Zabbix API: host.get: the result is not a list");
    return std::nullopt;
  }
  std::set<std::string> existing;
  for (const auto& host : result) existing.insert(text_of(host, "host"));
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
    template_id_ = text_of(first_of(result), "templateid");
    if (template_id_.empty()) {
      error = "template.get: no template id in the answer";
      return false;
    }
  }
  if (!proxy_.empty() && proxy_id_.empty()) {
    // A proxy's name is "host" up to 6.4, "name" from 7.0 on.
    const auto version = api_.version(error);
    if (!version) return false;
    proxy_field_ = *version >= 700 ? "name" : "host";
    if (!api_.call("proxy.get", {{"output", {"proxyid"}}, {"filter", {{proxy_field_, {proxy_}}}}}, result, error))
      return false;
    if (result.empty()) {
      error = "Zabbix proxy \"" + proxy_ + "\" not found: create it first (Administration, Proxies)";
      return false;
    }
    proxy_id_ = text_of(first_of(result), "proxyid");
    if (proxy_id_.empty()) {
      error = "proxy.get: no proxy id in the answer";
      return false;
    }
  }
  if (group_id_.empty()) {
    if (!api_.call("hostgroup.get", {{"output", {"groupid"}}, {"filter", {{"name", {host_group_}}}}}, result,
                   error))
      return false;
    if (!result.empty()) {
      group_id_ = text_of(first_of(result), "groupid");
    } else {
      if (!api_.call("hostgroup.create", {{"name", host_group_}}, result, error)) return false;
      const json first = first_of(result.is_object() && result.contains("groupids") ? result["groupids"] : json());
      group_id_ = first.is_string() ? first.get<std::string>() : "";
      if (group_id_.empty()) {
        error = "hostgroup.create: no group id in the answer";
        return false;
      }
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
  if (!proxy_id_.empty()) {
    // 7.0 names the proxy "proxyid" and wants to be told a proxy monitors.
    if (proxy_field_ == "name") {
      params["monitored_by"] = 1;
      params["proxyid"] = proxy_id_;
    } else {
      params["proxy_hostid"] = proxy_id_;
    }
  }
  if (api_.call("host.create", params, result, error)) return true;
  // Another shipper, or a person, may have created it since we looked.
  const auto existing = existing_hosts({host});
  return existing && existing->count(host);
}

}  // namespace shipper

namespace shipper {

std::optional<std::map<HostDirectory::Item, std::string>> ZabbixHostDirectory::refusal_reasons(
    const std::vector<Item>& items) {
  std::set<std::string> host_names, keys;
  for (const auto& [host, key] : items) {
    host_names.insert(host);
    keys.insert(key);
  }
  json hosts, found;
  std::string error;
  if (!api_.call("host.get", {{"output", {"hostid", "host", "status"}}, {"filter", {{"host", host_names}}}}, hosts,
                 error)) {
    log_line("Zabbix API: " + error);
    return std::nullopt;
  }
  std::map<std::string, std::pair<std::string, bool>> host_by_name;  // name -> id, enabled
  std::vector<std::string> ids;
  if (!hosts.is_array()) return std::nullopt;
  for (const auto& h : hosts) {
    host_by_name[text_of(h, "host")] = {text_of(h, "hostid"), text_of(h, "status").empty() || text_of(h, "status") == "0"};
    ids.push_back(text_of(h, "hostid"));
  }
  if (!ids.empty() &&
      !api_.call("item.get",
                 {{"output", {"hostid", "key_", "type", "status", "trapper_hosts"}}, {"hostids", ids},
                  {"filter", {{"key_", keys}}}},
                 found, error)) {
    log_line("Zabbix API: " + error);
    return std::nullopt;
  }
  std::map<std::pair<std::string, std::string>, json> item_by_id_key;
  if (!found.is_array() && !ids.empty()) return std::nullopt;
  for (const auto& item : found) item_by_id_key[{text_of(item, "hostid"), text_of(item, "key_")}] = item;

  std::map<Item, std::string> reasons;
  for (const auto& [host, key] : items) {
    const auto h = host_by_name.find(host);
    if (h == host_by_name.end()) {
      reasons[{host, key}] = "host " + host + " is not in Zabbix";
      continue;
    }
    if (!h->second.second) {
      reasons[{host, key}] = "host " + host + " is disabled";
      continue;
    }
    const auto item = item_by_id_key.find({h->second.first, key});
    if (item == item_by_id_key.end()) {
      reasons[{host, key}] = "host " + host + " has no item " + key;
    } else if (text_of(item->second, "type") != "2") {
      reasons[{host, key}] = "item " + key + " of host " + host + " is not a trapper item";
    } else if (!text_of(item->second, "status").empty() && text_of(item->second, "status") != "0") {
      reasons[{host, key}] = "item " + key + " of host " + host + " is disabled";
    } else if (!text_of(item->second, "trapper_hosts").empty()) {
      reasons[{host, key}] = "item " + key + " of host " + host + " takes values only from " +
                             text_of(item->second, "trapper_hosts");
    }
  }
  return reasons;
}

}  // namespace shipper
