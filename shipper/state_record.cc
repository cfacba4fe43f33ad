#include "state_record.h"

#include <unistd.h>

#include "line_file.h"

namespace shipper {

bool StateRecord::load(std::string& error) {
  if (!load_journal(journal_path(), journal_, error)) {
    error += " (move it away to start afresh: the batch it names may then be sent twice)";
    return false;
  }
  return true;
}

bool StateRecord::save_or_report() {
  std::string error;
  if (!save_journal(journal_path(), journal_, error)) {
    dirty_ = true;
    problem_.report(error + "; nothing more is sent until the state directory can be written");
    return false;
  }
  dirty_ = false;
  return true;
}

bool StateRecord::write_copies(const Copies& copies, const std::map<std::string, std::vector<std::string>>& reasons) {
  // The reasons first: a copy is never there without them.
  for (const auto& [path, texts] : reasons) {
    std::string error;
    if (!replace_with_lines(path + ".reasons", texts, error)) {
      problem_.report(error + "; the " + std::to_string(texts.size()) +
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
      problem_.report(error + "; its " + std::to_string(texts.size()) +
                      " values stay where they are, and nothing more is sent until it can be written");
      return false;
    }
  }
  return true;
}

void StateRecord::count(long delivered, long rejected, long sender_failures) {
  if (!counters_) return;
  counters_->delivered += delivered;
  counters_->rejected += rejected;
  counters_->sender_failures += sender_failures;
}

}  // namespace shipper
