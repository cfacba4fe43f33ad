// The per-Inform export work of the collector, without the SOAP runtime,
// through the collector's own code (inform/'s walk over the parameter list,
// export/, writer/, inform/'s document): one sender line per monitored
// value appended to the current second's sender file, then the device
// document written to its spool file. The values are given, as a
// parameter list like the one gSOAP decodes, to the handler's
// record_values (inform/record_values.h), which feeds the product's
// ValueExport (export/value_export.h) in the form
// the program links, as the server programs do: ceiling_export-threads an
// export thread per value, ceiling_export-buffer one append per sender
// file.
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

// Exports `inform` as the handler does; returns the number of stores that
// failed (its values, its document).
int export_inform(const InformExport& inform, const ExportPaths& paths);
