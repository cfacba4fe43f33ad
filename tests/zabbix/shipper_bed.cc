/*
 * Runs the real shipper as a child process inside a private temporary directory, with its values
 * going to the bed's own trapper. A test writes sender files into the spool, then either starts a
 * long-running shipper and stops it with a signal, or runs a single pass to its end. Both ways
 * build the same options and share one log file, so output adds up over restarts. A separate
 * helper mounts a small tmpfs and fills it to produce a full disk.
 */
#include "shipper_bed.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace shipper_test {

ShipperBed::ShipperBed() {
  const char* tmp = getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so the pattern holds the
  // real path only after the call.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/shipper-bed.XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  mkdir(spool_dir().c_str(), 0755);
}

ShipperBed::~ShipperBed() {
  // The child is killed and reaped before its directory is deleted, or it could go on writing
  // there.
  if (pid_ > 0) stop(SIGKILL);
  std::system(("rm -rf '" + root_ + "'").c_str());
}

std::string ShipperBed::sender_file(std::int64_t second) const {
  return spool_dir() + "/tlm_sender-" + std::to_string(second);
}

std::string ShipperBed::line(const std::string& host, std::int64_t second, long n) {
  return host + " InternetGatewayDevice.DeviceInfo.UpTime " + std::to_string(second) + " \"" + std::to_string(n) +
         "\"";
}

void ShipperBed::write_file(std::int64_t second, const Lines& lines) const {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  write_raw(second, text);
}

void ShipperBed::write_raw(std::int64_t second, const std::string& bytes) const {
  // Append mode lets a test build one second's file in several steps, including a last line
  // without its newline.
  std::ofstream(sender_file(second), std::ios::binary | std::ios::app) << bytes;
}

Lines ShipperBed::arguments(const Lines& extra) const {
  Lines args = {CWMP_SHIPPER,
                "--sender-prefix=" + spool_dir() + "/tlm_sender-",
                "--state-dir=" + state_dir(),
                "--zabbix-server=127.0.0.1",
                "--zabbix-port=" + std::to_string(trapper_.port()),
                "--sender=" ZABBIX_SENDER,
                "--grace=0",
                "--settle=0.05",
                "--poll=0.05",
                "--max-backoff=1",
                "--self-monitor=0"};  // its samples would go to the trapper too
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

pid_t ShipperBed::spawn(const Lines& args) const {
  // These pointers refer into args, which has to stay alive and unchanged until the exec.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string log_path = root_ + "/shipper.log";
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(fd, 2);
    execv(argv[0], argv.data());
    // _exit keeps the forked copy from running the test program's exit handlers or flushing its
    // buffers twice. A failed exec shows up as exit code 127 in run_once.
    _exit(127);
  }
  return pid;
}

void ShipperBed::start(const Lines& extra) { pid_ = spawn(arguments(extra)); }

int ShipperBed::stop(int signal) {
  int status = 0;
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  waitpid(pid_, &status, 0);
  // Forgetting the reaped pid keeps a second stop, or the destructor, from signalling an unrelated
  // process that got the same number.
  pid_ = -1;
  return status;
}

int ShipperBed::run_once(const Lines& extra) {
  Lines args = arguments(extra);
  args.push_back("--once");
  // The pid stays local, so a shipper begun with start is left alone.
  const pid_t pid = spawn(args);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ShipperBed::log() const {
  std::ifstream in(root_ + "/shipper.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Lines ShipperBed::files_in(const std::string& dir) {
  Lines names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

SmallTmpfs::SmallTmpfs(const std::string& dir, const std::string& size) : dir_(dir) {
  mkdir(dir.c_str(), 0755);
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
    error_ = "cannot mount a tmpfs on " + dir + ": " + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
  // A detached unmount succeeds even while some process still has a file open there.
  if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
}

std::string SmallTmpfs::fill() const {
  const std::string path = dir_ + "/filler";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  static const std::string block(65536, 'x');
  size_t chunk = block.size();
  while (fd >= 0 && chunk > 0) {
    // Only a failed write halves the chunk; a short one counts as progress. From 65536 it takes 17
    // failures to reach 0, the last of them for a single byte, which proves that nothing more
    // fits.
    if (write(fd, block.data(), chunk) < 0) chunk /= 2;  // the last pages, smaller
  }
  if (fd >= 0) close(fd);
  return path;
}

}  // namespace shipper_test
