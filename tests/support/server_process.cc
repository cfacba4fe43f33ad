#include "server_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "raw_http.h"
#include "test_server_place.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A pipe filled up to the last byte; both ends blocking again.
// Copies the executable at FROM to TO, readable and executable by anyone.
std::string copy_executable(const std::string &from, const std::string &to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec);
  return to;
}

// A pipe filled up to the last byte; both ends blocking again.
void fill_pipe(int write_end) {
  int flags = fcntl(write_end, F_GETFL);
  // Nobody reads the pipe yet, so a blocking write would hang once it is full.
  fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
  char block[4096] = {};
  while (write(write_end, block, sizeof block) > 0) {
  }
  // A pipe refuses a small block that does not fit whole, so some room may be left; single bytes
  // use it up.
  while (write(write_end, block, 1) > 0) {
  }
  fcntl(write_end, F_SETFL, flags);
}

}  // namespace

int test_server_port() { return TestServerPlace::of_this_process().port(); }
std::string test_var_dir() { return TestServerPlace::of_this_process().var_dir(); }
std::string test_spool_dir() { return test_var_dir() + "/json_data/"; }
std::string test_sender_prefix() { return test_var_dir() + "/tlm_sender-"; }
// The harness gives out ports from 10000 to 18499, so the uid is simply 40000 plus the port: port
// 12345 gives 52345.
unsigned unprivileged_test_uid() { return 40000u + static_cast<unsigned>(test_server_port()) % 20000u; }

namespace {

bool on_connection_threads() {
  const char *threads = std::getenv("CWMP_TEST_CONNECTION_THREADS");
  return threads && std::string(threads) == "pool";
}

}  // namespace

const char *test_server_binary() {
  if (on_connection_threads()) return pool_test_server_binary();
  const char *mode = std::getenv("CWMP_TEST_EXPORT_MODE");
  return mode && std::string(mode) == "batched" ? CWMP_TEST_SERVER_BATCHED : CWMP_TEST_SERVER;
}

int test_server_connection_threads() { return on_connection_threads() ? pool_test_server_connection_threads() : 0; }

const char *pool_test_server_binary() { return CWMP_TEST_SERVER_POOL; }
int pool_test_server_connection_threads() { return CWMP_TEST_MAX_CONNECTIONS; }

const char *bounded_test_server_binary() {
  return on_connection_threads() ? pool_test_server_binary() : CWMP_TEST_SERVER_BOUNDED;
}
int bounded_test_server_max_connections() { return CWMP_TEST_MAX_CONNECTIONS; }

long long process_cpu_ticks(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The command name in parentheses may hold blanks: count from its end.
  size_t end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  // Starting at -1 tells a line that ends too early from a process that has used no ticks.
  long long utime = -1, stime = -1;
  // Fields 3 to 15 of stat(5); utime and stime are 14 and 15.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) utime = std::stoll(field);
    if (number == 15) stime = std::stoll(field);
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

long process_threads(pid_t pid) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stol(line.substr(8));
  return -1;
}

size_t count_of(const std::string &haystack, const std::string &needle) {
  size_t n = 0;
  // Resumes after the whole match, so overlaps are not counted: "aaa" holds "aa" once. The needle
  // must not be empty, as the search would then never advance.
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size()))
    ++n;
  return n;
}

namespace {

// Empties the directory this process's harness made (and only that one) and
// makes its spool directory again.
void reset_test_var_dir() {
  // Throws when the marker is not this process's, before anything is removed.
  fs::path var = TestServerPlace::of_this_process().var_dir_to_empty();
  for (const auto &entry : fs::directory_iterator(var)) {
    // The marker stays, because the next reset and the final removal check it again.
    if (entry.path().filename() != TestServerPlace::kMarker) fs::remove_all(entry.path());
  }
  fs::create_directories(var / "json_data");
}

}  // namespace

ServerProcess::ServerProcess() : ServerProcess(Options{}) {}

