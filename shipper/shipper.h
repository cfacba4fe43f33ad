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
// Where each part lives, one job per file: shipper.cc is this object, the
// chain of the stages and the run loop with its back-off; batch_source.*
// (claims, claimed and held files oldest first, the held files' schedule,
// batches read from the first unhandled line, lines marked handled,
// removal of a finished file); delivery.* (the batch journaled in flight,
// zabbix_sender run and answered, lost answers, and the recovery of a
// batch left in flight); refusals.cc (the refusal router's route carried
// out: API questions, copies, host creations) around the pure
// refusal_router.* (where each refused line goes); unreadable_lines.cc
// (batches zabbix_sender stopped short, decisions that failed);
// state_record.* (the journal, copies and totals the stages share); below
// them the journal, source_file, sender_run (zabbix_sender and its
// arguments, shared with the self-monitoring), sender_outcome,
// partial_failure_plan, provisioning_guard and host_creations.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "batch_source.h"
#include "delivery.h"
#include "host_creations.h"
#include "host_directory.h"
#include "journal.h"
#include "pipeline_counters.h"
#include "provisioning_guard.h"
#include "refusal_router.h"
#include "sender_outcome.h"
#include "shipper_log.h"
#include "shipper_options.h"
#include "state_record.h"

namespace shipper {

// kStateFull: the state directory cannot be written (journal, held/ or
// rejected/ copies); nothing more is sent until it can.
enum class PassResult { kDone, kNotDelivered, kStopped, kStateFull };

class Shipper {
 public:
  // `hosts` may be null (no provisioning); `stop` is polled between batches.
  Shipper(ShipperOptions options, HostDirectory* hosts, const std::atomic<bool>& stop);
  Shipper(const Shipper&) = delete;
  Shipper& operator=(const Shipper&) = delete;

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
  void set_counters(PipelineCounters* counters) { state_.set_counters(counters); }

  std::string rejected_dir() const { return state_.rejected_dir(); }
  std::string held_dir() const { return state_.held_dir(); }
  std::string claim_dir() const { return source_.claim_dir(); }
  std::string journal_path() const { return state_.journal_path(); }

 private:
  enum class Step { kDone, kKeptHeld, kNotDelivered, kStopped, kStateFull };

  static PassResult pass_result(Step step);
  Step ship_sources(const std::vector<std::string>& paths, bool held, std::int64_t now);
  Step ship_held(std::int64_t now);
  // What the delivery's answer makes of its lines; then the batch is
  // finished.
  Step decide(const Delivered& delivered, std::int64_t now);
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
  // Runs `decide` on the lines of an answered batch; should it throw, the
  // lines go to rejected/ with the reason and the batch is finished, so a
  // restart cannot meet the same fault again.
  Step decide_or_set_aside(const std::vector<BatchLine>& lines, const BatchAnswer& answer,
                           const std::function<Step()>& decide);
  // The lines zabbix_sender stopped at: the answered ones decided, the
  // unreadable one set aside, the rest left for the next batch.
  Step decide_stopped_batch(const std::vector<BatchLine>& lines, const BatchAnswer& answer, bool held,
                            std::int64_t now);
  bool ensure_host(const std::string& host);
  // The provisioning guard: router names only, within the bound per minute.
  enum class Creation { kCreated, kNotARouter, kDeferred, kFailed };
  Creation create_if_allowed(const std::string& host, std::int64_t now);
  bool waits_for_bound(const std::string& held_name, const std::set<std::string>& waiting_parts, std::int64_t now);
  std::set<std::string> held_hosts() const;
  // Hosts Zabbix took values of: loaded in its configuration cache.
  void note_loaded(const std::string& host);
  bool sleep_unless_stopped(double seconds) const;

  ShipperOptions options_;
  HostDirectory* hosts_;
  const std::atomic<bool>& stop_;
  StateRecord state_;
  BatchSource source_;
  Delivery delivery_;
  int backoff_seconds_ = 1;
  int api_failures_ = 0;
  HostCreationBound bound_;
  HostCreations creations_;
  std::int64_t creations_swept_ = 0;  // when old creation records were last removed
  bool bound_seeded_ = false;         // the bound holds the recorded creations of the last minute
  std::set<std::string> loaded_hosts_;  // bounded by note_loaded()
};

}  // namespace shipper
