// What becomes of values Zabbix refused: held for a host that is missing
// (created here), set aside in rejected/ with their reasons, or kept whole
// while the API cannot tell. The one place where a host gets created.
#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "line_file.h"
#include "partial_failure_plan.h"
#include "provisioning_guard.h"
#include "sender_line.h"
#include "shipper.h"
#include "state_files.h"

namespace shipper {

bool Shipper::write_copies(const std::map<std::string, std::vector<const BatchLine*>>& copies,
                           const std::map<std::string, std::vector<std::string>>& reasons) {
  // The reasons first: a copy is never there without them.
  for (const auto& [path, texts] : reasons) {
    std::string error;
    if (!replace_with_lines(path + ".reasons", texts, error)) {
      state_problem_.report(error + "; the " + std::to_string(texts.size()) +
                            " values to set aside stay where they are, and nothing more is sent until it can be "
                            "written");
      return false;
    }
  }
  for (const auto& [path, lines] : copies) {
    std::vector<std::string> texts;
    for (const auto* l : lines) texts.push_back(l->text);
    std::string error;
    if (!replace_with_lines(path, texts, error)) {
      unlink(path.c_str());
      state_problem_.report(error + "; its " + std::to_string(texts.size()) +
                            " values stay where they are, and nothing more is sent until it can be written");
      return false;
    }
  }
  return true;
}

Shipper::Step Shipper::decide_refusals(const std::vector<BatchLine>& lines, const BatchAnswer& answer, bool held,
                                       std::int64_t now) {
  const std::string seq = std::to_string(journal_.inflight->seq);
  std::vector<std::string> texts;
  for (const auto& l : lines) texts.push_back(l.text);
  const std::string refused = std::to_string(answer.failed) + " of " + std::to_string(lines.size());

  // Which lines go where: copy path -> lines; taken lines go nowhere.
  std::map<std::string, std::vector<const BatchLine*>> copies;
  std::map<const BatchLine*, std::string> place;
  std::map<std::string, std::vector<std::string>> reasons;  // copy path -> reason of each line
  auto put = [&](const BatchLine& l, const std::string& path) {
    copies[path].push_back(&l);
    place[&l] = path;
  };
  auto reject = [&](const BatchLine& l, const std::string& path, const std::string& reason) {
    put(l, path);
    reasons[path].push_back(reason);
  };
  const std::string unattributed =
      "Zabbix refused " + refused + " values of this batch and does not say which; the others were stored";
  std::vector<std::string> to_create;
  bool undecided = false;

  if (held) {
    if (keep_held_for_new_host(lines.front().ref.source, sender_line_hosts(texts), answer, now)) {
      report(lines.front().ref.source, "host not loaded by the Zabbix server yet, kept for another try");
      return Step::kKeptHeld;
    }
    const bool none_taken = answer.processed == 0;
    const std::string slug = none_taken ? "host-not-loaded" : "partly-refused";
    const std::string reason = none_taken ? "Zabbix still refused the values " +
                                                std::to_string(options_.host_wait_seconds) +
                                                "s after the host was created"
                                          : unattributed;
    for (const auto& l : lines) reject(l, rejected_dir() + "/" + base_name(l.ref.source) + "." + seq + "." + slug, reason);
  } else if (hosts_ == nullptr) {
    // Zabbix does not say which values it refused.
    for (const auto& l : lines)
      reject(l, rejected_dir() + "/" + base_name(l.ref.source) + "." + seq + ".partly-refused", unattributed);
  } else {
    const auto existing = hosts_->existing_hosts(sender_line_hosts(texts));
    if (!existing) {
      // Without the API nothing says which hosts were missing: the batch
      // waits whole, unsent, until the API can tell.
      undecided = true;
      ++api_failures_;
      const std::string path = held_dir() + "/" + base_name(lines.front().ref.source) + "." + seq + kUndecided +
                               std::to_string(answer.failed);
      for (const auto& l : lines) put(l, path);
      log_line(base_name(lines.front().ref.source) + ": Zabbix refused " + refused +
               " values and the API cannot say which hosts exist; the batch waits in " + path);
    } else {
      api_failures_ = 0;
      const PartialFailurePlan plan = plan_partial_failure(texts, answer.failed, *existing, held_hosts());
      // The other refusals: the API tells which items take no values, and
      // if that accounts for all of them, only those lines are set aside.
      std::vector<HostDirectory::Item> others;
      for (const auto& l : lines)
        if (!plan.hold.count(sender_line_host(l.text))) others.push_back(sender_line_item(l.text));
      std::optional<std::map<HostDirectory::Item, std::string>> why;
      if (plan.failed_elsewhere > 0) why = hosts_->refusal_reasons(others);
      long explained = 0;
      for (const auto& item : others) explained += why && why->count(item) ? 1 : 0;
      const bool exact = why && explained == plan.failed_elsewhere;
      // Refusals the API does not explain come from hosts the API has and
      // the server's configuration cache does not yet (created after its
      // last reload, by the shipper or anyone): all their values are
      // refused, and they are held like a new host's. Hosts whose values
      // were taken before are not among them.
      std::set<std::string> young;
      if (why && !exact && explained < plan.failed_elsewhere) {
        std::set<std::string> explained_hosts;
        for (const auto& item : others)
          if (why->count(item)) explained_hosts.insert(item.first);
        std::map<std::string, long> candidates;
        for (const auto& l : lines) {
          const std::string host = sender_line_host(l.text);
          if (!plan.hold.count(host) && !explained_hosts.count(host) && !loaded_hosts_.count(host) &&
              existing->count(host) && !router_name_fault(host))
            ++candidates[host];
        }
        const long unexplained = plan.failed_elsewhere - explained;
        long candidate_lines = 0;
        for (const auto& [host, n] : candidates) candidate_lines += n;
        if (const auto chosen = hosts_refused_whole(candidates, unexplained)) {
          young = *chosen;
        } else if (candidate_lines > unexplained) {
          // More than one set of hosts adds up: all of them are held, and
          // the values of those Zabbix took will be sent again.
          for (const auto& [host, n] : candidates) young.insert(host);
          log_line(base_name(lines.front().ref.source) + ": Zabbix refused " + std::to_string(unexplained) +
                   " values of hosts it may not have loaded yet and " + std::to_string(candidates.size()) +
                   " hosts could be those; their " + std::to_string(candidate_lines) + " values are held, so up to " +
                   std::to_string(candidate_lines - unexplained) + " values may be stored twice");
        }
      }
      const auto not_routers = names_not_of_routers(plan.hosts_to_create);
      for (const auto& l : lines) {
        const std::string host = sender_line_host(l.text);
        const auto fault = not_routers.find(host);
        if (fault != not_routers.end()) {
          reject(l, rejected_dir() + "/" + base_name(l.ref.source) + "." + seq + ".not-a-router",
                 printable_host(host) + ": " + fault->second);
        } else if (plan.hold.count(host) || young.count(host)) {
          put(l, held_dir() + "/" + base_name(l.ref.source) + "." + seq + "." + file_name_part(host));
        } else if ((exact || !young.empty()) && why->count(sender_line_item(l.text))) {
          reject(l, rejected_dir() + "/" + base_name(l.ref.source) + "." + seq + ".refused",
                 why->at(sender_line_item(l.text)));
        } else if (plan.failed_elsewhere > 0 && !exact && young.empty()) {
          reject(l, rejected_dir() + "/" + base_name(l.ref.source) + "." + seq + ".partly-refused", unattributed);
        }
      }
      for (const auto& host : plan.hosts_to_create)
        if (!not_routers.count(host)) to_create.push_back(host);
      for (const auto& [host, fault] : not_routers)
        log_line(base_name(lines.front().ref.source) + ": host " + printable_host(host) + " not created, " + fault +
                 "; its values go to " + rejected_dir());
    }
  }

  // Copies first: a host is created only once its values are safe.
  if (!write_copies(copies, reasons)) return Step::kStateFull;
  for (const auto& host : to_create) (void)create_if_allowed(host, now);
  for (const auto& l : lines) {
    Tally& tally = tallies_[l.ref.source];
    const auto where = place.find(&l);
    if (where == place.end()) {
      ++tally.sent;
      count(1, 0);
      note_loaded(sender_line_host(l.text));
    } else {
      if (where->second.compare(0, held_dir().size(), held_dir()) == 0) {
        ++tally.held;
      } else {
        ++tally.rejected;
        count(0, 1);
      }
      tally.places.insert(where->second);
    }
    mark_handled(l.ref);
  }
  if (!undecided)
    log_line(base_name(lines.front().ref.source) + ": Zabbix took " + std::to_string(answer.processed) + " and refused " +
             refused + " values of batch " + seq +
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
  std::vector<std::string> texts;
  for (const auto& l : content.lines) {
    lines.push_back({{path, l.offset}, l.text});
    texts.push_back(l.text);
  }
  std::map<std::string, std::vector<const BatchLine*>> copies;
  std::map<std::string, std::vector<std::string>> reasons;
  const std::string unattributed = "Zabbix refused " + std::to_string(failed) + " of " +
                                   std::to_string(lines.size()) +
                                   " values of this batch and does not say which; the others were stored";
  std::vector<std::string> to_create;
  if (hosts_ == nullptr) {
    for (const auto& l : lines) {
      copies[rejected_dir() + "/" + base + ".partly-refused"].push_back(&l);
      reasons[rejected_dir() + "/" + base + ".partly-refused"].push_back(unattributed);
    }
  } else {
    const auto existing = hosts_->existing_hosts(sender_line_hosts(texts));
    if (!existing) {
      ++api_failures_;
      return Step::kKeptHeld;
    }
    api_failures_ = 0;
    // The hosts that exist now but not then were created since: their
    // values were refused, and the plan holds them as settling.
    const PartialFailurePlan plan = plan_partial_failure(texts, failed, *existing, held_hosts());
    const auto not_routers = names_not_of_routers(plan.hosts_to_create);
    for (const auto& l : lines) {
      const std::string host = sender_line_host(l.text);
      const auto fault = not_routers.find(host);
      if (fault != not_routers.end()) {
        copies[rejected_dir() + "/" + base + ".not-a-router"].push_back(&l);
        reasons[rejected_dir() + "/" + base + ".not-a-router"].push_back(printable_host(host) + ": " + fault->second);
      } else if (plan.hold.count(host)) {
        copies[held_dir() + "/" + base + "." + file_name_part(host)].push_back(&l);
      } else if (plan.failed_elsewhere > 0) {
        copies[rejected_dir() + "/" + base + ".partly-refused"].push_back(&l);
        reasons[rejected_dir() + "/" + base + ".partly-refused"].push_back(unattributed);
      }
    }
    for (const auto& host : plan.hosts_to_create)
      if (!not_routers.count(host)) to_create.push_back(host);
  }
  if (!write_copies(copies, reasons)) return Step::kStateFull;
  for (const auto& host : to_create) (void)create_if_allowed(host, now);
  std::string where;
  for (const auto& [copy, copy_lines] : copies)
    where += ", " + std::to_string(copy_lines.size()) + " in " + copy;
  log_line(name + ": decided now that the API answers" + (where.empty() ? ", all were taken" : where));
  if (unlink(path.c_str()) != 0 && errno != ENOENT) log_line(name + ": cannot remove: " + std::strerror(errno));
  return Step::kDone;
}

bool Shipper::keep_held_for_new_host(const std::string& path, const std::vector<std::string>& hosts,
                                     const BatchAnswer& answer, std::int64_t now) {
  // Values of a host the server has not loaded are all refused; any value
  // taken means the host is there and the rest were refused for good.
  if (hosts_ == nullptr || answer.processed != 0) return false;
  for (const auto& host : hosts) {
    const auto existing = hosts_->existing_hosts({host});
    if (!existing) {
      // The API is down or refuses the token: nothing is wrong with the
      // values, so they wait, however long that takes.
      ++api_failures_;
      return true;
    }
    api_failures_ = 0;
    if (existing->count(host)) continue;
    // Not there: created now (or waiting for the creation bound, or the
    // creation failed), its values wait on; the wait counts from now.
    switch (create_if_allowed(host, now)) {
      case Creation::kCreated:
        return true;
      case Creation::kDeferred:
      case Creation::kFailed:
        return true;
      case Creation::kNotARouter:
        break;
    }
  }
  // The wait counts from the host's creation, as recorded, else from the
  // time the held file was written.
  std::optional<std::int64_t> since;
  for (const auto& host : hosts)
    if (const auto created = creations_.created_at(host)) since = std::max(since.value_or(*created), *created);
  struct stat st;
  if (!since && stat(path.c_str(), &st) == 0) since = static_cast<std::int64_t>(st.st_mtime);
  return since && now - *since < options_.host_wait_seconds;
}

std::map<std::string, std::string> Shipper::names_not_of_routers(const std::vector<std::string>& hosts) {
  std::map<std::string, std::string> faults;
  for (const auto& host : hosts)
    if (const auto fault = router_name_fault(host)) faults[host] = *fault;
  return faults;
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
  log_line("created host " + host + " in group \"" + options_.host_group + "\" with template \"" +
           options_.template_name + "\"" +
           (options_.proxy.empty() ? std::string() : ", monitored by proxy \"" + options_.proxy + "\""));
  return true;
}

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
