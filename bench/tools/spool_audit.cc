// spool_audit: what a target left on disk after a simulator run, against
// the simulator's expect file. Counts sender lines per host and key,
// reports values lost (fewer lines than Informs answered ok) or duplicated
// (more lines than Informs sent), lines that are malformed or whose time
// stamp differs from their file's second, and device documents.
// Prints one "spool_audit key=value" line; exit 0 when nothing is lost,
// duplicated or malformed. Several collectors that shared one simulator
// run are audited together with comma-separated lists of prefixes and
// spool directories.

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/cli_args.h"
#include "sender_line_format.h"
#include "sim/expect_file.h"

namespace {

bool all_digits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

struct Counts {
  uint64_t files = 0, lines = 0, malformed = 0, stamp_mismatch = 0, unknown_host = 0, unknown_key = 0;
  // host -> per-key line counts, keys indexed as in `key_index`
  std::unordered_map<std::string, std::vector<uint32_t>> per_host;
};

// One line: "IMSI-<imsi> <key> <seconds> \"<value>\"", read by the one
// definition of the format.
void count_line(const std::string& line, const std::string& file_seconds,
                const std::unordered_map<std::string, size_t>& key_index, Counts* c) {
  ++c->lines;
  sender_format::Reading read = sender_format::parse(line);
  if (read.fault || read.fields.host.compare(0, 5, "IMSI-") != 0) {
    ++c->malformed;
    return;
  }
  const std::string& host = read.fields.host;
  const std::string& key = read.fields.key;
  if (std::to_string(read.fields.clock) != file_seconds) ++c->stamp_mismatch;
  auto k = key_index.find(key);
  if (k == key_index.end()) {
    ++c->unknown_key;
    return;
  }
  auto h = c->per_host.find(host);
  if (h == c->per_host.end()) {
    ++c->unknown_host;
    return;
  }
  ++h->second[k->second];
}

std::vector<std::string> comma_list(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
    items.push_back(text.substr(start, comma - start));
  items.push_back(text.substr(start));
  return items;
}

// Counts the lines of every sender file "<prefix><seconds>"; false when the
// directory cannot be opened.
bool count_sender_files(const std::string& prefix, const std::unordered_map<std::string, size_t>& key_index,
                        Counts* c) {
  size_t slash = prefix.rfind('/');
  std::string dir = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
  DIR* d = opendir(dir.c_str());
  if (!d) {
    std::fprintf(stderr, "spool_audit: cannot open %s\n", dir.c_str());
    return false;
  }
  std::vector<std::string> sender_files;
  while (dirent* e = readdir(d))
    if (std::strncmp(e->d_name, base.c_str(), base.size()) == 0 && all_digits(e->d_name + base.size()))
      sender_files.emplace_back(e->d_name);
  closedir(d);
  for (const auto& name : sender_files) {
    FILE* f = std::fopen((dir + name).c_str(), "r");
    if (!f) continue;
    ++c->files;
    std::string seconds = name.substr(base.size());
    std::string line;
    char buf[65536];
    while (std::fgets(buf, sizeof buf, f)) {
      line += buf;
      if (line.back() != '\n') continue;
      line.pop_back();
      count_line(line, seconds, key_index, c);
      line.clear();
    }
    if (!line.empty()) {  // a last line without its line feed
      ++c->lines;
      ++c->malformed;
    }
    std::fclose(f);
  }
  return true;
}

// Documents: files "<encoded id>_<seconds>" in the spool directory, each
// holding one or more pretty-printed documents back to back ("}{" between
// two). Every document has one top-level "_id" member, the only line that
// starts with four blanks and "_id" (quotes inside values are escaped).
void count_documents(const std::string& spool, uint64_t* doc_files, uint64_t* documents,
                     std::set<std::string>* doc_devices) {
  DIR* d = opendir(spool.c_str());
  if (d) {
    std::string sdir = spool.back() == '/' ? spool : spool + "/";
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const char* us = std::strrchr(e->d_name, '_');
      if (!us || !all_digits(us + 1)) continue;
      ++*doc_files;
      doc_devices->insert(std::string(e->d_name, static_cast<size_t>(us - e->d_name)));
      FILE* f = std::fopen((sdir + e->d_name).c_str(), "r");
      if (!f) continue;
      char buf[65536];
      while (std::fgets(buf, sizeof buf, f))
        if (std::strncmp(buf, "    \"_id\": \"", 12) == 0) ++*documents;
      std::fclose(f);
    }
    closedir(d);
  }
}

}  // namespace

