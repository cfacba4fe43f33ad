// Small file helpers for the unit tests: a private temporary directory per
// test, and whole-file reads.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace units_test {

// A directory of its own under /tmp, removed with all its files at the end.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/cwmp-units-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    for (const std::string &name : file_names()) ::unlink((path_ + "/" + name).c_str());
    ::rmdir(path_.c_str());
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  // The path with a final slash, as directory settings have it.
  std::string slash() const { return path_ + "/"; }

  // Names of the files in it, sorted.
  std::vector<std::string> file_names() const { return list_directory(path_); }

  static std::vector<std::string> list_directory(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = ::opendir(dir.c_str())) {
      while (dirent *e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

inline bool file_exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The lines of `text`, each without its line feed; a last piece without one
// is returned too.
inline std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Returns once the clock has just turned to a new second: a failure
// reported after it is not held back by one reported earlier in this process
// (the reporter prints at most once a second per kind).
inline void wait_for_next_second() {
  std::time_t start = std::time(nullptr);
  while (std::time(nullptr) == start) ::usleep(1000);
}

}  // namespace units_test
