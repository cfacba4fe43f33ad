#include "record_values.h"

#include "catalogue.h"

cwmp__ParameterValueStruct *usable_entry(const ParameterValueList *list, int i) {
  cwmp__ParameterValueStruct *entry = list->__ptrParameterValueStruct[i];
  return entry && entry->Name && entry->Value ? entry : nullptr;
}

void record_values(const ParameterValueList *list, ValueExport *exports, InformRecord *record) {
  for (int i = 0; list && i < list->__size; ++i) {
    cwmp__ParameterValueStruct *entry = usable_entry(list, i);
    const CatalogueRow *row = entry ? catalogue_row(entry->Name) : nullptr;
    if (!row) continue;
    if (exports) exports->add(&entry->Name, &entry->Value);
    // The record keeps the first value under a short name. So the
    // document's IMSI leaves show the first IMSI entry (row 15 before row
    // 28 gives row 15's), while the sender lines use the last X_TGT_IMSI
    // (the handler's sender_line_imsi).
    record->record(*row, entry->Value);
  }
}
