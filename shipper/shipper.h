// The shipper's loop: claims complete sender files, hands their lines to
// zabbix_sender one batch at a time (a batch may take the lines of several
// small files), and decides from the answer what becomes of each line.
//
// Files are never rewritten. Before a batch goes out, the journal records
// which lines it holds; after Zabbix answers, the answer; once every line
// of it is decided (taken, or its copy in held/ or rejected/ written and
// synced), the lines count as handled. A file is removed when all its lines
// are handled. A restart finishes the batch in flight from the journal.
// Values Zabbix refused go to rejected/; with host provisioning, values of
// hosts that do not exist yet go to held/ and are sent again once the host
// is there.
//
// Where each part lives: this object and shipper.cc (claims, batches, the
// batch in flight, removal); refusals.cc (the refusal router's route
// carried out: API questions, copies, host creations) around the pure
// refusal_router.* (where each refused line goes); unreadable_lines.cc
// (lines zabbix_sender must not get, batches it stopped short); below them
// the journal, source_file, sender_run (zabbix_sender and its arguments,
// shared with the self-monitoring), sender_outcome, partial_failure_plan,
// provisioning_guard and host_creations.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host_creations.h"
#include "host_directory.h"
#include "journal.h"
#include "pipeline_counters.h"
#include "provisioning_guard.h"
#include "refusal_router.h"
#include "sender_outcome.h"
#include "shipper_log.h"
#include "shipper_options.h"
#include "source_file.h"

namespace shipper {

// kStateFull: the state directory cannot be written (journal, held/ or
// rejected/ copies); nothing more is sent until it can.
enum class PassResult { kDone, kNotDelivered, kStopped, kStateFull };

class Shipper {
 public:
  // `hosts` may be null (no provisioning); `stop` is polled between batches.
  Shipper(ShipperOptions options, HostDirectory* hosts, const std::atomic<bool>& stop);

  // Creates the state directories, checks that the sender directory can be
  // read and written (files are claimed and removed there) and loads the
  // journal.
  [[nodiscard]] bool prepare(std::string& error);

  // Finishes the batch left in flight, if any; claims the complete sender
  // files; ships the claimed files (oldest first), then the held files that
  // are due. Stops at the first batch that is not delivered.
  PassResult run_pass(std::int64_t now);

  // Passes until `stop`, pausing between them, with a doubling back-off
  // while Zabbix cannot be reached or the state directory cannot be
  // written. Returns the process exit status: 0 stopped, 1 `once` and not
  // everything could be handled.
  int run();

  // Totals for the self-monitoring thread; may stay unset.
  void set_counters(PipelineCounters* counters) { counters_ = counters; }

  std::string rejected_dir() const { return options_.state_dir + "/rejected"; }
  std::string held_dir() const { return options_.state_dir + "/held"; }
  std::string claim_dir() const { return claim_dir_; }
  std::string journal_path() const { return options_.state_dir + "/journal"; }

 private:
  enum class Step { kDone, kKeptHeld, kNotDelivered, kStopped, kStateFull };

  // What became of one file's lines, for its log line.
  struct Tally {
    long sent = 0;
    long rejected = 0;
    long held = 0;
    std::set<std::string> places;  // copies written
  };

  // A file of the batch source: read forward from its first unhandled line.
  struct OpenSource {
    std::string path;
    SourceReader reader;
  };

  // One line of the batch being decided.
  struct BatchLine {
    LineRef ref;
    std::string text;
  };

