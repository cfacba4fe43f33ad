#include "shipper_options.h"

#include <cstdlib>
#include <functional>
#include <map>

namespace shipper {
namespace {

// Leaves `out` untouched unless the whole text is a number from `minimum` to 1000000, so a refused
// value never replaces a default.
bool to_int(const std::string& text, int minimum, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // strtol reads an empty text as 0 with *end at the terminator, so emptiness needs its own test.
  // "5s" stops at 's' and is refused; a number too big for long comes back as the largest long and
  // fails the upper bound.
  if (text.empty() || *end != '\0' || value < minimum || value > 1000000) return false;
  out = static_cast<int>(value);
  return true;
}

}  // namespace

std::string shipper_usage() {
  return R"(usage: cwmp-shipper [options]
Sends the collector's per-second sender files to Zabbix with zabbix_sender.

  --sender-prefix PATH    sender files are PATH<seconds> (/var/tmp/tlm_sender-)
  --state-dir DIR         the journal, claimed/, rejected/ and held/ live here
                          (/var/tmp/cwmp-shipper)
  --grace SECONDS         a file is claimed this long after its second (5)
  --settle SECONDS        after a claim, time for appends under way (0.5)
  --poll SECONDS          pause between directory scans (1)
  --max-backoff SECONDS   longest pause while Zabbix is unreachable (60)
  --once                  one pass, then exit: 0 all handled, 1 Zabbix unreachable
                          or the state directory not writable
  --zabbix-server HOST    passed to zabbix_sender -z (127.0.0.1)
  --zabbix-port PORT      passed to zabbix_sender -p (10051)
  --sender-config FILE    passed to zabbix_sender -c, e.g. for TLS or PSK
  --sender-timeout SEC    passed to zabbix_sender -t (30)
  --sender PROGRAM        the zabbix_sender to run (zabbix_sender, from PATH)
 host provisioning (on when --api-url is given):
  --api-url URL           e.g. https://zabbix.example/api_jsonrpc.php
  --api-token-file FILE   file holding the API token (required with --api-url)
  --host-group NAME       group of created hosts, created if missing (LTE routers)
  --template NAME         template linked to created hosts (CWMP LTE router)
  --api-timeout SECONDS   longest time one API call may take (30)
  --api-wait SECONDS      longest time a batch's decision waits for the API;
                          after it the batch waits in held/ and shipping goes
                          on while the API answers on its own thread (2)
  --host-wait SECONDS     how long values of a new host are sent again while
                          the server has not loaded the host yet (180)
  --held-retry SECONDS    pause between those tries (5)
  --hosts-per-minute N    create at most N hosts in any minute; values of the
                          others wait in held/ (60)
  --proxy NAME            created hosts are monitored by this Zabbix proxy
                          (the one --zabbix-server points at); default none
  --dashboard-refresh     replace the widgets of the dashboard "LTE fleet"; without
                          it the dashboard is only created when missing
 self-monitoring (a host of its own, template "CWMP collector"):
  --self-monitor SECONDS  report the pipeline's health this often, 0: off (60)
  --self-host NAME        its host name (this machine's name followed by -cwmp)
  --self-template NAME    template linked when the host is created (CWMP collector)
  --self-host-group NAME  group of that host, created if missing (CWMP collectors)
  --collector ADDR:PORT   the collector's port, probed to tell it is up (127.0.0.1:8001)
  --spool-dir DIR         the collector's documents, for their free space (/var/tmp/json_data)
)";
}

bool parse_shipper_options(int argc, char** argv, ShipperOptions& o, bool& help, std::string& error) {
  using Setter = std::function<bool(const std::string&)>;
  auto text = [](std::string& field) { return Setter([&field](const std::string& v) { field = v; return true; }); };
  auto integer = [](int& field, int minimum) {
    return Setter([&field, minimum](const std::string& v) { return to_int(v, minimum, field); });
  };
  const std::map<std::string, Setter> with_value = {
      {"--sender-prefix", text(o.sender_prefix)},
      {"--state-dir", text(o.state_dir)},
      {"--grace", integer(o.grace_seconds, 0)},
      {"--poll", Setter([&o](const std::string& v) {
         char* end = nullptr;
         o.poll_seconds = std::strtod(v.c_str(), &end);
         return !v.empty() && *end == '\0' && o.poll_seconds > 0;
       })},
      {"--settle", Setter([&o](const std::string& v) {
         char* end = nullptr;
         o.settle_seconds = std::strtod(v.c_str(), &end);
         return !v.empty() && *end == '\0' && o.settle_seconds >= 0 && o.settle_seconds <= 60;
       })},
      {"--max-backoff", integer(o.max_backoff_seconds, 1)},
      {"--zabbix-server", text(o.zabbix_server)},
      {"--zabbix-port", integer(o.zabbix_port, 1)},
      {"--sender-config", text(o.sender_config)},
      {"--sender-timeout", integer(o.sender_timeout_seconds, 1)},
      {"--sender", text(o.sender)},
      {"--api-url", text(o.api_url)},
      {"--api-token-file", text(o.api_token_file)},
      {"--host-group", text(o.host_group)},
      {"--template", text(o.template_name)},
      {"--api-timeout", integer(o.api_timeout_seconds, 1)},
      {"--api-wait", Setter([&o](const std::string& v) {
         char* end = nullptr;
         o.api_wait_seconds = std::strtod(v.c_str(), &end);
         return !v.empty() && *end == '\0' && o.api_wait_seconds >= 0 && o.api_wait_seconds <= 300;
       })},
      {"--host-wait", integer(o.host_wait_seconds, 0)},
      {"--held-retry", integer(o.held_retry_seconds, 1)},
      {"--hosts-per-minute", integer(o.hosts_per_minute, 1)},
      {"--proxy", text(o.proxy)},
      {"--self-monitor", integer(o.self_monitor_seconds, 0)},
      {"--self-host", text(o.self_host)},
      {"--self-template", text(o.self_template)},
      {"--self-host-group", text(o.self_host_group)},
      {"--collector", text(o.collector_address)},
      {"--spool-dir", text(o.spool_dir)},
  };

  help = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      return true;
    }
    if (arg == "--once") {
      o.once = true;
      continue;
    }
    if (arg == "--dashboard-refresh") {
      o.dashboard_refresh = true;
      continue;
    }
    std::string value;
    const auto eq = arg.find('=');
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      error = "option " + arg + " needs a value";
      return false;
    }
    const auto setter = with_value.find(arg);
    if (setter == with_value.end()) {
      error = "unknown option " + arg;
      return false;
    }
    if (!setter->second(value)) {
      error = "bad value for " + arg + ": " + value;
      return false;
    }
  }
  if (o.sender_timeout_seconds > 300) o.sender_timeout_seconds = 300;  // zabbix_sender's own limit
  if (!o.api_url.empty() && o.api_token_file.empty()) {
    error = "--api-url needs --api-token-file";
    return false;
  }
  if (o.sender_prefix.empty() || o.sender_prefix.back() == '/') {
    error = "--sender-prefix must end in a file name prefix, e.g. /var/tmp/tlm_sender-";
    return false;
  }
  if (o.self_host.find_first_of(" \t\n\"") != std::string::npos) {
    error = "--self-host must be a Zabbix host name, without blanks or quotes";
    return false;
  }
  if (o.collector_address.rfind(':') == std::string::npos) {
    error = "--collector must be ADDRESS:PORT, e.g. 127.0.0.1:8001";
    return false;
  }
  return true;
}

std::string created_host_line(const ShipperOptions& options, const std::string& host) {
  return "created host " + host + " in group \"" + options.host_group + "\" with template \"" + options.template_name +
         "\"" + (options.proxy.empty() ? std::string() : ", monitored by proxy \"" + options.proxy + "\"");
}

}  // namespace shipper
