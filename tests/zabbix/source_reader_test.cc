// The batch source's reader: any line found from its own offset, through
// a buffer smaller than the file, and only where a line really starts.
#include "source_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "line_file.h"

namespace shipper {
namespace {

std::string temporary_file(const std::string& bytes) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/source-reader.XXXXXX";
  const int fd = mkstemp(pattern.data());
  EXPECT_GE(fd, 0);
  close(fd);
  std::string error;
  EXPECT_TRUE(replace_with_text(pattern, bytes, error)) << error;
  return pattern;
}

// Every line from offset 0 on, as the batch source reads them.
std::vector<SourceLine> all_lines(SourceReader& reader) {
  std::vector<SourceLine> lines;
  std::string text, error;
  for (std::uint64_t offset = 0, next = 0; offset < reader.lines_end(); offset = next) {
    if (reader.line_at(offset, text, next, error) != SourceReader::Read::kLine) {
      ADD_FAILURE() << "no line at " << offset << " " << error;
      break;
    }
    lines.push_back({offset, text});
  }
  return lines;
}

TEST(SourceReader, ReadsEveryLineAsTheWholeFileReaderDoes) {
  const std::string long_value(200 * 1024, 'v');  // more than the reader's buffer
  const struct {
    const char* why;
    std::string bytes;
  } kCases[] = {
      {"empty file", ""},
      {"one line", "a\n"},
      {"torn last line", "a\nbc"},
      {"only a torn line", "abc"},
      {"empty lines", "\n\n\na\n"},
      {"a line longer than the buffer, then short ones", "x\n" + long_value + "\ny\n"},
      {"a torn line longer than the buffer", "x\n" + long_value},
      {"CR and NUL are bytes of the line", std::string("a\r\n\0b\n", 6)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const std::string path = temporary_file(c.bytes);
    SourceContent whole;
    std::string error;
    ASSERT_TRUE(read_source(path, whole, error)) << error;
    SourceReader reader;
    ASSERT_TRUE(reader.open(path, error)) << error;
    EXPECT_EQ(reader.size(), c.bytes.size());
    const auto lines = all_lines(reader);
    ASSERT_EQ(lines.size(), whole.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].offset, whole.lines[i].offset);
      EXPECT_EQ(lines[i].text, whole.lines[i].text);
    }
    std::string torn;
    ASSERT_TRUE(reader.torn_text(torn, error)) << error;
    EXPECT_EQ(torn, whole.torn ? whole.torn->text : "");
    EXPECT_EQ(reader.lines_end(), whole.torn ? whole.torn->offset : c.bytes.size());
    unlink(path.c_str());
  }
}

TEST(SourceReader, AnOffsetThatIsNoLineStartIsRefused) {
  const std::string bytes = "first\nsecond\nthird";
  const std::string path = temporary_file(bytes);
  SourceReader reader;
  std::string text, error;
  ASSERT_TRUE(reader.open(path, error)) << error;
  const struct {
    const char* why;
    std::uint64_t offset;
    SourceReader::Read read;
    std::string text;
  } kCases[] = {
      {"a line in the middle, read first", 6, SourceReader::Read::kLine, "second"},
      {"then one before it", 0, SourceReader::Read::kLine, "first"},
      {"inside a line", 8, SourceReader::Read::kNoLine, ""},
      {"the torn tail is no line", 13, SourceReader::Read::kNoLine, ""},
      {"past the end", 100, SourceReader::Read::kNoLine, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    std::uint64_t next = 0;
    text.clear();
    EXPECT_EQ(reader.line_at(c.offset, text, next, error), c.read);
    EXPECT_EQ(text, c.text);
  }
  unlink(path.c_str());
}

}  // namespace
}  // namespace shipper
