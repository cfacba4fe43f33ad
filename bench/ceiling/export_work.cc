#include "ceiling/export_work.h"

#include <utility>
#include <vector>

#include "device_document.h"
#include "record_values.h"
#include "sim/device_identity.h"
#include "sim/lte_values.h"
#include "sim/monitored_parameters.h"
#include "text_helpers.h"
#include "value_export.h"

namespace {

// The Inform's values as the parameter list gSOAP hands the handler: its
// entries point into `inform`, which must outlive the list.
class ParameterList {
 public:
  explicit ParameterList(const InformExport& inform) {
    entries_.reserve(inform.values.size());
    for (const auto& v : inform.values) {
      cwmp__ParameterValueStruct entry{};
      // The handler only reads the texts.
      entry.Name = const_cast<char*>(v.first.c_str());
      entry.Value = const_cast<char*>(v.second.c_str());
      entries_.push_back(entry);
    }
    for (auto& e : entries_) pointers_.push_back(&e);
    list_.__ptrParameterValueStruct = pointers_.data();
    list_.__size = static_cast<int>(pointers_.size());
  }
  ParameterList(const ParameterList&) = delete;
  ParameterList& operator=(const ParameterList&) = delete;

  const ParameterValueList* list() const { return &list_; }

 private:
  std::vector<cwmp__ParameterValueStruct> entries_;
  std::vector<cwmp__ParameterValueStruct*> pointers_;
  ParameterValueList list_{};
};

std::string document_text(const InformExport& inform, const InformRecord& record) {
  const DeviceIdStrings device{inform.manufacturer.c_str(), inform.oui.c_str(),
                               inform.product_class.c_str(), inform.serial.c_str()};
  return device_document_text(inform.document_name, device, currentISO8601TimeUTC(), record);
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
  const ParameterList list(e);
  InformRecord record;
  record_values(list.list(), nullptr, &record);
  e.document = document_text(e, record);
  return e;
}

int export_inform(const InformExport& inform, const ExportPaths& paths) {
  int failed = 0;
  // The handler's own walk over the list (record_values) feeds the linked
  // export strategy (threads or one buffer) and the record; then finish(),
  // and the document built and written per Inform, as the handler does.
  const ParameterList list(inform);
  char* imsi = const_cast<char*>(inform.imsi.c_str());
  InformRecord record;
  {
    ValueExport exports(&imsi, paths.sender_prefix.c_str());
    record_values(list.list(), &exports, &record);
    if (!exports.finish()) ++failed;
  }
  if (!write_device_document(document_text(inform, record), inform.document_name, paths.spool_dir.c_str()))
    ++failed;
  return failed;
}
