#include "utf8.h"

namespace utf8 {

Sequence sequence_at(std::string_view bytes, size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return {1, true};
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3, low = 0xA0;  // no overlong form
  } else if (lead == 0xED) {
    length = 3, high = 0x9F;  // no surrogate
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    length = 3;
  } else if (lead == 0xF0) {
    length = 4, low = 0x90;  // no overlong form
  } else if (lead == 0xF4) {
    length = 4, high = 0x8F;  // nothing above U+10FFFF
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else {
    return {1, false};  // a continuation byte, C0, C1 or F5 and above
  }
  for (size_t k = 1; k < length; ++k) {
    if (at + k >= bytes.size()) return {k, false};
    const auto byte = static_cast<unsigned char>(bytes[at + k]);
    if (byte < low || byte > high) return {k, false};
    low = 0x80, high = 0xBF;
  }
  return {length, true};
}

std::optional<size_t> first_invalid_byte(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const Sequence sequence = sequence_at(text, at);
    if (!sequence.well_formed) return at;
    at += sequence.length;
  }
  return std::nullopt;
}

}  // namespace utf8