  static PassResult pass_result(Step step);
  void claim_complete_files(std::int64_t now);
  std::vector<std::string> claimed_files() const;
  Step ship_sources(const std::vector<std::string>& paths, bool held, std::int64_t now);
  [[nodiscard]] bool open_source(const std::string& path, OpenSource& source);
  // Moves the source's `done` over the handled lines that follow it, then
  // says whether every line is handled. False too when it cannot be read.
  bool all_handled(OpenSource& source);
  // Appends to `batch` the unhandled lines of `source` from its `done`,
  // until it holds `limit`; false (reported) when the file cannot be read.
  bool take_lines(OpenSource& source, std::vector<BatchLine>& batch, size_t limit);
  Step finish_source(const OpenSource& source);
  Step send_batch(const std::vector<BatchLine>& batch, bool held, std::int64_t now);
  Step finish_inflight(std::int64_t now);
  [[nodiscard]] bool inflight_lines(std::vector<BatchLine>& lines);
  using Copies = std::map<std::string, std::vector<const BatchLine*>>;  // copy path -> its lines
  // Asks the API what the refusal router needs about `lines` and returns
  // its route.
  RefusalRoute route_lines(const std::vector<BatchLine>& lines, long processed, long failed, bool held_batch,
                           std::int64_t now);
  // Writes the copies `route` names (`prefix` of a line starts its copy's
  // name; `undecided` is the undecided file), then creates its hosts.
  [[nodiscard]] bool place_lines(const std::vector<BatchLine>& lines, const RefusalRoute& route,
                                 const std::function<std::string(const BatchLine&)>& prefix,
                                 const std::string& undecided, Copies& copies, std::int64_t now);
  void log_route(const std::string& name, const RefusalRoute& route);
  Step decide_refusals(const std::vector<BatchLine>& lines, const BatchAnswer& answer, bool held,
                       std::int64_t now);
  // An undecided held file, once the API answers both questions.
  Step decide_undecided(const std::string& path, std::int64_t now);
  // Sets aside, in rejected/ with their reasons, the lines of `lines` that
  // must not reach zabbix_sender (sender_line.h) and removes them from it;
  // false (reported) if a copy cannot be written. The same batch gives the
  // same copies, so a restart may do it again.
  [[nodiscard]] bool set_aside_unreadable(std::vector<BatchLine>& lines, std::uint64_t seq);
  // The lines zabbix_sender stopped at: the answered ones decided, the
  // unreadable one set aside, the rest left for the next batch.
  // Runs `decide` on the lines of an answered batch; should it throw, the
  // lines go to rejected/ with the reason and the batch is finished, so a
  // restart cannot meet the same fault again.
  Step decide_or_set_aside(const std::vector<BatchLine>& lines, const BatchAnswer& answer,
                           const std::function<Step()>& decide);
  Step decide_stopped_batch(const std::vector<BatchLine>& lines, const BatchAnswer& answer, bool held,
                            std::int64_t now);
  // Writes each copy whole and synced, with "<copy>.reasons" beside it
  // where `reasons` has its lines' reasons; false (reported) on failure.
  [[nodiscard]] bool write_copies(const Copies& copies,
                                  const std::map<std::string, std::vector<std::string>>& reasons);
  bool ensure_host(const std::string& host);
  // The provisioning guard: router names only, within the bound per minute.
  enum class Creation { kCreated, kNotARouter, kDeferred, kFailed };
  Creation create_if_allowed(const std::string& host, std::int64_t now);
  bool waits_for_bound(const std::string& held_name, const std::set<std::string>& waiting_parts, std::int64_t now);
  std::set<std::string> held_hosts() const;
  // Hosts Zabbix took values of: loaded in its configuration cache.
  void note_loaded(const std::string& host);
  void mark_handled(const LineRef& ref);
  // Adds to the self-monitoring totals, when they are kept.
  void count(long delivered, long rejected, long sender_failures = 0);
  [[nodiscard]] bool save_journal_or_report();
  // A send of the batch in flight went out whole and got no answer.
  Step answer_lost(const std::vector<BatchLine>& lines, const std::string& files, int timeout_seconds,
                   const std::string& detail);
  void report(const std::string& path, const std::string& end);
  bool sleep_unless_stopped(double seconds) const;

  ShipperOptions options_;
  HostDirectory* hosts_;
  const std::atomic<bool>& stop_;
  std::string sender_dir_;
  std::string name_prefix_;
  std::string claim_dir_;
  std::vector<std::string> claim_dirs_;  // claim_dir_ and the other place claims may wait in
  Journal journal_;
  bool journal_dirty_ = false;
  bool inflight_from_before_ = false;  // the journal named a batch in flight at start
  int backoff_seconds_ = 1;
  int api_failures_ = 0;
  std::map<std::string, std::int64_t> held_next_try_;
  std::map<std::string, Tally> tallies_;
  std::set<std::string> cannot_remove_;
  OncePerBurst state_problem_;
  PipelineCounters* counters_ = nullptr;
  HostCreationBound bound_;
  HostCreations creations_;
  std::int64_t creations_swept_ = 0;  // when old creation records were last removed
  bool bound_seeded_ = false;         // the bound holds the recorded creations of the last minute
  std::set<std::string> loaded_hosts_;  // bounded by note_loaded()
};

}  // namespace shipper
