/*
 * Reads a process's memory and CPU figures from the text of /proc/PID/status and /proc/PID/stat,
 * leaving the defaults in place when either cannot be opened.
 */
#include "proc_stats.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Matches the name only at the start of a line, which is why the caller puts a newline before the
// first one. Returns -1 when the field is absent.
long status_field_kb(const std::string &status, const std::string &name) {
  size_t at = status.find("\n" + name + ":");
  if (at == std::string::npos) return -1;
  return std::stol(status.substr(at + name.size() + 2));
}

}  // namespace

ProcStats proc_stats(pid_t pid) {
  ProcStats stats;
  const std::string dir = "/proc/" + std::to_string(pid);
  std::ifstream status_file(dir + "/status");
  std::ifstream stat_file(dir + "/stat");
  if (!status_file || !stat_file) return stats;
  std::stringstream status;
  status << "\n" << status_file.rdbuf();
  std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold
  // blanks: state is the 3rd field, utime the 14th and stime the 15th.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return stats;
  // Skips the parenthesis and the blank after it, so the first word read is field 3.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stol(field);
    if (n == 15) stime = std::stol(field);
  }
  stats.peak_rss_kb = status_field_kb(status.str(), "VmHWM");
  stats.vm_size_kb = status_field_kb(status.str(), "VmSize");
  // Multiplies before dividing to keep the fraction: at 100 ticks a second, 7 ticks give 70 ms.
  stats.cpu_ms = (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
  stats.read = stats.peak_rss_kb >= 0 && stats.vm_size_kb >= 0;
  return stats;
}
