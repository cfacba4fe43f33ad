// cwmpService::Inform: the console line, the export of every monitored
// value, and the device document, all done before the answer goes: the
// InformResponse when all of them are stored, else the fault 8002, so that
// the router sends its values again.
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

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
// entry, or null when there is none.
char *sender_line_imsi(const ParameterValueList *list) {
  char *imsi = nullptr;
  for (int i = 0; list && i < list->__size; ++i) {
    cwmp__ParameterValueStruct *entry = usable_entry(list, i);
    if (entry && std::strcmp(entry->Name, kImsiParameter) == 0) imsi = entry->Value;
  }
  return imsi;
}

}  // namespace

int cwmpService::Inform(_cwmp__Inform *cwmp__Inform, _cwmp__InformResponse *) {
  const cwmp__DeviceIdStruct *id = cwmp__Inform ? cwmp__Inform->DeviceId : nullptr;
  DeviceIdStrings device{id ? id->Manufacturer : nullptr, id ? id->OUI : nullptr,
                         id ? id->ProductClass : nullptr, id ? id->SerialNumber : nullptr};
  const std::string encoded_id = url_encode(std::string(text_or_empty(device.OUI)) + "-" +
                                            text_or_empty(device.ProductClass) + "-" +
                                            text_or_empty(device.SerialNumber));
  console_line(STDERR_FILENO, "Inform Recieved from: " + encoded_id + " at " +
                                  std::to_string(static_cast<long long>(std::time(nullptr))));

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
