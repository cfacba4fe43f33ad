// The shipper's command line: what it accepts and what it refuses.
#include "shipper_options.h"

#include <gtest/gtest.h>

namespace shipper {
namespace {

// Calls parse_shipper_options as main would, with a program name put in front as argv[0]. The help
// flag is dropped, so callers see only the result, the options and the error text.
bool parse(std::vector<std::string> args, ShipperOptions& options, std::string& error) {
  args.insert(args.begin(), "cwmp-shipper");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so they are collected after the insert above,
  // which may move those strings, and hold until this function returns.
  for (auto& a : args) argv.push_back(a.data());
  bool help = false;
  return parse_shipper_options(static_cast<int>(argv.size()), argv.data(), options, help, error);
}

TEST(ShipperOptions, BadCommandLinesAreRefusedWithAReason) {
  const struct {
    const char* why;
    std::vector<std::string> args;
    std::string error;
  } kCases[] = {
      {"unknown option", {"--colour", "red"}, "unknown option --colour"},
      {"value missing at the end", {"--grace"}, "option --grace needs a value"},
      {"not a number", {"--zabbix-port", "ten"}, "bad value for --zabbix-port: ten"},
      {"negative grace", {"--grace=-1"}, "bad value for --grace: -1"},
      {"settle longer than a minute", {"--settle", "61"}, "bad value for --settle: 61"},
      {"settle not a number", {"--settle=soon"}, "bad value for --settle: soon"},
      {"no host may ever be created", {"--hosts-per-minute", "0"}, "bad value for --hosts-per-minute: 0"},
      {"an API call without any time", {"--api-timeout=0"}, "bad value for --api-timeout: 0"},
      {"a batch waiting longer than five minutes for the API", {"--api-wait", "301"},
       "bad value for --api-wait: 301"},
      {"provisioning without a token", {"--api-url", "http://z/api_jsonrpc.php"}, "--api-url needs --api-token-file"},
      {"prefix that is a directory", {"--sender-prefix", "/var/tmp/"},
       "--sender-prefix must end in a file name prefix, e.g. /var/tmp/tlm_sender-"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ShipperOptions options;
    std::string error;
    EXPECT_FALSE(parse(c.args, options, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(ShipperOptions, BothSpellingsOfAValueAreRead) {
  ShipperOptions options;
  std::string error;
  ASSERT_TRUE(parse({"--zabbix-server", "z.example", "--zabbix-port=10052", "--sender-config", "/etc/psk.conf",
                     "--once", "--sender-timeout", "900", "--settle=0.25", "--proxy", "site 1 proxy",
                     "--hosts-per-minute=5"},
                    options, error))
      << error;
  EXPECT_EQ(options.zabbix_server, "z.example");
  EXPECT_EQ(options.zabbix_port, 10052);
  EXPECT_EQ(options.sender_config, "/etc/psk.conf");
  EXPECT_TRUE(options.once);
  // Unlike --settle 61 in the table above, which is refused, a timeout of 900 is accepted and
  // lowered.
  EXPECT_EQ(options.sender_timeout_seconds, 300);  // zabbix_sender accepts at most 300
  // 0.25 has an exact binary form, so comparing for equality works without a tolerance.
  EXPECT_EQ(options.settle_seconds, 0.25);
  // One argv element is one value, so its spaces survive.
  EXPECT_EQ(options.proxy, "site 1 proxy");
  EXPECT_EQ(options.hosts_per_minute, 5);
}

}  // namespace
}  // namespace shipper
