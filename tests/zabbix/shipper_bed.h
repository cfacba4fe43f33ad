// A bed for the shipper program under faults: a temporary sender directory
// and state directory, the real cwmp-shipper as a child process, the real
// zabbix_sender, and a recording trapper on 127.0.0.1 in its place of the
// Zabbix server, so that every value that arrives is counted.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recording_trapper.h"

namespace shipper_test {

using Lines = std::vector<std::string>;

class ShipperBed {
 public:
  ShipperBed();
  ~ShipperBed();
  ShipperBed(const ShipperBed&) = delete;
  ShipperBed& operator=(const ShipperBed&) = delete;

  const std::string& root() const { return root_; }
  std::string spool_dir() const { return root_ + "/spool"; }
  std::string state_dir() const { return root_ + "/state"; }
  std::string sender_file(std::int64_t second) const;
  RecordingTrapper& trapper() { return trapper_; }

  // A sender line with a value unique to (host, n).
  static std::string line(const std::string& host, std::int64_t second, long n);
  // Writes a whole sender file of the second.
  void write_file(std::int64_t second, const Lines& lines) const;
  void write_raw(std::int64_t second, const std::string& bytes) const;

  // Starts cwmp-shipper against the trapper; `extra` options come last
  // and so win. Its standard error is appended to log().
  void start(const Lines& extra = {});
  // Sends `signal` and waits; returns the wait status.
  int stop(int signal);
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Runs `cwmp-shipper --once` to its end; returns its exit code.
  int run_once(const Lines& extra = {});
  std::string log() const;

  // Waits up to `seconds` for `done`; true if it came.
  template <typename Done>
  static bool wait_for(double seconds, Done done);

  // Files left in a directory (hidden ones excluded).
  static Lines files_in(const std::string& dir);

 private:
  Lines arguments(const Lines& extra) const;
  pid_t spawn(const Lines& args) const;

  std::string root_;
  RecordingTrapper trapper_;
  pid_t pid_ = -1;
};

template <typename Done>
bool ShipperBed::wait_for(double seconds, Done done) {
  for (int i = 0; i < static_cast<int>(seconds * 50); ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// A small tmpfs mounted over `dir` for a full-disk bed; unmounted when
// destroyed. `mounted()` is false (with `error()`) where mounting is refused.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::string& dir, const std::string& size);
  ~SmallTmpfs();
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  // Fills the file system up to its last byte with one file; returns its path.
  std::string fill() const;

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace shipper_test
