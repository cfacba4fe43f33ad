#include "batch_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "claim.h"
#include "line_file.h"
#include "sender_file_name.h"
#include "shipper_log.h"
#include "state_files.h"

namespace shipper {
namespace {

dev_t device_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

}  // namespace

BatchSource::BatchSource(const ShipperOptions& options, StateRecord& state)
    : options_(options),
      state_(state),
      sender_dir_(directory_of(options.sender_prefix)),
      name_prefix_(base_name(options.sender_prefix)) {}

bool BatchSource::prepare(std::string& error) {
  if (access(sender_dir_.c_str(), R_OK | W_OK | X_OK) != 0) {
    error = "sender directory " + sender_dir_ + ": " + std::strerror(errno) + " (it needs read and write access)";
    return false;
  }
  // A claim is a rename, so it must stay on the sender directory's file
  // system: in the state directory if that is on the same one, otherwise
  // in a hidden directory beside the sender files.
  const std::string in_state = state_.state_dir() + "/claimed";
  const std::string beside_sender = sender_dir_ + "/.cwmp-shipper-claimed";
  if (!make_directories(in_state, error)) return false;
  if (device_of(in_state) == device_of(sender_dir_)) {
    claim_dir_ = in_state;
    claim_dirs_ = {in_state, beside_sender};
  } else {
    if (!make_directories(beside_sender, error)) return false;
    claim_dir_ = beside_sender;
    claim_dirs_ = {beside_sender, in_state};
  }
  return true;
}

void BatchSource::forget_gone_files() {
  auto& sources = state_.journal().sources;
  for (auto it = sources.begin(); it != sources.end();)
    it = access(it->first.c_str(), F_OK) == 0 ? std::next(it) : sources.erase(it);
}

bool BatchSource::claim_complete_files(std::int64_t now) {
  const auto names = list_directory(sender_dir_, [&](const std::string& n) {
    const auto second = sender_file_second(n, name_prefix_);
    return second && sender_file_is_complete(*second, now, options_.grace_seconds);
  });
  bool claimed = false;
  for (const auto& name : names) {
    std::string error;
    if (!claim_file(sender_dir_, name, claim_dir_, error).empty()) {
      claimed = true;
    } else if (!error.empty()) {
      log_line(error);
    }
  }
  return claimed;
}

std::vector<std::string> BatchSource::claimed_files() const {
  std::vector<std::string> paths;
  for (const auto& dir : claim_dirs_) {
    auto names = list_directory(dir, [&](const std::string& n) {
      return sender_file_second(claimed_base_name(n), name_prefix_).has_value();
    });
    std::sort(names.begin(), names.end(), claimed_name_less);
    for (const auto& name : names) paths.push_back(dir + "/" + name);
  }
  return paths;
}

std::vector<std::string> BatchSource::held_files() {
  const auto held = list_directory(state_.held_dir(), [](const std::string&) { return true; });
  for (auto it = held_next_try_.begin(); it != held_next_try_.end();)
    it = std::binary_search(held.begin(), held.end(), it->first) ? std::next(it) : held_next_try_.erase(it);
  return held;
}

bool BatchSource::held_due(const std::string& name, std::int64_t now) {
  // The server cannot have loaded a host created just now.
  const auto next = held_next_try_.find(name);
  struct stat st;
  if (next == held_next_try_.end() && stat((state_.held_dir() + "/" + name).c_str(), &st) == 0)
    held_next_try_[name] = static_cast<std::int64_t>(st.st_mtime) + options_.held_retry_seconds;
  return held_next_try_[name] <= now;
}

bool BatchSource::open_source(const std::string& path, OpenSource& source) {
  std::string error;
  source.path = path;
  if (!source.reader.open(path, error)) {
    if (error != "gone") log_line(base_name(path) + ": " + error + "; left for the next pass");
    return false;
  }
  return true;
}

bool BatchSource::take_lines(OpenSource& source, std::vector<BatchLine>& batch, size_t limit) {
  // A batch starts where the handled lines end: the lines read are those
  // of the last batch, which move `done` on, and this batch's own.
  auto& sources = state_.journal().sources;
  const auto found = sources.find(source.path);
  SourceProgress* progress = found == sources.end() ? nullptr : &found->second;
  std::uint64_t offset = progress ? progress->done : 0;
  std::string text, error;
  while (offset < source.reader.lines_end() && batch.size() < limit) {
    std::uint64_t next = 0;
    const auto read = source.reader.line_at(offset, text, next, error);
    if (read != SourceReader::Read::kLine) {
      log_line(base_name(source.path) + ": " +
               (read == SourceReader::Read::kError ? error : "changed while it was read") +
               "; left for the next pass");
      return false;
    }
    if (progress && progress->is_handled(offset)) {
      if (offset == progress->done && progress->handled.erase(offset)) {
        progress->done = next;
        state_.touch();
      }
    } else {
      batch.push_back({{source.path, offset}, text});
    }
    offset = next;
  }
  return true;
}

bool BatchSource::all_handled(OpenSource& source) {
  std::vector<BatchLine> rest;
  return take_lines(source, rest, 1) && rest.empty();
}

BatchSource::Fill BatchSource::next_batch(Window& window, std::vector<BatchLine>& batch) {
  batch.clear();
  for (size_t w = 0; batch.size() < options_.batch_lines;) {
    if (w == window.open.size()) {
      if (window.next_path == window.paths.size()) break;
      OpenSource source;
      if (open_source(window.paths[window.next_path++], source)) window.open.push_back(std::move(source));
      continue;
    }
    OpenSource& source = window.open[w];
    if (!take_lines(source, batch, options_.batch_lines)) {
      // Unreadable now: its lines in this batch wait for the next pass.
      while (!batch.empty() && batch.back().ref.source == source.path) batch.pop_back();
      window.open.erase(window.open.begin() + static_cast<std::ptrdiff_t>(w));
      continue;
    }
    ++w;
  }

  for (auto it = window.open.begin(); it != window.open.end();) {
    if (std::any_of(batch.begin(), batch.end(), [&](const BatchLine& l) { return l.ref.source == it->path; }) ||
        !all_handled(*it)) {
      ++it;
      continue;
    }
    if (!finish_source(*it)) return Fill::kStateFull;
    it = window.open.erase(it);
  }
  return batch.empty() ? Fill::kEmpty : Fill::kBatch;
}

bool BatchSource::finish_source(const OpenSource& source) {
  const std::string name = base_name(source.path);
  Tally& tally = tallies_[source.path];
  const SourceReader& reader = source.reader;
  const bool torn = reader.lines_end() < reader.size();
  Journal& journal = state_.journal();
  SourceProgress& progress = journal.sources[source.path];
  struct stat st;
  if (stat(source.path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) != reader.size()) {
    // An export stalled longer than the settle: read it again next pass.
    log_line(name + ": grew after its claim; its new lines go in the next pass");
    return true;
  }
  if (torn && !progress.is_handled(reader.lines_end())) {
    // The file is final: whatever follows its last line end will never be
    // completed. zabbix_sender might take it with a cut value.
    const std::string copy =
        state_.rejected_dir() + "/" + name + "." + std::to_string(journal.next_seq++) + ".no-line-end";
    std::string error, text;
    if (!source.reader.torn_text(text, error)) {
      log_line(name + ": " + error + "; left for the next pass");
      return true;
    }
    if (!replace_with_lines(copy + ".reasons", {"no line end"}, error) ||
        !replace_with_lines(copy, {text}, error)) {
      state_.report_problem(name + ": its last line has no line end and cannot be set aside: " + error +
                            "; the file is kept");
      return false;
    }
    progress.handled.insert(reader.lines_end());
    ++tally.rejected;
    state_.count(0, 1);
    tally.places.insert(copy);
  }
  if (reader.size() == 0) {
    log_line(name + ": empty, removed");
  } else {
    report(source.path, "done");
  }
  if (unlink(source.path.c_str()) != 0 && errno != ENOENT) {
    // Every line is handled, so it is never sent again; it only stays.
    if (cannot_remove_.insert(source.path).second)
      log_line(name + ": all values handled, but the file cannot be removed: " + std::strerror(errno));
    return true;
  }
  journal.sources.erase(source.path);
  tallies_.erase(source.path);
  state_.touch();
  return true;
}

void BatchSource::mark_handled(const LineRef& ref) {
  SourceProgress& progress = state_.journal().sources[ref.source];
  if (ref.offset >= progress.done) progress.handled.insert(ref.offset);
  state_.touch();
}

void BatchSource::report(const std::string& path, const std::string& end) {
  const Tally& t = tallies_[path];
  std::string text = base_name(path) + ": " + std::to_string(t.sent) + " values sent";
  if (t.rejected > 0) text += ", " + std::to_string(t.rejected) + " set aside in " + state_.rejected_dir();
  if (t.held > 0) text += ", " + std::to_string(t.held) + " held in " + state_.held_dir();
  if (!t.places.empty()) {
    text += " (";
    for (const auto& place : t.places) text += (place == *t.places.begin() ? "" : ", ") + base_name(place);
    text += ")";
  }
  log_line(text + "; " + end);
}

}  // namespace shipper
