// The handler's walk over an Inform's parameter list: which entries it
// exports and records. Kept apart from the handler so that the export
// ceiling of bench/ drives the same walk.
#pragma once

#include "device_document.h"
#include "soapStub.h"
#include "value_export.h"

// An entry the handler can use: present, with a name and a value; else null.
// Inline: the handler asks it of every entry, twice.
inline cwmp__ParameterValueStruct *usable_entry(const ParameterValueList *list, int i) {
  cwmp__ParameterValueStruct *entry = list->__ptrParameterValueStruct[i];
  return entry && entry->Name && entry->Value ? entry : nullptr;
}

// Hands every usable entry of `list` (null: none) whose name the catalogue
// monitors to `exports` (null: only the record is made), in list order,
// and records its value under the row's short name in `record`. Names and values are borrowed from the
// list's memory, which must stay valid until exports->finish() has
// returned and while the record is read.
void record_values(const ParameterValueList *list, ValueExport *exports, InformRecord *record);
