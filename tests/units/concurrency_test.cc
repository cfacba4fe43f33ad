// Many threads appending long sender lines and long documents to the same
// files at once: every line and every document stays whole, none is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "device_document.h"
#include "sender_line.h"
#include "tlm_send.h"
#include "test_files.h"

namespace {

using units_test::read_file;
using units_test::TempDir;

const char *kName = "InternetGatewayDevice.DeviceInfo.Description";

// A value that names its writer at the start and holds bytes that are
// escaped, so a torn or merged line cannot pass for a whole one.
std::string tagged_value(int thread, int index, size_t length) {
  char tag[32];
  std::snprintf(tag, sizeof tag, "t%02d-i%02d:", thread, index);
  std::string value = tag;
  const char kFill[] = "0123456789abcdef\"\\\n\t";
  while (value.size() < length) value += kFill[value.size() % (sizeof kFill - 1)];
  return value;
}

// Starts `threads` threads running body(thread) as nearly together as it can.
template <typename Body>
void run_together(int threads, Body body) {
  std::atomic<bool> go{false};
  std::vector<std::thread> started;
  for (int t = 0; t < threads; ++t)
    started.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      body(t);
    });
  go.store(true);
  for (std::thread &thread : started) thread.join();
}

TEST(Concurrency, SenderLinesOfManyThreadsStayWholeAndComplete) {
  constexpr int kThreads = 16, kPerThread = 16;
  TempDir dir;
  std::string prefix = dir.slash() + "tlm_sender-";
  std::map<std::string, std::string> values;  // tag -> value
  std::map<std::string, std::string> imsis;   // tag -> imsi
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kPerThread; ++i) {
      std::string value = tagged_value(t, i, size_t{512} << (i % 12));  // up to 1 MiB
      values[value.substr(0, 8)] = value;
      imsis[value.substr(0, 8)] = "0010100000000" + std::to_string(10 + t);
    }

  run_together(kThreads, [&](int t) {
    for (int i = 0; i < kPerThread; ++i) {
      std::string tag = tagged_value(t, i, 8);
      export_to_sender_file(prefix.c_str(), kName, values.at(tag).c_str(), imsis.at(tag).c_str());
    }
  });

  std::map<std::string, int> seen;
  size_t total_bytes = 0;
  for (const std::string &file : dir.file_names()) {
    std::time_t seconds = std::stoll(file.substr(std::string("tlm_sender-").size()));
    std::string content = read_file(dir.slash() + file);
    total_bytes += content.size();
    ASSERT_EQ(content.back(), '\n');
    for (const std::string &line : units_test::split_lines(content)) {
      size_t quote = line.find('"');
      ASSERT_NE(quote, std::string::npos);
      std::string tag = line.substr(quote + 1, 8);
      ASSERT_EQ(values.count(tag), 1u) << "a line torn apart: " << line.substr(0, 80);
      std::string expected;
      ASSERT_TRUE(append_sender_line(&expected, imsis[tag], kName, seconds, values[tag]));
      EXPECT_TRUE(line + "\n" == expected) << "line " << tag << " not whole";
      ++seen[tag];
    }
  }
  EXPECT_EQ(seen.size(), values.size()) << "lines lost";
  for (const auto &[tag, count] : seen) EXPECT_EQ(count, 1) << tag;
  RecordProperty("sender_bytes", std::to_string(total_bytes));
}

TEST(Concurrency, DocumentsOfManyThreadsStayWholeAndComplete) {
  constexpr int kThreads = 8, kPerThread = 4;
  TempDir spool;
  std::map<std::string, std::string> texts;  // tag -> document text
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kPerThread; ++i) {
      std::string value = tagged_value(t, i, size_t{256 << 10} << (i % 3));  // up to 1 MiB
      std::string tag = value.substr(0, 8);
      InformRecord record;
      ASSERT_TRUE(record.record("Description", value));
      texts[tag] = device_document_text("dev", {"M", "O", "P", "S"}, "2019-05-01T10:20:30+0000", record);
    }

  run_together(kThreads, [&](int t) {
    for (int i = 0; i < kPerThread; ++i)
      EXPECT_TRUE(write_device_document(texts.at(tagged_value(t, i, 8)), "dev",
                                        spool.slash().c_str()));
  });

  std::map<std::string, int> seen;
  for (const std::string &file : spool.file_names()) {
    ASSERT_EQ(file.rfind("dev_", 0), 0u);
    std::string content = read_file(spool.slash() + file);
    // The file must be whole documents back to back, in any order.
    size_t at = 0;
    while (at < content.size()) {
      bool matched = false;
      for (const auto &[tag, text] : texts) {
        if (content.compare(at, text.size(), text) == 0) {
          ++seen[tag];
          at += text.size();
          matched = true;
          break;
        }
      }
      ASSERT_TRUE(matched) << "no whole document at byte " << at << " of " << file;
    }
  }
  EXPECT_EQ(seen.size(), texts.size()) << "documents lost";
  for (const auto &[tag, count] : seen) EXPECT_EQ(count, 1) << tag;
}

}  // namespace
