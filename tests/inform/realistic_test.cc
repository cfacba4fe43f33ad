// The Inform of a realistic LTE router through the real socket: one console
// line, its 49 sender lines and its device document, byte for byte against
// golden files, all on disk when the InformResponse arrives; and the same
// when the server may not start a single export thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>

#include <unistd.h>

#include "inform_requests.h"
#include "landed_files.h"
#include "raw_http.h"
#include "server_process.h"

namespace {

// The server's time stamps must not follow the local zone: here it lies
// 5 hours 45 minutes east of UTC (a zone without summer time).
const bool kZoneSet = setenv("TZ", "NPT-5:45", 1) == 0;

std::vector<std::string> sorted_lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

void expect_realistic_inform_lands(const ServerProcess &server, const std::string &id) {
  ASSERT_TRUE(kZoneSet);
  clear_landed_files();
  const size_t console_start = server.stderr_text().size();
  TimeWindow window = TimeWindow::starting_now();
  HttpAnswer answer = http_exchange(
      test_server_port(),
      inform_request(id, inform_xml(device_id_xml(lte_router()), parameter_list_xml(lte_router_parameters()))));
  window.close_now();

  expect_inform_response(answer, id);
  const std::string console = server.stderr_text().substr(console_start);
  EXPECT_EQ(inform_console_lines(console, window),
            std::vector<std::string>{"Inform Recieved from: " + lte_router_encoded_id() + " at " + kSecondsMask});
  EXPECT_EQ(count_of(console, "\n"), 2u) << "the connection notice, the Inform line, nothing else:\n" << console;

  const std::vector<std::string> golden_lines = sorted_lines_of(inform_fixture("realistic_sender_lines.txt"));
  ASSERT_EQ(golden_lines.size(), 49u) << "one line per monitored name";
  EXPECT_EQ(landed_sender_lines(window), golden_lines);

  std::vector<LandedDocument> documents = landed_documents(window);
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0].id, lte_router_encoded_id());
  EXPECT_EQ(documents[0].text, inform_fixture("realistic_document.json"));
}

TEST(RealisticInform, LandsExactlyBeforeItIsAnswered) {
  ServerProcess server;
  expect_realistic_inform_lands(server, "realistic-4711");
}

// The first line of `key` in a /proc file of the server.
std::string proc_line(pid_t pid, const std::string &file, const std::string &key) {
  std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/" + file));
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size(), key) == 0) return line;
  return "";
}

TEST(RealisticInform, LandsExactlyWhenNoExportThreadCanBeStarted) {
  ServerProcess::Options options;
  // The main thread and its connection threads: one, or those started
  // beforehand.
  const long limit = 1 + std::max(1, test_server_connection_threads());
  options.max_processes = limit;
  ServerProcess server(options);
  // The limit binds only a user other than root.
  const std::string limit_text = std::to_string(limit);
  ASSERT_TRUE(std::regex_search(proc_line(server.pid(), "limits", "Max processes"),
                                std::regex("^Max processes +" + limit_text + " +" + limit_text + " ")));
  ASSERT_FALSE(std::regex_search(proc_line(server.pid(), "status", "Uid:"), std::regex("^Uid:\\s+0\\s")));
  // With a thread per connection, a connection that finds the one thread
  // it may have still held by the one before (the harness's probe, the
  // first Inform) is reported and closed: each Inform waits until that
  // thread has ended.
  const auto wait_for_threads_at_rest = [&] {
    const std::string at_rest = "Threads:\t" + std::to_string(limit - (test_server_connection_threads() == 0));
    for (int i = 0; i < 500 && proc_line(server.pid(), "status", "Threads:") != at_rest; ++i) usleep(10000);
    ASSERT_EQ(proc_line(server.pid(), "status", "Threads:"), at_rest);
  };
  wait_for_threads_at_rest();
  expect_realistic_inform_lands(server, "no-threads");
  // And it goes on answering.
  wait_for_threads_at_rest();
  expect_realistic_inform_lands(server, "no-threads-again");
}

}  // namespace
