// The Zabbix API of a shipper test: the hosts Zabbix has, the ones the
// shipper created, in order, whether the API can be reached, and what it
// says of refused items (by default it gives no answer to that).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host_directory.h"

namespace shipper {

class FakeHostDirectory : public HostDirectory {
 public:
  std::set<std::string> hosts;
  std::vector<std::string> created;
  bool reachable = true;
  // Why items take no values; nothing: the question gets no answer.
  std::optional<std::map<Item, std::string>> reasons;

  std::optional<std::set<std::string>> existing_hosts(const std::vector<std::string>& names) override {
    if (!reachable) return std::nullopt;
    std::set<std::string> found;
    for (const auto& n : names)
      if (hosts.count(n)) found.insert(n);
    return found;
  }
  bool create_host(const std::string& host, std::string& error) override {
    if (!reachable) {
      error = "unreachable";
      return false;
    }
    hosts.insert(host);
    created.push_back(host);
    return true;
  }
  std::optional<std::map<Item, std::string>> refusal_reasons(const std::vector<Item>& items) override {
    if (!reachable || !reasons) return std::nullopt;
    std::map<Item, std::string> found;
    for (const auto& item : items)
      if (reasons->count(item)) found[item] = reasons->at(item);
    return found;
  }
};

}  // namespace shipper
