// Informs of many devices at once through the real socket: every one is
// answered with its own cwmp:ID, every value lands exactly once under its
// own device's host, and every device's document parses and is exact. The
// devices are the realistic router with every text but the two modulation
// names made its own (a suffix "-<device>"), so that the golden files of
// the realistic Inform, with the same suffixes, are what each must leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "inform_requests.h"
#include "landed_files.h"
#include "raw_http.h"
#include "server_process.h"

namespace {

constexpr int kDevices = 400;
constexpr int kClients = 40;

bool is_modulation(const std::string &name) { return name == names::kDlMcs || name == names::kUlMcs; }

std::string own(const std::string &text, int device) { return text + "-" + std::to_string(device); }

std::string encoded_id_of(int device) {
  return own("00259E", device) + own("-LTE%20ODU", device) + own("-TGT19A00417", device);
}

std::string request_of(int device) {
  Device d = lte_router();
  d = {own(d.manufacturer, device), own(d.oui, device), own(d.product_class, device), own(d.serial_number, device)};
  std::vector<Parameter> parameters = lte_router_parameters();
  for (Parameter &p : parameters)
    if (!is_modulation(p.name)) p.value = own(p.value, device);
  return inform_request("load-" + std::to_string(device), inform_xml(device_id_xml(d), parameter_list_xml(parameters)));
}

// The realistic router's golden lines, made the device's own.
void add_expected_lines(int device, std::vector<std::string> *lines) {
  std::istringstream golden(inform_fixture("realistic_sender_lines.txt"));
  for (std::string text; std::getline(golden, text);) {
    const sender_format::Fields line = split_sender_line(text);
    lines->push_back(masked_sender_line(own(line.host, device), line.key,
                                        is_modulation(line.key) ? line.value : own(line.value, device)));
  }
}

void make_leaves_own(nlohmann::json &node, const std::string &path, int device) {
  for (auto member = node.begin(); member != node.end(); ++member) {
    if (member.key() == "_value") {
      if (!is_modulation(path)) member.value() = own(member.value().get<std::string>(), device);
    } else {
      make_leaves_own(member.value(), path.empty() ? member.key() : path + "." + member.key(), device);
    }
  }
}

// The realistic router's golden document, made the device's own.
std::string expected_document_of(int device) {
  nlohmann::json document = nlohmann::json::parse(inform_fixture("realistic_document.json"));
  make_leaves_own(document["InternetGatewayDevice"], "InternetGatewayDevice", device);
  for (auto &member : document["_deviceId"]) member = own(member.get<std::string>(), device);
  document["_id"] = encoded_id_of(device);
  return document.dump(4, ' ', false);
}

// The first few elements of `a` that `b` lacks, both sorted multisets.
std::vector<std::string> first_not_in(const std::vector<std::string> &a, const std::vector<std::string> &b) {
  std::vector<std::string> missing;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(missing));
  if (missing.size() > 5) missing.resize(5);
  return missing;
}

TEST(InformLoad, ManyDevicesAtOnceEachLandExactlyOnce) {
  ServerProcess server;
  std::vector<std::string> requests(kDevices);
  for (int d = 0; d < kDevices; ++d) requests[d] = request_of(d);
  std::vector<HttpAnswer> answers(kDevices);

  TimeWindow window = TimeWindow::starting_now();
  auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      for (int d = c; d < kDevices; d += kClients) answers[d] = http_exchange(test_server_port(), requests[d], 60.0);
    });
  for (auto &client : clients) client.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  window.close_now();
  // For the record only: nothing depends on it.
  std::cout << kDevices << " Informs from " << kClients << " clients in " << seconds << " s: "
            << kDevices / seconds << " Informs per second\n";

  for (int d = 0; d < kDevices; ++d) {
    SCOPED_TRACE("device " + std::to_string(d));
    expect_inform_response(answers[d], "load-" + std::to_string(d));
  }

  std::vector<std::string> console, lines;
  for (int d = 0; d < kDevices; ++d) {
    console.push_back("Inform Recieved from: " + encoded_id_of(d) + " at " + kSecondsMask);
    add_expected_lines(d, &lines);
  }
  std::sort(console.begin(), console.end());
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> landed_console = inform_console_lines(server.stderr_text(), window);
  std::sort(landed_console.begin(), landed_console.end());
  EXPECT_EQ(landed_console, console);

  std::vector<std::string> landed_lines = landed_sender_lines(window);
  EXPECT_EQ(landed_lines.size(), lines.size());
  EXPECT_EQ(first_not_in(lines, landed_lines), std::vector<std::string>{}) << "values that did not land";
  EXPECT_EQ(first_not_in(landed_lines, lines), std::vector<std::string>{}) << "lines doubled or under another host";

  std::vector<LandedDocument> documents = landed_documents(window);
  ASSERT_EQ(documents.size(), static_cast<size_t>(kDevices));
  std::vector<std::string> expected_ids;
  for (int d = 0; d < kDevices; ++d) expected_ids.push_back(encoded_id_of(d));
  std::sort(expected_ids.begin(), expected_ids.end());
  for (int i = 0; i < kDevices; ++i) {
    const LandedDocument &document = documents[i];
    SCOPED_TRACE(document.id);
    ASSERT_EQ(document.id, expected_ids[i]);
    EXPECT_TRUE(nlohmann::json::accept(document.text));
    int device = std::stoi(document.id.substr(document.id.rfind('-') + 1));
    EXPECT_EQ(document.text, expected_document_of(device));
  }
}

}  // namespace
