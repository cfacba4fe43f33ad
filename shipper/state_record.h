// The shipper's state directory as its stages share it: the journal (the
// file progress of the batch source, the batch in flight of the delivery),
// the copies written to held/ and rejected/, the report of a state
// directory that cannot be written, and the self-monitoring's totals.
#pragma once

#include <string>
#include <vector>

#include "batch_line.h"
#include "journal.h"
#include "pipeline_counters.h"
#include "shipper_log.h"

namespace shipper {

class StateRecord {
 public:
  explicit StateRecord(std::string state_dir) : state_dir_(std::move(state_dir)) {}

  const std::string& state_dir() const { return state_dir_; }
  std::string journal_path() const { return state_dir_ + "/journal"; }
  std::string rejected_dir() const { return state_dir_ + "/rejected"; }
  std::string held_dir() const { return state_dir_ + "/held"; }

  // Loads the journal; a journal that cannot be read is refused with a
  // hint in `error`.
  [[nodiscard]] bool load(std::string& error);

  Journal& journal() { return journal_; }
  const Journal& journal() const { return journal_; }
  // The journal in memory is ahead of the one on disk.
  void touch() { dirty_ = true; }
  bool dirty() const { return dirty_; }
  // Saves the journal; on failure reports it (once per burst), keeps it
  // marked for the next write and returns false.
  [[nodiscard]] bool save_or_report();

  // A write of the state directory failed: logged once until it works again.
  void report_problem(const std::string& text) { problem_.report(text); }
  // True when a problem had been reported and is now over.
  bool problem_over() { return problem_.clear(); }

  // Writes each copy whole and synced, with "<copy>.reasons" beside it
  // where `reasons` has its lines' reasons; false (reported) on failure.
  [[nodiscard]] bool write_copies(const Copies& copies,
                                  const std::map<std::string, std::vector<std::string>>& reasons);

  // Totals for the self-monitoring thread; may stay unset.
  void set_counters(PipelineCounters* counters) { counters_ = counters; }
  void count(long delivered, long rejected, long sender_failures = 0);

 private:
  std::string state_dir_;
  Journal journal_;
  bool dirty_ = false;
  OncePerBurst problem_;
  PipelineCounters* counters_ = nullptr;
};

}  // namespace shipper
