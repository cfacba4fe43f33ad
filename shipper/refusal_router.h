// The refusal router: where each line of a batch Zabbix answered with
// "failed: F" goes, decided from what is known and nothing else (no API
// call, no file, no clock of its own). The shipper gathers the facts (the
// answer, what the API said, which hosts are held or were loaded) and
// carries out the route: copies written, hosts created.
//
// What is known: every value of a host Zabbix lacks is refused, and so are
// those of a host its configuration cache has not loaded yet. Those lines
// are held, one held file per host, and sent again once the host is there.
// The API says why other items take no values; when that accounts for
// every other refusal, only those lines are set aside. Otherwise the lines
// of the batch go to rejected/ together, since sending them again could
// store a value twice. Where the API cannot answer, the batch waits whole,
// unsent, until it can.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host_directory.h"

namespace shipper {

struct RefusalFacts {
  std::vector<std::string> lines;  // sender lines, in batch order
  long processed = 0;
  long failed = 0;
  bool provisioning = false;  // hosts are looked up and created (the API is there)
  // Nothing: the API did not answer which hosts exist.
  std::optional<std::set<std::string>> existing;
  // Nothing: not asked (refusal_questions() named none) or no answer.
  std::optional<std::map<HostDirectory::Item, std::string>> reasons;
  std::set<std::string> held_hosts;  // hosts whose values are held already
  // Hosts Zabbix took values of; may be null (none known).
  const std::set<std::string>* loaded_hosts = nullptr;

  // A held batch, sent again: whether it waits on for its host.
  bool held_batch = false;
  std::optional<std::int64_t> held_since;  // the host's creation, else the held file's time
  std::int64_t now = 0;
  std::int64_t host_wait_seconds = 0;
};

enum class Destination { kTaken, kHeld, kRejected, kUndecided };

struct LineRoute {
  Destination to = Destination::kTaken;
  std::string part;    // the copy's name part: the host's for kHeld, the cause for kRejected
  std::string reason;  // kRejected: what goes in the copy's reasons
};

struct RefusalRoute {
  // A held batch stays as it is for another try (no line is routed).
  bool keep_held = false;
  // Every line waits in one undecided file, for `undecided_why`.
  bool undecided = false;
  std::string undecided_why;
  std::vector<LineRoute> lines;  // one per line of the facts, unless keep_held
  std::vector<std::string> hosts_to_create;  // after the copies are written
  std::map<std::string, std::string> not_routers;  // host -> why it is not created
  std::string note;  // for the log, when values may be stored twice
};

// The hosts whose existence the API must be asked about: none for a held
// batch Zabbix took values of, or without provisioning.
[[nodiscard]] std::vector<std::string> hosts_to_look_up(const RefusalFacts& facts);

// The items the API must be asked why they take no values, once
// `existing` is known: none when the missing hosts account for every refusal.
[[nodiscard]] std::vector<HostDirectory::Item> refusal_questions(const RefusalFacts& facts);

[[nodiscard]] RefusalRoute route_refusals(const RefusalFacts& facts);

}  // namespace shipper
