// The per-Inform export work of the collector, without SOAP, through the
// collector's own code (export/, writer/, inform/'s document): one sender
// line per monitored value appended to the current second's sender file,
// then the device document written to its spool file. Two forms:
//  - threaded, as the collector's default build: one std::thread per value
//    running export_to_sender_file (clock, line, append); all joined in
//    start order before the document;
//  - one buffer: the batched build's SenderLineBatch, one append per
//    sender file.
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
  std::string manufacturer, oui, product_class, serial;  // the DeviceId strings
  std::string document_name;  // encoded device identifier
  std::string document;       // its text when it was made
};

// A realistic Inform's export of device `number`.
InformExport make_inform_export(uint64_t number, int values);

// Return the number of writes that failed (file not opened, short write).
// A value whose thread cannot be started (the machine's thread or PID
// limit) is written by the caller itself and counted in *not_started.
int export_with_threads(const InformExport& inform, const ExportPaths& paths, int* not_started);
int export_with_one_buffer(const InformExport& inform, const ExportPaths& paths);
