// Sender files: names, appends, grouping, and failures made visible.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "append_record.h"
#include "sender_file.h"
#include "sender_line.h"
#include "tlm_send.h"
#include "test_files.h"
#include "write_failure_report.h"

namespace {

using units_test::read_file;
using units_test::TempDir;

// Checks how sender lines reach files named by prefix and second, by three routes:
// export_to_sender_file for a single line at the current time, append_sender_lines for a prepared
// group, and SenderLineBatch, which collects lines until their second changes. The last tests
// cover append_record and the limit on failure reports. Tests that depend on the real clock
// bracket it, repeat the attempt or start in a new second, because both file names and the report
// limit change with the second.
const char *kDlMcs = "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.DL_MCS";
const char *kUpTime = "InternetGatewayDevice.DeviceInfo.UpTime";

// The prefix is a directory plus the start of the file name; the seconds are put straight behind
// it with no separator.
std::string prefix_in(const TempDir &dir) { return dir.slash() + "tlm_sender-"; }

TEST(SenderFile, PathIsPrefixAndDecimalSeconds) {
  EXPECT_EQ(sender_file_path("/var/tmp/tlm_sender-", 1556706030), "/var/tmp/tlm_sender-1556706030");
  EXPECT_EQ(sender_file_path("p", 0), "p0");
}

TEST(SenderFile, FileNameSecondsEqualLineSeconds) {
  TempDir dir;
  std::time_t before = std::time(nullptr);
  export_to_sender_file(prefix_in(dir).c_str(), kDlMcs, "QAM64", "001010000000001");
  std::time_t after = std::time(nullptr);
  std::vector<std::string> names = dir.file_names();
  ASSERT_EQ(names.size(), 1u);
  ASSERT_EQ(names[0].rfind("tlm_sender-", 0), 0u);
  std::string seconds = names[0].substr(std::string("tlm_sender-").size());
  EXPECT_TRUE(std::stoll(seconds) >= before && std::stoll(seconds) <= after);
  // Turning the digits into a number and back must give the same text, which rules out leading
  // zeros and anything after the digits.
  EXPECT_EQ(seconds, decimal_seconds(std::stoll(seconds))) << "digits only, no leading zero";
  // The line must carry the same second as the file name. Its value is "64" because QAM64 is
  // mapped for the DL_MCS parameter.
  EXPECT_EQ(read_file(dir.slash() + names[0]),
            std::string("IMSI-001010000000001 ") + kDlMcs + " " + seconds + " \"64\"\n");
}

TEST(SenderFile, ExistingFileIsNeverTruncated) {
  TempDir dir;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The old line is planted in the file for this second, and the exports pick their second
    // themselves. If the clock has moved by the end, they may have gone to another file, so the
    // directory is emptied and the attempt repeated.
    std::time_t now = std::time(nullptr);
    std::string path = sender_file_path(prefix_in(dir).c_str(), now);
    units_test::write_file(path, "old line\n");
    export_to_sender_file(prefix_in(dir).c_str(), kUpTime, "1", "7");
    export_to_sender_file(prefix_in(dir).c_str(), kUpTime, "2", "8");
    if (std::time(nullptr) != now) {
      for (const std::string &name : dir.file_names()) ::unlink((dir.slash() + name).c_str());
      continue;
    }
    std::string t = decimal_seconds(now);
    EXPECT_EQ(read_file(path), "old line\nIMSI-7 " + std::string(kUpTime) + " " + t +
                                   " \"1\"\nIMSI-8 " + kUpTime + " " + t + " \"2\"\n");
    return;
  }
  FAIL() << "the clock moved a second in each of three tries";
}

TEST(SenderFile, LongValueIsNotTruncated) {
  TempDir dir;
  // 8 << 20 is 8388608 bytes. Quotes sit 4099 apart, three more than 4096, so against blocks of
  // 4096 they fall at offsets 0, 3, 6 and so on, and the escapes meet a block boundary at varying
  // places.
  std::string value(8 << 20, 'v');
  for (size_t i = 0; i < value.size(); i += 4099) value[i] = '"';
  std::string written;
  for (char c : value) {
    if (c == '"') written += '\\';
    written += c;
  }
  export_to_sender_file(prefix_in(dir).c_str(), kUpTime, value.c_str(), "7");
  std::vector<std::string> names = dir.file_names();
  ASSERT_EQ(names.size(), 1u);
  std::string seconds = names[0].substr(std::string("tlm_sender-").size());
  std::string content = read_file(dir.slash() + names[0]);
  std::string expected = "IMSI-7 " + std::string(kUpTime) + " " + seconds + " \"" + written + "\"\n";
  EXPECT_EQ(content.size(), expected.size());
  // EXPECT_EQ would print both strings on a mismatch.
  EXPECT_TRUE(content == expected) << "compared without printing 8 MiB";
}

// An IMSI that is refused, or a null in place of the IMSI, name or value, must not leave even an
// empty file behind.
TEST(SenderFile, NoUsableImsiWritesNoFile) {
  TempDir dir;
  for (const char *imsi : {"", "1 2", "1\n2", "\"", "\\"})
    export_to_sender_file(prefix_in(dir).c_str(), kUpTime, "1", imsi);
  export_to_sender_file(prefix_in(dir).c_str(), kUpTime, "1", nullptr);
  export_to_sender_file(prefix_in(dir).c_str(), nullptr, "1", "7");
  export_to_sender_file(prefix_in(dir).c_str(), kUpTime, nullptr, "7");
  EXPECT_TRUE(dir.file_names().empty());
}

