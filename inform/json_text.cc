#include "json_text.h"

#include <array>
#include <cstdint>

namespace {

// What a byte needs when it stands outside a multi-byte sequence.
enum ByteClass : std::uint8_t {
  plain,       // copied as it is
  short_form,  // backslash and one letter
  code_form,   // \u00xx
  multi_byte,  // 0x80 and above: checked as UTF-8
};

constexpr std::array<ByteClass, 256> kByteClasses = [] {
  std::array<ByteClass, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20) {
      classes[b] = code_form;
    } else if (b >= 0x80) {
      classes[b] = multi_byte;
    } else {
      classes[b] = plain;
    }
  }
  for (int b : {'\b', '\t', '\n', '\f', '\r', '"', '\\'}) classes[b] = short_form;
  return classes;
}();

char short_form_letter(unsigned char byte) {
  switch (byte) {
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return static_cast<char>(byte);  // '"' and '\'
  }
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at `at` (2 to 4), or the number
// of its bytes that were well-formed before it broke off (0 to 3), negated.
// The ranges are those of well-formed UTF-8: no overlong form, no
// surrogate, nothing above U+10FFFF.
int utf8_sequence(std::string_view bytes, size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  int length;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3, low = 0xA0;
  } else if (lead == 0xED) {
    length = 3, high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    length = 3;
  } else if (lead == 0xF0) {
    length = 4, low = 0x90;
  } else if (lead == 0xF4) {
    length = 4, high = 0x8F;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else {
    return 0;  // a continuation byte, C0, C1 or F5 and above
  }
  for (int k = 1; k < length; ++k) {
    if (at + k >= bytes.size()) return -k;
    const auto byte = static_cast<unsigned char>(bytes[at + k]);
    if (byte < low || byte > high) return -k;
    low = 0x80, high = 0xBF;
  }
  return length;
}

}  // namespace

void append_json_string(std::string *out, std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  out->push_back('"');
  size_t at = 0;
  while (at < bytes.size()) {
    // The run of bytes copied unchanged, in one append.
    size_t run = at;
    while (run < bytes.size() && kByteClasses[static_cast<unsigned char>(bytes[run])] == plain) ++run;
    out->append(bytes.data() + at, run - at);
    at = run;
    if (at == bytes.size()) break;

    const auto byte = static_cast<unsigned char>(bytes[at]);
    switch (kByteClasses[byte]) {
      case plain:
        break;
      case short_form:
        out->push_back('\\');
        out->push_back(short_form_letter(byte));
        ++at;
        break;
      case code_form: {
        const char code[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]};
        out->append(code, sizeof code);
        ++at;
        break;
      }
      case multi_byte: {
        const int length = utf8_sequence(bytes, at);
        if (length > 0) {
          out->append(bytes.data() + at, static_cast<size_t>(length));
          at += static_cast<size_t>(length);
        } else {
          // The byte that broke the sequence is read again as the start of
          // the next one; a lone bad byte is skipped.
          out->append(kReplacement, 3);
          at += length == 0 ? 1 : static_cast<size_t>(-length);
        }
        break;
      }
    }
  }
  out->push_back('"');
}
