// The shipper's command-line options.
#pragma once

#include <cstddef>
#include <string>

#ifndef CWMP_SHIPPER_MAX_VALUE_BYTES
#define CWMP_SHIPPER_MAX_VALUE_BYTES 1048576
#endif

namespace shipper {

struct ShipperOptions {
  // Sender files: this path prefix followed by the second, as the
  // collector's CWMP_SENDER_PREFIX.
  std::string sender_prefix = "/var/tmp/tlm_sender-";
  // Holds the journal, claimed/ (files being shipped), rejected/ (values
  // set aside) and held/ (values waiting for a host).
  std::string state_dir = "/var/tmp/cwmp-shipper";
  int grace_seconds = 5;
  // After a claim, how long appends already under way may still land.
  double settle_seconds = 0.5;
  double poll_seconds = 1;
  int max_backoff_seconds = 60;
  bool once = false;

  std::string sender = "zabbix_sender";
  std::string zabbix_server = "127.0.0.1";
  int zabbix_port = 10051;
  std::string sender_config;  // optional zabbix_sender -c file (TLS/PSK)
  int sender_timeout_seconds = 30;
  size_t batch_lines = 250;   // zabbix_sender's own batch size; a batch may span files
  // Longer values are set aside instead of sent (Zabbix keeps 64 KiB of a
  // text value and cuts the rest; a batch of such lines would be huge).
  size_t max_value_bytes = CWMP_SHIPPER_MAX_VALUE_BYTES;

  // Host provisioning, on when api_url is set.
  std::string api_url;
  std::string api_token_file;
  std::string host_group = "LTE routers";
  std::string template_name = "CWMP LTE router";
  // API calls run on a thread of their own (host_lookups.h): each may take
  // api_timeout_seconds; a decision waits at most api_wait_seconds for one.
  int api_timeout_seconds = 30;
  double api_wait_seconds = 2;
  int host_wait_seconds = 180;
  int held_retry_seconds = 5;
  // At most this many hosts created in any minute; values of the others
  // wait in held/.
  int hosts_per_minute = 60;
  // Zabbix proxy (its name in Zabbix) that monitors the created hosts;
  // empty: the server itself.
  std::string proxy;

  // Self-monitoring (self_monitor.h): every this many seconds, 0 for off.
  int self_monitor_seconds = 60;
  std::string self_host;  // empty: default_self_host()
  std::string self_template = "CWMP collector";
  std::string self_host_group = "CWMP collectors";
  std::string collector_address = "127.0.0.1:8001";  // the collector's port, probed
  std::string spool_dir = "/var/tmp/json_data";      // free space of the documents

  // With the API: replace the widgets of the dashboard "LTE fleet" at start
  // (otherwise an existing one is never changed).
  bool dashboard_refresh = false;
};

// Parses argv; on a bad or unknown option returns false with `error`.
// `--help` sets `help`.
[[nodiscard]] bool parse_shipper_options(int argc, char** argv, ShipperOptions& options, bool& help,
                                         std::string& error);

[[nodiscard]] std::string shipper_usage();

// The log line of a router host the shipper created.
[[nodiscard]] std::string created_host_line(const ShipperOptions& options, const std::string& host);

}  // namespace shipper
