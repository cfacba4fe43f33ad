// Hosts in Zabbix, through the API: looked up by technical name, and
// created in one host group and linked to one template. Existing hosts are
// only ever read, never changed.
#pragma once

#include "host_directory.h"
#include "zabbix_api.h"

namespace shipper {

class ZabbixHostDirectory : public HostDirectory {
 public:
  // `host_group` is created if missing; `template_name` (technical name)
  // must have been imported; `proxy`, if not empty, names the Zabbix proxy
  // that monitors the created hosts and must exist.
  ZabbixHostDirectory(ZabbixApi& api, std::string host_group, std::string template_name,
                      std::string proxy = "");

  // One harmless call: false with `error` when the API is down or refuses
  // the token.
  [[nodiscard]] bool check_access(std::string& error);

  std::optional<std::set<std::string>> existing_hosts(const std::vector<std::string>& hosts) override;
  bool create_host(const std::string& host, std::string& error) override;
  std::optional<std::map<Item, std::string>> refusal_reasons(const std::vector<Item>& items) override;

 private:
  [[nodiscard]] bool resolve_ids(std::string& error);

  ZabbixApi& api_;
  std::string host_group_;
  std::string template_name_;
  std::string group_id_;
  std::string template_id_;
  std::string proxy_;
  std::string proxy_id_;
  std::string proxy_field_;  // "host" or "name": how this API version names a proxy
};

}  // namespace shipper
