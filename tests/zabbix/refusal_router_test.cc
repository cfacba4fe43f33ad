// Where the refusal router sends each line of a batch Zabbix answered with
// refusals, from the facts alone: one row per situation.
#include "refusal_router.h"

#include <gtest/gtest.h>

namespace shipper {
namespace {

using Lines = std::vector<std::string>;
using Reasons = std::map<HostDirectory::Item, std::string>;

const std::string kOld = "IMSI-001010000000001";    // loaded by the server
const std::string kNew = "IMSI-001010000000002";    // missing or young
const std::string kThird = "IMSI-001010000000003";  // loaded by the server

std::string line(const std::string& host, const std::string& key = "k") { return host + " " + key + " 1 \"v\""; }

// One line's route as "to" or "to:part".
std::string shown(const LineRoute& r) {
  switch (r.to) {
    case Destination::kTaken: return "taken";
    case Destination::kHeld: return "held:" + r.part;
    case Destination::kRejected: return "rejected:" + r.part;
    case Destination::kUndecided: return "undecided";
  }
  return "?";
}

TEST(RefusalRouter, EachSituationRoutesEachLine) {
  const std::set<std::string> loaded = {kOld, kThird};
  const struct {
    const char* why;
    Lines lines;
    long processed, failed;
    bool provisioning;
    std::optional<std::set<std::string>> existing;  // the API's answer
    std::optional<Reasons> reasons;                 // the API's answer
    std::set<std::string> held_hosts;
    bool held_batch;
    std::optional<std::int64_t> held_since;  // now is 1000, the wait 600
    // What the router must ask and answer.
    bool asks_reasons;
    bool keep_held;
    Lines routes;
    Lines create;
  } kCases[] = {
      {"no provisioning: the batch set aside whole, nobody can say which were taken",
       {line(kOld), line(kThird)}, 1, 1, false, std::nullopt, std::nullopt, {}, false, std::nullopt,
       false, false, {"rejected:partly-refused", "rejected:partly-refused"}, {}},
      {"values partly taken, the API names the refused item: only that line set aside",
       {line(kOld, "a"), line(kOld, "b"), line(kThird)}, 2, 1, true, std::set<std::string>{kOld, kThird},
       Reasons{{{kOld, "b"}, "no such item"}}, {}, false, std::nullopt,
       true, false, {"taken", "rejected:refused", "taken"}, {}},
      {"values partly taken, the API explains none and no young host adds up: set aside together",
       {line(kOld, "a"), line(kThird)}, 1, 1, true, std::set<std::string>{kOld, kThird}, Reasons{}, {}, false,
       std::nullopt, true, false, {"rejected:partly-refused", "rejected:partly-refused"}, {}},
      {"API down: the batch waits undecided, nothing created",
       {line(kOld), line(kNew)}, 1, 1, true, std::nullopt, std::nullopt, {}, false, std::nullopt,
       false, false, {"undecided", "undecided"}, {}},
      {"host missing: its lines held and the host created, the rest taken",
       {line(kOld), line(kNew), line(kNew, "j")}, 1, 2, true, std::set<std::string>{kOld}, std::nullopt, {}, false,
       std::nullopt, false, false, {"taken", "held:" + kNew, "held:" + kNew}, {kNew}},
      {"not a router: set aside with the reason, not created",
       {line(kOld), line("printer-7")}, 1, 1, true, std::set<std::string>{kOld}, std::nullopt, {}, false,
       std::nullopt, false, false, {"taken", "rejected:not-a-router"}, {}},
      {"a host the API has but the server has not loaded: held, not created",
       {line(kOld), line(kNew), line(kOld, "j"), line(kNew, "j")}, 2, 2, true,
       std::set<std::string>{kOld, kNew}, Reasons{}, {}, false, std::nullopt,
       true, false, {"taken", "held:" + kNew, "taken", "held:" + kNew}, {}},
      {"a host just created and held already: held as settling, no question asked",
       {line(kOld), line(kNew)}, 1, 1, true, std::set<std::string>{kOld, kNew}, std::nullopt, {kNew}, false,
       std::nullopt, false, false, {"taken", "held:" + kNew}, {}},
      {"refusal reasons unavailable: the batch waits undecided, values taken included",
       {line(kOld), line(kNew), line(kThird)}, 2, 1, true, std::set<std::string>{kOld, kNew, kThird},
       std::nullopt, {}, false, std::nullopt, true, false, {"undecided", "undecided", "undecided"}, {}},
      {"held batch, none taken, within the host's wait: kept",
       {line(kNew)}, 0, 1, true, std::set<std::string>{kNew}, std::nullopt, {}, true, 1000 - 599,
       false, true, {}, {}},
      {"held batch, none taken, the wait over: set aside as not loaded",
       {line(kNew)}, 0, 1, true, std::set<std::string>{kNew}, std::nullopt, {}, true, 1000 - 600,
       false, false, {"rejected:host-not-loaded"}, {}},
      {"held batch, host missing again: kept and created",
       {line(kNew)}, 0, 1, true, std::set<std::string>{}, std::nullopt, {}, true, 1000 - 900,
       false, true, {}, {kNew}},
      {"held batch, API down: kept however long",
       {line(kNew)}, 0, 1, true, std::nullopt, std::nullopt, {}, true, 1000 - 9000, false, true, {}, {}},
      {"held batch, values partly taken: the host is there, the rest set aside, not sent again",
       {line(kNew, "a"), line(kNew, "b")}, 1, 1, true, std::set<std::string>{kNew}, std::nullopt, {}, true,
       1000 - 10, false, false, {"rejected:partly-refused", "rejected:partly-refused"}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    RefusalFacts facts;
    facts.lines = c.lines;
    facts.processed = c.processed;
    facts.failed = c.failed;
    facts.provisioning = c.provisioning;
    facts.held_batch = c.held_batch;
    facts.held_hosts = c.held_hosts;
    facts.loaded_hosts = &loaded;
    facts.held_since = c.held_since;
    facts.now = 1000;
    facts.host_wait_seconds = 600;
    // The questions come first, as the shipper asks them.
    const bool looks_up = !hosts_to_look_up(facts).empty();
    EXPECT_EQ(looks_up, c.provisioning && !(c.held_batch && c.processed != 0));
    facts.existing = looks_up ? c.existing : std::nullopt;
    const auto questions = refusal_questions(facts);
    EXPECT_EQ(!questions.empty(), c.asks_reasons);
    if (!questions.empty()) facts.reasons = c.reasons;

    const RefusalRoute route = route_refusals(facts);
    EXPECT_EQ(route.keep_held, c.keep_held);
    Lines routes;
    if (!route.keep_held)
      for (const auto& r : route.lines) routes.push_back(shown(r));
    EXPECT_EQ(routes, c.routes);
    EXPECT_EQ(route.hosts_to_create, c.create);
    EXPECT_EQ(route.undecided, !c.routes.empty() && c.routes.front() == "undecided");
  }
}

TEST(RefusalRouter, RefusedLinesCarryTheirReasons) {
  RefusalFacts facts;
  facts.lines = {line(kOld, "a"), line("printer-7"), line(kOld, "b")};
  facts.processed = 1;
  facts.failed = 2;
  facts.provisioning = true;
  facts.existing = std::set<std::string>{kOld};
  facts.reasons = Reasons{{{kOld, "b"}, "item b is disabled"}};
  ASSERT_EQ(refusal_questions(facts), (std::vector<HostDirectory::Item>{{kOld, "a"}, {kOld, "b"}}));
  const RefusalRoute route = route_refusals(facts);
  ASSERT_EQ(route.lines.size(), 3u);
  EXPECT_EQ(route.lines[0].to, Destination::kTaken);
  EXPECT_EQ(route.lines[1].reason,
            "printer-7: not a router's name: it does not start with \"IMSI-\"");
  EXPECT_EQ(route.lines[2].reason, "item b is disabled");
  EXPECT_EQ(route.not_routers.count("printer-7"), 1u);
}

}  // namespace
}  // namespace shipper
