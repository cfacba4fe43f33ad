#include "catalogue.h"

#include <cstdint>
#include <cstring>

namespace {

// The rows by a hash of their names, open addressing: an Inform asks for
// every name it carries, dozens of them, and a scan comparing each with up
// to 49 names costs more than one hash and one comparison.
constexpr std::size_t kSlots = 128;  // 2^7, the hash's bits; above twice the rows
constexpr std::uint8_t kEmpty = 0xFF;

// The names share long prefixes and differ near their ends: the last eight
// bytes and the length tell them apart, and cost one load and a multiply.
constexpr std::size_t name_hash(std::string_view name) {
  std::uint64_t tail = 0;
  for (std::size_t i = name.size() < 8 ? 0 : name.size() - 8; i < name.size(); ++i)
    tail = tail << 8 | static_cast<unsigned char>(name[i]);
  return static_cast<std::size_t>(((tail ^ name.size()) * 0x9E3779B97F4A7C15ull) >> 57);
}

// The same hash at run time, the last eight bytes read in one load (the
// loop above reads them most significant first: a big-endian load).
std::size_t name_hash_at_run_time(std::string_view name) {
  if (name.size() < 8) return name_hash(name);
  std::uint64_t tail;
  std::memcpy(&tail, name.data() + name.size() - 8, sizeof tail);
  if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) tail = __builtin_bswap64(tail);
  return static_cast<std::size_t>(((tail ^ name.size()) * 0x9E3779B97F4A7C15ull) >> 57);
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

// The rows' name lengths, so that a look-up compares lengths before bytes.
constexpr std::array<std::uint8_t, std::size(parameter_catalogue)> kNameLength = [] {
  std::array<std::uint8_t, std::size(parameter_catalogue)> lengths{};
  for (std::size_t row = 0; row < lengths.size(); ++row)
    lengths[row] = static_cast<std::uint8_t>(std::string_view(parameter_catalogue[row].name).size());
  return lengths;
}();
static_assert([] {
  for (const CatalogueRow &row : parameter_catalogue)
    if (std::string_view(row.name).size() > 0xFF) return false;
  return true;
}());

}  // namespace

const CatalogueRow *catalogue_row(std::string_view name) {
  for (std::size_t slot = name_hash_at_run_time(name) % kSlots; kRowOfSlot[slot] != kEmpty;
       slot = (slot + 1) % kSlots) {
    const std::uint8_t row = kRowOfSlot[slot];
    if (name.size() == kNameLength[row] && std::memcmp(name.data(), parameter_catalogue[row].name, name.size()) == 0)
      return &parameter_catalogue[row];
  }
  return nullptr;
}
