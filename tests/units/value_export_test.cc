// ValueExport, in the strategy this program links (VALUE_EXPORT_THREADS 1:
// a thread per value; 0: one append per sender file): the lines that land
// for a usable IMSI, and that an IMSI the rule refuses starts no thread and
// writes nothing. Threads are counted by a wrapper of pthread_create in
// this program, which passes every call on to the C library's.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "sender_line_format.h"
#include "test_files.h"
#include "value_export.h"

namespace {

std::atomic<int> threads_started{0};
std::atomic<size_t> last_stack_bytes{0};

}  // namespace

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*body)(void *),
                              void *arg) noexcept {
  using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  size_t stack = 0;
  if (attributes != nullptr) pthread_attr_getstacksize(attributes, &stack);
  last_stack_bytes = stack;
  ++threads_started;
  return real(thread, attributes, body, arg);
}

namespace {

using units_test::TempDir;

const char *kDlMcs = "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.DL_MCS";
const char *kUpTime = "InternetGatewayDevice.DeviceInfo.UpTime";
const char *kRsrp = "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.RSRP";

using Landed = std::tuple<std::string, std::string, std::string>;  // host, key, value

// Every line under `dir`, read back by the format's reader; each line's
// clock must be its file's second. Sorted: export threads append in any
// order.
std::vector<Landed> landed_lines(const TempDir &dir) {
  std::vector<Landed> lines;
  for (const std::string &name : dir.file_names()) {
    const std::string seconds = name.substr(std::string("tlm_sender-").size());
    for (const std::string &line : units_test::split_lines(units_test::read_file(dir.slash() + name))) {
      const sender_format::Reading read = sender_format::parse(line);
      EXPECT_FALSE(read.fault.has_value()) << line;
      EXPECT_EQ(std::to_string(read.fields.clock), seconds) << line;
      lines.emplace_back(read.fields.host, read.fields.key, read.fields.value);
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

struct Outcome {
  int threads;
  bool stored;
  std::vector<Landed> lines;
};

// Exports the three values of one Inform of `imsi` (null: none) as the
// handler does, with their keys composed beforehand (as the handler's
// catalogue names are) or from the names.
Outcome export_values(const char *imsi_text, bool with_keys = false) {
  TempDir dir;
  const std::string prefix = dir.slash() + "tlm_sender-";
  std::string imsi_copy = imsi_text ? imsi_text : "";
  char *imsi = imsi_text ? &imsi_copy[0] : nullptr;
  std::string names[] = {kUpTime, kDlMcs, kRsrp};
  std::string values[] = {"3600", "QAM64", "say \"-80\""};
  std::vector<char *> name_fields, value_fields;
  for (int i = 0; i < 3; ++i) {
    name_fields.push_back(&names[i][0]);
    value_fields.push_back(&values[i][0]);
  }
  Outcome outcome;
  const int before = threads_started;
  {
    const SenderLineKey keys[] = {SenderLineKey(names[0]), SenderLineKey(names[1]), SenderLineKey(names[2])};
    ValueExport exports(&imsi, prefix.c_str());
    for (int i = 0; i < 3; ++i) {
      if (with_keys) {
        exports.add(&name_fields[i], &value_fields[i], keys[i]);
      } else {
        exports.add(&name_fields[i], &value_fields[i]);
      }
    }
    outcome.stored = exports.finish();
  }
  outcome.threads = threads_started - before;
  outcome.lines = landed_lines(dir);
  return outcome;
}

TEST(ValueExport, AnUnusableImsiStartsNoThreadAndWritesNothing) {
  const struct {
    const char *why;
    const char *imsi;
  } kCases[] = {
      {"no IMSI entry", nullptr},
      {"empty", ""},
      {"blank inside", "00101 0000000001"},
      {"line feed", "001010000000001\nIMSI-2"},
      {"double quote", "\"001\""},
      {"backslash", "001\\"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    const Outcome outcome = export_values(c.imsi);
    EXPECT_EQ(outcome.threads, 0);
    EXPECT_TRUE(outcome.lines.empty());
    EXPECT_TRUE(outcome.stored) << "no line by decision is not a failure";
  }
}

TEST(ValueExport, AUsableImsiWritesALinePerValue) {
  const std::string host = "IMSI-001010000000001";
  std::vector<Landed> expected = {
      {host, kUpTime, "3600"}, {host, kDlMcs, "64"}, {host, kRsrp, "say \"-80\""}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(export_values("001010000000001", true).lines, expected) << "keys composed beforehand";
  const Outcome outcome = export_values("001010000000001");
  EXPECT_EQ(outcome.lines, expected);
  EXPECT_TRUE(outcome.stored);
#if VALUE_EXPORT_THREADS
  EXPECT_EQ(outcome.threads, 3) << "a thread per value";
  EXPECT_EQ(last_stack_bytes.load(), 256u * 1024) << "export threads have small stacks";
#else
  EXPECT_EQ(outcome.threads, 0) << "the batched export writes on the handler's thread";
#endif
}

}  // namespace
