// The real zabbix_sender reads every line TLM_Send writes from hostile
// values, and each value reaches the trapper unchanged for its host.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_trapper.h"
#include "sender_line.h"
#include "test_var.h"
#include "tlm_send.h"

namespace {

constexpr const char *kZabbixSender = "/usr/bin/zabbix_sender";


TEST(ZabbixSender, ReadsEveryLineWrittenFromHostileValues) {
  ASSERT_EQ(::access(kZabbixSender, X_OK), 0)
      << kZabbixSender << " is missing: bash scripts/install-deps.sh test (zabbix-sender, or zabbix-agent on Debian 12)";
  units_test::ensure_sender_directory();

  std::string long_value;
  while (long_value.size() < 4000) long_value += "x\"\\\n\t\r \xC3\xA9";
  const char *kDlMcs = "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.DL_MCS";
  const char *kDescription = "InternetGatewayDevice.DeviceInfo.Description";
  const struct {
    const char *why;
    const char *name;
    std::string value, arrives;
  } kCases[] = {
      {"ordinary", kDescription, "3600", "3600"},
      {"empty", kDescription, "", ""},
      {"quotes inside", kDescription, "say \"hi\"", "say \"hi\""},
      {"a lone quote", kDescription, "\"", "\""},
      {"ends in backslash", kDescription, "C:\\", "C:\\"},
      {"a lone backslash", kDescription, "\\", "\\"},
      {"two backslashes", kDescription, "\\\\", "\\\\"},
      {"literal backslash-n", kDescription, "a\\nb", "a\\nb"},
      {"backslash quote", kDescription, "\\\"", "\\\""},
      {"line feed", kDescription, "a\nb", "a\nb"},
      {"a forged line for another host", kDescription, "1\"\nIMSI-999 k 1 \"6", "1\"\nIMSI-999 k 1 \"6"},
      {"CR LF at the end", kDescription, "a\r\n", "a\r\n"},
      {"carriage return", kDescription, "x\r", "x\r"},
      {"tab", kDescription, "a\tb", "a\tb"},
      {"blanks around", kDescription, "  x  ", "  x  "},
      {"UTF-8", kDescription, "caf\xC3\xA9", "caf\xC3\xA9"},
      {"JSON text", kDescription, "{\"a\":[1,\"b\"]}", "{\"a\":[1,\"b\"]}"},
      {"long mixed value", kDescription, long_value, long_value},
      {"modulation name of the MCS", kDlMcs, "QAM64", "64"},
      {"modulation name elsewhere", kDescription, "QAM64", "QAM64"},
  };
  std::string base = units_test::unique_imsi_base();
  std::vector<std::string> imsis;
  for (size_t i = 0; i < std::size(kCases); ++i) imsis.push_back(base + std::to_string(10 + i));

  std::time_t before = std::time(nullptr);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    std::string name = kCases[i].name, value = kCases[i].value;
    char *name_field = name.data(), *value_field = value.data(), *imsi = imsis[i].data();
    TLM_Send(&name_field, &value_field, &imsi);
  }
  std::time_t after = std::time(nullptr);

  FakeTrapper trapper;
  size_t lines = 0;
  std::map<std::string, std::time_t> file_seconds_of_host;
  for (const auto &file : units_test::sender_files_between(before, after)) {
    for (const std::string &line : file.lines)
      file_seconds_of_host[line.substr(0, line.find(' '))] = file.seconds;
    std::string n = std::to_string(file.lines.size());
    lines += file.lines.size();
    std::string output;
    int status = run_command(std::string(kZabbixSender) + " -z 127.0.0.1 -p " + std::to_string(trapper.port()) +
                         " -T -i " + file.path + " -vv",
                     &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("sent: " + n + "; skipped: 0; total: " + n), std::string::npos)
        << "every line of " << file.path << " parsed:\n" << output;
  }
  EXPECT_GE(lines, std::size(kCases));

  std::vector<nlohmann::json> received = trapper.received();
  EXPECT_EQ(received.size(), lines);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].why);
    std::string host = "IMSI-" + imsis[i];
    size_t arrived = 0;
    for (const auto &entry : received) {
      if (entry.value("host", "") != host) continue;
      ++arrived;
      EXPECT_EQ(entry.value("key", ""), kCases[i].name);
      EXPECT_TRUE(entry.value("value", "") == kCases[i].arrives)
          << "arrived as " << nlohmann::json(entry.value("value", "")).dump();
      EXPECT_EQ(entry.value("clock", 0LL), file_seconds_of_host[host]);
    }
    EXPECT_EQ(arrived, 1u);
  }
  for (const auto &entry : received) EXPECT_NE(entry.value("host", ""), "IMSI-999");
}

}  // namespace
