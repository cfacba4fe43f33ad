#include "shipper.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "claim.h"
#include "line_file.h"
#include "partial_failure_plan.h"
#include "sender_file_name.h"
#include "sender_line.h"
#include "sender_run.h"
#include "state_files.h"

namespace shipper {
namespace {

dev_t device_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

}  // namespace

Shipper::Shipper(ShipperOptions options, HostDirectory* hosts, const std::atomic<bool>& stop)
    : options_(std::move(options)),
      hosts_(hosts),
      stop_(stop),
      bound_(options_.hosts_per_minute),
      creations_(options_.state_dir + "/held") {
  sender_dir_ = directory_of(options_.sender_prefix);
  name_prefix_ = base_name(options_.sender_prefix);
}

bool Shipper::prepare(std::string& error) {
  if (access(sender_dir_.c_str(), R_OK | W_OK | X_OK) != 0) {
    error = "sender directory " + sender_dir_ + ": " + std::strerror(errno) + " (it needs read and write access)";
    return false;
  }
  // tmp/ holds the self-monitoring's input file.
  if (!make_directories(rejected_dir(), error) || !make_directories(held_dir(), error) ||
      !make_directories(options_.state_dir + "/tmp", error))
    return false;
  // A claim is a rename, so it must stay on the sender directory's file
  // system: in the state directory if that is on the same one, otherwise
  // in a hidden directory beside the sender files.
  const std::string in_state = options_.state_dir + "/claimed";
  const std::string beside_sender = sender_dir_ + "/.cwmp-shipper-claimed";
  if (!make_directories(in_state, error)) return false;
  if (device_of(in_state) == device_of(sender_dir_)) {
    claim_dir_ = in_state;
    claim_dirs_ = {in_state, beside_sender};
  } else {
    if (!make_directories(beside_sender, error)) return false;
    claim_dir_ = beside_sender;
    claim_dirs_ = {beside_sender, in_state};
  }

  if (!load_journal(journal_path(), journal_, error)) {
    error += " (move it away to start afresh: the batch it names may then be sent twice)";
    return false;
  }
  inflight_from_before_ = journal_.inflight.has_value();
  // Files finished and removed before the journal was saved again.
  for (auto it = journal_.sources.begin(); it != journal_.sources.end();)
    it = access(it->first.c_str(), F_OK) == 0 ? std::next(it) : journal_.sources.erase(it);
  return true;
}

PassResult Shipper::pass_result(Step step) {
  switch (step) {
    case Step::kNotDelivered: return PassResult::kNotDelivered;
    case Step::kStopped: return PassResult::kStopped;
    case Step::kStateFull: return PassResult::kStateFull;
    default: return PassResult::kDone;
  }
}

bool Shipper::save_journal_or_report() {
  std::string error;
  if (!save_journal(journal_path(), journal_, error)) {
    journal_dirty_ = true;
    state_problem_.report(error + "; nothing more is sent until the state directory can be written");
    return false;
  }
  journal_dirty_ = false;
  return true;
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
  if (journal_dirty_ && !save_journal_or_report()) return PassResult::kStateFull;
  if (journal_.inflight) {
    const Step step = finish_inflight(now);
    if (step != Step::kDone) return pass_result(step);
  }
  if (state_problem_.clear()) log_line("the state directory can be written again; shipping goes on");

  claim_complete_files(now);
  const Step step = ship_sources(claimed_files(), false, now);
  if (step != Step::kDone) return pass_result(step);

  const auto held = list_directory(held_dir(), [](const std::string&) { return true; });
  std::set<std::string> waiting_parts;
  for (const auto& host : bound_.waiting()) waiting_parts.insert(file_name_part(host));
  for (auto it = held_next_try_.begin(); it != held_next_try_.end();)
    it = std::binary_search(held.begin(), held.end(), it->first) ? std::next(it) : held_next_try_.erase(it);
  for (const auto& name : held) {
    // A held file waits one retry pause after it was written, and after
    // each try; the server cannot have loaded a host created just now.
    const std::string path = held_dir() + "/" + name;
    const auto next = held_next_try_.find(name);
    struct stat st;
    if (next == held_next_try_.end() && stat(path.c_str(), &st) == 0)
      held_next_try_[name] = static_cast<std::int64_t>(st.st_mtime) + options_.held_retry_seconds;
    if (held_next_try_[name] > now) continue;
    if (waits_for_bound(name, waiting_parts, now)) {
      held_next_try_[name] = now + options_.held_retry_seconds;
      continue;
    }
    const Step held_step = is_undecided(name) ? decide_undecided(path, now) : ship_sources({path}, true, now);
    if (held_step == Step::kKeptHeld) {
      // Doubled while the API fails, so that an outage is not hammered.
      const int pause = std::min(options_.held_retry_seconds << std::min(api_failures_, 10),
                                 std::max(options_.held_retry_seconds, options_.max_backoff_seconds));
      held_next_try_[name] = now + pause;
    } else if (held_step == Step::kDone) {
      held_next_try_.erase(name);
    } else {
      return pass_result(held_step);
    }
  }
  // A record goes once its host's wait and the bound's minute are over
  // and no value waits for it.
  if (now - creations_swept_ >= 60) {
    creations_swept_ = now;
    std::set<std::string> held_parts;
    for (const auto& name : list_directory(held_dir(), [](const std::string& n) { return !is_undecided(n); }))
      held_parts.insert(name.substr(name.rfind('.') + 1));
    creations_.forget(now - std::max(options_.host_wait_seconds, 60), held_parts);
  }
  if (journal_dirty_ && !save_journal_or_report()) return PassResult::kStateFull;
  return PassResult::kDone;
}

void Shipper::claim_complete_files(std::int64_t now) {
  const auto names = list_directory(sender_dir_, [&](const std::string& n) {
    const auto second = sender_file_second(n, name_prefix_);
    return second && sender_file_is_complete(*second, now, options_.grace_seconds);
  });
  bool claimed = false;
  for (const auto& name : names) {
    std::string error;
    if (!claim_file(sender_dir_, name, claim_dir_, error).empty()) {
      claimed = true;
    } else if (!error.empty()) {
      log_line(error);
    }
  }
  // Exports that opened a file before its claim may still be appending.
  if (claimed) sleep_unless_stopped(options_.settle_seconds);
}

std::vector<std::string> Shipper::claimed_files() const {
  std::vector<std::string> paths;
  for (const auto& dir : claim_dirs_) {
    auto names = list_directory(dir, [&](const std::string& n) {
      return sender_file_second(claimed_base_name(n), name_prefix_).has_value();
    });
    std::sort(names.begin(), names.end(), claimed_name_less);
    for (const auto& name : names) paths.push_back(dir + "/" + name);
  }
  return paths;
}

bool Shipper::open_source(const std::string& path, OpenSource& source) {
  std::string error;
  source.path = path;
  if (!source.reader.open(path, error)) {
    if (error != "gone") log_line(base_name(path) + ": " + error + "; left for the next pass");
    return false;
  }
  return true;
}

bool Shipper::take_lines(OpenSource& source, std::vector<BatchLine>& batch, size_t limit) {
  // A batch starts where the handled lines end: the lines read are those
  // of the last batch, which move `done` on, and this batch's own.
  const auto found = journal_.sources.find(source.path);
  SourceProgress* progress = found == journal_.sources.end() ? nullptr : &found->second;
  std::uint64_t offset = progress ? progress->done : 0;
  std::string text, error;
  while (offset < source.reader.lines_end() && batch.size() < limit) {
    std::uint64_t next = 0;
    const auto read = source.reader.line_at(offset, text, next, error);
    if (read != SourceReader::Read::kLine) {
      log_line(base_name(source.path) + ": " +
               (read == SourceReader::Read::kError ? error : "changed while it was read") +
               "; left for the next pass");
      return false;
    }
    if (progress && progress->is_handled(offset)) {
      if (offset == progress->done && progress->handled.erase(offset)) {
        progress->done = next;
        journal_dirty_ = true;
      }
    } else {
      batch.push_back({{source.path, offset}, text});
    }
    offset = next;
  }
  return true;
}

bool Shipper::all_handled(OpenSource& source) {
  std::vector<BatchLine> rest;
  return take_lines(source, rest, 1) && rest.empty();
}

Shipper::Step Shipper::ship_sources(const std::vector<std::string>& paths, bool held, std::int64_t now) {
  std::vector<OpenSource> window;  // files opened and not finished, in order
  size_t next_path = 0;
  for (;;) {
    std::vector<BatchLine> batch;
    for (size_t w = 0; batch.size() < options_.batch_lines;) {
      if (w == window.size()) {
        if (next_path == paths.size()) break;
        OpenSource source;
        if (open_source(paths[next_path++], source)) window.push_back(std::move(source));
        continue;
      }
      OpenSource& source = window[w];
      if (!take_lines(source, batch, options_.batch_lines)) {
        // Unreadable now: its lines in this batch wait for the next pass.
        while (!batch.empty() && batch.back().ref.source == source.path) batch.pop_back();
        window.erase(window.begin() + static_cast<std::ptrdiff_t>(w));
        continue;
      }
      ++w;
    }

    for (auto it = window.begin(); it != window.end();) {
      if (std::any_of(batch.begin(), batch.end(), [&](const BatchLine& l) { return l.ref.source == it->path; }) ||
          !all_handled(*it)) {
        ++it;
        continue;
      }
      const Step step = finish_source(*it);
      if (step != Step::kDone) return step;
      it = window.erase(it);
    }
    if (batch.empty()) return Step::kDone;
    if (stop_) {
      log_line("stopping; " + std::to_string(window.size()) + " files keep their unsent values");
      return Step::kStopped;
    }
    const Step step = send_batch(batch, held, now);
    if (step != Step::kDone) return step;
  }
}

Shipper::Step Shipper::finish_source(const OpenSource& source) {
  const std::string name = base_name(source.path);
  Tally& tally = tallies_[source.path];
  const SourceReader& reader = source.reader;
  const bool torn = reader.lines_end() < reader.size();
  SourceProgress& progress = journal_.sources[source.path];
  struct stat st;
  if (stat(source.path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) != reader.size()) {
    // An export stalled longer than the settle: read it again next pass.
    log_line(name + ": grew after its claim; its new lines go in the next pass");
    return Step::kDone;
  }
  if (torn && !progress.is_handled(reader.lines_end())) {
    // The file is final: whatever follows its last line end will never be
    // completed. zabbix_sender might take it with a cut value.
    const std::string copy = rejected_dir() + "/" + name + "." + std::to_string(journal_.next_seq++) + ".no-line-end";
    std::string error, text;
    if (!source.reader.torn_text(text, error)) {
      log_line(name + ": " + error + "; left for the next pass");
      return Step::kDone;
    }
    if (!replace_with_lines(copy + ".reasons", {"no line end"}, error) ||
        !replace_with_lines(copy, {text}, error)) {
      state_problem_.report(name + ": its last line has no line end and cannot be set aside: " + error +
                            "; the file is kept");
      return Step::kStateFull;
    }
    progress.handled.insert(reader.lines_end());
    ++tally.rejected;
    count(0, 1);
    tally.places.insert(copy);
  }
  if (reader.size() == 0) {
    log_line(name + ": empty, removed");
  } else {
    report(source.path, "done");
  }
  if (unlink(source.path.c_str()) != 0 && errno != ENOENT) {
    // Every line is handled, so it is never sent again; it only stays.
    if (cannot_remove_.insert(source.path).second)
      log_line(name + ": all values handled, but the file cannot be removed: " + std::strerror(errno));
    return Step::kDone;
  }
  journal_.sources.erase(source.path);
  tallies_.erase(source.path);
  journal_dirty_ = true;
  return Step::kDone;
}

Shipper::Step Shipper::send_batch(const std::vector<BatchLine>& batch, bool held, std::int64_t now) {
  InflightBatch inflight;
  inflight.seq = journal_.next_seq++;
  inflight.held = held;
  for (const auto& line : batch) inflight.lines.push_back(line.ref);
  journal_.inflight = std::move(inflight);
  if (!save_journal_or_report()) {
    journal_.inflight.reset();
    return Step::kStateFull;
  }
  return finish_inflight(now);
}

bool Shipper::inflight_lines(std::vector<BatchLine>& lines) {
  std::map<std::string, SourceReader> readers;
  std::set<std::string> gone;
  lines.clear();
  for (const auto& ref : journal_.inflight->lines) {
    if (gone.count(ref.source)) continue;
    auto reader = readers.find(ref.source);
    if (reader == readers.end()) {
      std::string error;
      reader = readers.emplace(ref.source, SourceReader()).first;
      if (!reader->second.open(ref.source, error)) {
        if (error != "gone") {
          log_line(base_name(ref.source) + ": " + error + "; the batch in flight waits for it");
          return false;
        }
        // A file goes only once all its lines are handled: a stop before
        // the journal said so leaves its lines named here.
        gone.insert(ref.source);
        continue;
      }
    }
    std::string text, error;
    std::uint64_t next = 0;
    const auto read = reader->second.line_at(ref.offset, text, next, error);
    if (read == SourceReader::Read::kError) {
      log_line(base_name(ref.source) + ": " + error + "; the batch in flight waits for it");
      return false;
    }
    if (read == SourceReader::Read::kNoLine) {
      log_line(base_name(ref.source) + ": the line at byte " + std::to_string(ref.offset) +
               " of the batch in flight is not there any more; it is dropped");
      continue;
    }
    lines.push_back({ref, std::move(text)});
  }
  return true;
}

Shipper::Step Shipper::finish_inflight(std::int64_t now) {
  std::vector<BatchLine> lines;
  if (!inflight_lines(lines)) return Step::kNotDelivered;
  InflightBatch& inflight = *journal_.inflight;
  if (!set_aside_unreadable(lines, inflight.seq)) return Step::kStateFull;
  const std::string name = lines.empty() ? std::string("batch") : base_name(lines.front().ref.source);
  const std::string files = name + (lines.size() > 0 && lines.back().ref.source != lines.front().ref.source
                                        ? " and following files"
                                        : "");

  if (inflight_from_before_ && inflight.answer) {
    log_line(files + ": finishing batch " + std::to_string(inflight.seq) +
             " from the answer Zabbix gave before the shipper stopped");
    inflight_from_before_ = false;
  }
  if (!inflight.answer) {
    if (lines.empty()) {
      journal_.inflight.reset();
      return save_journal_or_report() ? Step::kDone : Step::kStateFull;
    }
    if (inflight_from_before_) {
      // A kill or crash while zabbix_sender ran: Zabbix may hold the values
      // or not. They go again, and this is the only batch that can double.
      log_line(files + ": the shipper stopped while batch " + std::to_string(inflight.seq) + " of " +
               std::to_string(lines.size()) + " values was under way and Zabbix's answer is unknown; it is sent "
               "again, so up to " + std::to_string(lines.size()) + " values may be stored twice");
      inflight_from_before_ = false;
    }
    std::vector<std::string> texts;
    for (const auto& l : lines) texts.push_back(l.text);
    // The one resend of a batch Zabbix did not answer waits twice as long
    // (zabbix_sender takes 1 to 300 s): a server that is slow, not gone,
    // answers it.
    const int timeout = inflight.unanswered > 0 ? std::min(2 * options_.sender_timeout_seconds, 300)
                                                : options_.sender_timeout_seconds;
    const ProgramRun run = run_program(sender_arguments(options_, timeout, "-", true), joined_lines(texts));
    const SenderOutcome outcome = classify_sender_run(run.exit_status, run.output, static_cast<long>(lines.size()));
    const std::string failure = sender_failure(run.output);
    const std::string detail = failure.empty() ? outcome.detail : failure;
    if (outcome.result == SendResult::kNotDelivered && sent_without_answer(run.output))
      return answer_lost(lines, files, timeout, detail);
    if (outcome.result == SendResult::kNotDelivered) {
      log_line(files + ": not delivered (" + (detail.empty() ? std::string("no output") : detail) +
               "), " + std::to_string(lines.size()) + " values kept, next try in " +
               std::to_string(backoff_seconds_) + "s");
      count(0, 0, 1);
      // Nothing reached Zabbix this time. A batch that never did is not in
      // flight any more (should this record fail, a restart sends it
      // again, which is harmless); one that went out unanswered stays in
      // flight, so that its count of copies is kept.
      if (inflight.unanswered == 0) {
        journal_.inflight.reset();
        (void)save_journal_or_report();
      }
      return Step::kNotDelivered;
    }
    BatchAnswer answer;
    answer.result = static_cast<int>(outcome.result);
    answer.processed = outcome.processed;
    answer.failed = outcome.failed;
    answer.total = outcome.total;
    answer.bad_line = outcome.bad_line;
    answer.detail = outcome.detail;
    inflight.answer = answer;
    // A batch taken whole needs nothing more than its lines marked, which
    // the next journal write carries along (a kill before it sends the
    // batch again, as a kill during the send does). Any other answer is
    // recorded now: what follows may take long (the API) and write copies.
    if (outcome.result != SendResult::kTaken && !save_journal_or_report()) return Step::kStateFull;
  }

  const BatchAnswer& answer = *inflight.answer;
  switch (static_cast<SendResult>(answer.result)) {
    case SendResult::kTaken:
      for (const auto& l : lines) {
        if (hosts_) note_loaded(sender_line_host(l.text));
        mark_handled(l.ref);
        ++tallies_[l.ref.source].sent;
      }
      count(static_cast<long>(lines.size()), 0);
      break;

    case SendResult::kMalformedLine: {
      const Step step = decide_or_set_aside(lines, answer, [&] { return decide_stopped_batch(lines, answer, inflight.held, now); });
      if (step == Step::kKeptHeld) {
        journal_.inflight.reset();
        return save_journal_or_report() ? Step::kKeptHeld : Step::kStateFull;
      }
      if (step != Step::kDone) return step;
      break;
    }

    case SendResult::kPartlyRefused: {
      const Step step = decide_or_set_aside(lines, answer, [&] { return decide_refusals(lines, answer, inflight.held, now); });
      if (step == Step::kKeptHeld) {
        journal_.inflight.reset();
        return save_journal_or_report() ? Step::kKeptHeld : Step::kStateFull;
      }
      if (step != Step::kDone) return step;
      break;
    }

    case SendResult::kNotDelivered:
      break;
  }
  const bool taken = static_cast<SendResult>(answer.result) == SendResult::kTaken;
  journal_.inflight.reset();
  journal_dirty_ = true;
  if (taken) return Step::kDone;
  return save_journal_or_report() ? Step::kDone : Step::kStateFull;
}

Shipper::Step Shipper::answer_lost(const std::vector<BatchLine>& lines, const std::string& files,
                                   int timeout_seconds, const std::string& detail) {
  InflightBatch& inflight = *journal_.inflight;
  ++inflight.unanswered;
  count(0, 0, 1);
  const std::string batch = "batch " + std::to_string(inflight.seq) + " of " + std::to_string(lines.size()) + " values";
  const std::string why = "went to Zabbix whole and no answer came within " + std::to_string(timeout_seconds) + "s (" +
                          (detail.empty() ? std::string("no output") : detail) + ")";
  if (inflight.unanswered < 2) {
    // Zabbix may have stored it. Sent once more, never more than that.
    log_line(files + ": " + batch + " " + why + "; it is sent once more, with a time-out of " +
             std::to_string(std::min(2 * options_.sender_timeout_seconds, 300)) + "s, so up to " +
             std::to_string(lines.size()) + " values may be stored twice");
    return save_journal_or_report() ? Step::kNotDelivered : Step::kStateFull;
  }
  // Two whole copies went out unanswered: a third would only add a copy.
  // The values go aside, most likely stored already.
  std::map<std::string, std::vector<const BatchLine*>> copies;
  std::map<std::string, std::vector<std::string>> reasons;
  const std::string reason = "sent twice to Zabbix, which answered neither time within the time-out: most likely "
                             "stored; check its history before sending this value again";
  for (const auto& l : lines) {
    const std::string copy = rejected_dir() + "/" + base_name(l.ref.source) + "." + std::to_string(inflight.seq) +
                             ".answer-unknown";
    copies[copy].push_back(&l);
    reasons[copy].push_back(reason);
  }
  if (!write_copies(copies, reasons)) return Step::kStateFull;
  std::string where;
  for (const auto& [copy, copy_lines] : copies) where += (where.empty() ? "" : ", ") + base_name(copy);
  log_line(files + ": " + batch + " " + why + " again; it is not sent a third time: its values are in " +
           rejected_dir() + " (" + where + ")");
  for (const auto& l : lines) {
    mark_handled(l.ref);
    Tally& tally = tallies_[l.ref.source];
    ++tally.rejected;
  }
  for (const auto& [copy, copy_lines] : copies)
    for (const auto* l : copy_lines) tallies_[l->ref.source].places.insert(copy);
  count(0, static_cast<long>(lines.size()));
  journal_.inflight.reset();
  return save_journal_or_report() ? Step::kNotDelivered : Step::kStateFull;
}

void Shipper::mark_handled(const LineRef& ref) {
  SourceProgress& progress = journal_.sources[ref.source];
  if (ref.offset >= progress.done) progress.handled.insert(ref.offset);
  journal_dirty_ = true;
}

void Shipper::count(long delivered, long rejected, long sender_failures) {
  if (!counters_) return;
  counters_->delivered += delivered;
  counters_->rejected += rejected;
  counters_->sender_failures += sender_failures;
}

void Shipper::report(const std::string& path, const std::string& end) {
  const Tally& t = tallies_[path];
  std::string text = base_name(path) + ": " + std::to_string(t.sent) + " values sent";
  if (t.rejected > 0) text += ", " + std::to_string(t.rejected) + " set aside in " + rejected_dir();
  if (t.held > 0) text += ", " + std::to_string(t.held) + " held in " + held_dir();
  if (!t.places.empty()) {
    text += " (";
    for (const auto& place : t.places) text += (place == *t.places.begin() ? "" : ", ") + base_name(place);
    text += ")";
  }
  log_line(text + "; " + end);
}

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
      if (journal_dirty_ && !save_journal_or_report()) return 1;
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
  if (journal_dirty_) (void)save_journal_or_report();
  log_line("stopped");
  return 0;
}

}  // namespace shipper
