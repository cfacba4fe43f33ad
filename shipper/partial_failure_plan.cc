#include "partial_failure_plan.h"

namespace shipper {
namespace {

long count_lines_of(const std::vector<std::string>& lines, const std::set<std::string>& hosts) {
  long n = 0;
  for (const auto& line : lines) n += hosts.count(sender_line_host(line)) ? 1 : 0;
  return n;
}

}  // namespace

PartialFailurePlan plan_partial_failure(const std::vector<std::string>& lines, long failed,
                                        const std::set<std::string>& existing,
                                        const std::set<std::string>& settling) {
  PartialFailurePlan plan;
  std::set<std::string> missing, retry;
  for (const auto& host : sender_line_hosts(lines)) {
    if (!existing.count(host)) {
      plan.hosts_to_create.push_back(host);
      missing.insert(host);
      retry.insert(host);
    } else if (settling.count(host)) {
      retry.insert(host);
    }
  }
  // Fewer refusals than lines to hold means some of them were taken after
  // all (a settling host reached the cache meanwhile). Hold only what
  // certainly failed; if even that does not add up, hold nothing.
  if (count_lines_of(lines, retry) > failed) retry = missing;
  if (count_lines_of(lines, retry) > failed) retry.clear();

  long held = 0;
  std::vector<std::string> rest;
  for (const auto& line : lines) {
    const std::string host = sender_line_host(line);
    if (retry.count(host)) {
      plan.hold[host].push_back(line);
      ++held;
    } else {
      rest.push_back(line);
    }
  }
  plan.failed_elsewhere = failed - held;
  if (plan.failed_elsewhere > 0) plan.reject = std::move(rest);
  return plan;
}

std::optional<std::set<std::string>> hosts_refused_whole(const std::map<std::string, long>& candidates,
                                                         long refused) {
  std::vector<std::pair<std::string, long>> hosts(candidates.begin(), candidates.end());
  if (refused <= 0 || hosts.size() > 16) return std::nullopt;
  std::optional<unsigned> found;
  for (unsigned mask = 1; mask < (1u << hosts.size()); ++mask) {
    long sum = 0;
    for (size_t i = 0; i < hosts.size(); ++i)
      if (mask & (1u << i)) sum += hosts[i].second;
    if (sum != refused) continue;
    if (found) return std::nullopt;  // two ways to add up: cannot tell
    found = mask;
  }
  if (!found) return std::nullopt;
  std::set<std::string> chosen;
  for (size_t i = 0; i < hosts.size(); ++i)
    if (*found & (1u << i)) chosen.insert(hosts[i].first);
  return chosen;
}

}  // namespace shipper
