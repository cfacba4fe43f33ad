// Where the shipper looks up and creates hosts. The Zabbix implementation
// is ZabbixHostDirectory; tests use one of their own.
#pragma once

#include <map>
#include <optional>
#include <utility>
#include <set>
#include <string>
#include <vector>

namespace shipper {

class HostDirectory {
 public:
  virtual ~HostDirectory() = default;

  // Which of `hosts` exist, or nothing if that cannot be found out now.
  [[nodiscard]] virtual std::optional<std::set<std::string>> existing_hosts(
      const std::vector<std::string>& hosts) = 0;

  // Creates `host`. A host that exists already counts as created.
  [[nodiscard]] virtual bool create_host(const std::string& host, std::string& error) = 0;

  using Item = std::pair<std::string, std::string>;  // host, key
  // For each of `items` that Zabbix refuses trapper values of, why (no
  // such host or item, disabled, not a trapper item); nothing if that
  // cannot be found out now.
  [[nodiscard]] virtual std::optional<std::map<Item, std::string>> refusal_reasons(const std::vector<Item>& items) {
    (void)items;
    return std::nullopt;
  }
};

}  // namespace shipper
