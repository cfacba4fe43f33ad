/*
 * Reads a file whole and cuts it at line feeds, keeping byte offsets: "ab\ncd" gives line "ab" at
 * 0 and torn "cd" at 3, while "ab\n" has no torn part.
 */
#include "source_file.h"

#include "line_file.h"

namespace shipper {

bool read_source(const std::string& path, SourceContent& content, std::string& error) {
  content = SourceContent();
  std::string text;
  if (!read_text(path, text, error)) return false;
  content.size = text.size();
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      content.torn = SourceLine{start, text.substr(start)};
      break;
    }
    content.lines.push_back({start, text.substr(start, end - start)});
    start = end + 1;
  }
  return true;
}

}  // namespace shipper
