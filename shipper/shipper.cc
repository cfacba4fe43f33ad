#include "shipper.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "line_file.h"
#include "partial_failure_plan.h"
#include "sender_file_name.h"
#include "sender_run.h"
#include "shipper_log.h"

namespace shipper {
namespace {

// Names of the plain files in `dir` that pass `wanted`, in name order.
template <typename Wanted>
std::vector<std::string> list_directory(const std::string& dir, Wanted wanted) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    if (wanted(name)) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// A host name as part of a file name: anything but [A-Za-z0-9._-] as '_'.
std::string file_name_part(const std::string& host) {
  std::string part = host;
  for (char& c : part)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) c = '_';
  return part;
}

}  // namespace

Shipper::Shipper(ShipperOptions options, HostDirectory* hosts, const std::atomic<bool>& stop)
    : options_(std::move(options)), hosts_(hosts), stop_(stop), bound_(options_.hosts_per_minute) {
  const auto slash = options_.sender_prefix.find_last_of('/');
  sender_dir_ = slash == std::string::npos ? "." : options_.sender_prefix.substr(0, slash);
  if (sender_dir_.empty()) sender_dir_ = "/";
  name_prefix_ = slash == std::string::npos ? options_.sender_prefix : options_.sender_prefix.substr(slash + 1);
}

bool Shipper::prepare(std::string& error) {
  if (access(sender_dir_.c_str(), R_OK | W_OK | X_OK) != 0) {
    error = "sender directory " + sender_dir_ + ": " + std::strerror(errno) + " (it needs read and write access)";
    return false;
  }
  return make_directories(rejected_dir(), error) && make_directories(held_dir(), error) &&
         make_directories(options_.state_dir + "/tmp", error);
}

std::vector<std::string> Shipper::sender_arguments(const std::string& input) const {
  std::vector<std::string> argv = {options_.sender};
  if (!options_.sender_config.empty()) argv.insert(argv.end(), {"-c", options_.sender_config});
  argv.insert(argv.end(), {"-z", options_.zabbix_server, "-p", std::to_string(options_.zabbix_port), "-t",
                           std::to_string(options_.sender_timeout_seconds), "-T", "-i", input});
  return argv;
}

PassResult Shipper::run_pass(std::int64_t now) {
  std::vector<std::pair<std::int64_t, std::string>> complete;
  for (const auto& name : list_directory(sender_dir_, [&](const std::string& n) {
         const auto second = sender_file_second(n, name_prefix_);
         return second && sender_file_is_complete(*second, now, options_.grace_seconds);
       }))
    complete.emplace_back(*sender_file_second(name, name_prefix_), name);
  std::sort(complete.begin(), complete.end());

  for (const auto& file : complete) {
    switch (ship_file(sender_dir_ + "/" + file.second, false, now)) {
      case FileResult::kNotDelivered: return PassResult::kNotDelivered;
      case FileResult::kStopped: return PassResult::kStopped;
      case FileResult::kCannotCut: return PassResult::kCannotCut;
      default: break;
    }
  }

  const auto held = list_directory(held_dir(), [](const std::string&) { return true; });
  std::set<std::string> waiting_parts;
  for (const auto& host : bound_.waiting()) waiting_parts.insert(file_name_part(host));
  for (auto it = held_next_try_.begin(); it != held_next_try_.end();)
    it = std::binary_search(held.begin(), held.end(), it->first) ? std::next(it) : held_next_try_.erase(it);
  for (const auto& name : held) {
    // A held file waits one retry pause after it was written, and after
    // each try; the server cannot have loaded a host created just now.
    const auto next = held_next_try_.find(name);
    struct stat st;
    if (next == held_next_try_.end() && stat((held_dir() + "/" + name).c_str(), &st) == 0)
      held_next_try_[name] = static_cast<std::int64_t>(st.st_mtime) + options_.held_retry_seconds;
    if (held_next_try_[name] > now) continue;
    if (waits_for_bound(name, waiting_parts, now)) {
      held_next_try_[name] = now + options_.held_retry_seconds;
      continue;
    }
    switch (ship_file(held_dir() + "/" + name, true, now)) {
      case FileResult::kNotDelivered: return PassResult::kNotDelivered;
      case FileResult::kStopped: return PassResult::kStopped;
      case FileResult::kCannotCut: return PassResult::kCannotCut;
      case FileResult::kKeptHeld: held_next_try_[name] = now + options_.held_retry_seconds; break;
      case FileResult::kFinished: held_next_try_.erase(name); break;
    }
  }
  return PassResult::kDone;
}

