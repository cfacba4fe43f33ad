#include "landed_records.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "sender_line_format.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened also reads as "", so both callers report it as empty.
std::string bytes_of(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool all_digits(const std::string &text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void read_sender_file(const fs::path &path, const std::string &seconds, LandedRecords *landed) {
  const std::string text = bytes_of(path);
  if (text.empty()) landed->faults.push_back("empty sender file " + path.string());
  if (!text.empty() && text.back() != '\n')
    landed->faults.push_back("sender file " + path.string() + " ends without a line feed");
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // A quote inside the value is always escaped, so a fragment glued to
    // the next line leaves an unescaped one: the line is unreadable, or
    // not what the format composes from what it reads.
    const sender_format::Reading read = sender_format::parse(line);
    const sender_format::Fields &f = read.fields;
    if (read.fault || f.host.rfind("IMSI-", 0) != 0 || std::to_string(f.clock) != seconds ||
        sender_format::compose(f.host, f.key, f.clock, f.value) != line) {
      landed->faults.push_back("torn or glued line in " + path.string() + ": " + line.substr(0, 200));
      continue;
    }
    ++landed->lines_per_host[f.host];
  }
}

// Documents follow each other as "...\n}{\n..." in one file.
void read_document_file(const fs::path &path, LandedRecords *landed) {
  const std::string name = path.filename().string();
  // Cut at the last underscore, so an id may hold some itself: "A_B_17" gives "A_B".
  const std::string id = name.substr(0, name.rfind('_'));
  const std::string text = bytes_of(path);
  if (text.empty()) {
    landed->faults.push_back("empty document file " + name);
    return;
  }
  size_t start = 0;
  while (start < text.size()) {
    // The + 2 leaves "\n}" with this document and starts the next at its "{": in "{\n}{\n}\n" the
    // match is at 1, so the pieces are bytes 0-2 and 3-6.
    size_t next = text.find("\n}{\n", start);
    size_t end = next == std::string::npos ? text.size() : next + 2;
    try {
      nlohmann::json document = nlohmann::json::parse(text.substr(start, end - start));
      const std::string document_id = document.at("_id").get<std::string>();
      // A document under the wrong name is a fault, yet still counts for the id it carries.
      if (document_id != id) landed->faults.push_back("document of " + document_id + " in file " + name);
      ++landed->documents_per_id[document_id];
    } catch (const std::exception &e) {
      landed->faults.push_back("torn document in " + name + " at byte " + std::to_string(start) + ": " + e.what());
    }
    start = end;
  }
}

bool is_ignored(const fs::path &path, const std::vector<std::string> &ignored) {
  return std::find(ignored.begin(), ignored.end(), path.string()) != ignored.end();
}

}  // namespace

LandedRecords read_landed_records(const std::string &sender_prefix, const std::string &spool_dir,
                                  const std::vector<std::string> &ignored) {
  LandedRecords landed;
  const fs::path prefix(sender_prefix);
  const std::string base = prefix.filename().string();
  for (const auto &entry : fs::directory_iterator(prefix.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (is_ignored(entry.path(), ignored) || name.rfind(base, 0) != 0) continue;
    const std::string seconds = name.substr(base.size());
    if (!all_digits(seconds)) continue;
    landed.sender_files.push_back(entry.path().string());
    read_sender_file(entry.path(), seconds, &landed);
  }
  std::sort(landed.sender_files.begin(), landed.sender_files.end());
  // A missing spool directory means no documents, not a fault.
  if (!fs::is_directory(spool_dir)) return landed;
  for (const auto &entry : fs::directory_iterator(spool_dir)) {
    const std::string name = entry.path().filename().string();
    if (is_ignored(entry.path(), ignored)) continue;
    if (name.rfind(".partial-", 0) == 0) {
      landed.partial_files.push_back(name);
      continue;
    }
    read_document_file(entry.path(), &landed);
  }
  return landed;
}

std::string faults_text(const LandedRecords &landed) {
  std::string text;
  for (const std::string &fault : landed.faults) text += fault + "\n";
  return text;
}
