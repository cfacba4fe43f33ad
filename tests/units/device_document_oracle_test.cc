// The device document's writer against nlohmann-json: the same content built
// as a tree of the library's objects and dumped with dump(4, ' ', false,
// replace) must give the same bytes, for real Informs' values and for every
// kind of awkward string. The library is only the oracle here.
#include <gtest/gtest.h>

#include <dirent.h>

#include <map>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue.h"
#include "device_document.h"
#include "json_text.h"
#include "test_files.h"

namespace {

using Record = std::map<std::string, std::string>;  // short name -> value

const char *text_or_empty(const char *text) { return text != nullptr ? text : ""; }

// The document as a tree of nlohmann objects, each catalogue name split at
// its dots, every leaf {"_value": ...}, the record's first value per short
// name, and its dump with the document's settings.
std::string oracle_text(const std::string &encoded_id, const DeviceIdStrings &device,
                        const std::string &last_inform, const Record &record) {
  nlohmann::json document = nlohmann::json::object();
  document["_id"] = encoded_id;
  document["_lastInform"] = last_inform;
  document["_deviceId"]["_Manufacturer"] = text_or_empty(device.Manufacturer);
  document["_deviceId"]["_OUI"] = text_or_empty(device.OUI);
  document["_deviceId"]["_ProductClass"] = text_or_empty(device.ProductClass);
  document["_deviceId"]["_SerialNumber"] = text_or_empty(device.SerialNumber);
  for (const CatalogueRow &row : parameter_catalogue) {
    nlohmann::json *node = &document;
    std::string_view rest = row.name;
    for (;;) {
      const size_t dot = rest.find('.');
      node = &(*node)[std::string(rest.substr(0, dot))];
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
    std::string value;
    switch (row.source) {
      case LeafSource::record:
      case LeafSource::record_of_row_8: {
        auto found = record.find(row.record_key);
        if (found != record.end()) value = found->second;
        break;
      }
      case LeafSource::manufacturer: value = text_or_empty(device.Manufacturer); break;
      case LeafSource::oui: value = text_or_empty(device.OUI); break;
      case LeafSource::product_class: value = text_or_empty(device.ProductClass); break;
      case LeafSource::serial_number: value = text_or_empty(device.SerialNumber); break;
    }
    (*node)["_value"] = value;
  }
  return document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string written_text(const std::string &encoded_id, const DeviceIdStrings &device,
                         const std::string &last_inform, const Record &record) {
  InformRecord recorded;
  for (const auto &[short_name, value] : record) EXPECT_TRUE(recorded.record(short_name, value));
  return device_document_text(encoded_id, device, last_inform, recorded);
}

std::string oracle_string(const std::string &bytes) {
  return nlohmann::json(bytes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string written_string(const std::string &bytes) {
  std::string out;
  append_json_string(&out, bytes);
  return out;
}

// Bytes at the edges of every class: controls, the two escaped printables,
// DEL, continuation bytes, the leads with narrowed second-byte ranges, and
// bytes that can never appear in UTF-8.
const std::vector<unsigned char> kEdgeBytes = {
    0x00, 0x08, 0x0A, 0x1F, 0x20, 0x22, 0x2F, 0x41, 0x5C, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
    0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1,
    0xF3, 0xF4, 0xF5, 0xFF};

TEST(DocumentStringOracle, EveryStringOfOneAndTwoBytes) {
  for (int a = 0; a < 256; ++a) {
    const std::string one(1, static_cast<char>(a));
    ASSERT_EQ(written_string(one), oracle_string(one)) << "byte " << a;
    for (int b = 0; b < 256; ++b) {
      const std::string two = {static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(written_string(two), oracle_string(two)) << "bytes " << a << " " << b;
    }
  }
}

TEST(DocumentStringOracle, EdgeBytesUpToFourLongAmidText) {
  const size_t n = kEdgeBytes.size();
  for (size_t i = 0; i < n * n * n * n; ++i) {
    std::string bytes = {static_cast<char>(kEdgeBytes[i % n]), static_cast<char>(kEdgeBytes[i / n % n]),
                         static_cast<char>(kEdgeBytes[i / n / n % n]),
                         static_cast<char>(kEdgeBytes[i / n / n / n])};
    ASSERT_EQ(written_string(bytes), oracle_string(bytes)) << testing::PrintToString(bytes);
    bytes = "ab" + bytes + "\xC3\xA9z";
    ASSERT_EQ(written_string(bytes), oracle_string(bytes)) << testing::PrintToString(bytes);
  }
}

TEST(DocumentStringOracle, RandomStrings) {
  std::mt19937 random(20261220);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes(random() % 40, '\0');
    // Half of them mostly UTF-8 pieces, half any bytes.
    for (char &c : bytes)
      c = static_cast<char>(round % 2 ? random() % 256 : kEdgeBytes[random() % kEdgeBytes.size()]);
    ASSERT_EQ(written_string(bytes), oracle_string(bytes)) << testing::PrintToString(bytes);
  }
}

const DeviceIdStrings kDevice = {"TGT Networks", "00259E", "LTE ODU", "SN 01"};
const char *kStamp = "2019-05-01T10:20:30+0000";

// Every short name with a value of its own.
Record every_short_name(const std::string &value) {
  Record record;
  for (const CatalogueRow &row : parameter_catalogue)
    if (row.recorded()) record[row.record_key] = value + row.record_key;
  return record;
}

TEST(DocumentOracle, AwkwardValuesInEveryPlace) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  std::string long_mixed;
  for (int i = 0; i < 20000; ++i) long_mixed += i % 7 ? "caf\xC3\xA9 \"q\" \\ \x01" : "\xE2\x82";
  const struct {
    const char *why;
    std::string value;
  } kCases[] = {
      {"empty", ""},
      {"plain", "-91"},
      {"every byte once", every_byte},
      {"control bytes and escapes", std::string("a\0b\tc\nd\re\"f\\g\x7f", 14)},
      {"non-ASCII of 2, 3 and 4 bytes", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB6"},
      {"overlong, surrogate, beyond U+10FFFF", "\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80"},
      {"sequence cut short at the end", "ok\xF0\x9F\x93"},
      {"350 KB of mixed bytes, cut sequences among them", long_mixed},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    const DeviceIdStrings device = {c.value.c_str(), c.value.c_str(), "", c.value.c_str()};
    const Record record = every_short_name(c.value);
    EXPECT_EQ(written_text(c.value, device, c.value, record), oracle_text(c.value, device, c.value, record));
  }
  EXPECT_EQ(written_text("--", {nullptr, nullptr, nullptr, nullptr}, kStamp, {}),
            oracle_text("--", {nullptr, nullptr, nullptr, nullptr}, kStamp, {}))
      << "absent DeviceId strings, empty record";
}

// The Name and Value pairs and DeviceId strings of a real Inform, as bytes
// between the tags (entities left as they are: both writers get the same).
struct InformContent {
  DeviceIdStrings device;
  std::string strings[4];
  Record record;
};

std::string element(const std::string &xml, const std::string &name) {
  std::smatch match;
  const std::regex pattern("<" + name + ">([^<]*)</" + name + ">");
  return std::regex_search(xml, match, pattern) ? match[1].str() : std::string();
}

TEST(DocumentOracle, RealInforms) {
  const std::string dir = REAL_INFORMS_DIR;
  size_t informs = 0, recorded = 0;
  for (const std::string &name : units_test::TempDir::list_directory(dir)) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".xml") != 0) continue;
    SCOPED_TRACE(name);
    const std::string xml = units_test::read_file(dir + "/" + name);
    const std::string manufacturer = element(xml, "Manufacturer"), oui = element(xml, "OUI"),
                      product_class = element(xml, "ProductClass"), serial = element(xml, "SerialNumber");
    const DeviceIdStrings device = {manufacturer.c_str(), oui.c_str(), product_class.c_str(), serial.c_str()};
    Record record;
    const std::regex pair("<Name>([^<]*)</Name>\\s*<Value[^>]*>([^<]*)</Value>");
    for (std::sregex_iterator it(xml.begin(), xml.end(), pair), end; it != end; ++it) {
      const CatalogueRow *row = catalogue_row((*it)[1].str());
      if (row != nullptr && row->recorded()) recorded += record.emplace(row->record_key, (*it)[2].str()).second;
    }
    const std::string id = oui + "-" + product_class + "-" + serial;
    EXPECT_EQ(written_text(id, device, kStamp, record), oracle_text(id, device, kStamp, record));
    ++informs;
  }
  EXPECT_GE(informs, 10u);
  EXPECT_GT(recorded, 0u) << "no catalogue value in any fixture";
}

}  // namespace
