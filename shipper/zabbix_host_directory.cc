/*
 * Answers questions about hosts through the Zabbix API and creates missing ones. Creation first
 * turns the configured template, proxy and group names into ids, which are kept for later calls.
 * The lookups return nullopt when the API fails, which callers must keep apart from an empty
 * answer: the first means unknown, the second that nothing was found. Lookups log their own
 * failures, while the other methods hand the error text back.
 */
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
  std::set<std::string> existing;
  for (const auto& host : result) existing.insert(host.value("host", std::string()));
  return existing;
}

// Each id is stored as soon as it is found, so after a failure the next call resumes at the
// missing one. The group comes last because it may be created: a missing template or proxy then
// fails before anything is changed in Zabbix.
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
  // Without a configured proxy the id stays empty, and create_host then leaves the proxy out of
  // its request.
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
  // When the host turns out to exist, this returns true although `error` still holds the text of
  // the failed create, so `error` counts only after false. If the lookup fails too, the create
  // counts as failed.
  return existing && existing->count(host);
}

}  // namespace shipper

namespace shipper {

// Explains refused values with at most two API calls, however many items there are. An item that
// passes all the checks gets no entry, so callers must expect missing keys in the map.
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
  for (const auto& h : hosts) {
    host_by_name[h.value("host", "")] = {h.value("hostid", ""), h.value("status", "0") == "0"};
    ids.push_back(h.value("hostid", ""));
  }
  // With no host found the second call is skipped; `found` stays null, the loop over it does
  // nothing, and each item is reported as having no host.
  if (!ids.empty() &&
      !api_.call("item.get",
                 {{"output", {"hostid", "key_", "type", "status", "trapper_hosts"}}, {"hostids", ids},
                  {"filter", {{"key_", keys}}}},
                 found, error)) {
    log_line("Zabbix API: " + error);
    return std::nullopt;
  }
  // The query asks for all the hosts combined with all the keys, so for (r1, a) and (r2, b) it may
  // also return b of r1. Looking up by host id and key picks out just the pairs asked about.
  std::map<std::pair<std::string, std::string>, json> item_by_id_key;
  for (const auto& item : found) item_by_id_key[{item.value("hostid", ""), item.value("key_", "")}] = item;

  std::map<Item, std::string> reasons;
  // The checks run from the host down to the item's settings, and the first that fails gives the
  // reason: a disabled host hides a missing item. The API delivers numbers as strings, hence the
  // comparisons with "0" and "2".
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
    } else if (item->second.value("type", "") != "2") {
      reasons[{host, key}] = "item " + key + " of host " + host + " is not a trapper item";
    } else if (item->second.value("status", "0") != "0") {
      reasons[{host, key}] = "item " + key + " of host " + host + " is disabled";
    } else if (!item->second.value("trapper_hosts", "").empty()) {
      reasons[{host, key}] = "item " + key + " of host " + host + " takes values only from " +
                             item->second.value("trapper_hosts", "");
    }
  }
  return reasons;
}

}  // namespace shipper
