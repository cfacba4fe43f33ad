// The sender-line format: what a line is composed as, what it reads back
// as, and that the real zabbix_sender reads every one of them the same.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "fake_trapper.h"
#include "sender_line_format.h"
#include "test_files.h"

namespace {

using sender_format::Part;

constexpr const char *kZabbixSender = "/usr/bin/zabbix_sender";
const char *kUpTime = "InternetGatewayDevice.DeviceInfo.UpTime";

// `count` quotes, each written escaped.
std::string escaped_quotes(int count) {
  std::string escaped;
  for (int i = 0; i < count; ++i) escaped += "\\\"";
  return escaped;
}

// Each row is composed, read back and sent with the real zabbix_sender.
const struct ComposedCase {
  const char *why;
  std::string host, key;
  std::int64_t clock;
  std::string value, line;
} kComposed[] = {
    {"the collector's line: host and key bare, value quoted", "IMSI-001010000000001", kUpTime, 1556706030, "3600",
     "IMSI-001010000000001 InternetGatewayDevice.DeviceInfo.UpTime 1556706030 \"3600\""},
    {"empty value: two quotes", "IMSI-1", "k", 5, "", "IMSI-1 k 5 \"\""},
    {"backslash doubled", "IMSI-1", "k", 5, "a\\b", "IMSI-1 k 5 \"a\\\\b\""},
    {"final backslash doubled", "IMSI-1", "k", 5, "C:\\", "IMSI-1 k 5 \"C:\\\\\""},
    {"quote escaped", "IMSI-1", "k", 5, "say \"hi\"", "IMSI-1 k 5 \"say \\\"hi\\\"\""},
    {"line feed as \\n", "IMSI-1", "k", 5, "a\nb", "IMSI-1 k 5 \"a\\nb\""},
    {"literal backslash-n stays two bytes", "IMSI-1", "k", 5, "a\\nb", "IMSI-1 k 5 \"a\\\\nb\""},
    {"backslash before a quote", "IMSI-1", "k", 5, "\\\"", "IMSI-1 k 5 \"\\\\\\\"\""},
    {"carriage return, tab and blanks raw", "IMSI-1", "k", 5, " a\r\tb ", "IMSI-1 k 5 \" a\r\tb \""},
    {"CR LF at the end of a value stays in it", "IMSI-1", "k", 5, "a\r\n", "IMSI-1 k 5 \"a\r\\n\""},
    {"UTF-8 raw", "IMSI-1", "k", 5, "caf\xC3\xA9", "IMSI-1 k 5 \"caf\xC3\xA9\""},
    {"a forged second line stays in one", "IMSI-1", "k", 5, "1\"\nIMSI-999 k 1 \"6",
     "IMSI-1 k 5 \"1\\\"\\nIMSI-999 k 1 \\\"6\""},
    {"a host with a blank is quoted", "node 1-cwmp", "cwmp.values.held", 5, "0",
     "\"node 1-cwmp\" cwmp.values.held 5 \"0\""},
    {"a key with a quote or backslash is quoted", "h", "k[\"a\\b\"]", 5, "1", "h \"k[\\\"a\\\\b\\\"]\" 5 \"1\""},
    {"a key with a tab is quoted", "h", "a\tb", 5, "1", "h \"a\tb\" 5 \"1\""},
    {"a host starting with a quote is quoted", "\"h", "k", 5, "1", "\"\\\"h\" k 5 \"1\""},
    {"clock 0", "h", "k", 0, "1", "h k 0 \"1\""},
    {"the largest clock", "h", "k", sender_format::kMaxClock, "1", "h k 2147483647 \"1\""},
    {"brackets and dots stay bare", "h.example-1", "cwmp.fs.pfree[sender]", 5, "12.50",
     "h.example-1 cwmp.fs.pfree[sender] 5 \"12.50\""},
    // A line is written on the stack when its longest form fits 512 bytes:
    // 251 quotes, all escaped, fill 511 of them; 252 take the long way.
    {"the longest line written on the stack", "h", "k", 5, std::string(251, '"'),
     "h k 5 \"" + escaped_quotes(251) + "\""},
    {"a line past the stack's room", "h", "k", 5, std::string(252, '"'), "h k 5 \"" + escaped_quotes(252) + "\""},
    {"a long plain value past the stack's room", "IMSI-1", "k", 5, std::string(4000, 'v'),
     "IMSI-1 k 5 \"" + std::string(4000, 'v') + "\""},
};

// `line` reads without a fault into these fields.
void expect_read_as(const std::string &line, const std::string &host, const std::string &key, std::int64_t clock,
                    const std::string &value) {
  const sender_format::Reading read = sender_format::parse(line);
  ASSERT_FALSE(read.fault) << read.fault->what;
  EXPECT_EQ(read.fields.host, host);
  EXPECT_EQ(read.fields.key, key);
  EXPECT_EQ(read.fields.clock, clock);
  EXPECT_EQ(read.fields.value, value);
}

TEST(SenderLineFormat, ComposedAndReadBack) {
  for (const auto &c : kComposed) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(sender_format::compose(c.host, c.key, c.clock, c.value), c.line);
    std::string appended = "kept\n";
    sender_format::append_line(&appended, c.host, c.key, c.clock, c.value);
    EXPECT_EQ(appended, "kept\n" + c.line + "\n");
    // Host and key composed once, the clock as seconds or composed once
    // too: the same line, quoted fields included.
    const sender_format::Field host(c.host), key(c.key);
    EXPECT_EQ(c.line.compare(0, host.composed().size() + 1, host.composed() + " "), 0) << host.composed();
    std::string from_fields = "kept\n";
    sender_format::append_line(&from_fields, host, key, c.clock, c.value);
    sender_format::append_line(&from_fields, host, key, sender_format::Clock(c.clock), c.value);
    EXPECT_EQ(from_fields, "kept\n" + c.line + "\n" + c.line + "\n");
    expect_read_as(c.line, c.host, c.key, c.clock, c.value);
  }
}

