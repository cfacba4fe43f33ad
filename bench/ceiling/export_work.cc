#include "ceiling/export_work.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <system_error>
#include <thread>

#include "catalogue.h"
#include "device_document.h"
#include "sender_file.h"
#include "sim/device_identity.h"
#include "sim/lte_values.h"
#include "sim/monitored_parameters.h"
#include "text_helpers.h"
#include "tlm_send.h"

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

namespace {

// One export thread's work, as the collector's: clock, line, append.
void export_one_value(const InformExport& inform, const ExportPaths& paths,
                      const std::pair<std::string, std::string>& v, std::atomic<int>* failed) {
  if (!export_to_sender_file(paths.sender_prefix.c_str(), v.first.c_str(), v.second.c_str(), inform.imsi.c_str()))
    failed->fetch_add(1);
}

}  // namespace

int export_with_threads(const InformExport& inform, const ExportPaths& paths, int* not_started) {
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  threads.reserve(inform.values.size());
  for (const auto& v : inform.values) {
    try {
      threads.emplace_back(export_one_value, std::cref(inform), std::cref(paths), std::cref(v), &failed);
    } catch (const std::system_error&) {
      ++*not_started;
      export_one_value(inform, paths, v, &failed);
    }
  }
  for (auto& t : threads) t.join();
  if (!append_document(inform, paths)) failed.fetch_add(1);
  return failed.load();
}

int export_with_one_buffer(const InformExport& inform, const ExportPaths& paths) {
  int failed = 0;
  // The collector's batched export: one append per sender file.
  SenderLineBatch batch(paths.sender_prefix.c_str());
  for (const auto& v : inform.values) (void)batch.add(std::time(nullptr), inform.imsi.c_str(), v.first, v.second);
  if (!batch.flush()) ++failed;
  if (!append_document(inform, paths)) ++failed;
  return failed;
}
