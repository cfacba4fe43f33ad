// Composing the collector's sender lines: bytes, modulation mapping, IMSI
// refusal, and that its values go through the format's escapes (whose rules
// are the table of sender_line_format_test.cc).
#include <gtest/gtest.h>

#include <string>

#include "sender_line.h"

namespace {

// Checks append_sender_line and imsi_is_usable on text alone, with no file or clock involved. A
// line is "IMSI-", the IMSI, the name, the seconds and the quoted value, ended by a line feed. The
// tests cover which values are mapped or escaped, which IMSIs are refused, and that lines add up
// in one buffer.
const char *kDlMcs = "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.DL_MCS";
const char *kUlMcs = "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.UL_MCS";
const char *kUpTime = "InternetGatewayDevice.DeviceInfo.UpTime";

// Meant for usable IMSIs only, since a refusal counts as a failure here.
std::string line_of(std::string_view imsi, std::string_view name, std::string_view value) {
  std::string line;
  EXPECT_TRUE(append_sender_line(&line, imsi, name, 1556706030, value));
  return line;
}

TEST(SenderLine, TheDocumentedExample) {
  EXPECT_EQ(line_of("001010000000001", kDlMcs, "QAM64"),
            "IMSI-001010000000001 InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.DL_MCS "
            "1556706030 \"64\"\n");
}

TEST(SenderLine, ValuesAsWritten) {
  const struct {
    const char *why;
    const char *name;
    std::string value, written;
  } kCases[] = {
      {"ordinary value byte for byte", kUpTime, "3600", "3600"},
      {"empty value: two quotes", kUpTime, "", ""},
      {"DL QPSK", kDlMcs, "QPSK", "4"},
      {"DL QAM8", kDlMcs, "QAM8", "8"},
      {"DL QAM16", kDlMcs, "QAM16", "16"},
      {"DL QAM32", kDlMcs, "QAM32", "32"},
      {"DL QAM64", kDlMcs, "QAM64", "64"},
      {"UL QPSK", kUlMcs, "QPSK", "4"},
      {"UL QAM16", kUlMcs, "QAM16", "16"},
      {"UL QAM64", kUlMcs, "QAM64", "64"},
      {"MCS not in the table", kDlMcs, "QAM256", "QAM256"},
      {"MCS case-sensitive", kUlMcs, "qpsk", "qpsk"},
      {"MCS digits stay", kDlMcs, "64", "64"},
      {"MCS empty stays", kDlMcs, "", ""},
      {"MCS whole text only", kDlMcs, "QAM64 ", "QAM64 "},
      {"modulation of another parameter", kUpTime, "QAM16", "QAM16"},
      {"quote escaped", kUpTime, "say \"hi\"", "say \\\"hi\\\""},
      {"line feed as \\n", kUpTime, "a\nb", "a\\nb"},
      {"blanks raw", kUpTime, " a  b ", " a  b "},
      {"a forged second line stays in one", kUpTime, "1\"\nIMSI-999 k 1 \"6",
       "1\\\"\\nIMSI-999 k 1 \\\"6"},
  };
  const auto host = SenderLineHost::of("001010000000001");
  ASSERT_TRUE(host.has_value());
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    const std::string line = std::string("IMSI-001010000000001 ") + c.name + " 1556706030 \"" + c.written + "\"\n";
    EXPECT_EQ(line_of("001010000000001", c.name, c.value), line);
    // The key composed once maps and writes alike, with the clock given as
    // seconds or composed once too.
    std::string by_key = "kept\n";
    append_sender_line(&by_key, *host, SenderLineKey(c.name), 1556706030, c.value);
    append_sender_line(&by_key, *host, SenderLineKey(c.name), sender_format::Clock(1556706030), c.value);
    EXPECT_EQ(by_key, "kept\n" + line + line);
  }
}

// A key composed beforehand is the field the line of its name holds, also
// for a name that is not bare.
TEST(SenderLine, KeysComposedOnceAreTheNamesFields) {
  const auto host = SenderLineHost::of("7");
  ASSERT_TRUE(host.has_value());
  const struct {
    const char *why;
    std::string name, line;
  } kCases[] = {
      {"a catalogue name stays bare", kUpTime, std::string("IMSI-7 ") + kUpTime + " 5 \"v\"\n"},
      {"a blank is quoted", "a b", "IMSI-7 \"a b\" 5 \"v\"\n"},
      {"a quote and a backslash are escaped", "k[\"a\\b\"]", "IMSI-7 \"k[\\\"a\\\\b\\\"]\" 5 \"v\"\n"},
      {"an empty name is two quotes", "", "IMSI-7 \"\" 5 \"v\"\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    std::string by_key, by_name;
    append_sender_line(&by_key, *host, SenderLineKey(c.name), 5, "v");
    append_sender_line(&by_name, *host, c.name, 5, "v");
    EXPECT_EQ(by_key, c.line);
    EXPECT_EQ(by_name, c.line);
  }
}

TEST(SenderLine, UnusableImsiGivesNoLine) {
  const struct {
    const char *why;
    std::string imsi;
  } kCases[] = {
      {"empty", ""},
      {"blank", "00101 0000000001"},
      {"tab", "00101\t1"},
      {"line feed", "001010000000001\nIMSI-2"},
      {"carriage return", "001\r"},
      {"NUL", std::string("001\0" "1", 5)},
      {"DEL", "001\x7f"},
      {"double quote", "\"001\""},
      {"backslash", "001\\"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(imsi_is_usable(std::string_view(c.imsi)));
    EXPECT_FALSE(SenderLineHost::of(std::string_view(c.imsi)).has_value());
    std::string lines = "kept\n";
    EXPECT_FALSE(append_sender_line(&lines, c.imsi, kUpTime, 1, "v"));
    EXPECT_EQ(lines, "kept\n");
  }
  EXPECT_FALSE(imsi_is_usable(static_cast<const char *>(nullptr)));
  EXPECT_FALSE(imsi_is_usable(""));
  EXPECT_FALSE(SenderLineHost::of(static_cast<const char *>(nullptr)).has_value());
}

TEST(SenderLine, UsableImsis) {
  for (const char *imsi : {"001010000000001", "310260123456789", "IMSI", "a-b.c", "\xC3\xA9"}) {
    SCOPED_TRACE(imsi);
    EXPECT_TRUE(imsi_is_usable(imsi));
    const auto host = SenderLineHost::of(imsi);
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(host->text(), std::string("IMSI-") + imsi);
    // A line of that host is the line of that IMSI.
    std::string by_host, by_imsi;
    append_sender_line(&by_host, *host, kDlMcs, 7, "QAM16");
    ASSERT_TRUE(append_sender_line(&by_imsi, imsi, kDlMcs, 7, "QAM16"));
    EXPECT_EQ(by_host, by_imsi);
  }
}

// Each call adds behind what is there and ends its own line, which lets a caller write several
// lines in one append.
TEST(SenderLine, LinesAppendToOneBuffer) {
  std::string lines;
  ASSERT_TRUE(append_sender_line(&lines, "1", "a", 5, "x"));
  ASSERT_TRUE(append_sender_line(&lines, "2", "b", 5, "y"));
  EXPECT_EQ(lines, "IMSI-1 a 5 \"x\"\nIMSI-2 b 5 \"y\"\n");
}

}  // namespace
