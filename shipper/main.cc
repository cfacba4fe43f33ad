// cwmp-shipper: see shipper.h and zabbix/README.md.
#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>
#include <thread>

#include <ctime>

#include "fleet_dashboard_setup.h"
#include "host_creations.h"
#include "host_lookups.h"
#include "self_monitor.h"
#include "shipper.h"
#include "shipper_log.h"
#include "shipper_options.h"
#include "zabbix_api.h"
#include "zabbix_host_directory.h"

namespace {

std::atomic<bool> stop_requested{false};

extern "C" void request_stop(int) { stop_requested = true; }

void install_stop_handlers() {
  struct sigaction action = {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  shipper::ShipperOptions options;
  bool help = false;
  std::string error;
  if (!shipper::parse_shipper_options(argc, argv, options, help, error)) {
    std::cerr << "cwmp-shipper: " << error << "\n" << shipper::shipper_usage();
    return 2;
  }
  if (help) {
    std::cout << shipper::shipper_usage();
    return 0;
  }

  std::unique_ptr<shipper::HostLookups> hosts;
  if (!options.api_url.empty()) {
    std::string token;
    if (!shipper::read_api_token(options.api_token_file, token, error)) {
      shipper::log_line(error);
      return 2;
    }
    auto api = std::make_shared<shipper::ZabbixApi>(options.api_url, std::move(token), options.api_timeout_seconds);
    auto directory = std::make_unique<shipper::ZabbixHostDirectory>(*api, options.host_group, options.template_name,
                                                                    options.proxy);
    // The API's calls run on the look-up thread, never in the send loop.
    // A wrong token or an API that is down is reported at once from
    // there, and the dashboard is set up from there; values that need the
    // API wait in held/ until it answers.
    shipper::HostCreations creations(options.state_dir + "/held");
    hosts = std::make_unique<shipper::HostLookups>(
        std::move(directory), api, std::chrono::milliseconds(static_cast<long>(options.api_wait_seconds * 1000)),
        [calls = api.get(), options](shipper::HostDirectory& directory) {
          std::string problem;
          if (!static_cast<shipper::ZabbixHostDirectory&>(directory).check_access(problem))
            shipper::log_line("Zabbix API: " + problem + "; values of new hosts wait in held/ until it answers");
          else if (!shipper::set_up_fleet_dashboard(*calls, options, problem))
            shipper::log_line("dashboard \"LTE fleet\" not made: " + problem);
        },
        // Logged here, once per host made, also when the send loop had
        // stopped waiting for the answer.
        [creations, options](const std::string& host) mutable {
          shipper::log_line(shipper::created_host_line(options, host));
          std::string problem;
          if (!creations.record(host, static_cast<std::int64_t>(std::time(nullptr)), problem))
            shipper::log_line("host " + host + ": cannot record when it was created (" + problem + ")");
        });
  }

  // The self-monitoring host: its own template and group, its own API
  // client (the thread must not share the shipper's).
  std::unique_ptr<shipper::ZabbixApi> self_api;
  std::unique_ptr<shipper::ZabbixHostDirectory> self_hosts;
  if (hosts) {
    std::string token;
    if (shipper::read_api_token(options.api_token_file, token, error)) {
      self_api = std::make_unique<shipper::ZabbixApi>(options.api_url, std::move(token), options.api_timeout_seconds);
      self_hosts = std::make_unique<shipper::ZabbixHostDirectory>(*self_api, options.self_host_group,
                                                                  options.self_template);
    }
  }

  install_stop_handlers();
  shipper::Shipper shipper(options, hosts.get(), stop_requested);
  if (!shipper.prepare(error)) {
    shipper::log_line(error);
    return 2;
  }
  shipper::PipelineCounters counters;
  shipper.set_counters(&counters);
  std::thread self_monitor;
  if (options.self_monitor_seconds > 0 && !options.once) {
    self_monitor = std::thread([&] { shipper::SelfMonitor(options, counters, self_hosts.get(), stop_requested).run(); });
  }
  const int status = shipper.run();
  if (hosts && options.once) hosts->finish_start();
  // A run that ends on its own (--once, or a stop) must stop the monitor too.
  stop_requested = true;
  if (self_monitor.joinable()) self_monitor.join();
  return status;
}
