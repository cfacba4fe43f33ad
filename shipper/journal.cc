#include "journal.h"

#include <sstream>

#include "line_file.h"

namespace shipper {
namespace {

const char kHeader[] = "cwmp-shipper journal 1";

// The rest of the line after the read position, without its leading blank:
// paths come last so that they may hold blanks.
std::string rest_of(std::istringstream& in) {
  std::string rest;
  // On a stream that has already failed this leaves `rest` empty, which the readers of paths take
  // as damage.
  std::getline(in, rest);
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  return rest;
}

}  // namespace

std::string journal_text(const Journal& j) {
  std::ostringstream out;
  out << kHeader << "\n" << "next " << j.next_seq << "\n";
  for (const auto& [path, p] : j.sources) {
    if (p.done == 0 && p.handled.empty()) continue;  // nothing handled yet: no record needed
    out << "source " << p.done << " " << p.handled.size();
    for (auto offset : p.handled) out << " " << offset;
    out << " " << path << "\n";
  }
  if (j.inflight) {
    const auto& b = *j.inflight;
    out << "batch " << b.seq << " " << (b.held ? 1 : 0) << " " << b.lines.size() << "\n";
    // Consecutive lines of one file share a "part" line.
    for (size_t i = 0; i < b.lines.size();) {
      size_t end = i;
      while (end < b.lines.size() && b.lines[end].source == b.lines[i].source) ++end;
      out << "part " << end - i;
      for (size_t k = i; k < end; ++k) out << " " << b.lines[k].offset;
      out << " " << b.lines[i].source << "\n";
      i = end;
    }
    if (b.unanswered > 0) out << "unanswered " << b.unanswered << "\n";
    if (b.answer) {
      const auto& a = *b.answer;
      out << "answer " << a.result << " " << a.processed << " " << a.failed << " " << a.total << " "
          << a.bad_line << " " << a.detail << "\n";
    }
  }
  out << "end\n";
  return out.str();
}

bool parse_journal(const std::string& text, Journal& j, std::string& error) {
  j = Journal();
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kHeader) {
    error = "not a journal of this shipper";
    return false;
  }
  size_t expected_lines = 0;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "end") {
      if (j.inflight && j.inflight->lines.size() != expected_lines) break;
      return true;
    }
    if (word == "next") {
      in >> j.next_seq;
    } else if (word == "source") {
      SourceProgress p;
      size_t n = 0;
      in >> p.done >> n;
      for (size_t i = 0; i < n && in; ++i) {
        std::uint64_t offset = 0;
        in >> offset;
        p.handled.insert(offset);
      }
      const std::string path = rest_of(in);
      if (path.empty()) break;
      j.sources[path] = std::move(p);
    } else if (word == "batch") {
      InflightBatch b;
      int held = 0;
      in >> b.seq >> held >> expected_lines;
      b.held = held != 0;
      j.inflight = std::move(b);
    } else if (word == "part" && j.inflight) {
      size_t n = 0;
      in >> n;
      std::vector<std::uint64_t> offsets(n);
      for (auto& offset : offsets) in >> offset;
      const std::string path = rest_of(in);
      if (!in.eof() || path.empty()) break;
      for (auto offset : offsets) j.inflight->lines.push_back({path, offset});
    } else if (word == "unanswered" && j.inflight) {
      in >> j.inflight->unanswered;
    } else if (word == "answer" && j.inflight) {
      BatchAnswer a;
      in >> a.result >> a.processed >> a.failed >> a.total >> a.bad_line;
      a.detail = rest_of(in);
      j.inflight->answer = std::move(a);
    } else {
      break;
    }
    if (in.fail() && !in.eof()) break;
  }
  error = "the journal is cut short or damaged";
  return false;
}

bool load_journal(const std::string& path, Journal& journal, std::string& error) {
  std::string text;
  if (!read_text(path, text, error)) {
    // Only a missing file is a fresh start. After any other read error an empty journal would
    // forget the handled lines and the batch in flight.
    if (error != "gone") return false;
    journal = Journal();
    return true;
  }
  if (!parse_journal(text, journal, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool save_journal(const std::string& path, const Journal& journal, std::string& error) {
  return replace_with_text(path, journal_text(journal), error);
}

}  // namespace shipper
