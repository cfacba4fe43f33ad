// ValueExport without threads: finish() writes the lines itself, grouped by
// clock second into one append per sender file.
#include "value_export.h"

#include <ctime>

#include "sender_file.h"

void ValueExport::add(char **name, char **value) { entries_.push_back({name, value, imsi_, prefix_, true}); }

bool ValueExport::finish() {
  SenderLineBatch batch(prefix_);
  for (const Entry &e : entries_) (void)batch.add(std::time(nullptr), *e.imsi, *e.name, *e.value);
  const bool stored = batch.flush();
  entries_.clear();
  return stored;
}
