// proc_peaks: samples a process's resident memory, thread count and open
// descriptors from /proc until it ends, or until SIGTERM/SIGINT, or
// --max-seconds; then prints the peaks as one "proc_peaks key=value" line
// (to --out if given). --reset-hwm first clears the kernel's own peak RSS
// (VmHWM) so that it covers only this sampling.

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "common/cli_args.h"
#include "common/monotonic_clock.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

struct Sample {
  long rss_kb = -1, hwm_kb = -1, threads = -1, fds = -1;
};

Sample sample(int pid) {
  Sample s;
  std::string base = "/proc/" + std::to_string(pid);
  bool zombie = false;
  FILE* f = std::fopen((base + "/status").c_str(), "r");
  if (!f) return s;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) s.rss_kb = std::atol(line + 6);
    else if (std::strncmp(line, "VmHWM:", 6) == 0) s.hwm_kb = std::atol(line + 6);
    else if (std::strncmp(line, "Threads:", 8) == 0) s.threads = std::atol(line + 8);
    else if (std::strncmp(line, "State:", 6) == 0) zombie = std::strchr(line, 'Z') != nullptr;
  }
  std::fclose(f);
  if (zombie) {
    s.threads = 0;  // ended, not yet reaped
    return s;
  }
  DIR* d = opendir((base + "/fd").c_str());
  if (d) {
    long n = 0;
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
    s.fds = n;
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  CliArgs args(argc, argv);
  int pid = static_cast<int>(args.number("pid", 0));
  int64_t interval_ms = args.number("interval-ms", 20);
  double max_seconds = args.real("max-seconds", 3600);
  std::string out_path = args.text("out", "");
  bool reset_hwm = args.flag("reset-hwm");
  args.finish("usage: proc_peaks --pid P [--interval-ms 20] [--max-seconds S] [--out FILE] [--reset-hwm]");
  if (pid <= 0 || interval_ms < 1 || max_seconds <= 0) die_usage("proc_peaks: --pid required");

  signal(SIGTERM, on_signal);
  signal(SIGINT, on_signal);
  if (reset_hwm) {
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    clear << "5";
  }
  Sample peak;
  long samples = 0;
  uint64_t end = monotonic_ns() + static_cast<uint64_t>(max_seconds * 1e9);
  while (!g_stop && monotonic_ns() < end) {
    Sample s = sample(pid);
    if (s.threads == 0 || (s.threads < 0 && kill(pid, 0) != 0 && errno == ESRCH)) break;  // it ended
    if (s.threads < 0) {  // a read that failed for another reason: try again
      usleep(static_cast<useconds_t>(interval_ms * 1000));
      continue;
    }
    ++samples;
    if (s.rss_kb > peak.rss_kb) peak.rss_kb = s.rss_kb;
    if (s.hwm_kb > peak.hwm_kb) peak.hwm_kb = s.hwm_kb;
    if (s.threads > peak.threads) peak.threads = s.threads;
    if (s.fds > peak.fds) peak.fds = s.fds;
    usleep(static_cast<useconds_t>(interval_ms * 1000));
  }
  char line[256];
  std::snprintf(line, sizeof line,
                "proc_peaks pid=%d samples=%ld peak_rss_kb=%ld hwm_kb=%ld peak_threads=%ld peak_fds=%ld\n", pid,
                samples, peak.rss_kb, peak.hwm_kb, peak.threads, peak.fds);
  if (out_path.empty()) {
    std::fputs(line, stdout);
  } else {
    FILE* f = std::fopen(out_path.c_str(), "w");
    if (!f) return 1;
    std::fputs(line, f);
    std::fclose(f);
  }
  return 0;
}
