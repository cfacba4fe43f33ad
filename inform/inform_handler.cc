// cwmpService::Inform: the console line, the export of every monitored
// value, and the device document, all done before the answer goes: the
// InformResponse when all of them are stored, else the fault 8002, so that
// the router sends its values again.
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "catalogue.h"
#include "console_line.h"
#include "device_document.h"
#include "internal_error_fault.h"
#include "record_values.h"
#include "soapcwmpService.h"
#include "text_helpers.h"
#include "value_export.h"

namespace {

const char *const kImsiParameter = parameter_catalogue[kExportImsiRow].name;

const char *text_or_empty(const char *text) { return text ? text : ""; }

// The IMSI of this Inform's sender lines: the value of the last X_TGT_IMSI
// entry, or null when there is none. Looked for from the end: the first
// found there is the last.
char *sender_line_imsi(const ParameterValueList *list) {
  for (int i = list ? list->__size - 1 : -1; i >= 0; --i) {
    cwmp__ParameterValueStruct *entry = usable_entry(list, i);
    if (entry && std::strcmp(entry->Name, kImsiParameter) == 0) return entry->Value;
  }
  return nullptr;
}

// "<OUI>-<ProductClass>-<SerialNumber>" percent-encoded: the device's name
// in the console line, the document and its file name.
std::string encoded_device_id(const DeviceIdStrings &device) {
  const std::string_view oui = text_or_empty(device.OUI), product_class = text_or_empty(device.ProductClass),
                         serial_number = text_or_empty(device.SerialNumber);
  std::string id;
  id.reserve(oui.size() + product_class.size() + serial_number.size() + 2);
  id.append(oui).append(1, '-').append(product_class).append(1, '-').append(serial_number);
  return url_encode(id);
}

// The console line of an Inform, built in one buffer.
std::string received_line(const std::string &encoded_id, std::time_t seconds) {
  static constexpr std::string_view kReceived = "Inform Recieved from: ", kAt = " at ";
  char digits[24];
  const char *const digits_end =
      std::to_chars(digits, digits + sizeof digits, static_cast<long long>(seconds)).ptr;  // any long long
  std::string line;
  line.reserve(kReceived.size() + encoded_id.size() + kAt.size() + sizeof digits);
  line.append(kReceived).append(encoded_id).append(kAt).append(digits, static_cast<std::size_t>(digits_end - digits));
  return line;
}

}  // namespace

int cwmpService::Inform(_cwmp__Inform *cwmp__Inform, _cwmp__InformResponse *) {
  const cwmp__DeviceIdStruct *id = cwmp__Inform ? cwmp__Inform->DeviceId : nullptr;
  DeviceIdStrings device{id ? id->Manufacturer : nullptr, id ? id->OUI : nullptr,
                         id ? id->ProductClass : nullptr, id ? id->SerialNumber : nullptr};
  const std::string encoded_id = encoded_device_id(device);
  console_line(STDERR_FILENO, received_line(encoded_id, std::time(nullptr)));

  const ParameterValueList *list =
      cwmp__Inform && cwmp__Inform->ParameterList && cwmp__Inform->ParameterList->__ptrParameterValueStruct
          ? cwmp__Inform->ParameterList
          : nullptr;

  // Settled before the first export starts and never changed after. The
  // export writes no line for an IMSI that is not usable (ValueExport in
  // export/value_export.h): its values would land under a host that names
  // no router.
  char *imsi = sender_line_imsi(list);

  // The record: short name -> value of this Inform, read by the document.
  InformRecord tr069;
  bool values_stored = true;
  {
    // Names and values point into the request's gSOAP memory, valid until
    // destroy(): every export is finished before this block ends.
    ValueExport exports(&imsi);
    record_values(list, &exports, &tr069);
    values_stored = exports.finish();
  }

  const bool document_stored = write_device_document(
      device_document_text(encoded_id, device, currentISO8601TimeUTC(), tr069), encoded_id);
  // Whatever did land stays: a retried Inform may add a second copy of it,
  // never leave fewer.
  if (!values_stored || !document_stored) return internal_error_fault(soap);
  return SOAP_OK;
}
