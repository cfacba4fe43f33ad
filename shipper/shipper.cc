#include "shipper.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "line_file.h"
#include "sender_line.h"
#include "state_files.h"

namespace shipper {

Shipper::Shipper(ShipperOptions options, HostDirectory* hosts, const std::atomic<bool>& stop)
    : options_(std::move(options)),
      hosts_(hosts),
      stop_(stop),
      state_(options_.state_dir),
      source_(options_, state_),
      delivery_(options_, state_, source_),
      bound_(options_.hosts_per_minute),
      creations_(options_.state_dir + "/held") {}

bool Shipper::prepare(std::string& error) {
  if (!source_.prepare(error)) return false;
  // tmp/ holds the self-monitoring's input file.
  if (!make_directories(rejected_dir(), error) || !make_directories(held_dir(), error) ||
      !make_directories(options_.state_dir + "/tmp", error))
    return false;
  if (!state_.load(error)) return false;
  source_.forget_gone_files();
  return true;
}

// kKeptHeld counts as done: the file has its own retry time in run_pass(), and a backoff of the
// whole shipper would only delay the other files.
PassResult Shipper::pass_result(Step step) {
  switch (step) {
    case Step::kNotDelivered: return PassResult::kNotDelivered;
    case Step::kStopped: return PassResult::kStopped;
    case Step::kStateFull: return PassResult::kStateFull;
    default: return PassResult::kDone;
  }
}

PassResult Shipper::run_pass(std::int64_t now) {
  if (!bound_seeded_) {
    // The creations of the last minute count against the bound, whether
    // the shipper was restarted in between or not.
    bound_seeded_ = true;
    for (const auto second : creations_.since(now - 60))
      if (second <= now) (void)bound_.take(second);
  }
  // The journal on disk must be current before a claim may reuse a name.
  if (state_.dirty() && !state_.save_or_report()) return PassResult::kStateFull;
  if (state_.journal().inflight) {
    const Step step = decide(delivery_.recover_inflight(backoff_seconds_), now);
    if (step != Step::kDone) return pass_result(step);
  }
  if (state_.problem_over()) log_line("the state directory can be written again; shipping goes on");

  // Exports that opened a file before its claim may still be appending.
  if (source_.claim_complete_files(now)) sleep_unless_stopped(options_.settle_seconds);
  Step step = ship_sources(source_.claimed_files(), false, now);
  if (step != Step::kDone) return pass_result(step);
  step = ship_held(now);
  if (step != Step::kDone) return pass_result(step);

  // A record goes once its host's wait and the bound's minute are over
  // and no value waits for it.
  if (now - creations_swept_ >= 60) {
    creations_swept_ = now;
    std::set<std::string> held_parts;
    for (const auto& name : list_directory(held_dir(), [](const std::string& n) { return !is_undecided(n); }))
      held_parts.insert(name.substr(name.rfind('.') + 1));
    creations_.forget(now - std::max(options_.host_wait_seconds, 60), held_parts);
  }
  if (state_.dirty() && !state_.save_or_report()) return PassResult::kStateFull;
  return PassResult::kDone;
}

Shipper::Step Shipper::ship_held(std::int64_t now) {
  std::set<std::string> waiting_parts;
  for (const auto& host : bound_.waiting()) waiting_parts.insert(file_name_part(host));
  for (const auto& name : source_.held_files()) {
    if (!source_.held_due(name, now)) continue;
    if (waits_for_bound(name, waiting_parts, now)) {
      source_.try_held_at(name, now + options_.held_retry_seconds);
      continue;
    }
    const std::string path = held_dir() + "/" + name;
    const Step step = is_undecided(name) ? decide_undecided(path, now) : ship_sources({path}, true, now);
    if (step == Step::kKeptHeld) {
      // Doubled while the API fails, so that an outage is not hammered.
      const int pause = std::min(options_.held_retry_seconds << std::min(api_failures_, 10),
                                 std::max(options_.held_retry_seconds, options_.max_backoff_seconds));
      source_.try_held_at(name, now + pause);
    } else if (step == Step::kDone) {
      source_.held_tried(name);
    } else {
      return step;
    }
  }
  return Step::kDone;
}

Shipper::Step Shipper::ship_sources(const std::vector<std::string>& paths, bool held, std::int64_t now) {
  BatchSource::Window window = BatchSource::window(paths);
  for (;;) {
    std::vector<BatchLine> batch;
    switch (source_.next_batch(window, batch)) {
      case BatchSource::Fill::kEmpty: return Step::kDone;
      case BatchSource::Fill::kStateFull: return Step::kStateFull;
      case BatchSource::Fill::kBatch: break;
    }
    if (stop_) {
      log_line("stopping; " + std::to_string(window.open.size()) + " files keep their unsent values");
      return Step::kStopped;
    }
    const Step step = decide(delivery_.deliver(batch, held, backoff_seconds_), now);
    if (step != Step::kDone) return step;
  }
}

Shipper::Step Shipper::decide(const Delivered& delivered, std::int64_t now) {
  switch (delivered.status) {
    case Delivered::Status::kNothingLeft: return Step::kDone;
    case Delivered::Status::kNotDelivered: return Step::kNotDelivered;
    case Delivered::Status::kStateFull: return Step::kStateFull;
    case Delivered::Status::kAnswered: break;
  }
  const std::vector<BatchLine>& lines = delivered.lines;
  const BatchAnswer& answer = delivered.answer;
  const auto result = static_cast<SendResult>(answer.result);
  Step step = Step::kDone;
  switch (result) {
    case SendResult::kTaken:
      for (const auto& l : lines) {
        if (hosts_) note_loaded(sender_line_host(l.text));
        source_.mark_handled(l.ref);
        ++source_.tally(l.ref.source).sent;
      }
      state_.count(static_cast<long>(lines.size()), 0);
      break;
    case SendResult::kMalformedLine:
      step = decide_or_set_aside(lines, answer,
                                 [&] { return decide_stopped_batch(lines, answer, delivered.held, now); });
      break;
    case SendResult::kPartlyRefused:
      step = decide_or_set_aside(lines, answer, [&] { return decide_refusals(lines, answer, delivered.held, now); });
      break;
    case SendResult::kNotDelivered:
      break;
  }
  // Kept held: the held file stays as it is for another try.
  if (step == Step::kKeptHeld) return delivery_.finish(false) ? Step::kKeptHeld : Step::kStateFull;
  if (step != Step::kDone) return step;
  return delivery_.finish(result == SendResult::kTaken) ? Step::kDone : Step::kStateFull;
}

// Wakes every 20 ms to look at the stop flag, and uses the steady clock so that a change of the
// system time neither cuts nor stretches the wait. False means that a stop was asked for.
bool Shipper::sleep_unless_stopped(double seconds) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!stop_ && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return !stop_;
}

int Shipper::run() {
  for (;;) {
    PassResult result = PassResult::kNotDelivered;
    try {
      result = run_pass(static_cast<std::int64_t>(std::time(nullptr)));
    } catch (const std::exception& e) {
      // Nothing read from a file or from Zabbix may end the process.
      log_line(std::string("internal error: ") + e.what() + "; next try in " + std::to_string(backoff_seconds_) + "s");
    }
    if (result == PassResult::kStopped || stop_) break;
    if (options_.once) {
      if (state_.dirty() && !state_.save_or_report()) return 1;
      return result == PassResult::kDone ? 0 : 1;
    }
    if (result == PassResult::kNotDelivered || result == PassResult::kStateFull) {
      if (!sleep_unless_stopped(backoff_seconds_)) break;
      backoff_seconds_ = std::min(backoff_seconds_ * 2, options_.max_backoff_seconds);
    } else {
      backoff_seconds_ = 1;
      if (!sleep_unless_stopped(options_.poll_seconds)) break;
    }
  }
  if (state_.dirty()) (void)state_.save_or_report();
  log_line("stopped");
  return 0;
}

}  // namespace shipper
