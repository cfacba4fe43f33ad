// The per-Inform export work of the collector, without SOAP: one sender
// line per monitored value appended to the current second's sender file,
// then the device document appended to its spool file. Two forms:
//  - threaded, as the collector's design has it: one std::thread per value,
//    each reading the clock, opening the file with O_APPEND, writing its
//    line and closing; all joined in start order before the document;
//  - one buffer: the handler builds every line itself (clock read once)
//    and appends them with one write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ExportPaths {
  std::string sender_prefix;  // sender file = prefix + decimal seconds
  std::string spool_dir;      // with final slash
};

struct InformExport {
  std::string imsi;
  std::vector<std::pair<std::string, std::string>> values;  // monitored name, value
  std::string document_name;  // encoded device identifier
  std::string document;       // the JSON text
};

// A realistic Inform's export of device `number`.
InformExport make_inform_export(uint64_t number, int values);

// Return the number of writes that failed (file not opened, short write).
// A value whose thread cannot be started (the machine's thread or PID
// limit) is written by the caller itself and counted in *not_started.
int export_with_threads(const InformExport& inform, const ExportPaths& paths, int* not_started);
int export_with_one_buffer(const InformExport& inform, const ExportPaths& paths);
