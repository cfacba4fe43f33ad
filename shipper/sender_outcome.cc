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

// A count as printed, capped rather than thrown on: the output is read
// from another program.
long count_of(const std::string& digits) {
  constexpr long kCap = 1000000000;
  long n = 0;
  for (const char c : digits) {
    n = n * 10 + (c - '0');
    if (n > kCap) return kCap;
  }
  return n;
}

}  // namespace

SenderOutcome classify_sender_run(int exit_status, const std::string& output, long lines_given) {
  static const std::regex kResponse(
      R"(Response from "[^"]*": "processed: (\d+); failed: (\d+); total: (\d+);)");
  static const std::regex kBadLine(R"((?:ERROR|Warning): (\[line (\d+)\][^\n]*))");

  SenderOutcome outcome;
  outcome.detail = last_nonempty_line(output);

  bool answered = false;
  for (std::sregex_iterator it(output.begin(), output.end(), kResponse), end; it != end; ++it) {
    answered = true;
    outcome.processed += count_of((*it)[1]);
    outcome.failed += count_of((*it)[2]);
    outcome.total += count_of((*it)[3]);
  }
  const bool all_answered = lines_given < 0 || outcome.total >= lines_given;

  std::smatch bad;
  if (std::regex_search(output, bad, kBadLine)) {
    outcome.result = SendResult::kMalformedLine;
    outcome.bad_line = count_of(bad[2]);
    outcome.detail = bad[1];
  } else if (answered && !all_answered) {
    // Stopped before the end without naming a line: the answered lines
    // are decided, the others go again.
    outcome.result = SendResult::kMalformedLine;
    outcome.detail = "zabbix_sender sent " + std::to_string(outcome.total) + " of " + std::to_string(lines_given) +
                     " values (" + outcome.detail + ")";
  } else if (answered && outcome.failed > 0 && (exit_status == 0 || exit_status == 2)) {
    outcome.result = SendResult::kPartlyRefused;
  } else if (exit_status == 0 && (answered || lines_given <= 0)) {
    outcome.result = SendResult::kTaken;
  } else {
    outcome.result = SendResult::kNotDelivered;
  }
  return outcome;
}

}  // namespace shipper
