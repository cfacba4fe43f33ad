// The test build of the server as a child process: its own working
// directory (where the runtime's debug logs go), stdout and stderr captured
// in files, stopped by PID.
#pragma once

#include <sys/types.h>

#include <string>

class ServerProcess {
 public:
  struct Options {
    // Soft limit on open descriptors of the child, 0 for unchanged.
    long max_open_files = 0;
    // Limit on the processes and threads of the child's user
    // (RLIMIT_NPROC), 0 for unchanged. The kernel never applies it to root,
    // so a child started by root then runs as unprivileged_test_uid(), and
    // its working directory and test_var_dir() are handed to that user.
    long max_processes = 0;
    // Wait until the port accepts; off for a server expected to fail.
    bool wait_until_listening = true;
    // Where the child's stdout and stderr go: files (stdout_text() and
    // stderr_text() read them), a pipe whose read end is closed before the
    // child starts, or a pipe that is full when the child starts and that
    // nobody reads until the test drains console_pipe().
    enum class Console { files, closed_pipe, full_pipe };
    Console console = Console::files;
    // The server binary; null for test_server_binary().
    const char *binary = nullptr;
    // Leave the test build's directories as they are: for beds the test
    // made there (mounts), and for a restart that must find the files of
    // the server before it.
    bool keep_var_dir = false;
  };

  // Starts the server binary of the test build on test_server_port(),
  // writing under test_var_dir(). Unless told to keep it, empties that
  // directory (only if it is the one this process made) and makes the
  // spool directory in it, so every server starts from an empty one.
  ServerProcess();
  explicit ServerProcess(Options options);
  ~ServerProcess();

  ServerProcess(const ServerProcess &) = delete;
  ServerProcess &operator=(const ServerProcess &) = delete;

  // Waits for the child to exit by itself; returns its exit status, or -1
  // when it had to be killed after `seconds`.
  int wait_for_exit(int seconds);
  // SIGTERM, then SIGKILL after a grace period.
  void stop();
  // SIGKILL at once, as a crash or an operator's kill -9 would.
  void kill_now();
  // Whether the child still runs. A child that ended (a crash, an exit) is
  // reaped here, and ended_how() then says how.
  bool running();
  // "exited with status N" or "killed by signal N" once running() or
  // wait_for_exit() saw the child end by itself; empty before.
  const std::string &ended_how() const { return ended_how_; }

  std::string stdout_text() const;
  std::string stderr_text() const;
  const std::string &work_dir() const { return work_dir_; }
  // The read end of the console pipe (Console::full_pipe), else -1.
  int console_pipe() const { return console_pipe_; }
  pid_t pid() const { return pid_; }

  // Polls until `predicate(stdout, stderr)` holds or `seconds` pass.
  template <typename Predicate>
  bool wait_for_output(Predicate predicate, double seconds = 5.0) const;

 private:
  void sleep_a_little() const;
  double elapsed_since(double start) const;
  double now() const;

  std::string work_dir_;
  void record_end(int status);

  pid_t pid_ = -1;
  int console_pipe_ = -1;
  std::string ended_how_;
};

template <typename Predicate>
bool ServerProcess::wait_for_output(Predicate predicate, double seconds) const {
  double start = now();
  while (!predicate(stdout_text(), stderr_text())) {
    if (elapsed_since(start) > seconds) return false;
    sleep_a_little();
  }
  return true;
}

// Port, directory, spool directory and sender prefix of the test servers of
// this process: a free port and a fresh directory of its own (see
// TestServerPlace), handed to the server in its environment.
int test_server_port();
std::string test_var_dir();
std::string test_spool_dir();
std::string test_sender_prefix();
// The user a child with Options::max_processes runs as when the tests run
// as root: a uid of its own per test port, so that no other process counts
// against the limit.
unsigned unprivileged_test_uid();

// The test build of the server that ServerProcess starts: the one with an
// export thread per value, or, when the test runs with the environment
// variable CWMP_TEST_EXPORT_MODE=batched, the one that appends each
// Inform's lines itself. With CWMP_TEST_CONNECTION_THREADS=pool it is the
// one serving on connection threads started beforehand, whatever the mode.
const char *test_server_binary();
// Connection threads test_server_binary() starts beforehand; 0 when it
// starts one per connection.
int test_server_connection_threads();
// The test build with a small bound on the connections served at once, and
// that bound; with CWMP_TEST_CONNECTION_THREADS=pool the build whose
// pre-started threads keep the same bound.
const char *bounded_test_server_binary();
// The test build with a new thread per connection and an export thread per
// value, whatever the environment says.
const char *per_connection_test_server_binary();
// The test build with connection threads started beforehand, and how many.
const char *pool_test_server_binary();
int pool_test_server_connection_threads();
int bounded_test_server_max_connections();

// CPU time the process `pid` has used, in clock ticks (utime + stime of
// /proc/PID/stat), or -1 when it cannot be read.
long long process_cpu_ticks(pid_t pid);
// The "Threads:" count of /proc/PID/status, or -1.
long process_threads(pid_t pid);

// Counts the occurrences of `needle` in `haystack`.
size_t count_of(const std::string &haystack, const std::string &needle);
