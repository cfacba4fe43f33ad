#include "text_helpers.h"

std::string iso8601_time_utc(std::time_t seconds) {
  struct tm fields;
  if (gmtime_r(&seconds, &fields) == nullptr) return std::string();
  // "+0000" comes from %z: a gmtime_r breakdown has tm_gmtoff 0. The process
  // never calls setlocale, so strftime runs in the "C" locale.
  char text[64];
  size_t n = std::strftime(text, sizeof text, "%FT%T%z", &fields);
  return std::string(text, n);
}

std::string currentISO8601TimeUTC() { return iso8601_time_utc(std::time(nullptr)); }

std::string url_encode(const std::string &value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(value.size() * 3);
  for (char c : value) {
    unsigned char byte = static_cast<unsigned char>(c);
    // Spelled out rather than isalnum(): letters of the "C" locale only,
    // whatever locale a linked library may set.
    bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                      (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' ||
                      byte == '.' || byte == '~';
    if (unreserved) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}