Shipper::FileResult Shipper::ship_file(const std::string& path, bool held, std::int64_t now) {
  const std::string name = base_name(path);
  std::vector<std::string> lines;
  std::string error;
  if (!read_lines(path, lines, error)) {
    if (error != "gone") log_line(name + ": " + error);
    return FileResult::kFinished;
  }

  Tally tally;
  const std::string batch_path = options_.state_dir + "/tmp/batch";
  while (!lines.empty()) {
    if (stop_) {
      report(name, tally, "stopped, " + std::to_string(lines.size()) + " values left in the file");
      return FileResult::kStopped;
    }
    const size_t n = std::min(lines.size(), options_.batch_lines);
    const std::vector<std::string> batch(lines.begin(), lines.begin() + static_cast<long>(n));
    // The file always holds exactly `lines`; only a part needs a copy.
    std::string input = path;
    if (n < lines.size()) {
      if (!replace_with_lines(batch_path, batch, error)) {
        report(name, tally, error + "; file kept");
        return FileResult::kNotDelivered;
      }
      input = batch_path;
    }

    const ProgramRun run = run_program(sender_arguments(input));
    const SenderOutcome outcome = classify_sender_run(run.exit_status, run.output);
    switch (outcome.result) {
      case SendResult::kNotDelivered:
        if (counters_) ++counters_->sender_failures;
        report(name, tally,
               "not delivered (" + (outcome.detail.empty() ? std::string("no output") : outcome.detail) +
                   "), " + std::to_string(lines.size()) + " values kept, next try in " +
                   std::to_string(backoff_seconds_) + "s");
        return FileResult::kNotDelivered;

      case SendResult::kMalformedLine: {
        // Nothing of this batch was sent: set the unreadable line aside and
        // send the others again.
        const size_t bad = outcome.bad_line >= 1 && static_cast<size_t>(outcome.bad_line) <= n
                               ? static_cast<size_t>(outcome.bad_line - 1)
                               : 0;
        if (!append_lines(rejected_dir() + "/" + name, {lines[bad]}, error)) {
          report(name, tally, error + "; file kept");
          return FileResult::kNotDelivered;
        }
        lines.erase(lines.begin() + static_cast<long>(bad));
        ++tally.unreadable;
        if (!(lines.empty() ? unlink(path.c_str()) == 0 : replace_with_lines(path, lines, error))) {
          report(name, tally, "cannot update the file: " + error + "; stopping, fix this and restart");
          return FileResult::kCannotCut;
        }
        continue;
      }

      case SendResult::kTaken:
        tally.sent += outcome.processed;
        break;

      case SendResult::kPartlyRefused:
        tally.sent += outcome.processed;
        if (held && keep_held_for_new_host(path, batch, outcome, now)) {
          report(name, tally, "host not loaded by the Zabbix server yet, kept for another try");
          return FileResult::kKeptHeld;
        }
        if (held || hosts_ == nullptr) {
          refuse(name, batch, outcome.failed, tally);
        } else {
          handle_refusals(name, batch, outcome, now, tally);
        }
        break;
    }

    lines.erase(lines.begin(), lines.begin() + static_cast<long>(n));
    if (lines.empty()) {
      if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        report(name, tally, std::string("cannot remove the file: ") + std::strerror(errno) +
                                "; stopping so that its values are not sent twice");
        return FileResult::kCannotCut;
      }
    } else if (!replace_with_lines(path, lines, error)) {
      report(name, tally, "cannot update the file: " + error + "; stopping so that its sent values are not sent twice");
      return FileResult::kCannotCut;
    }
  }
  report(name, tally, "done");
  return FileResult::kFinished;
}

