// Throughput of cwmp-shipper on a backlog of sender files: how many values
// per second one `cwmp-shipper --once` moves, and how many zabbix_sender
// runs it takes. Against the recording trapper on 127.0.0.1 by default (the
// shipper's own cost), or a real Zabbix server with --zabbix-port.
//
//   shipper_bench [--shipper PATH] [--files N] [--lines L] [--zabbix-port P]
//
// One file of 300 000 lines against many 49-line files of as many values:
//   shipper_bench --files 1 --lines 300000;  shipper_bench --files 6123 --lines 49
//
// Prints figures; asserts nothing: values/s, the shipper's own CPU per
// 1 000 values (its zabbix_sender runs apart) and its peak RSS (VmHWM,
// sampled while it runs). Run it with an older cwmp-shipper to compare
// (only options that every version knows are passed).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "recording_trapper.h"

namespace {

struct Run {
  int status = -1;
  double cpu_seconds = 0;  // the program's own, its children apart
  long peak_kb = 0;        // VmHWM, last seen before it ended
};

long vm_hwm_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// utime + stime of a process that has ended but is not reaped yet.
double own_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Run run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // One log line per file would drown the figures.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Run result;
  siginfo_t info = {};
  for (;;) {
    info.si_pid = 0;
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) break;
    if (info.si_pid == pid) break;
    result.peak_kb = std::max(result.peak_kb, vm_hwm_kb(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  result.cpu_seconds = own_cpu_seconds(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::string shipper = CWMP_SHIPPER;
  long files = 2000, lines = 49;
  int zabbix_port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--shipper") shipper = value;
    else if (option == "--files") files = std::atol(value.c_str());
    else if (option == "--lines") lines = std::atol(value.c_str());
    else if (option == "--zabbix-port") zabbix_port = std::atoi(value.c_str());
    else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 2;
    }
  }
  if (files < 1 || files > 100000 || lines < 1 || lines > 1000000) {
    std::fprintf(stderr, "--files: 1 to 100000, --lines: 1 to 1000000\n");
    return 2;
  }

  char pattern[] = "/tmp/shipper-bench.XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string root = pattern;
  mkdir((root + "/spool").c_str(), 0755);
  std::unique_ptr<shipper_test::RecordingTrapper> trapper;
  if (zabbix_port == 0) {
    trapper = std::make_unique<shipper_test::RecordingTrapper>();
    zabbix_port = trapper->port();
  }

  const long now = static_cast<long>(time(nullptr));
  for (long f = 0; f < files; ++f) {
    const long second = now - 200000 + f;
    std::ofstream out(root + "/spool/tlm_sender-" + std::to_string(second));
    for (long i = 0; i < lines; ++i)
      out << "IMSI-00101000000" << (f % 1000) << " InternetGatewayDevice.DeviceInfo.UpTime " << second << " \""
          << i << "\"\n";
  }

  const auto start = std::chrono::steady_clock::now();
  const Run shipped = run({shipper, "--once", "--grace", "0", "--sender-prefix", root + "/spool/tlm_sender-",
                          "--state-dir", root + "/state", "--zabbix-server", "127.0.0.1", "--zabbix-port",
                          std::to_string(zabbix_port)});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long values = files * lines;
  std::printf("%ld files of %ld lines: %ld values in %.2f s, %.0f values/s", files, lines, values, seconds,
              values / seconds);
  if (trapper)
    std::printf(", %ld zabbix_sender runs, %zu values arrived", trapper->requests(), trapper->values().size());
  std::printf(", shipper CPU %.1f ms per 1 000 values, peak RSS (VmHWM) %.1f MB",
              shipped.cpu_seconds * 1000.0 * 1000.0 / static_cast<double>(values), shipped.peak_kb / 1024.0);
  std::printf(" (exit %d)\n", shipped.status);
  std::system(("rm -rf '" + root + "'").c_str());
  return shipped.status == 0 ? 0 : 1;
}
