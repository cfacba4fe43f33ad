// What to do with the lines of one batch that the Zabbix server answered
// with "failed: F" while host provisioning is on.
//
// The server does not say which values it refused. What is known: every
// value of a host it does not know is refused, so the lines of hosts that
// do not exist in Zabbix were all refused, and so were those of hosts
// created a moment ago that the server's configuration cache does not hold
// yet ("settling"). Those lines are held, one held file per host, and sent
// again once the host is there. Every other line was either taken or
// refused for a reason a new host does not mend (unknown key, disabled
// host); those are never sent again, since that could store a value twice.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sender_line.h"

namespace shipper {

struct PartialFailurePlan {
  std::vector<std::string> hosts_to_create;                 // not in Zabbix, first-seen order
  std::map<std::string, std::vector<std::string>> hold;     // host -> its lines, to send again
  std::vector<std::string> reject;                          // lines of the other hosts, if any failed
  long failed_elsewhere = 0;                                // refusals among `reject`
};

// `existing`: hosts that Zabbix has; `settling`: hosts whose lines are
// already held because they were just created.
[[nodiscard]] PartialFailurePlan plan_partial_failure(const std::vector<std::string>& lines, long failed,
                                                      const std::set<std::string>& existing,
                                                      const std::set<std::string>& settling);

// Of `candidates` (host -> its number of lines in the batch), the one set
// of hosts whose lines add up to `refused`: the hosts Zabbix refused whole
// (the API has them, its configuration cache not yet). Nothing when no set
// or more than one adds up, or when there are too many candidates to try.
[[nodiscard]] std::optional<std::set<std::string>> hosts_refused_whole(const std::map<std::string, long>& candidates,
                                                                        long refused);

}  // namespace shipper