// Lines no composer writes, read as zabbix_sender reads them.
TEST(SenderLineFormat, ReadAsZabbixSenderReadsThem) {
  const struct {
    const char *why;
    std::string line, host, key;
    std::int64_t clock;
    std::string value;
  } kCases[] = {
      {"quoted host and key", "\"IMSI-1\" \"k\" 5 \"v\"", "IMSI-1", "k", 5, "v"},
      {"tabs and runs of blanks separate", "\tIMSI-1 \t k  5\t\"v\"  ", "IMSI-1", "k", 5, "v"},
      {"unquoted value", "IMSI-1 k 5 v", "IMSI-1", "k", 5, "v"},
      {"unquoted \\n stays two bytes", "IMSI-1 k 5 a\\nb", "IMSI-1", "k", 5, "a\\nb"},
      {"in quotes, \\n is a line feed, in the host too", "\"a\\nb\" k 5 \"c\\nd\"", "a\nb", "k", 5, "c\nd"},
      {"other escapes stay as written", "h k 5 \"a\\tb\\x\"", "h", "k", 5, "a\\tb\\x"},
      {"a line feed and carriage returns at the end dropped", "h k 5 \"v\"\r\r\n", "h", "k", 5, "v"},
      {"empty quoted host", "\"\" k 5 \"v\"", "", "k", 5, "v"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    expect_read_as(c.line, c.host, c.key, c.clock, c.value);
  }
}

TEST(SenderLineFormat, FaultsNameTheirPartAndOffset) {
  const struct {
    const char *why;
    std::string line;
    Part part;
    size_t offset;
    const char *what;  // part of the fault's text
  } kCases[] = {
      {"NUL byte", std::string("h k 5 \"a\0b\"", 11), Part::kLine, 8, "NUL byte at offset 8"},
      {"empty line", "", Part::kLine, 0, "empty line"},
      {"blanks only", " \t ", Part::kLine, 0, "empty line"},
      {"host quote never closed", "\"h k 5 \"v", Part::kHost, 0, "host: unterminated quote"},
      {"host only", "IMSI-1", Part::kKey, 6, "no key, clock or value after the host"},
      {"key glued to its closing quote", "h \"k\"x 5 \"v\"", Part::kKey, 2, "key: unterminated quote or text glued"},
      {"no clock", "h k", Part::kClock, 3, "no clock or value after the key"},
      {"clock not a number", "h k 12x \"v\"", Part::kClock, 4, "clock \"12x\" is not a number of seconds"},
      {"a blank in the host moves the fields", "IMSI-00101 0000000001 k 5 \"v\"", Part::kClock, 22,
       "clock \"k\" is not a number"},
      {"clock past 31 bits", "h k 2147483648 \"v\"", Part::kClock, 4, "from 0 to 2147483647"},
      {"clock of eleven digits", "h k 00000000001 \"v\"", Part::kClock, 4, "is not a number of seconds"},
      {"negative clock", "h k -1 \"v\"", Part::kClock, 4, "is not a number of seconds"},
      {"no value", "h k 5", Part::kValue, 5, "no value after the clock"},
      {"value quote never closed", "h k 5 \"v", Part::kValue, 6, "value: unterminated quote"},
      {"quote ended by a backslash", "h k 5 \"v\\\"", Part::kValue, 6, "value: unterminated quote"},
      {"a final backslash", "h k 5 \"v\\", Part::kValue, 6, "value: unterminated quote"},
      {"text glued to the closing quote", "h k 5 \"v\"x", Part::kValue, 6, "value: unterminated quote or text glued"},
      {"five fields", "h k 5 \"v\" \"w\"", Part::kAfterValue, 10, "more than four fields (text after the value at offset 10)"},
      {"text after an unquoted value", "h k 5 v w", Part::kAfterValue, 8, "more than four fields"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    const sender_format::Reading read = sender_format::parse(c.line);
    ASSERT_TRUE(read.fault);
    EXPECT_EQ(read.fault->part, c.part);
    EXPECT_EQ(read.fault->offset, c.offset);
    EXPECT_NE(read.fault->what.find(c.what), std::string::npos) << read.fault->what;
  }
  // The parts before the fault's are read.
  const sender_format::Reading clockless = sender_format::parse("\"a b\" k 12x \"v\"");
  EXPECT_EQ(clockless.fields.host, "a b");
  EXPECT_EQ(clockless.fields.key, "k");
}

TEST(SenderLineFormat, BareFieldsAreThoseThatNeedNoQuotes) {
  for (const char *bare : {"IMSI-001010000000001", "a", "k[x,y]", "caf\xC3\xA9", "a'b"})
    EXPECT_TRUE(sender_format::is_bare_field(bare)) << bare;
  for (const std::string &quoted : std::vector<std::string>{"", " ", "a b", "a\tb", "a\nb", "a\rb", "\"", "a\\b", "\x7f", std::string(1, '\0')})
    EXPECT_FALSE(sender_format::is_bare_field(quoted)) << quoted;
}

// The real zabbix_sender reads every composed row as parse() does: one
// file of all rows, each under a host of its own where its host is the
// same as another's.
TEST(SenderLineFormat, TheRealZabbixSenderReadsEveryComposedLineAlike) {
  ASSERT_EQ(::access(kZabbixSender, X_OK), 0)
      << kZabbixSender << " is missing: bash scripts/install-deps.sh test (zabbix-sender, or zabbix-agent on Debian 12)";
  units_test::TempDir dir;
  const std::string path = dir.path() + "/lines";
  {
    std::ofstream out(path, std::ios::binary);
    for (const auto &c : kComposed) out << c.line << "\n";
  }
  FakeTrapper trapper;
  std::string output;
  const int status = run_command(std::string(kZabbixSender) + " -z 127.0.0.1 -p " + std::to_string(trapper.port()) +
                                     " -T -i " + path + " -vv",
                                 &output);
  EXPECT_EQ(status, 0) << output;
  const std::vector<nlohmann::json> received = trapper.received();
  ASSERT_EQ(received.size(), std::size(kComposed)) << output;
  for (size_t i = 0; i < std::size(kComposed); ++i) {
    const auto &c = kComposed[i];
    SCOPED_TRACE(c.why);
    EXPECT_EQ(received[i].value("host", ""), c.host);
    EXPECT_EQ(received[i].value("key", ""), c.key);
    EXPECT_EQ(received[i].value("clock", -1LL), c.clock);
    EXPECT_EQ(received[i].value("value", ""), c.value);
  }
}

}  // namespace
