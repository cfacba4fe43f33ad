// The test build's own sender directory (settings::sender_prefix), which
// the real TLM_Send writes to. The packaging tests' collector writes there
// too: tests using it take turns with them (see units.cmake), pick out the
// lines of their own IMSIs and remove nothing.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "build_settings.h"
#include "sender_file.h"
#include "test_files.h"

namespace units_test {

// Creates the directory of settings::sender_prefix if needed.
inline void ensure_sender_directory() {
  std::string prefix = settings::sender_prefix;
  std::string dir = prefix.substr(0, prefix.rfind('/'));
  for (size_t slash = 1; slash != std::string::npos;) {
    slash = dir.find('/', slash + 1);
    std::string part = dir.substr(0, slash);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
      throw std::runtime_error("cannot create " + part);
  }
}

// An IMSI that no other test process, and no other call in this process,
// uses: the process id, a counter and the clock's nanoseconds.
inline std::string unique_imsi_base() {
  static std::atomic<int> calls{0};
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return "99" + std::to_string(::getpid()) + "x" + std::to_string(calls++) + "x" +
         std::to_string(now.tv_nsec) + "x";
}

struct SenderFileLines {
  std::time_t seconds;
  std::string path;
  std::vector<std::string> lines;  // all lines, without line feed
};

// The existing sender files of the seconds from `first` to `last`.
inline std::vector<SenderFileLines> sender_files_between(std::time_t first, std::time_t last) {
  std::vector<SenderFileLines> files;
  for (std::time_t t = first; t <= last; ++t) {
    std::string path = sender_file_path(settings::sender_prefix, t);
    if (!file_exists(path)) continue;
    files.push_back({t, path, split_lines(read_file(path))});
  }
  return files;
}

}  // namespace units_test
