// Where batches come from: the complete sender files claimed out of the
// collector's way, and the held files. It claims, lists the files oldest
// first, keeps the held files' schedule, reads lines forward from the
// first unhandled one (a batch may take the lines of several files),
// marks lines handled in the journal, and removes a file once all its
// lines are handled, logging what became of them.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "batch_line.h"
#include "shipper_options.h"
#include "source_file.h"
#include "state_record.h"

namespace shipper {

// What became of one file's lines, for its log line.
struct Tally {
  long sent = 0;
  long rejected = 0;
  long held = 0;
  std::set<std::string> places;  // copies written
};

class BatchSource {
 public:
  BatchSource(const ShipperOptions& options, StateRecord& state);

  // Checks that the sender directory can be read and written (files are
  // claimed and removed there) and makes the claim directory.
  [[nodiscard]] bool prepare(std::string& error);
  // Forgets the progress of files that are gone (finished and removed
  // before the journal was saved again); after the journal is loaded.
  void forget_gone_files();

  std::string claim_dir() const { return claim_dir_; }

  // Claims the sender files complete at `now`; true when it claimed one
  // (exports that opened it before the claim may still be appending).
  bool claim_complete_files(std::int64_t now);
  // The claimed files, oldest first.
  std::vector<std::string> claimed_files() const;

  // The names in held/; the schedule of files no longer there is dropped.
  std::vector<std::string> held_files();
  // A held file waits one retry pause after it was written, and after
  // each try: whether its try is due at `now`.
  bool held_due(const std::string& name, std::int64_t now);
  void try_held_at(const std::string& name, std::int64_t when) { held_next_try_[name] = when; }
  void held_tried(const std::string& name) { held_next_try_.erase(name); }

  // A file of the batch source: read forward from its first unhandled line.
  struct OpenSource {
    std::string path;
    SourceReader reader;
  };
  // The files of one shipping, opened in turn as batches need their lines.
  struct Window {
    std::vector<std::string> paths;
    size_t next_path = 0;
    std::vector<OpenSource> open;  // opened and not finished, in order
  };
  static Window window(std::vector<std::string> paths) { return Window{std::move(paths), 0, {}}; }

  enum class Fill { kBatch, kEmpty, kStateFull };
  // Fills `batch` with the next unhandled lines of the window, up to a
  // batch, then finishes the files whose every line is handled. kEmpty:
  // no line is left; kStateFull: a file's torn last line cannot be set
  // aside.
  Fill next_batch(Window& window, std::vector<BatchLine>& batch);

  void mark_handled(const LineRef& ref);
  Tally& tally(const std::string& source) { return tallies_[source]; }
  // The file's log line: its tally, then `end`.
  void report(const std::string& path, const std::string& end);

 private:
  [[nodiscard]] bool open_source(const std::string& path, OpenSource& source);
  // Appends to `batch` the unhandled lines of `source` from its `done`,
  // until it holds `limit`; false (reported) when the file cannot be read.
  bool take_lines(OpenSource& source, std::vector<BatchLine>& batch, size_t limit);
  // Moves the source's `done` over the handled lines that follow it, then
  // says whether every line is handled. False too when it cannot be read.
  bool all_handled(OpenSource& source);
  // Removes a file whose lines are all handled; false when its torn last
  // line cannot be set aside.
  bool finish_source(const OpenSource& source);

  const ShipperOptions& options_;
  StateRecord& state_;
  std::string sender_dir_;
  std::string name_prefix_;
  std::string claim_dir_;
  std::vector<std::string> claim_dirs_;  // claim_dir_ and the other place claims may wait in
  std::map<std::string, std::int64_t> held_next_try_;
  std::map<std::string, Tally> tallies_;
  std::set<std::string> cannot_remove_;
};

}  // namespace shipper
