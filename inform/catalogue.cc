#include "catalogue.h"

const CatalogueRow *catalogue_row(std::string_view name) {
  for (const auto &row : parameter_catalogue) {
    if (name == row.name) return &row;
  }
  return nullptr;
}
