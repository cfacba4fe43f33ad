#include "record_values.h"

#include <vector>

#include "catalogue.h"

namespace {

// The sender-line key of every catalogue row, composed once: the names are
// constants, and every Inform writes a line under most of them.
const SenderLineKey &sender_key_of(const CatalogueRow &row) {
  static const std::vector<SenderLineKey> keys = [] {
    std::vector<SenderLineKey> made;
    made.reserve(std::size(parameter_catalogue));
    for (const CatalogueRow &r : parameter_catalogue) made.emplace_back(r.name);
    return made;
  }();
  return keys[static_cast<std::size_t>(&row - parameter_catalogue)];
}

}  // namespace

void record_values(const ParameterValueList *list, ValueExport *exports, InformRecord *record) {
  for (int i = 0; list && i < list->__size; ++i) {
    cwmp__ParameterValueStruct *entry = usable_entry(list, i);
    const CatalogueRow *row = entry ? catalogue_row(entry->Name) : nullptr;
    if (!row) continue;
    // The row's name is the entry's, byte for byte (catalogue_row).
    if (exports) exports->add(&entry->Name, &entry->Value, sender_key_of(*row));
    // The record keeps the first value under a short name. So the
    // document's IMSI leaves show the first IMSI entry (row 15 before row
    // 28 gives row 15's), while the sender lines use the last X_TGT_IMSI
    // (the handler's sender_line_imsi).
    record->record(*row, entry->Value);
  }
}
