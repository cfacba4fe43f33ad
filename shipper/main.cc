// cwmp-shipper: see shipper.h and zabbix/README.md.
#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>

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

  std::unique_ptr<shipper::ZabbixApi> api;
  std::unique_ptr<shipper::ZabbixHostDirectory> hosts;
  if (!options.api_url.empty()) {
    std::string token;
    if (!shipper::read_api_token(options.api_token_file, token, error)) {
      shipper::log_line(error);
      return 2;
    }
    api = std::make_unique<shipper::ZabbixApi>(options.api_url, std::move(token), 30);
    hosts = std::make_unique<shipper::ZabbixHostDirectory>(*api, options.host_group, options.template_name);
    // A wrong token or an API that is down is reported now; values that
    // need it then wait in held/ until it answers.
    if (!hosts->check_access(error))
      shipper::log_line("Zabbix API: " + error + "; values of new hosts wait in held/ until it answers");
  }

  install_stop_handlers();
  shipper::Shipper shipper(options, hosts.get(), stop_requested);
  if (!shipper.prepare(error)) {
    shipper::log_line(error);
    return 2;
  }
  return shipper.run();
}
