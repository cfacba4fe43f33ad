#include "catalogue.h"

#include <cstdint>

namespace {

// The rows by a hash of their whole names, open addressing: an Inform asks
// for every name it carries, dozens of them, most sharing a long prefix, so
// a scan comparing them with 49 names costs more than one hash and one
// comparison.
constexpr std::size_t kSlots = 128;  // a power of two, above twice the rows
constexpr std::uint8_t kEmpty = 0xFF;

constexpr std::uint64_t name_hash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

constexpr std::array<std::uint8_t, kSlots> kRowOfSlot = [] {
  std::array<std::uint8_t, kSlots> slots{};
  for (auto &slot : slots) slot = kEmpty;
  for (std::size_t row = 0; row < std::size(parameter_catalogue); ++row) {
    std::size_t slot = name_hash(parameter_catalogue[row].name) % kSlots;
    while (slots[slot] != kEmpty) slot = (slot + 1) % kSlots;
    slots[slot] = static_cast<std::uint8_t>(row);
  }
  return slots;
}();
static_assert(std::size(parameter_catalogue) * 2 < kSlots);

constexpr bool names_all_differ() {
  for (std::size_t a = 0; a < std::size(parameter_catalogue); ++a)
    for (std::size_t b = a + 1; b < std::size(parameter_catalogue); ++b)
      if (std::string_view(parameter_catalogue[a].name) == parameter_catalogue[b].name) return false;
  return true;
}
static_assert(names_all_differ(), "a name found by its hash must be the only row of that name");

}  // namespace

const CatalogueRow *catalogue_row(std::string_view name) {
  for (std::size_t slot = name_hash(name) % kSlots; kRowOfSlot[slot] != kEmpty; slot = (slot + 1) % kSlots) {
    const CatalogueRow &row = parameter_catalogue[kRowOfSlot[slot]];
    if (name == row.name) return &row;
  }
  return nullptr;
}
