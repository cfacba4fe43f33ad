#include "ceiling/export_work.h"

#include <utility>
#include <vector>

#include "catalogue.h"
#include "device_document.h"
#include "sim/device_identity.h"
#include "sim/lte_values.h"
#include "sim/monitored_parameters.h"
#include "text_helpers.h"
#include "value_export.h"

namespace {

// The record the handler keeps for the document: the value of each
// recorded row under its key, the first one winning. It borrows the values
// of `inform`.
InformRecord document_record(const InformExport& inform) {
  InformRecord record;
  for (const auto& v : inform.values) {
    const CatalogueRow* row = catalogue_row(v.first);
    if (row != nullptr) record.record(*row, v.second);
  }
  return record;
}

std::string document_text(const InformExport& inform) {
  const DeviceIdStrings device{inform.manufacturer.c_str(), inform.oui.c_str(),
                               inform.product_class.c_str(), inform.serial.c_str()};
  return device_document_text(inform.document_name, device, currentISO8601TimeUTC(),
                              document_record(inform));
}

// Built and written per Inform, as the handler does.
bool append_document(const InformExport& inform, const ExportPaths& paths) {
  return write_device_document(document_text(inform), inform.document_name, paths.spool_dir.c_str());
}

}  // namespace

InformExport make_inform_export(uint64_t number, int values) {
  DeviceIdentity id = device_identity(number);
  InformMeasurements m = draw_measurements(number, 0);
  InformExport e;
  e.imsi = id.imsi;
  for (int i = 0; i < values; ++i) {
    int index = i % kMonitoredCount;
    std::string value;
    append_monitored_value(&value, index, id, m, 0);
    e.values.emplace_back(kMonitoredNames[index], value);
  }
  e.document_name = url_encode(std::string(id.oui) + "-" + id.product_class + "-" + id.serial);
  e.manufacturer = id.manufacturer;
  e.oui = id.oui;
  e.product_class = id.product_class;
  e.serial = id.serial;
  e.document = document_text(e);
  return e;
}

int export_inform(const InformExport& inform, const ExportPaths& paths) {
  int failed = 0;
  // The product's export, as the handler drives it: the linked strategy
  // (threads or one buffer) given every value, then finish(). It only
  // reads the texts.
  char* imsi = const_cast<char*>(inform.imsi.c_str());
  std::vector<std::pair<char*, char*>> fields;
  fields.reserve(inform.values.size());
  for (const auto& v : inform.values)
    fields.emplace_back(const_cast<char*>(v.first.c_str()), const_cast<char*>(v.second.c_str()));
  {
    ValueExport exports(&imsi, paths.sender_prefix.c_str());
    for (auto& f : fields) exports.add(&f.first, &f.second);
    if (!exports.finish()) ++failed;
  }
  if (!append_document(inform, paths)) ++failed;
  return failed;
}
