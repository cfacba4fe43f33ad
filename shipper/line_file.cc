/*
 * Reads whole files into memory, and replaces them through a synced temporary file and a rename.
 * The line versions only split or join text around read_text and replace_with_text. A failure
 * returns false with the reason in `error`; success leaves `error` as it was.
 */
#include "line_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "write_all.h"

namespace shipper {
namespace {

// The default reads errno at each call, so the message has to be built before close() or unlink(),
// which can change it.
std::string system_error(const std::string& what, const std::string& path, int error = errno) {
  return what + " " + path + ": " + std::strerror(error);
}

// Takes over `fd` and closes it on success and failure alike; removing the file after a failure is
// left to the caller.
bool write_and_close(int fd, const std::string& text, const std::string& path, std::string& error) {
  const WriteAllResult written = write_all(fd, text);
  if (written.error != 0) {
    error = system_error("cannot write", path, written.error);
    close(fd);
    return false;
  }
  // Synced before the caller renames: otherwise a crash could leave the final name on a file whose
  // data never reached the disk.
  if (fsync(fd) != 0) {
    error = system_error("cannot write", path);
    close(fd);
    return false;
  }
  if (close(fd) != 0) {
    error = system_error("cannot close", path);
    return false;
  }
  return true;
}

// A rename is durable once its directory is synced.
bool sync_directory(const std::string& dir, std::string& error) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) {
    error = system_error("cannot sync directory", dir);
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  return true;
}

}  // namespace

std::string base_name(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string directory_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // "x" gives ".", "/x" gives "/" and "a/b" gives "a", so the result is never empty.
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool read_text(const std::string& path, std::string& text, std::string& error) {
  text.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // load_journal compares with this exact word.
    error = errno == ENOENT ? "gone" : system_error("cannot open", path);
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      error = system_error("cannot read", path);
      close(fd);
      return false;
    }
  }
  close(fd);
  return true;
}

bool read_lines(const std::string& path, std::vector<std::string>& lines, std::string& error) {
  lines.clear();
  std::string text;
  if (!read_text(path, text, error)) return false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // For "a\n" this makes `start` 2, the size of the text, so the final line feed adds no empty
    // line.
    start = end + 1;
  }
  return true;
}

bool replace_with_text(const std::string& path, const std::string& text, std::string& error) {
  const std::string dir = directory_of(path);
  // A leading dot keeps the temporary file out of every directory scan.
  const std::string temporary = dir + "/." + base_name(path) + ".partial";
  // O_TRUNC clears what a crash may have left under this fixed name.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
  if (fd < 0) {
    error = system_error("cannot create", temporary);
    return false;
  }
  if (!write_and_close(fd, text, temporary, error)) {
    unlink(temporary.c_str());
    return false;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    error = system_error("cannot rename to", path);
    unlink(temporary.c_str());
    return false;
  }
  // If this fails the rename has already happened: `path` holds the new text, but it may not
  // survive a crash.
  return sync_directory(dir, error);
}

bool replace_with_lines(const std::string& path, const std::vector<std::string>& lines, std::string& error) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  return replace_with_text(path, text, error);
}

bool make_directories(const std::string& path, std::string& error) {
  // Starts at 1 so that a leading slash gives no empty prefix: "/a/b" makes "/a" at 2 and "/a/b"
  // at 4.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string prefix = path.substr(0, at);
    if (mkdir(prefix.c_str(), 0750) != 0 && errno != EEXIST) {
      error = system_error("cannot create directory", prefix);
      return false;
    }
  }
  return true;
}

}  // namespace shipper
