// The shipper's loop: finds complete sender files, hands each to
// zabbix_sender one batch at a time, and decides from the answer what
// becomes of the lines.
//
// A batch the server took is cut from the front of its file at once (the
// rest rewritten by an atomic rename, the file removed when empty), so a
// restart, a SIGTERM or an outage never sends a value twice. A batch that
// was not delivered stays where it was. Values the server refused go to
// rejected/; with host provisioning, values of hosts that do not exist yet
// go to held/ and are sent again once the host is there.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host_directory.h"
#include "provisioning_guard.h"
#include "pipeline_counters.h"
#include "sender_outcome.h"
#include "shipper_options.h"

namespace shipper {

// kCannotCut: Zabbix took a batch but its file could not be shortened;
// going on would send that batch again, so the shipper stops (exit 3).
enum class PassResult { kDone, kNotDelivered, kStopped, kCannotCut };

class Shipper {
 public:
  // `hosts` may be null (no provisioning); `stop` is polled between batches.
  Shipper(ShipperOptions options, HostDirectory* hosts, const std::atomic<bool>& stop);

  // Creates the state directories and checks that the sender directory
  // can be read and written (taken batches are cut from their files).
  [[nodiscard]] bool prepare(std::string& error);

  // One pass over the complete sender files (oldest first), then the held
  // files that are due. Stops at the first batch that is not delivered.
  PassResult run_pass(std::int64_t now);

  // Passes until `stop`, pausing between them, with a doubling back-off
  // while Zabbix cannot be reached. Returns the process exit status: 0
  // stopped, 1 `once` and Zabbix not reachable, 3 a file could not be cut.
  int run();

  // Totals for the self-monitoring thread; may stay unset.
  void set_counters(PipelineCounters* counters) { counters_ = counters; }

  std::string rejected_dir() const { return options_.state_dir + "/rejected"; }
  std::string held_dir() const { return options_.state_dir + "/held"; }

 private:
  enum class FileResult { kFinished, kKeptHeld, kNotDelivered, kStopped, kCannotCut };

  struct Tally {
    long sent = 0;
    long refused = 0;
    long rejected_lines = 0;
    long unreadable = 0;
    long held = 0;
    std::vector<std::string> created;
  };

  FileResult ship_file(const std::string& path, bool held, std::int64_t now);
  std::vector<std::string> sender_arguments(const std::string& input) const;
  void refuse(const std::string& name, const std::vector<std::string>& lines, long failed, Tally& tally);
  enum class Creation { kCreated, kNotARouter, kDeferred, kFailed };

  void handle_refusals(const std::string& name, const std::vector<std::string>& batch,
                       const SenderOutcome& outcome, std::int64_t now, Tally& tally);
  bool keep_held_for_new_host(const std::string& path, const std::vector<std::string>& batch,
                              const SenderOutcome& outcome, std::int64_t now);
  bool ensure_host(const std::string& host, Tally& tally);
  // The provisioning guard: router names only, within the bound per minute.
  Creation create_if_allowed(const std::string& host, std::int64_t now, Tally& tally);
  void reject_not_a_router(const std::string& name, const std::string& host, const std::string& fault,
                           const std::vector<std::string>& lines, Tally& tally);
  void restart_host_wait(const std::string& host, std::int64_t now);
  bool waits_for_bound(const std::string& held_name, const std::set<std::string>& waiting_parts,
                       std::int64_t now);
  std::set<std::string> held_hosts() const;
  void report(const std::string& name, const Tally& tally, const std::string& end) const;
  bool sleep_unless_stopped(double seconds) const;

  ShipperOptions options_;
  HostDirectory* hosts_;
  const std::atomic<bool>& stop_;
  std::string sender_dir_;
  std::string name_prefix_;
  int backoff_seconds_ = 1;
  std::map<std::string, std::int64_t> held_next_try_;
  HostCreationBound bound_;
  PipelineCounters* counters_ = nullptr;
};

}  // namespace shipper
