/*
 * Reads the second out of a sender file's name and judges by the clock whether that file is
 * finished.
 */
#include "sender_file_name.h"

namespace shipper {

std::optional<std::int64_t> sender_file_second(const std::string& file_name,
                                               const std::string& name_prefix) {
  if (file_name.size() <= name_prefix.size() || file_name.compare(0, name_prefix.size(), name_prefix) != 0)
    return std::nullopt;
  const std::string digits = file_name.substr(name_prefix.size());
  if (digits.size() > 18) return std::nullopt;  // would not fit in 64 bits
  std::int64_t second = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    second = second * 10 + (c - '0');
  }
  return second;
}

// Second 100 ends at 101, so with a grace of 5 the answer turns true at 106.
bool sender_file_is_complete(std::int64_t second, std::int64_t now, int grace_seconds) {
  return now >= second + 1 + grace_seconds;
}

}  // namespace shipper
