// Throughput of cwmp-shipper on a backlog of sender files: how many values
// per second one `cwmp-shipper --once` moves, and how many zabbix_sender
// runs it takes. Against the recording trapper on 127.0.0.1 by default (the
// shipper's own cost), or a real Zabbix server with --zabbix-port.
//
//   shipper_bench [--shipper PATH] [--files N] [--lines L] [--zabbix-port P]
//
// Prints figures; asserts nothing. Run it with an older cwmp-shipper to
// compare (only options that every version knows are passed).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "recording_trapper.h"

namespace {

int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
  if (files < 1 || files > 100000 || lines < 1 || lines > 100000) {
    std::fprintf(stderr, "--files and --lines: 1 to 100000\n");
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
  const int status = run({shipper, "--once", "--grace", "0", "--sender-prefix", root + "/spool/tlm_sender-",
                          "--state-dir", root + "/state", "--zabbix-server", "127.0.0.1", "--zabbix-port",
                          std::to_string(zabbix_port)});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long values = files * lines;
  std::printf("%ld files of %ld lines: %ld values in %.2f s, %.0f values/s", files, lines, values, seconds,
              values / seconds);
  if (trapper)
    std::printf(", %ld zabbix_sender runs, %zu values arrived", trapper->requests(), trapper->values().size());
  rusage usage = {};
  getrusage(RUSAGE_CHILDREN, &usage);
  std::printf(", peak RSS %.1f MB", usage.ru_maxrss / 1024.0);
  std::printf(" (exit %d)\n", status);
  std::system(("rm -rf '" + root + "'").c_str());
  return status == 0 ? 0 : 1;
}
