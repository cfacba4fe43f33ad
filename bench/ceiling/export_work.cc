#include "ceiling/export_work.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "sim/device_identity.h"
#include "sim/lte_values.h"
#include "sim/monitored_parameters.h"

namespace {

const char* modulation_order(const std::string& name, const std::string& value) {
  static const char kDl[] = "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.DL_MCS";
  static const char kUl[] = "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.UL_MCS";
  if (name != kDl && name != kUl) return nullptr;
  static const char* const kTable[][2] = {
      {"QPSK", "4"}, {"QAM8", "8"}, {"QAM16", "16"}, {"QAM32", "32"}, {"QAM64", "64"}};
  for (const auto& row : kTable)
    if (value == row[0]) return row[1];
  return nullptr;
}

void append_line(std::string* out, const std::string& imsi, const std::string& name,
                 const std::string& value, const char* seconds) {
  const char* mapped = modulation_order(name, value);
  out->append("IMSI-");
  out->append(imsi);
  out->push_back(' ');
  out->append(name);
  out->push_back(' ');
  out->append(seconds);
  out->append(" \"");
  out->append(mapped ? mapped : value.c_str());
  out->append("\"\n");
}

bool append_to_file(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(fd) == 0 && ok;
}

std::string url_encoded(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// The document's parameter tree, pretty-printed with an indent of 4 like
// the collector's: enough to give it the real size and shape.
struct Node {
  std::map<std::string, std::unique_ptr<Node>> children;
  std::string value;
  bool leaf = false;
};

void print_node(const Node& node, int depth, std::string* out) {
  std::string pad(static_cast<size_t>(depth + 1) * 4, ' ');
  out->append("{\n");
  size_t i = 0;
  for (const auto& kv : node.children) {
    out->append(pad + "\"" + kv.first + "\": ");
    if (kv.second->leaf) {
      out->append("\"" + kv.second->value + "\"");
    } else {
      print_node(*kv.second, depth + 1, out);
    }
    out->append(++i < node.children.size() ? ",\n" : "\n");
  }
  out->append(std::string(static_cast<size_t>(depth) * 4, ' ') + "}");
}

std::string document_text(const DeviceIdentity& id, const std::string& encoded,
                          const std::vector<std::pair<std::string, std::string>>& values) {
  Node root;
  auto leaf = [](Node* parent, const std::string& key, const std::string& value) {
    auto& child = parent->children[key];
    if (!child) child = std::make_unique<Node>();
    child->leaf = true;
    child->value = value;
  };
  for (const auto& v : values) {
    Node* node = &root;
    size_t start = 0;
    while (start <= v.first.size()) {
      size_t dot = v.first.find('.', start);
      std::string part = v.first.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      auto& child = node->children[part];
      if (!child) child = std::make_unique<Node>();
      node = child.get();
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    leaf(node, "_value", v.second);
  }
  auto& device = root.children["_deviceId"];
  device = std::make_unique<Node>();
  leaf(device.get(), "_Manufacturer", id.manufacturer);
  leaf(device.get(), "_OUI", id.oui);
  leaf(device.get(), "_ProductClass", id.product_class);
  leaf(device.get(), "_SerialNumber", id.serial);
  leaf(&root, "_id", encoded);
  leaf(&root, "_lastInform", "2024-05-01T12:00:00Z");
  std::string out;
  print_node(root, 0, &out);
  return out;
}

void seconds_text(char (&buf)[24]) {
  snprintf(buf, sizeof buf, "%lld", static_cast<long long>(time(nullptr)));
}

bool append_document(const InformExport& inform, const ExportPaths& paths) {
  char seconds[24];
  seconds_text(seconds);
  return append_to_file(paths.spool_dir + inform.document_name + "_" + seconds, inform.document);
}

}  // namespace

InformExport make_inform_export(uint64_t number, int values) {
  DeviceIdentity id = device_identity(number);
  InformMeasurements m = draw_measurements(number, 0);
  InformExport e;
  e.imsi = id.imsi;
  for (int i = 0; i < values; ++i) {
    int index = i % kMonitoredCount;
    std::string value;
    append_monitored_value(&value, index, id, m, 0);
    e.values.emplace_back(kMonitoredNames[index], value);
  }
  e.document_name = url_encoded(std::string(id.oui) + "-" + id.product_class + "-" + id.serial);
  std::vector<std::pair<std::string, std::string>> leaves(e.values.begin(),
                                                          e.values.begin() + std::min(values, kMonitoredCount));
  e.document = document_text(id, e.document_name, leaves);
  return e;
}

namespace {

void export_one_value(const InformExport& inform, const ExportPaths& paths,
                      const std::pair<std::string, std::string>& v, std::atomic<int>* failed) {
  char seconds[24];
  seconds_text(seconds);
  std::string line;
  append_line(&line, inform.imsi, v.first, v.second, seconds);
  if (!append_to_file(paths.sender_prefix + seconds, line)) failed->fetch_add(1);
}

}  // namespace

int export_with_threads(const InformExport& inform, const ExportPaths& paths, int* not_started) {
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  threads.reserve(inform.values.size());
  for (const auto& v : inform.values) {
    try {
      threads.emplace_back(export_one_value, std::cref(inform), std::cref(paths), std::cref(v), &failed);
    } catch (const std::system_error&) {
      ++*not_started;
      export_one_value(inform, paths, v, &failed);
    }
  }
  for (auto& t : threads) t.join();
  if (!append_document(inform, paths)) failed.fetch_add(1);
  return failed.load();
}

int export_with_one_buffer(const InformExport& inform, const ExportPaths& paths) {
  int failed = 0;
  char seconds[24];
  seconds_text(seconds);
  std::string lines;
  lines.reserve(inform.values.size() * 128);
  for (const auto& v : inform.values) append_line(&lines, inform.imsi, v.first, v.second, seconds);
  if (!append_to_file(paths.sender_prefix + seconds, lines)) ++failed;
  if (!append_document(inform, paths)) ++failed;
  return failed;
}
