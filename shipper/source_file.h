// A file being shipped (a claimed sender file or a held file), read as
// lines with the offset of each, so that the journal can name every line.
//
// SourceReader reads forward from any line start through a small buffer,
// so a batch costs the bytes of its own lines however long the file, and
// memory stays bounded by the longest line. read_source reads a small file
// whole (a held file of one batch).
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

class SourceReader {
 public:
  SourceReader() = default;
  ~SourceReader();
  SourceReader(SourceReader&& other) noexcept;
  SourceReader& operator=(SourceReader&& other) noexcept;
  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;

  // Opens `path` and notes its size now; what is appended later is not
  // read. Errors as read_text ("gone" for ENOENT).
  [[nodiscard]] bool open(const std::string& path, std::string& error);

  const std::string& path() const { return path_; }
  // Size at open, and the end of its last line feed: the bytes between
  // are a last line without its line end (a torn line).
  std::uint64_t size() const { return size_; }
  std::uint64_t lines_end() const { return lines_end_; }

  enum class Read { kLine, kNoLine, kError };
  // The line that starts at `offset`: its text and where the next one
  // starts. kNoLine when no line starts there (past the last line end, or
  // inside a line); kError with `error` when the file cannot be read.
  [[nodiscard]] Read line_at(std::uint64_t offset, std::string& text, std::uint64_t& next, std::string& error);

  // The bytes after the last line feed.
  [[nodiscard]] bool torn_text(std::string& text, std::string& error) const;

 private:
  // Makes the buffer hold [from, from + at least `want` bytes), within size_.
  [[nodiscard]] bool fill(std::uint64_t from, std::uint64_t want, std::string& error);

  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t lines_end_ = 0;
  std::string buffer_;
  std::uint64_t buffer_start_ = 0;  // file offset of buffer_[0]
};

}  // namespace shipper
