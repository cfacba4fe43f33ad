// The shipper's record of what it has done, kept in its state directory
// and replaced whole (written, synced, renamed) at every step, so that a
// kill -9 or a crash leaves either the old or the new record.
//
// It holds, for every file being shipped (a claimed sender file or a held
// file), how far its lines are handled, and the one batch in flight: the
// lines handed to zabbix_sender and, once it has answered, its answer. On
// start the shipper finishes that batch from the answer, or, without one,
// sends the batch again: at most one batch can then reach Zabbix twice.
//
// Format: a header line ("cwmp-shipper journal 1"), then one record per
// line. The "unanswered" record is newer than the header: a journal
// without it (an older shipper's) reads as a batch never left unanswered.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace shipper {

// One line of a file, by the file's path and the offset of its first byte.
struct LineRef {
  std::string source;
  std::uint64_t offset = 0;
  bool operator==(const LineRef& o) const { return source == o.source && offset == o.offset; }
};

struct SourceProgress {
  std::uint64_t done = 0;               // every line before this offset is handled
  std::set<std::uint64_t> handled;      // lines after it that are handled too
  bool is_handled(std::uint64_t offset) const { return offset < done || handled.count(offset); }
};

// What zabbix_sender said about the batch in flight.
struct BatchAnswer {
  int result = 0;  // a SendResult
  long processed = 0, failed = 0, total = 0, bad_line = 0;
  std::string detail;
};

struct InflightBatch {
  std::uint64_t seq = 0;
  bool held = false;  // lines of one held file
  // Sends of this batch that went out whole and got no answer in time:
  // Zabbix may hold a copy of it for each.
  int unanswered = 0;
  std::vector<LineRef> lines;
  std::optional<BatchAnswer> answer;
};

struct Journal {
  std::uint64_t next_seq = 1;
  std::map<std::string, SourceProgress> sources;
  std::optional<InflightBatch> inflight;
};

[[nodiscard]] std::string journal_text(const Journal& journal);
// Reads what journal_text wrote. A text cut short or not ours is refused.
[[nodiscard]] bool parse_journal(const std::string& text, Journal& journal, std::string& error);

// Loads `path` (a missing file is an empty journal) and saves it durably.
[[nodiscard]] bool load_journal(const std::string& path, Journal& journal, std::string& error);
[[nodiscard]] bool save_journal(const std::string& path, const Journal& journal, std::string& error);

}  // namespace shipper
