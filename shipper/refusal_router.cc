#include "refusal_router.h"

#include "partial_failure_plan.h"
#include "provisioning_guard.h"
#include "sender_line.h"
#include "state_files.h"

namespace shipper {
namespace {

std::string refused_of(const RefusalFacts& facts) {
  return std::to_string(facts.failed) + " of " + std::to_string(facts.lines.size());
}

std::string unattributed(const RefusalFacts& facts) {
  return "Zabbix refused " + refused_of(facts) + " values of this batch and does not say which; the others were stored";
}

RefusalRoute all_to(const RefusalFacts& facts, Destination to, const std::string& part, const std::string& reason) {
  RefusalRoute route;
  route.lines.assign(facts.lines.size(), LineRoute{to, part, reason});
  return route;
}

RefusalRoute undecided(const RefusalFacts& facts, const std::string& why) {
  RefusalRoute route = all_to(facts, Destination::kUndecided, "", "");
  route.undecided = true;
  route.undecided_why = why;
  return route;
}

RefusalRoute route_held_batch(const RefusalFacts& facts) {
  // Values of a host the server has not loaded are all refused; any value
  // taken means the host is there and the rest were refused for good.
  if (facts.provisioning && facts.processed == 0) {
    RefusalRoute keep;
    keep.keep_held = true;
    // The API is down or refuses the token: nothing is wrong with the
    // values, so they wait, however long that takes.
    if (!facts.existing) return keep;
    // Not there: created now (or waiting for the creation bound, or the
    // creation failed), its values wait on; the wait counts from now.
    for (const auto& host : sender_line_hosts(facts.lines))
      if (!facts.existing->count(host) && !router_name_fault(host)) keep.hosts_to_create.push_back(host);
    if (!keep.hosts_to_create.empty()) return keep;
    if (facts.held_since && facts.now - *facts.held_since < facts.host_wait_seconds) return keep;
  }
  const bool none_taken = facts.processed == 0;
  return all_to(facts, Destination::kRejected, none_taken ? "host-not-loaded" : "partly-refused",
                none_taken ? "Zabbix still refused the values " + std::to_string(facts.host_wait_seconds) +
                                 "s after the host was created"
                           : unattributed(facts));
}

// The lines whose refusal a missing or settling host does not explain.
std::vector<HostDirectory::Item> others_of(const RefusalFacts& facts, const PartialFailurePlan& plan) {
  std::vector<HostDirectory::Item> others;
  for (const auto& line : facts.lines)
    if (!plan.hold.count(sender_line_host(line))) others.push_back(sender_line_item(line));
  return others;
}

}  // namespace

std::vector<std::string> hosts_to_look_up(const RefusalFacts& facts) {
  if (!facts.provisioning || (facts.held_batch && facts.processed != 0)) return {};
  return sender_line_hosts(facts.lines);
}

std::vector<HostDirectory::Item> refusal_questions(const RefusalFacts& facts) {
  if (facts.held_batch || !facts.provisioning || !facts.existing) return {};
  const PartialFailurePlan plan = plan_partial_failure(facts.lines, facts.failed, *facts.existing, facts.held_hosts);
  if (plan.failed_elsewhere <= 0) return {};
  return others_of(facts, plan);
}

RefusalRoute route_refusals(const RefusalFacts& facts) {
  if (facts.held_batch) return route_held_batch(facts);
  // Zabbix does not say which values it refused.
  if (!facts.provisioning) return all_to(facts, Destination::kRejected, "partly-refused", unattributed(facts));
  // Without the API nothing says which hosts were missing.
  if (!facts.existing) return undecided(facts, "the API cannot say which hosts exist");
  const std::set<std::string>& existing = *facts.existing;
  const PartialFailurePlan plan = plan_partial_failure(facts.lines, facts.failed, existing, facts.held_hosts);
  // The other refusals: the API tells which items take no values, and if
  // that accounts for all of them, only those lines are set aside.
  const std::vector<HostDirectory::Item> others = refusal_questions(facts);
  if (!others.empty() && !facts.reasons) return undecided(facts, "the API cannot say why values were refused");
  static const std::map<HostDirectory::Item, std::string> kNone;
  const auto& why = facts.reasons && !others.empty() ? *facts.reasons : kNone;
  long explained = 0;
  for (const auto& item : others) explained += why.count(item) ? 1 : 0;
  const bool exact = plan.failed_elsewhere > 0 && explained == plan.failed_elsewhere;

  RefusalRoute route;
  // Refusals the API does not explain come from hosts the API has and the
  // server's configuration cache does not yet (created after its last
  // reload, by the shipper or anyone): all their values are refused, and
  // they are held like a new host's. Hosts whose values were taken before
  // are not among them.
  std::set<std::string> young;
  if (plan.failed_elsewhere > 0 && !exact && explained < plan.failed_elsewhere) {
    std::set<std::string> explained_hosts;
    for (const auto& item : others)
      if (why.count(item)) explained_hosts.insert(item.first);
    std::map<std::string, long> candidates;
    for (const auto& line : facts.lines) {
      const std::string host = sender_line_host(line);
      if (!plan.hold.count(host) && !explained_hosts.count(host) && !(facts.loaded_hosts && facts.loaded_hosts->count(host)) &&
          existing.count(host) && !router_name_fault(host))
        ++candidates[host];
    }
    const long unexplained = plan.failed_elsewhere - explained;
    long candidate_lines = 0;
    for (const auto& [host, n] : candidates) candidate_lines += n;
    if (const auto chosen = hosts_refused_whole(candidates, unexplained)) {
      young = *chosen;
    } else if (candidate_lines > unexplained) {
      // More than one set of hosts adds up: all of them are held, and the
      // values of those Zabbix took will be sent again.
      for (const auto& [host, n] : candidates) young.insert(host);
      route.note = "Zabbix refused " + std::to_string(unexplained) + " values of hosts it may not have loaded yet and " +
                   std::to_string(candidates.size()) + " hosts could be those; their " +
                   std::to_string(candidate_lines) + " values are held, so up to " +
                   std::to_string(candidate_lines - unexplained) + " values may be stored twice";
    }
  }
  for (const auto& host : plan.hosts_to_create) {
    if (const auto fault = router_name_fault(host)) {
      route.not_routers[host] = *fault;
    } else {
      route.hosts_to_create.push_back(host);
    }
  }
  for (const auto& line : facts.lines) {
    const std::string host = sender_line_host(line);
    const auto fault = route.not_routers.find(host);
    LineRoute to;
    if (fault != route.not_routers.end()) {
      to = {Destination::kRejected, "not-a-router", printable_host(host) + ": " + fault->second};
    } else if (plan.hold.count(host) || young.count(host)) {
      to = {Destination::kHeld, file_name_part(host), ""};
    } else if ((exact || !young.empty()) && why.count(sender_line_item(line))) {
      to = {Destination::kRejected, "refused", why.at(sender_line_item(line))};
    } else if (plan.failed_elsewhere > 0 && !exact && young.empty()) {
      to = {Destination::kRejected, "partly-refused", unattributed(facts)};
    }
    route.lines.push_back(to);
  }
  return route;
}

}  // namespace shipper
