#include "delivery.h"

#include <algorithm>
#include <map>
#include <set>

#include "line_file.h"
#include "sender_line.h"
#include "sender_outcome.h"
#include "sender_run.h"
#include "shipper_log.h"
#include "source_file.h"

namespace shipper {
namespace {

std::string joined_lines(const std::vector<BatchLine>& lines) {
  std::string text;
  for (const auto& line : lines) text += line.text + "\n";
  return text;
}

// The batch's files, for the log: the first, and whether others follow.
std::string files_of(const std::vector<BatchLine>& lines) {
  const std::string name = lines.empty() ? std::string("batch") : base_name(lines.front().ref.source);
  return name + (!lines.empty() && lines.back().ref.source != lines.front().ref.source ? " and following files" : "");
}

}  // namespace

Delivery::Delivery(const ShipperOptions& options, StateRecord& state, BatchSource& source)
    : options_(options), state_(state), source_(source) {}

Delivered Delivery::result(Delivered::Status status, std::vector<BatchLine> lines) const {
  Delivered d;
  d.status = status;
  d.lines = std::move(lines);
  if (const auto& inflight = state_.journal().inflight) {
    d.held = inflight->held;
    d.seq = inflight->seq;
    if (inflight->answer) d.answer = *inflight->answer;
  }
  return d;
}

Delivered Delivery::deliver(const std::vector<BatchLine>& batch, bool held, int retry_seconds) {
  Journal& journal = state_.journal();
  InflightBatch inflight;
  inflight.seq = journal.next_seq++;
  inflight.held = held;
  for (const auto& line : batch) inflight.lines.push_back(line.ref);
  journal.inflight = std::move(inflight);
  if (!state_.save_or_report()) {
    journal.inflight.reset();
    return result(Delivered::Status::kStateFull);
  }
  in_charge_of_ = journal.inflight->seq;
  std::vector<BatchLine> lines = batch;
  if (!set_aside_unreadable(lines, journal.inflight->seq)) return result(Delivered::Status::kStateFull);
  if (lines.empty()) {
    journal.inflight.reset();
    return result(state_.save_or_report() ? Delivered::Status::kNothingLeft : Delivered::Status::kStateFull);
  }
  const std::string files = files_of(lines);
  return send(std::move(lines), files, retry_seconds);
}

Delivered Delivery::recover_inflight(int retry_seconds) {
  std::vector<BatchLine> lines;
  if (!inflight_lines(lines)) return result(Delivered::Status::kNotDelivered);
  Journal& journal = state_.journal();
  InflightBatch& inflight = *journal.inflight;
  if (!set_aside_unreadable(lines, inflight.seq)) return result(Delivered::Status::kStateFull);
  const std::string files = files_of(lines);
  const bool left_by_stopped_shipper = in_charge_of_ != inflight.seq;

  if (inflight.answer) {
    if (left_by_stopped_shipper)
      log_line(files + ": finishing batch " + std::to_string(inflight.seq) +
               " from the answer Zabbix gave before the shipper stopped");
    in_charge_of_ = inflight.seq;
    return result(Delivered::Status::kAnswered, std::move(lines));
  }
  if (lines.empty()) {
    journal.inflight.reset();
    return result(state_.save_or_report() ? Delivered::Status::kNothingLeft : Delivered::Status::kStateFull);
  }
  if (left_by_stopped_shipper) {
    // A kill or crash while zabbix_sender ran: Zabbix may hold the values
    // or not. They go again, and this is the only batch that can double.
    log_line(files + ": the shipper stopped while batch " + std::to_string(inflight.seq) + " of " +
             std::to_string(lines.size()) + " values was under way and Zabbix's answer is unknown; it is sent "
             "again, so up to " + std::to_string(lines.size()) + " values may be stored twice");
  }
  in_charge_of_ = inflight.seq;
  return send(std::move(lines), files, retry_seconds);
}

Delivered Delivery::send(std::vector<BatchLine> lines, const std::string& files, int retry_seconds) {
  InflightBatch& inflight = *state_.journal().inflight;
  // The one resend of a batch Zabbix did not answer waits twice as long
  // (zabbix_sender takes 1 to 300 s): a server that is slow, not gone,
  // answers it.
  const int timeout = inflight.unanswered > 0 ? std::min(2 * options_.sender_timeout_seconds, 300)
                                              : options_.sender_timeout_seconds;
  const ProgramRun run = run_program(sender_arguments(options_, timeout, "-", true), joined_lines(lines));
  const SenderOutcome outcome = classify_sender_run(run.exit_status, run.output, static_cast<long>(lines.size()));
  const std::string failure = sender_failure(run.output);
  const std::string detail = failure.empty() ? outcome.detail : failure;
  if (outcome.result == SendResult::kNotDelivered && sent_without_answer(run.output))
    return answer_lost(lines, files, timeout, detail);
  if (outcome.result == SendResult::kNotDelivered) {
    log_line(files + ": not delivered (" + (detail.empty() ? std::string("no output") : detail) + "), " +
             std::to_string(lines.size()) + " values kept, next try in " + std::to_string(retry_seconds) + "s");
    state_.count(0, 0, 1);
    // Nothing reached Zabbix this time. A batch that never did is not in
    // flight any more (should this record fail, a restart sends it
    // again, which is harmless); one that went out unanswered stays in
    // flight, so that its count of copies is kept.
    if (inflight.unanswered == 0) {
      state_.journal().inflight.reset();
      (void)state_.save_or_report();
    }
    return result(Delivered::Status::kNotDelivered);
  }
  BatchAnswer answer;
  answer.result = static_cast<int>(outcome.result);
  answer.processed = outcome.processed;
  answer.failed = outcome.failed;
  answer.total = outcome.total;
  answer.bad_line = outcome.bad_line;
  answer.detail = outcome.detail;
  inflight.answer = answer;
  // A batch taken whole needs nothing more than its lines marked (see
  // finish). Any other answer is recorded now: what follows may take long
  // (the API) and write copies.
  if (outcome.result != SendResult::kTaken && !state_.save_or_report()) return result(Delivered::Status::kStateFull);
  return result(Delivered::Status::kAnswered, std::move(lines));
}

bool Delivery::finish(bool carried) {
  state_.journal().inflight.reset();
  state_.touch();
  return carried || state_.save_or_report();
}

Delivered Delivery::answer_lost(const std::vector<BatchLine>& lines, const std::string& files, int timeout_seconds,
                                const std::string& detail) {
  InflightBatch& inflight = *state_.journal().inflight;
  ++inflight.unanswered;
  state_.count(0, 0, 1);
  const std::string batch = "batch " + std::to_string(inflight.seq) + " of " + std::to_string(lines.size()) + " values";
  const std::string why = "went to Zabbix whole and no answer came within " + std::to_string(timeout_seconds) + "s (" +
                          (detail.empty() ? std::string("no output") : detail) + ")";
  if (inflight.unanswered < 2) {
    // Zabbix may have stored it. Sent once more, never more than that.
    log_line(files + ": " + batch + " " + why + "; it is sent once more, with a time-out of " +
             std::to_string(std::min(2 * options_.sender_timeout_seconds, 300)) + "s, so up to " +
             std::to_string(lines.size()) + " values may be stored twice");
    return result(state_.save_or_report() ? Delivered::Status::kNotDelivered : Delivered::Status::kStateFull);
  }
  // Two whole copies went out unanswered: a third would only add a copy.
  // The values go aside, most likely stored already.
  Copies copies;
  std::map<std::string, std::vector<std::string>> reasons;
  const std::string reason = "sent twice to Zabbix, which answered neither time within the time-out: most likely "
                             "stored; check its history before sending this value again";
  for (const auto& l : lines) {
    const std::string copy = state_.rejected_dir() + "/" + base_name(l.ref.source) + "." +
                             std::to_string(inflight.seq) + ".answer-unknown";
    copies[copy].push_back(&l);
    reasons[copy].push_back(reason);
  }
  if (!state_.write_copies(copies, reasons)) return result(Delivered::Status::kStateFull);
  std::string where;
  for (const auto& [copy, copy_lines] : copies) where += (where.empty() ? "" : ", ") + base_name(copy);
  log_line(files + ": " + batch + " " + why + " again; it is not sent a third time: its values are in " +
           state_.rejected_dir() + " (" + where + ")");
  for (const auto& l : lines) {
    source_.mark_handled(l.ref);
    ++source_.tally(l.ref.source).rejected;
  }
  for (const auto& [copy, copy_lines] : copies)
    for (const auto* l : copy_lines) source_.tally(l->ref.source).places.insert(copy);
  state_.count(0, static_cast<long>(lines.size()));
  state_.journal().inflight.reset();
  return result(state_.save_or_report() ? Delivered::Status::kNotDelivered : Delivered::Status::kStateFull);
}

bool Delivery::set_aside_unreadable(std::vector<BatchLine>& lines, std::uint64_t seq) {
  Copies copies;
  std::map<std::string, std::vector<std::string>> reasons;
  std::vector<const BatchLine*> bad;
  for (const auto& l : lines) {
    const SenderLineReading reading = read_sender_line(l.text, options_.max_value_bytes);
    if (!reading.fault) continue;
    const std::string copy =
        state_.rejected_dir() + "/" + base_name(l.ref.source) + "." + std::to_string(seq) + ".unreadable";
    copies[copy].push_back(&l);
    reasons[copy].push_back("line at byte " + std::to_string(l.ref.offset) + ": " + *reading.fault);
    bad.push_back(&l);
  }
  if (bad.empty()) return true;
  if (!state_.write_copies(copies, reasons)) return false;
  for (const auto& [copy, copy_lines] : copies) {
    log_line(base_name(copy_lines.front()->ref.source) + ": " + std::to_string(copy_lines.size()) +
             (copy_lines.size() == 1 ? " line" : " lines") + " cannot be sent (" + reasons[copy].front() +
             (copy_lines.size() > 1 ? ", ..." : "") + "); set aside in " + copy + " with the reasons");
    for (const auto* l : copy_lines) {
      Tally& tally = source_.tally(l->ref.source);
      ++tally.rejected;
      tally.places.insert(copy);
      source_.mark_handled(l->ref);
    }
    state_.count(0, static_cast<long>(copy_lines.size()));
  }
  std::vector<BatchLine> good;
  for (const auto& l : lines)
    if (std::find(bad.begin(), bad.end(), &l) == bad.end()) good.push_back(l);
  lines = std::move(good);
  return true;
}

bool Delivery::inflight_lines(std::vector<BatchLine>& lines) {
  std::map<std::string, SourceReader> readers;
  std::set<std::string> gone;
  lines.clear();
  for (const auto& ref : state_.journal().inflight->lines) {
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

}  // namespace shipper