int main(int argc, char** argv) {
  CliArgs args(argc, argv);
  std::string prefix_list = args.text("sender-prefix", "");
  std::string spool_list = args.text("spool-dir", "");
  std::string expect_path = args.text("expect", "");
  std::string label = args.text("label", "-");
  args.finish("usage: spool_audit --sender-prefix PREFIX[,PREFIX...] --spool-dir DIR[,DIR...] --expect FILE [--label TEXT]");
  if (prefix_list.empty() || spool_list.empty() || expect_path.empty()) die_usage("spool_audit: all three options needed");

  ExpectedLanding expected;
  std::string error;
  if (!read_expect_file(expect_path, &expected, &error)) {
    std::fprintf(stderr, "spool_audit: %s\n", error.c_str());
    return 2;
  }
  std::unordered_map<std::string, size_t> key_index;
  std::vector<uint32_t> per_inform;
  for (const auto& kv : expected.keys) {
    key_index[kv.first] = per_inform.size();
    per_inform.push_back(kv.second);
  }
  Counts c;
  for (const auto& kv : expected.hosts) c.per_host[kv.first].assign(per_inform.size(), 0);

  for (const std::string& prefix : comma_list(prefix_list))
    if (!count_sender_files(prefix, key_index, &c)) return 2;

  uint64_t lost = 0, duplicated = 0, expected_min = 0, informs_ok = 0, informs_uncertain = 0;
  for (const auto& kv : expected.hosts) {
    const std::vector<uint32_t>& got = c.per_host[kv.first];
    informs_ok += kv.second.ok;
    informs_uncertain += kv.second.uncertain;
    for (size_t k = 0; k < per_inform.size(); ++k) {
      uint64_t low = static_cast<uint64_t>(kv.second.ok) * per_inform[k];
      uint64_t high = static_cast<uint64_t>(kv.second.ok + kv.second.uncertain) * per_inform[k];
      expected_min += low;
      if (got[k] < low) lost += low - got[k];
      if (got[k] > high) duplicated += got[k] - high;
    }
  }

  uint64_t doc_files = 0, documents = 0;
  std::set<std::string> doc_devices;
  for (const std::string& spool : comma_list(spool_list)) count_documents(spool, &doc_files, &documents, &doc_devices);
  uint64_t docs_lost = documents < informs_ok ? informs_ok - documents : 0;
  uint64_t docs_extra = documents > informs_ok + informs_uncertain ? documents - informs_ok - informs_uncertain : 0;

  std::printf("spool_audit label=%s sender_files=%llu lines=%llu expected_lines_min=%llu hosts=%zu lost=%llu "
              "duplicated=%llu malformed=%llu stamp_mismatch=%llu unknown_host=%llu unknown_key=%llu "
              "doc_files=%llu documents=%llu doc_devices=%zu informs_ok=%llu informs_uncertain=%llu "
              "docs_lost=%llu docs_extra=%llu\n",
              label.c_str(), (unsigned long long)c.files, (unsigned long long)c.lines,
              (unsigned long long)expected_min, expected.hosts.size(), (unsigned long long)lost,
              (unsigned long long)duplicated, (unsigned long long)c.malformed,
              (unsigned long long)c.stamp_mismatch, (unsigned long long)c.unknown_host,
              (unsigned long long)c.unknown_key, (unsigned long long)doc_files, (unsigned long long)documents,
              doc_devices.size(), (unsigned long long)informs_ok, (unsigned long long)informs_uncertain,
              (unsigned long long)docs_lost, (unsigned long long)docs_extra);
  bool clean = lost == 0 && duplicated == 0 && c.malformed == 0 && c.stamp_mismatch == 0 &&
               c.unknown_host == 0 && c.unknown_key == 0 && docs_lost == 0 && docs_extra == 0;
  return clean ? 0 : 1;
}
