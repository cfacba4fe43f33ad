// A file being shipped (a claimed sender file or a held file), read as
// lines with the offset of each, so that the journal can name every line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shipper {

struct SourceLine {
  std::uint64_t offset = 0;  // of its first byte
  std::string text;          // without its line feed
};

struct SourceContent {
  std::vector<SourceLine> lines;     // lines that end in a line feed
  std::optional<SourceLine> torn;    // bytes after the last line feed, if any
  std::uint64_t size = 0;            // bytes read
};

// Reads `path` from its beginning. Errors as read_text ("gone" for ENOENT).
[[nodiscard]] bool read_source(const std::string& path, SourceContent& content, std::string& error);

}  // namespace shipper
