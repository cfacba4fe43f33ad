#include "catalogue.h"

// Linear scans: 49 rows, stopping at the first equal name.

const CatalogueRow *catalogue_row(std::string_view name) {
  for (const auto &row : parameter_catalogue) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

bool is_monitored(std::string_view name) {
  for (std::string_view key : tlm_keys) {
    if (key == name) return true;
  }
  return false;
}

const char *short_name_of(std::string_view name) {
  for (const auto &row : parameter_catalogue) {
    if (row.short_name != nullptr && name == row.name) return row.short_name;
  }
  return nullptr;
}