void Shipper::refuse(const std::string& name, const std::vector<std::string>& lines, long failed, Tally& tally) {
  std::string error;
  if (!append_lines(rejected_dir() + "/" + name, lines, error)) log_line(name + ": " + error);
  tally.refused += failed;
  tally.rejected_lines += static_cast<long>(lines.size());
}

void Shipper::handle_refusals(const std::string& name, const std::vector<std::string>& batch,
                              const SenderOutcome& outcome, std::int64_t now, Tally& tally) {
  const auto existing = hosts_->existing_hosts(sender_line_hosts(batch));
  if (!existing) {
    log_line(name + ": cannot ask the Zabbix API which hosts exist; the refused batch goes to rejected/");
    refuse(name, batch, outcome.failed, tally);
    return;
  }
  PartialFailurePlan plan = plan_partial_failure(batch, outcome.failed, *existing, held_hosts());
  for (const auto& host : plan.hosts_to_create) {
    if (const auto fault = router_name_fault(host)) {
      const auto held = plan.hold.find(host);
      if (held != plan.hold.end()) {
        reject_not_a_router(name, host, *fault, held->second, tally);
        plan.hold.erase(held);
      }
      continue;
    }
    (void)create_if_allowed(host, now, tally);
  }

  std::string error;
  for (const auto& [host, lines] : plan.hold) {
    const std::string held_path = held_dir() + "/" + name + "." + file_name_part(host);
    if (!append_lines(held_path, lines, error)) {
      log_line(name + ": " + error + "; those values go to rejected/");
      refuse(name, lines, static_cast<long>(lines.size()), tally);
      continue;
    }
    tally.held += static_cast<long>(lines.size());
  }
  if (!plan.reject.empty()) refuse(name, plan.reject, plan.failed_elsewhere, tally);
}

bool Shipper::keep_held_for_new_host(const std::string& path, const std::vector<std::string>& batch,
                                     const SenderOutcome& outcome, std::int64_t now) {
  // Values of a host the server has not loaded are all refused; any value
  // taken means the host is there and the rest were refused for good.
  if (hosts_ == nullptr || outcome.processed != 0) return false;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  bool keep = now - st.st_mtime < options_.host_wait_seconds;
  Tally ignored;
  for (const auto& host : sender_line_hosts(batch)) {
    const auto existing = hosts_->existing_hosts({host});
    if (!existing || existing->count(host)) continue;
    // A host that waits for the creation bound keeps its values however
    // long that takes; the wait for the server to load it starts once it
    // is created.
    const bool was_waiting = bound_.is_waiting(host);
    if (!keep && !was_waiting) continue;
    switch (create_if_allowed(host, now, ignored)) {
      case Creation::kDeferred: keep = true; break;
      case Creation::kCreated:
        if (was_waiting) {
          restart_host_wait(host, now);
          keep = true;
        }
        break;
      default: break;
    }
  }
  return keep;
}

Shipper::Creation Shipper::create_if_allowed(const std::string& host, std::int64_t now, Tally& tally) {
  if (router_name_fault(host)) return Creation::kNotARouter;
  if (!bound_.take(now)) {
    if (const auto notice = bound_.defer(host, now)) log_line(*notice);
    return Creation::kDeferred;
  }
  bound_.created(host);
  return ensure_host(host, tally) ? Creation::kCreated : Creation::kFailed;
}

void Shipper::reject_not_a_router(const std::string& name, const std::string& host, const std::string& fault,
                                  const std::vector<std::string>& lines, Tally& tally) {
  refuse(name, lines, static_cast<long>(lines.size()), tally);
  std::string error;
  if (!append_lines(rejected_dir() + "/" + name + ".reason", {printable_host(host) + ": " + fault}, error))
    log_line(name + ": " + error);
  log_line(name + ": host " + printable_host(host) + " not created, " + fault + "; its " +
           std::to_string(lines.size()) + " values are in " + rejected_dir() + "/" + name);
}

