// TLM_Send itself, writing under the test build's sender prefix.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "catalogue.h"
#include "sender_line_format.h"
#include "test_var.h"
#include "tlm_send.h"

namespace {

using units_test::sender_files_between;

// Lines of host "IMSI-<imsi>" in the sender files of [first, last], read by
// the format, each checked to carry its file's seconds.
std::vector<sender_format::Fields> lines_of_host(const std::string &imsi, std::time_t first, std::time_t last) {
  std::vector<sender_format::Fields> found;
  for (const auto &file : sender_files_between(first, last))
    for (const std::string &line : file.lines) {
      const sender_format::Reading read = sender_format::parse(line);
      EXPECT_FALSE(read.fault) << line;
      if (read.fault || read.fields.host != "IMSI-" + imsi) continue;
      EXPECT_EQ(read.fields.clock, file.seconds) << "line seconds equal file seconds";
      found.push_back(read.fields);
    }
  return found;
}

class TlmSend : public testing::Test {
 protected:
  void SetUp() override { units_test::ensure_sender_directory(); }
  // The fixture is built anew for each test, so each has its own IMSI and finds only its own lines
  // in the shared directory.
  std::string imsi_ = units_test::unique_imsi_base() + "0";
};

TEST_F(TlmSend, AppendsOneLineToTheCurrentSecondsFile) {
  char *name = strdup("InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.DL_MCS");
  char *value = strdup("QAM64");
  char *imsi = strdup(imsi_.c_str());
  std::time_t before = std::time(nullptr);
  TLM_Send(&name, &value, &imsi);
  std::time_t after = std::time(nullptr);
  std::vector<sender_format::Fields> lines = lines_of_host(imsi_, before, after);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].key, name);
  EXPECT_EQ(lines[0].value, "64");
  EXPECT_STREQ(value, "QAM64") << "the value is only read";
  free(name);
  free(value);
  free(imsi);
}

TEST_F(TlmSend, OneThreadPerMonitoredNameAsTheHandlerRunsIt) {
  std::vector<std::string> names(tlm_keys.begin(), tlm_keys.end());
  std::vector<std::string> values;
  for (size_t i = 0; i < names.size(); ++i) values.push_back("value " + std::to_string(i));
  // As in a request: pointers to strings, and the address of one IMSI slot.
  std::vector<char *> name_fields, value_fields;
  for (size_t i = 0; i < names.size(); ++i) {
    name_fields.push_back(names[i].data());
    value_fields.push_back(values[i].data());
  }
  char *imsi = imsi_.data();
  std::time_t before = std::time(nullptr);
  std::vector<std::thread> exports;
  for (size_t i = 0; i < names.size(); ++i)
    exports.emplace_back(TLM_Send, &name_fields[i], &value_fields[i], &imsi);
  for (std::thread &t : exports) t.join();
  std::time_t after = std::time(nullptr);

  std::vector<sender_format::Fields> lines = lines_of_host(imsi_, before, after);
  EXPECT_EQ(lines.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    size_t matches = 0;
    for (const sender_format::Fields &line : lines)
      matches += line.key == names[i] && line.value == "value " + std::to_string(i);
    EXPECT_EQ(matches, 1u);
  }
}

TEST_F(TlmSend, WritesNothingWithoutUsableImsi) {
  // With no usable IMSI to search for, the unique text goes into the name, and no line may contain
  // it.
  std::string unique = "units.no-imsi." + imsi_;
  char *name = unique.data();
  char value[] = "1";
  char *value_field = value;
  char empty[] = "", blank[] = "1 2", quote[] = "\"", line_feed[] = "1\n2";
  char *no_imsi = nullptr;
  std::time_t before = std::time(nullptr);
  for (char *text : {empty, blank, quote, line_feed, no_imsi}) {
    char *imsi = text;
    TLM_Send(&name, &value_field, &imsi);
  }
  // Here the slot's address itself is null, while the last round of the loop passed a slot holding
  // a null pointer.
  TLM_Send(&name, &value_field, nullptr);
  std::time_t after = std::time(nullptr);
  for (const auto &file : sender_files_between(before, after))
    for (const std::string &line : file.lines)
      EXPECT_EQ(line.find(unique), std::string::npos) << line;
}

}  // namespace