ServerProcess::ServerProcess(Options options) {
  if (!options.keep_var_dir) reset_test_var_dir();
  char pattern[] = "/tmp/cwmp-server-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  work_dir_ = pattern;

  int console[2] = {-1, -1};
  if (options.console != Options::Console::files) {
    if (pipe(console) != 0) throw std::runtime_error("pipe failed");
    if (options.console == Options::Console::full_pipe) fill_pipe(console[1]);
  }
  if (options.console == Options::Console::closed_pipe) {
    close(console[0]);
    console[0] = -1;
  }

  // A child that drops to an unprivileged user may not reach the build
  // tree (a checkout under /root, mode 0700): it runs a copy of the binary
  // in its own work directory.
  std::string server = options.binary ? options.binary : test_server_binary();
  if (options.max_processes > 0 && geteuid() == 0) server = copy_executable(server, work_dir_ + "/server");

  // Made before the fork: the child only calls what is safe there.
  const std::string var_dir = test_var_dir();
  const std::string spool_dir = var_dir + "/json_data";
  const std::string port_text = std::to_string(test_server_port());
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    if (chdir(work_dir_.c_str()) != 0) _exit(127);
    int out = console[1], err = console[1];
    if (options.console == Options::Console::files) {
      out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // The server starts with only the three standard descriptors, as it
    // would from a shell, whatever the test process holds.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (options.max_open_files > 0) {
      rlimit limit{static_cast<rlim_t>(options.max_open_files), static_cast<rlim_t>(options.max_open_files)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (options.max_processes > 0) {
      rlimit limit{static_cast<rlim_t>(options.max_processes), static_cast<rlim_t>(options.max_processes)};
      if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(127);
      if (geteuid() == 0) {
        uid_t uid = unprivileged_test_uid();
        for (const char *dir : {".", var_dir.c_str(), spool_dir.c_str()})
          if (chown(dir, uid, uid) != 0) _exit(127);
        if (fchown(STDOUT_FILENO, uid, uid) != 0 || fchown(STDERR_FILENO, uid, uid) != 0) _exit(127);
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(127);
      }
    }
    // The test build reads its port and directory from these.
    if (setenv("CWMP_TEST_PORT", port_text.c_str(), 1) != 0 || setenv("CWMP_TEST_VAR_DIR", var_dir.c_str(), 1) != 0)
      _exit(127);
    execl(server.c_str(), server.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  if (console[1] >= 0) close(console[1]);
  console_pipe_ = console[0];
  if (!options.wait_until_listening) return;
  double start = now();
  while (!port_accepts(test_server_port())) {
    if (elapsed_since(start) > 10.0) {
      stop();
      throw std::runtime_error("the test server did not start listening on port " + port_text +
                               "; its stderr: " + stderr_text());
    }
    sleep_a_little();
  }
  // The probe was a connection too: wait for its notice, so that tests
  // count only their own.
  if (options.console != Options::Console::files) return;
  wait_for_output([](const std::string &, const std::string &err) {
    return err.find("A connection Arrived....\n") != std::string::npos;
  });
}

ServerProcess::~ServerProcess() {
  // The child ends before its working directory is removed, since it may write there until then.
  stop();
  if (console_pipe_ >= 0) close(console_pipe_);
  std::error_code ignored;
  fs::remove_all(work_dir_, ignored);
}

// Also returns -1 when there is no child or a signal killed it. In the signal case ended_how() is
// set; after a time-out it is not, because stop() records nothing.
int ServerProcess::wait_for_exit(int seconds) {
  if (pid_ <= 0) return -1;
  double start = now();
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (elapsed_since(start) > seconds) {
      stop();
      return -1;
    }
    sleep_a_little();
  }
  pid_ = -1;
  record_end(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ServerProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  // Once reaped, the number may be given to another process, so it must not be signalled or waited
  // for again.
  pid_ = -1;
  record_end(status);
  return false;
}

void ServerProcess::record_end(int status) {
  if (WIFEXITED(status)) ended_how_ = "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) ended_how_ = "killed by signal " + std::to_string(WTERMSIG(status));
}

// Does nothing without a child, so the destructor can follow an earlier stop() or kill_now().
// SIGKILL cannot be caught, which is why the wait after it may block.
void ServerProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  double start = now();
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (elapsed_since(start) > 5.0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    sleep_a_little();
  }
  pid_ = -1;
}

void ServerProcess::kill_now() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  // Reaps the child before returning, so a server started next does not meet this one still
  // running. ended_how() stays as it was.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

// A file that cannot be opened reads as empty, which is the result when the console is a pipe.
std::string ServerProcess::stdout_text() const { return read_file(work_dir_ + "/stdout.txt"); }
std::string ServerProcess::stderr_text() const { return read_file(work_dir_ + "/stderr.txt"); }

void ServerProcess::sleep_a_little() const { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

double ServerProcess::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ServerProcess::elapsed_since(double start) const { return now() - start; }
