// ValueExport without threads: finish() writes the lines itself, grouped by
// clock second into one append per sender file.
#include "value_export.h"

#include <ctime>

#include "sender_file.h"

void ValueExport::add(char **name, char **value) {
  if (host_) entries_.push_back({name, value, &*host_, nullptr, prefix_, true});
}

void ValueExport::add(char **name, char **value, const SenderLineKey &key) {
  if (host_) entries_.push_back({name, value, &*host_, &key, prefix_, true});
}

bool ValueExport::finish() {
  SenderLineBatch batch(prefix_);
  for (const Entry &e : entries_) {
    if (*e.name == nullptr || *e.value == nullptr) continue;
    if (e.key != nullptr) {
      batch.add(std::time(nullptr), *e.host, *e.key, *e.value);
    } else {
      batch.add(std::time(nullptr), *e.host, *e.name, *e.value);
    }
  }
  const bool stored = batch.flush();
  entries_.clear();
  return stored;
}
