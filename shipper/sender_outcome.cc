/*
 * Reads a run's result from its printed text first and its exit status second, adding up the
 * figures of each response line.
 */
#include "sender_outcome.h"

#include <regex>
#include <sstream>

namespace shipper {
namespace {

std::string last_nonempty_line(const std::string& text) {
  std::istringstream in(text);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last;
}

}  // namespace

SenderOutcome classify_sender_run(int exit_status, const std::string& output) {
  static const std::regex kResponse(
      R"(Response from "[^"]*": "processed: (\d+); failed: (\d+); total: (\d+);)");
  static const std::regex kBadLine(R"(ERROR: \[line (\d+)\])");

  SenderOutcome outcome;
  outcome.detail = last_nonempty_line(output);

  bool answered = false;
  for (std::sregex_iterator it(output.begin(), output.end(), kResponse), end; it != end; ++it) {
    answered = true;
    outcome.processed += std::stol((*it)[1]);
    outcome.failed += std::stol((*it)[2]);
    outcome.total += std::stol((*it)[3]);
  }

  std::smatch bad;
  // Checked before the exit status: status 1 also stands for an unreachable server, and the batch
  // would then be kept and sent again with the same unreadable line.
  if (std::regex_search(output, bad, kBadLine)) {
    outcome.result = SendResult::kMalformedLine;
    outcome.bad_line = std::stol(bad[1]);
  } else if (exit_status == 0) {
    outcome.result = SendResult::kTaken;
  } else if (exit_status == 2 && answered && outcome.failed > 0) {
    // Status 2 without a readable count of refused values falls through to kNotDelivered, so the
    // values are kept.
    outcome.result = SendResult::kPartlyRefused;
  } else {
    outcome.result = SendResult::kNotDelivered;
  }
  return outcome;
}

}  // namespace shipper