TEST(SenderFile, GroupedLinesGoInOneAppendToTheirSecondsFile) {
  TempDir dir;
  std::string lines;
  ASSERT_TRUE(append_sender_line(&lines, "7", kUpTime, 100, "a"));
  ASSERT_TRUE(append_sender_line(&lines, "7", kDlMcs, 100, "QPSK"));
  // The second is passed apart from the text and alone picks the file, so the caller must group
  // lines of one second.
  EXPECT_TRUE(append_sender_lines(100, lines, prefix_in(dir).c_str()));
  EXPECT_EQ(read_file(prefix_in(dir) + "100"), lines);
}

TEST(SenderFile, BatchKeepsEachLineInItsOwnSecondsFile) {
  TempDir dir;
  {
    SenderLineBatch batch(prefix_in(dir).c_str());
    EXPECT_TRUE(batch.add(100, "7", kUpTime, "a"));
    // A refused line must leave the pending group as it was: the file for 100 is later expected to
    // hold just the lines before and after it.
    EXPECT_FALSE(batch.add(100, "", kUpTime, "refused"));
    EXPECT_TRUE(batch.add(100, "7", kDlMcs, "QAM8"));
    EXPECT_EQ(dir.file_names().size(), 0u) << "nothing written before the second changes";
    // The first line of a new second writes out the group for 100, while the line for 101 itself
    // stays pending.
    EXPECT_TRUE(batch.add(101, "7", kUpTime, "b"));
    EXPECT_EQ(dir.file_names(), (std::vector<std::string>{"tlm_sender-100"}));
    batch.flush();
    // A second flush has nothing pending and must write nothing; otherwise the line for 101 would
    // appear twice below.
    batch.flush();
    EXPECT_TRUE(batch.add(102, "7", kUpTime, "c"));
  }  // the destructor writes the last group
  EXPECT_EQ(read_file(prefix_in(dir) + "100"),
            "IMSI-7 " + std::string(kUpTime) + " 100 \"a\"\nIMSI-7 " + kDlMcs + " 100 \"8\"\n");
  EXPECT_EQ(read_file(prefix_in(dir) + "101"), "IMSI-7 " + std::string(kUpTime) + " 101 \"b\"\n");
  EXPECT_EQ(read_file(prefix_in(dir) + "102"), "IMSI-7 " + std::string(kUpTime) + " 102 \"c\"\n");
}

TEST(SenderFile, MissingDirectoryIsReportedOnceAndNothingCreated) {
  // Starts in a fresh second so that an earlier test's report doesn't use up this second's one
  // line.
  units_test::wait_for_next_second();
  TempDir dir;
  std::string prefix = dir.path() + "/missing/tlm_sender-";
  testing::internal::CaptureStderr();
  std::time_t before = std::time(nullptr);
  for (int i = 0; i < 20; ++i) export_to_sender_file(prefix.c_str(), kUpTime, "1", "7");
  std::time_t after = std::time(nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(dir.file_names().empty());
  EXPECT_EQ(err.rfind("sender file not written: open " + prefix, 0), 0u) << err;
  EXPECT_NE(err.find(": No such file or directory\n"), std::string::npos) << err;
  long lines = std::count(err.begin(), err.end(), '\n');
  EXPECT_GE(lines, 1);
  // If the loop runs from second 1000 into 1001, two lines are allowed; within a single second,
  // one.
  EXPECT_LE(lines, after - before + 1) << "at most one line a second";
}

TEST(SenderFile, FullDiskIsReported) {
  units_test::wait_for_next_second();
  testing::internal::CaptureStderr();
  // On Linux /dev/full opens normally and fails each write with ENOSPC, so this reaches the write
  // step, where the missing directory fails at open.
  bool written = append_record("/dev/full", "IMSI-7 k 1 \"v\"\n", WriteFailureKind::sender_file);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(written);
  EXPECT_EQ(err, "sender file not written: write /dev/full: No space left on device\n");
}

TEST(WriteFailureReport, AtMostOneLinePerSecondPerKind) {
  testing::internal::CaptureStderr();
  const struct {
    const char *why;
    std::time_t now;
    WriteFailureKind kind;
    bool printed;
  } kSteps[] = {
      {"first sender failure", 1000, WriteFailureKind::sender_file, true},
      {"same second, same kind", 1000, WriteFailureKind::sender_file, false},
      {"same second, other kind", 1000, WriteFailureKind::device_document, true},
      {"again other kind", 1000, WriteFailureKind::device_document, false},
      {"next second", 1001, WriteFailureKind::sender_file, true},
      {"next second, once only", 1001, WriteFailureKind::sender_file, false},
  };
  // The limiter remembers earlier reports, so the steps depend on their order. The time is passed
  // in, which makes a change of second possible without waiting. Steps one, three and five print,
  // giving the three lines expected below.
  for (const auto &step : kSteps) {
    SCOPED_TRACE(step.why);
    EXPECT_EQ(report_write_failure_at(step.now, step.kind, "open", "/p", ENOENT), step.printed);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "sender file not written: open /p: No such file or directory\n"
            "device document not written: open /p: No such file or directory\n"
            "sender file not written: open /p: No such file or directory\n");
}

}  // namespace
