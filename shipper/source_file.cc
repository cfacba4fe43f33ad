#include "source_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "line_file.h"

namespace shipper {
namespace {

constexpr std::uint64_t kChunk = 64 * 1024;

std::string read_error(const std::string& path) { return "cannot read " + path + ": " + std::strerror(errno); }

// pread until `size` bytes or the end of the file.
ssize_t read_at(int fd, char* data, size_t size, std::uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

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

SourceReader::~SourceReader() {
  if (fd_ >= 0) close(fd_);
}

SourceReader::SourceReader(SourceReader&& other) noexcept { *this = std::move(other); }

SourceReader& SourceReader::operator=(SourceReader&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    size_ = other.size_;
    lines_end_ = other.lines_end_;
    buffer_ = std::move(other.buffer_);
    buffer_start_ = other.buffer_start_;
    other.fd_ = -1;
  }
  return *this;
}

bool SourceReader::open(const std::string& path, std::string& error) {
  *this = SourceReader();
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error = errno == ENOENT ? "gone" : "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    error = read_error(path);
    return false;
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  // The last line feed, searched from the end: only a torn tail is read.
  std::string chunk;
  for (std::uint64_t end = size_; end > 0;) {
    const std::uint64_t start = end > kChunk ? end - kChunk : 0;
    chunk.resize(end - start);
    const ssize_t n = read_at(fd_, chunk.data(), chunk.size(), start);
    if (n < 0) {
      error = read_error(path);
      return false;
    }
    chunk.resize(static_cast<size_t>(n));
    const auto feed = chunk.rfind('\n');
    if (feed != std::string::npos) {
      lines_end_ = start + feed + 1;
      break;
    }
    end = start;
  }
  return true;
}

bool SourceReader::fill(std::uint64_t from, std::uint64_t want, std::string& error) {
  const std::uint64_t size = std::min(want, size_ - std::min(from, size_));
  buffer_.resize(static_cast<size_t>(size));
  buffer_start_ = from;
  const ssize_t n = read_at(fd_, buffer_.data(), buffer_.size(), from);
  if (n < 0) {
    buffer_.clear();
    error = read_error(path_);
    return false;
  }
  buffer_.resize(static_cast<size_t>(n));
  return true;
}

SourceReader::Read SourceReader::line_at(std::uint64_t offset, std::string& text, std::uint64_t& next,
                                         std::string& error) {
  if (fd_ < 0 || offset >= lines_end_) return Read::kNoLine;
  // A line starts at 0 or after a line feed: the byte before is read too.
  const std::uint64_t from = offset == 0 ? 0 : offset - 1;
  std::uint64_t want = kChunk;
  for (bool refilled = false;; refilled = true) {
    const bool inside = from >= buffer_start_ && offset <= buffer_start_ + buffer_.size();
    const size_t begin = static_cast<size_t>(offset - (inside ? buffer_start_ : 0));
    const auto feed = inside ? buffer_.find('\n', begin) : std::string::npos;
    if (feed != std::string::npos) {
      if (offset > 0 && buffer_[begin - 1] != '\n') return Read::kNoLine;
      text.assign(buffer_, begin, feed - begin);
      next = buffer_start_ + feed + 1;
      return Read::kLine;
    }
    if (refilled && buffer_start_ + buffer_.size() >= lines_end_) return Read::kNoLine;  // changed under us
    if (refilled) want *= 2;  // a line longer than the buffer
    if (!fill(from, want, error)) return Read::kError;
  }
}

bool SourceReader::torn_text(std::string& text, std::string& error) const {
  text.assign(static_cast<size_t>(size_ - lines_end_), '\0');
  const ssize_t n = read_at(fd_, text.data(), text.size(), lines_end_);
  if (n < 0) {
    error = read_error(path_);
    return false;
  }
  text.resize(static_cast<size_t>(n));
  return true;
}

}  // namespace shipper
