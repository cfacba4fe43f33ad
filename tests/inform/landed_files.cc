#include "landed_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "sender_line_format.h"
#include "server_process.h"

namespace fs = std::filesystem;

namespace {

bool is_decimal_seconds(const std::string &text) {
  return !text.empty() && text.size() <= 19 && text[0] != '0' &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void expect_within(const TimeWindow &window, const std::string &seconds, const std::string &where) {
  EXPECT_TRUE(is_decimal_seconds(seconds)) << where << ": \"" << seconds << "\" is no count of seconds";
  if (!is_decimal_seconds(seconds)) return;
  std::time_t t = static_cast<std::time_t>(std::stoll(seconds));
  EXPECT_TRUE(window.holds(t)) << where << ": " << t << " outside [" << window.first << ", " << window.last << "]";
}

}  // namespace

TimeWindow TimeWindow::starting_now() {
  TimeWindow w;
  w.first = w.last = std::time(nullptr);
  return w;
}

void TimeWindow::close_now() { last = std::time(nullptr); }

std::vector<std::string> inform_console_lines(const std::string &console, const TimeWindow &window) {
  static const std::string kStart = "Inform Recieved from: ";
  static const std::regex kLine("Inform Recieved from: (.*) at ([^ ]*)");
  std::vector<std::string> lines;
  std::istringstream in(console);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, kStart.size(), kStart) != 0) continue;
    std::smatch m;
    if (!std::regex_match(line, m, kLine)) {
      ADD_FAILURE() << "console line in no known form: " << line;
      continue;
    }
    expect_within(window, m[2], "console line");
    lines.push_back(kStart + m[1].str() + " at " + kSecondsMask);
  }
  return lines;
}

std::vector<std::string> landed_sender_lines(const TimeWindow &window) {
  const fs::path prefix(test_sender_prefix());
  const std::string stem = prefix.filename().string();
  std::vector<std::string> lines;
  for (const auto &entry : fs::directory_iterator(prefix.parent_path())) {
    const std::string file = entry.path().filename().string();
    if (file.compare(0, stem.size(), stem) != 0) continue;
    const std::string file_seconds = file.substr(stem.size());
    expect_within(window, file_seconds, "sender file " + file);
    const std::string text = read_file(entry.path().string());
    EXPECT_FALSE(text.empty()) << file << " was created without a line";
    EXPECT_TRUE(text.empty() || text.back() == '\n') << file << " ends inside a line";
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      const sender_format::Reading read = sender_format::parse(line);
      if (read.fault) {
        ADD_FAILURE() << file << ": unreadable line (" << read.fault->what << "): " << line;
        continue;
      }
      const sender_format::Fields &f = read.fields;
      EXPECT_EQ(sender_format::compose(f.host, f.key, f.clock, f.value), line)
          << file << ": line not written as the format composes it";
      EXPECT_EQ(std::to_string(f.clock), file_seconds) << file << ": line stamped with another second: " << line;
      lines.push_back(masked_sender_line(f.host, f.key, f.value));
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string masked_sender_line(const std::string &host, const std::string &key, const std::string &value) {
  std::string line;
  sender_format::append_field(&line, host);
  line += ' ';
  sender_format::append_field(&line, key);
  line += ' ' + kSecondsMask + ' ';
  sender_format::append_quoted(&line, value);
  return line;
}

sender_format::Fields split_sender_line(const std::string &masked_line) {
  // The mask stands where the clock does: a clock of 0 reads the same.
  std::string line = masked_line;
  const size_t mask = line.find(' ' + kSecondsMask + ' ');
  if (mask != std::string::npos) line.replace(mask + 1, kSecondsMask.size(), "0");
  const sender_format::Reading read = sender_format::parse(line);
  if (mask == std::string::npos || read.fault)
    ADD_FAILURE() << "no masked sender line: " << masked_line;
  return read.fields;
}

std::vector<LandedDocument> landed_documents(const TimeWindow &window) {
  static const std::regex kName("(.*)_([^_]*)");
  static const std::regex kStamp("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\+0000");
  static const std::string kMember = "\n    \"_lastInform\": \"";
  std::vector<LandedDocument> documents;
  for (const auto &entry : fs::directory_iterator(test_spool_dir())) {
    const std::string file = entry.path().filename().string();
    EXPECT_TRUE(entry.is_regular_file()) << file << " in the spool directory is no plain file";
    std::smatch name;
    if (!std::regex_match(file, name, kName)) {
      ADD_FAILURE() << "document file name in no known form: " << file;
      continue;
    }
    expect_within(window, name[2], "document file " + file);

    LandedDocument document{name[1], read_file(entry.path().string())};
    EXPECT_EQ(count_of(document.text, kMember), 1u) << file << " should hold one document:\n" << document.text;
    size_t at = document.text.find(kMember);
    if (at == std::string::npos) continue;
    at += kMember.size();
    size_t end = document.text.find('"', at);
    const std::string stamp = document.text.substr(at, end - at);
    EXPECT_TRUE(std::regex_match(stamp, kStamp)) << file << ": _lastInform " << stamp;
    std::tm fields{};
    if (strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%S", &fields) != nullptr) {
      std::time_t utc = timegm(&fields);
      EXPECT_TRUE(window.holds(utc)) << file << ": _lastInform " << stamp << " read as UTC lies outside ["
                                     << window.first << ", " << window.last << "]";
    }
    document.text.replace(at, end - at, kLastInformMask);
    documents.push_back(std::move(document));
  }
  std::sort(documents.begin(), documents.end(),
            [](const LandedDocument &a, const LandedDocument &b) { return a.id < b.id; });
  return documents;
}

void clear_landed_files() {
  const fs::path prefix(test_sender_prefix());
  const std::string stem = prefix.filename().string();
  for (const auto &entry : fs::directory_iterator(prefix.parent_path()))
    if (entry.path().filename().string().compare(0, stem.size(), stem) == 0) fs::remove(entry.path());
  for (const auto &entry : fs::directory_iterator(test_spool_dir())) fs::remove_all(entry.path());
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string inform_fixture(const std::string &name) { return read_file(CWMP_INFORM_FIXTURES "/" + name); }

std::string real_inform(const std::string &file) { return read_file(CWMP_REAL_INFORMS "/" + file); }

std::string expected_document(const std::string &encoded_id, const DeviceIdText &device,
                              const std::vector<std::pair<std::string, std::string>> &leaves) {
  nlohmann::json document = nlohmann::json::parse(inform_fixture("empty_document.json"));
  document["_id"] = encoded_id;
  document["_deviceId"]["_Manufacturer"] = device.manufacturer;
  document["_deviceId"]["_OUI"] = device.oui;
  document["_deviceId"]["_ProductClass"] = device.product_class;
  document["_deviceId"]["_SerialNumber"] = device.serial_number;
  auto leaf = [&](std::string name) -> nlohmann::json & {
    std::replace(name.begin(), name.end(), '.', '/');
    // at(): a name that is no leaf of the document is a mistake of the test.
    return document.at(nlohmann::json::json_pointer("/" + name + "/_value"));
  };
  leaf("InternetGatewayDevice.DeviceInfo.Manufacturer") = device.manufacturer;
  leaf("InternetGatewayDevice.DeviceInfo.ManufacturerOUI") = device.oui;
  leaf("InternetGatewayDevice.DeviceInfo.ProductClass") = device.product_class;
  leaf("InternetGatewayDevice.DeviceInfo.SerialNumber") = device.serial_number;
  for (const auto &l : leaves) leaf(l.first) = l.second;
  return document.dump(4, ' ', false);
}
