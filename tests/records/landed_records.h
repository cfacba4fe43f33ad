// What the test server left on disk, read back for faults of the machine
// (full disk, no descriptors, kill -9): every sender line and document
// checked for being whole, and counted per router.
#pragma once

#include <map>
#include <string>
#include <vector>

struct LandedRecords {
  std::vector<std::string> sender_files;         // paths
  std::map<std::string, int> lines_per_host;     // "IMSI-..." -> lines
  std::map<std::string, int> documents_per_id;   // "_id" -> documents
  std::vector<std::string> partial_files;        // ".partial-*" left in the spool
  // Anything torn or glued: a sender file without its final line feed, a
  // line that the sender-line format cannot read or would compose
  // otherwise, or whose host is no "IMSI-...", an empty file, a document file that is not whole
  // documents back to back, or a document under another file's name.
  std::vector<std::string> faults;
};

// Reads every sender file under `sender_prefix` and every file in
// `spool_dir` (ending in '/'); files named in `ignored` (bed fillers) are
// skipped.
LandedRecords read_landed_records(const std::string &sender_prefix, const std::string &spool_dir,
                                  const std::vector<std::string> &ignored = {});

// The faults, one per line, for a failure message.
std::string faults_text(const LandedRecords &landed);
