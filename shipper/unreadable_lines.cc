// Batches zabbix_sender stopped short, and batch decisions that failed.
#include <algorithm>

#include "line_file.h"
#include "sender_line.h"
#include "shipper.h"
#include "shipper_log.h"

namespace shipper {

Shipper::Step Shipper::decide_or_set_aside(const std::vector<BatchLine>& lines, const BatchAnswer& answer,
                                           const std::function<Step()>& decide) {
  try {
    return decide();
  } catch (const std::exception& e) {
    const std::string seq = std::to_string(state_.journal().inflight->seq);
    const std::string reason = "Zabbix answered (processed " + std::to_string(answer.processed) + ", failed " +
                               std::to_string(answer.failed) + " of " + std::to_string(answer.total) +
                               ") and the shipper could not decide this batch: " + e.what() +
                               "; values it took are in this copy too";
    Copies copies;
    std::map<std::string, std::vector<std::string>> reasons;
    for (const auto& l : lines) {
      const std::string copy = rejected_dir() + "/" + base_name(l.ref.source) + "." + seq + ".undecided";
      copies[copy].push_back(&l);
      reasons[copy].push_back(reason);
    }
    if (!state_.write_copies(copies, reasons)) return Step::kStateFull;
    for (const auto& l : lines) {
      source_.mark_handled(l.ref);
      ++source_.tally(l.ref.source).rejected;
      source_.tally(l.ref.source).places.insert(rejected_dir() + "/" + base_name(l.ref.source) + "." + seq + ".undecided");
    }
    state_.count(0, static_cast<long>(lines.size()));
    log_line(base_name(lines.front().ref.source) + ": " + reason + "; " + std::to_string(lines.size()) +
             " values set aside in " + rejected_dir());
    return Step::kDone;
  }
}

Shipper::Step Shipper::decide_stopped_batch(const std::vector<BatchLine>& lines, const BatchAnswer& answer, bool held,
                                            std::int64_t now) {
  if (lines.empty()) return Step::kDone;
  // What was answered was sent, from the first line on; 6.0 answers none
  // of a batch with an unreadable line, 7.0 the lines before it.
  const size_t answered = std::min(lines.size(), static_cast<size_t>(std::max(0L, answer.total)));
  const bool named = answer.bad_line >= 1 && static_cast<size_t>(answer.bad_line) <= lines.size() &&
                     static_cast<size_t>(answer.bad_line) > answered;
  if (named) {
    const BatchLine& bad = lines[static_cast<size_t>(answer.bad_line - 1)];
    const std::string copy = rejected_dir() + "/" + base_name(bad.ref.source) + "." +
                             std::to_string(state_.journal().inflight->seq) + ".unreadable";
    if (!state_.write_copies({{copy, {&bad}}}, {{copy, {answer.detail}}})) return Step::kStateFull;
    log_line(base_name(bad.ref.source) + ": zabbix_sender cannot read a line (" + answer.detail + "); it is in " +
             copy);
    source_.mark_handled(bad.ref);
    ++source_.tally(bad.ref.source).rejected;
    state_.count(0, 1);
    source_.tally(bad.ref.source).places.insert(copy);
  }
  if (answered == 0) return Step::kDone;
  const std::vector<BatchLine> sent(lines.begin(), lines.begin() + static_cast<long>(answered));
  log_line(base_name(sent.front().ref.source) + ": zabbix_sender sent " + std::to_string(answered) + " of " +
           std::to_string(lines.size()) + " values before it stopped; the others go again");
  if (answer.failed > 0) return decide_refusals(sent, answer, held, now);
  for (const auto& l : sent) {
    source_.mark_handled(l.ref);
    ++source_.tally(l.ref.source).sent;
  }
  state_.count(static_cast<long>(answered), 0);
  return Step::kDone;
}

}  // namespace shipper
