// Well-formed UTF-8, read one sequence at a time: shortest forms only, no
// surrogate (U+D800-U+DFFF), nothing above U+10FFFF. The one reading of
// UTF-8 of the collector's device document (which replaces what is not
// UTF-8) and the shipper's check of a sender line (which refuses it).
// Pure text work: no state; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace utf8 {

// The sequence that starts at `bytes[at]` (`at` < bytes.size()).
struct Sequence {
  // Well-formed: the bytes of the sequence (1 to 4). Not: the bytes that
  // were well-formed before it broke off, or 1 for a byte that cannot
  // start a sequence (a continuation byte, C0, C1, F5 and above). The next
  // sequence starts after them: the byte that broke a sequence starts the
  // next one.
  size_t length;
  bool well_formed;
};
[[nodiscard]] Sequence sequence_at(std::string_view bytes, size_t at);

// Where `text` stops being well-formed UTF-8: the offset of the first
// byte of the first sequence that is not, or nothing if there is none.
[[nodiscard]] std::optional<size_t> first_invalid_byte(std::string_view text);

}  // namespace utf8