void Shipper::restart_host_wait(const std::string& host, std::int64_t now) {
  const std::string suffix = "." + file_name_part(host);
  const timespec times[2] = {{static_cast<time_t>(now), 0}, {static_cast<time_t>(now), 0}};
  for (const auto& name : list_directory(held_dir(), [&](const std::string& n) {
         return n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0;
       }))
    if (utimensat(AT_FDCWD, (held_dir() + "/" + name).c_str(), times, 0) != 0)
      log_line(name + ": cannot restart its wait for the new host (" + std::strerror(errno) +
               "); its values may move to rejected/ before the server has the host");
}

bool Shipper::waits_for_bound(const std::string& held_name, const std::set<std::string>& waiting_parts,
                              std::int64_t now) {
  // Held names are the sender file's name, ".", and the host's name part.
  if (waiting_parts.empty() || held_name.compare(0, name_prefix_.size(), name_prefix_) != 0) return false;
  size_t end = name_prefix_.size();
  while (end < held_name.size() && std::isdigit(static_cast<unsigned char>(held_name[end]))) ++end;
  if (end >= held_name.size() || held_name[end] != '.') return false;
  if (!waiting_parts.count(held_name.substr(end + 1)) || bound_.has_room(now)) return false;
  if (const auto notice = bound_.notice(now)) log_line(*notice);
  return true;
}

bool Shipper::ensure_host(const std::string& host, Tally& tally) {
  std::string error;
  if (!hosts_->create_host(host, error)) {
    log_line("cannot create host " + host + ": " + error);
    return false;
  }
  log_line("created host " + host + " in group \"" + options_.host_group + "\" with template \"" +
           options_.template_name + "\"" +
           (options_.proxy.empty() ? std::string() : ", monitored by proxy \"" + options_.proxy + "\""));
  tally.created.push_back(host);
  return true;
}

std::set<std::string> Shipper::held_hosts() const {
  std::set<std::string> hosts;
  for (const auto& name : list_directory(held_dir(), [](const std::string&) { return true; })) {
    std::vector<std::string> lines;
    std::string error;
    if (read_lines(held_dir() + "/" + name, lines, error) && !lines.empty())
      hosts.insert(sender_line_host(lines.front()));
  }
  return hosts;
}

void Shipper::report(const std::string& name, const Tally& t, const std::string& end) const {
  if (counters_) {
    counters_->delivered += t.sent;
    counters_->rejected += t.refused + t.unreadable;
  }
  std::string text = name + ": " + std::to_string(t.sent) + " values sent";
  if (t.refused > 0 || t.rejected_lines > 0)
    text += ", " + std::to_string(t.refused) + " refused by Zabbix (their batch of " +
            std::to_string(t.rejected_lines) + " lines is in " + rejected_dir() + "/" + name + ")";
  if (t.unreadable > 0)
    text += ", " + std::to_string(t.unreadable) + " unreadable lines moved to " + rejected_dir() + "/" + name;
  if (t.held > 0) text += ", " + std::to_string(t.held) + " held for new hosts in " + held_dir();
  log_line(text + "; " + end);
}

bool Shipper::sleep_unless_stopped(double seconds) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!stop_ && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return !stop_;
}

int Shipper::run() {
  for (;;) {
    const PassResult result = run_pass(static_cast<std::int64_t>(std::time(nullptr)));
    if (result == PassResult::kCannotCut) return 3;
    if (result == PassResult::kStopped || stop_) break;
    if (options_.once) return result == PassResult::kNotDelivered ? 1 : 0;
    if (result == PassResult::kNotDelivered) {
      if (!sleep_unless_stopped(backoff_seconds_)) break;
      backoff_seconds_ = std::min(backoff_seconds_ * 2, options_.max_backoff_seconds);
    } else {
      backoff_seconds_ = 1;
      if (!sleep_unless_stopped(options_.poll_seconds)) break;
    }
  }
  log_line("stopped");
  return 0;
}

}  // namespace shipper
