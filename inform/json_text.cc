#include "json_text.h"

#include <array>
#include <cstdint>

#include "utf8.h"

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

}  // namespace

void append_json_string(std::string *out, std::string_view bytes) {
  out->push_back('"');
  append_json_string_body(out, bytes);
  out->push_back('"');
}

void append_json_string_body(std::string *out, std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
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
        // The byte that broke a sequence is read again as the start of
        // the next one; a lone bad byte is skipped.
        const utf8::Sequence sequence = utf8::sequence_at(bytes, at);
        if (sequence.well_formed) {
          out->append(bytes.data() + at, sequence.length);
        } else {
          out->append(kReplacement, 3);
        }
        at += sequence.length;
        break;
      }
    }
  }
}
