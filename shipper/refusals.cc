// What becomes of values Zabbix refused, carried out: the facts gathered
// (the API asked what the router needs), the route of the refusal router
// (refusal_router.h) followed, copies written, hosts created. The one
// place where a host gets created.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "line_file.h"
#include "provisioning_guard.h"
#include "refusal_router.h"
#include "sender_line.h"
#include "shipper.h"
#include "state_files.h"

namespace shipper {

RefusalRoute Shipper::route_lines(const std::vector<BatchLine>& lines, long processed, long failed, bool held_batch,
                                  std::int64_t now) {
  RefusalFacts facts;
  for (const auto& l : lines) facts.lines.push_back(l.text);
  facts.processed = processed;
  facts.failed = failed;
  facts.provisioning = hosts_ != nullptr;
  facts.held_batch = held_batch;
  facts.loaded_hosts = &loaded_hosts_;
  facts.now = now;
  facts.host_wait_seconds = options_.host_wait_seconds;
  const auto look_up = hosts_to_look_up(facts);
  if (!look_up.empty()) {
    facts.existing = hosts_->existing_hosts(look_up);
    api_failures_ = facts.existing ? 0 : api_failures_ + 1;
  }
  if (facts.existing && !held_batch) facts.held_hosts = held_hosts();
  const auto questions = refusal_questions(facts);
  if (!questions.empty()) {
    facts.reasons = hosts_->refusal_reasons(questions);
    if (!facts.reasons) ++api_failures_;
  }
  if (held_batch && !lines.empty()) {
    // The wait counts from the host's creation, as recorded, else from the
    // time the held file was written.
    for (const auto& host : sender_line_hosts(facts.lines))
      if (const auto created = creations_.created_at(host))
        facts.held_since = std::max(facts.held_since.value_or(*created), *created);
    struct stat st;
    if (!facts.held_since && stat(lines.front().ref.source.c_str(), &st) == 0)
      facts.held_since = static_cast<std::int64_t>(st.st_mtime);
  }
  return route_refusals(facts);
}

bool Shipper::place_lines(const std::vector<BatchLine>& lines, const RefusalRoute& route,
                          const std::function<std::string(const BatchLine&)>& prefix, const std::string& undecided,
                          Copies& copies, std::int64_t now) {
  std::map<std::string, std::vector<std::string>> reasons;  // copy path -> reason of each line
  for (size_t i = 0; i < lines.size() && i < route.lines.size(); ++i) {
    const LineRoute& to = route.lines[i];
    std::string path;
    switch (to.to) {
      case Destination::kTaken: continue;
      case Destination::kHeld: path = held_dir() + "/" + prefix(lines[i]) + "." + to.part; break;
      case Destination::kRejected: path = rejected_dir() + "/" + prefix(lines[i]) + "." + to.part; break;
      case Destination::kUndecided: path = undecided; break;
    }
    copies[path].push_back(&lines[i]);
    if (to.to == Destination::kRejected) reasons[path].push_back(to.reason);
  }
  // Copies first: a host is created only once its values are safe.
  if (!state_.write_copies(copies, reasons)) return false;
  for (const auto& host : route.hosts_to_create) (void)create_if_allowed(host, now);
  return true;
}

void Shipper::log_route(const std::string& name, const RefusalRoute& route) {
  if (!route.note.empty()) log_line(name + ": " + route.note);
  for (const auto& [host, fault] : route.not_routers)
    log_line(name + ": host " + printable_host(host) + " not created, " + fault + "; its values go to " +
             rejected_dir());
}

Shipper::Step Shipper::decide_refusals(const std::vector<BatchLine>& lines, const BatchAnswer& answer, bool held,
                                       std::int64_t now) {
  const std::string seq = std::to_string(state_.journal().inflight->seq);
  const std::string name = base_name(lines.front().ref.source);
  const std::string refused = std::to_string(answer.failed) + " of " + std::to_string(lines.size());
  const RefusalRoute route = route_lines(lines, answer.processed, answer.failed, held, now);
  if (route.keep_held) {
    for (const auto& host : route.hosts_to_create) (void)create_if_allowed(host, now);
    source_.report(lines.front().ref.source, "host not loaded by the Zabbix server yet, kept for another try");
    return Step::kKeptHeld;
  }
  log_route(name, route);
  // Undecided: the batch waits whole, unsent, until the API can tell.
  const std::string undecided = held_dir() + "/" + name + "." + seq + kUndecided + std::to_string(answer.failed);
  if (route.undecided)
    log_line(name + ": Zabbix refused " + refused + " values and " + route.undecided_why + "; the batch waits in " +
             undecided);
  Copies copies;
  if (!place_lines(lines, route, [&](const BatchLine& l) { return base_name(l.ref.source) + "." + seq; }, undecided,
                   copies, now))
    return Step::kStateFull;
  for (size_t i = 0; i < lines.size(); ++i) {
    const BatchLine& l = lines[i];
    Tally& tally = source_.tally(l.ref.source);
    switch (i < route.lines.size() ? route.lines[i].to : Destination::kTaken) {
      case Destination::kTaken:
        ++tally.sent;
        state_.count(1, 0);
        note_loaded(sender_line_host(l.text));
        break;
      case Destination::kHeld:
      case Destination::kUndecided:
        ++tally.held;
        break;
      case Destination::kRejected:
        ++tally.rejected;
        state_.count(0, 1);
        break;
    }
    source_.mark_handled(l.ref);
  }
  for (const auto& [copy, copy_lines] : copies)
    for (const auto* l : copy_lines) source_.tally(l->ref.source).places.insert(copy);
  if (!route.undecided)
    log_line(name + ": Zabbix took " + std::to_string(answer.processed) + " and refused " + refused +
             " values of batch " + seq +
             (hosts_ == nullptr && !held ? " and does not say which; the batch is set aside whole" : ""));
  return Step::kDone;
}

Shipper::Step Shipper::decide_undecided(const std::string& path, std::int64_t now) {
  const std::string name = base_name(path);
  const auto marker = name.find(kUndecided);
  const std::string base = name.substr(0, marker);
  const long failed = std::strtol(name.c_str() + marker + std::strlen(kUndecided), nullptr, 10);
  SourceContent content;
  std::string read_error;
  if (!read_source(path, content, read_error)) {
    if (read_error != "gone") log_line(name + ": " + read_error + "; left for the next pass");
    return Step::kDone;
  }
  std::vector<BatchLine> lines;
  for (const auto& l : content.lines) lines.push_back({{path, l.offset}, l.text});
  const RefusalRoute route = route_lines(lines, static_cast<long>(lines.size()) - failed, failed, false, now);
  // Still not decidable: the file waits as it is.
  if (route.undecided) return Step::kKeptHeld;
  log_route(name, route);
  Copies copies;
  if (!place_lines(lines, route, [&](const BatchLine&) { return base; }, "", copies, now)) return Step::kStateFull;
  std::string where;
  for (const auto& [copy, copy_lines] : copies)
    where += ", " + std::to_string(copy_lines.size()) + " in " + copy;
  log_line(name + ": decided now that the API answers" + (where.empty() ? ", all were taken" : where));
  if (unlink(path.c_str()) != 0 && errno != ENOENT) log_line(name + ": cannot remove: " + std::strerror(errno));
  return Step::kDone;
}

Shipper::Creation Shipper::create_if_allowed(const std::string& host, std::int64_t now) {
  if (router_name_fault(host)) return Creation::kNotARouter;
  if (!bound_.take(now)) {
    if (const auto notice = bound_.defer(host, now)) log_line(*notice);
    return Creation::kDeferred;
  }
  bound_.created(host);
  if (!ensure_host(host)) return Creation::kFailed;
  std::string error;
  if (!creations_.record(host, now, error))
    log_line("host " + host + ": cannot record when it was created (" + error +
             "); the wait of its held values counts from their files' time");
  return Creation::kCreated;
}

// True means that sending this file now would be pointless: its host still has to be created and
// the bound has no room. Once there is room it returns false, so that the file is sent, refused
// and its host created. Undecided files hold whole batches and have no host at the end of their
// name.
bool Shipper::waits_for_bound(const std::string& held_name, const std::set<std::string>& waiting_parts,
                              std::int64_t now) {
  // Held names end in "." and the host's name part.
  if (waiting_parts.empty() || is_undecided(held_name)) return false;
  const auto dot = held_name.rfind('.');
  if (dot == std::string::npos || !waiting_parts.count(held_name.substr(dot + 1)) || bound_.has_room(now))
    return false;
  if (const auto notice = bound_.notice(now)) log_line(*notice);
  return true;
}

bool Shipper::ensure_host(const std::string& host) {
  std::string error;
  if (!hosts_->create_host(host, error)) {
    log_line("cannot create host " + host + ": " + error + "; its values stay in " + held_dir());
    return false;
  }
  // Its "created host" line comes from the look-up stage, which made it.
  return true;
}

void Shipper::note_loaded(const std::string& host) {
  // A bound on memory: forgetting only makes a later refusal less exact.
  if (loaded_hosts_.size() >= 200000) loaded_hosts_.clear();
  loaded_hosts_.insert(host);
}

// The first line is enough, because a held file has the lines of one host. Undecided files can mix
// hosts and are left out; empty or unreadable files add nothing.
std::set<std::string> Shipper::held_hosts() const {
  std::set<std::string> hosts;
  for (const auto& name : list_directory(held_dir(), [](const std::string& n) { return !is_undecided(n); })) {
    std::vector<std::string> lines;
    std::string error;
    if (read_lines(held_dir() + "/" + name, lines, error) && !lines.empty())
      hosts.insert(sender_line_host(lines.front()));
  }
  return hosts;
}

}  // namespace shipper
