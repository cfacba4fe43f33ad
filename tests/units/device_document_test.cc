// The device document: its text byte for byte, and its file.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "catalogue.h"
#include "device_document.h"
#include "test_files.h"

namespace {

using units_test::TempDir;
using Record = std::map<std::string, std::string>;

// Pins the text that device_document_text makes and the file that write_device_document puts it
// in. Text tests go through text_of, which turns a map of short names into an InformRecord and
// renders it with a fixed stamp; they then compare bytes, or parse the text back and look leaves
// up by their catalogue names. The InformRecord test works on the record alone. File tests write
// into a fresh temporary directory on the real clock, so they bracket the time, repeat the attempt
// or wait for a new second.
const DeviceIdStrings kDevice = {"TGT Networks", "00259E", "LTE ODU", "SN 01"};
const char *kStamp = "2019-05-01T10:20:30+0000";

// What the handler records from an ordinary periodic Inform of an outdoor
// LTE unit: every short name but Description.
Record realistic_record() {
  // These values are part of the golden file, so changing one here means changing the fixture as
  // well. Short names are case-sensitive: Uptime and UpTime are two entries with values of their
  // own.
  return {
      {"Uptime", "86400"},         {"UL_MCS", "QAM16"},         {"TX_Power", "23"},
      {"SoftwareVersion", "V2.1.0_build1234"}, {"SINR2", "11"}, {"SINR1", "13"},
      {"RSRP2", "-91"},            {"RSRQ", "-10"},             {"DHCPServerEnable", "1"},
      {"LTEStatus", "Connected"},  {"ConnectionStatus", "Connected"},
      {"RSRP1", "-89"},            {"ExternalIPAddress", "10.64.12.7"},
      {"IMSI", "001010000000001"}, {"IMEI", "356789012345678"}, {"EnodeBId", "123456"},
      {"Free", "48212"},           {"DL_MCS", "QAM64"},
      {"CurrentLocalTime", "2019-05-01T12:20:30+02:00"}, {"CPUUsage", "7"},
      {"CellId", "31606273"},      {"BytesSent", "1234567890"},  {"BytesReceived", "9876543210"},
      {"PacketsReceived", "7654321"}, {"PacketsSent", "1234567"}, {"UpTime", "86412"},
      {"WANIPAddress", "10.64.12.7"}, {"PCILock", "0"},         {"DnsServer", "10.0.0.53,10.0.0.54"},
      {"HardwareVersion", "HW1.0"}, {"ModelName", "LTE ODU"},  {"ModelNumber", "ODU-300"},
      {"LAN1Enable", "1"},         {"LAN2Enable", "0"},         {"WANEthernetInterfaceConfigEnable", "1"},
      {"DL_DataRate_Current", "12500"}, {"UL_DataRate_Current", "2100"}, {"PCI", "301"},
      {"MacAddress", "00:25:9E:12:34:56"}, {"DL_Frequency", "1815.0"}, {"UL_Frequency", "1720.0"},
      {"ConnectionRequestURL", "http://10.64.12.7:7547/tr069"},
  };
}

// record() returns false for a short name the catalogue lacks, so a mistyped key fails here
// instead of showing up later as an empty leaf.
InformRecord inform_record(const Record &record) {
  InformRecord recorded;
  for (const auto &[short_name, value] : record)
    EXPECT_TRUE(recorded.record(short_name, value)) << short_name;
  return recorded;
}

// The default identifier is written out, not derived from device: a test that passes other
// DeviceId strings and cares about "_id" must pass a matching identifier too.
std::string text_of(const Record &record, const DeviceIdStrings &device = kDevice,
                    const std::string &encoded_id = "00259E-LTE%20ODU-SN%2001") {
  return device_document_text(encoded_id, device, kStamp, inform_record(record));
}

// The "_value" of one catalogue leaf.
std::string leaf(const nlohmann::json &document, const std::string &name) {
  // Turns the dotted name into a JSON pointer: "InternetGatewayDevice.DeviceInfo.UpTime" becomes
  // "/InternetGatewayDevice/DeviceInfo/UpTime/_value". A missing leaf makes at() throw, so it
  // can't be mistaken for an empty value. Names must be free of '/' and '~', which have a meaning
  // of their own in a pointer.
  nlohmann::json::json_pointer pointer("/" + [&] {
    std::string p = name;
    for (char &c : p) if (c == '.') c = '/';
    return p;
  }() + "/_value");
  return document.at(pointer).get<std::string>();
}

// Walks the tree depth first and also checks its shape: a node with "_value" is a leaf and holds
// nothing else, and what lies under any other node must be an object.
size_t count_leaves(const nlohmann::json &node) {
  if (node.contains("_value")) {
    EXPECT_EQ(node.size(), 1u);
    return 1;
  }
  size_t n = 0;
  for (const auto &member : node) {
    EXPECT_TRUE(member.is_object());
    n += count_leaves(member);
  }
  return n;
}

// The comparison covers indentation, member order and the ending, so an editor that adds a final
// line feed to the fixture breaks this test.
TEST(DeviceDocument, RealisticRecordMatchesGoldenFileByteForByte) {
  std::string golden = units_test::read_file(UNITS_FIXTURE_DIR "/device_document_realistic.json");
  EXPECT_EQ(text_of(realistic_record()), golden);
}

TEST(DeviceDocument, EmptyRecordStillHasAllLeaves) {
  std::string text = text_of({});
  nlohmann::json document = nlohmann::json::parse(text);
  // rfind with position 0 can match only at the start, so this is a "starts with" check. It looks
  // at the raw text because parsing would lose the indentation and the written order.
  EXPECT_EQ(text.rfind(
                "{\n"
                "    \"InternetGatewayDevice\": {\n"
                "        \"DeviceInfo\": {\n"
                "            \"Description\": {\n"
                "                \"_value\": \"\"\n"
                "            },\n",
                0),
            0u);
  EXPECT_EQ(text.back(), '}') << "no final line feed";
  EXPECT_EQ(count_leaves(document["InternetGatewayDevice"]), 49u);
  size_t empty = 0;
  // Each empty leaf adds 1. Of the 49 leaves, four take their value from the DeviceId strings
  // rather than the record, which leaves 45 empty.
  for (std::string_view name : tlm_keys) empty += leaf(document, std::string(name)).empty();
  EXPECT_EQ(empty, 45u);
  EXPECT_EQ(leaf(document, "InternetGatewayDevice.DeviceInfo.Manufacturer"), "TGT Networks");
  EXPECT_EQ(leaf(document, "InternetGatewayDevice.DeviceInfo.ManufacturerOUI"), "00259E");
  EXPECT_EQ(leaf(document, "InternetGatewayDevice.DeviceInfo.ProductClass"), "LTE ODU");
  EXPECT_EQ(leaf(document, "InternetGatewayDevice.DeviceInfo.SerialNumber"), "SN 01");
  EXPECT_EQ(document["_id"], "00259E-LTE%20ODU-SN%2001");
  EXPECT_EQ(document["_deviceId"]["_ProductClass"], "LTE ODU");
  EXPECT_EQ(document["_lastInform"], kStamp);
  std::vector<std::string> top;
  for (auto it = document.begin(); it != document.end(); ++it) top.push_back(it.key());
  // The parsed object sorts its keys, so this proves which top-level members exist, not the order
  // in which they were written; the golden file covers that.
  EXPECT_EQ(top, (std::vector<std::string>{"InternetGatewayDevice", "_deviceId", "_id",
                                           "_lastInform"}));
}

TEST(DeviceDocument, AbsentDeviceIdStringsAreEmptyText) {
  // Null pointers stand for absent strings and must not reach the text as "null". The identifier
  // "--" is three empty parts joined by their dashes.
  nlohmann::json document =
      nlohmann::json::parse(text_of({}, {nullptr, nullptr, nullptr, nullptr}, "--"));
  for (const char *key : {"_Manufacturer", "_OUI", "_ProductClass", "_SerialNumber"})
    EXPECT_EQ(document["_deviceId"][key], "") << key;
  EXPECT_EQ(leaf(document, "InternetGatewayDevice.DeviceInfo.SerialNumber"), "");
}

// One recorded short name must fill two leaves. The WEB_GUI RSRQ leaf borrows the value of another
// row, while the two IMSI rows have the same record key.
TEST(DeviceDocument, SharedAndBorrowedLeaves) {
  nlohmann::json document =
      nlohmann::json::parse(text_of({{"RSRQ", "-11"}, {"IMSI", "001010000000009"}}));
  EXPECT_EQ(leaf(document, "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.RSRQ"), "-11")
      << "shows the X_TGT_WANNetConfigInfo RSRQ";
  EXPECT_EQ(leaf(document, "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.RSRQ"), "-11");
  EXPECT_EQ(leaf(document, "InternetGatewayDevice.WEB_GUI.Overview.DeviceInfo.IMSI"), "001010000000009");
  EXPECT_EQ(leaf(document, "InternetGatewayDevice.DeviceInfo.X_TGT_IMSI"), "001010000000009");
}

// The record keeps the first value under a short name, as the handler's
// walk of the ParameterList needs it.
TEST(InformRecord, FirstValueUnderAShortNameIsKept) {
  // Indexes count from 0 and the row numbers in the messages from 1, so index 7 is row 8 and index
  // 8 is row 9.
  const CatalogueRow &imsi_gui = parameter_catalogue[14], &imsi_device = parameter_catalogue[27];
  const CatalogueRow &rsrq = parameter_catalogue[7], &rsrq_gui = parameter_catalogue[8];
  const CatalogueRow &manufacturer = parameter_catalogue[32], &description = parameter_catalogue[36];
  // The assertions stop the test if the catalogue has been reordered, since the expectations below
  // would then speak of the wrong rows.
  ASSERT_STREQ(imsi_gui.record_key, "IMSI");
  ASSERT_STREQ(imsi_device.record_key, "IMSI");
  ASSERT_EQ(rsrq_gui.source, LeafSource::record_of_row_8);
  ASSERT_EQ(manufacturer.source, LeafSource::manufacturer);

  InformRecord record;
  // The later catalogue row is recorded first on purpose: the value ending in 28 must win over the
  // one ending in 15, which shows that arrival order decides and not row order.
  record.record(imsi_device, "001010000000028");
  record.record(imsi_gui, "001010000000015");
  EXPECT_EQ(record.value_of(imsi_gui), "001010000000028") << "the two IMSI rows share the first value";
  EXPECT_EQ(record.value_of(imsi_device), "001010000000028");

  // Had "-7" been stored under RSRQ, it would count as the first value and keep out the "-11"
  // recorded next.
  record.record(rsrq_gui, "-7");
  EXPECT_EQ(record.value_of(rsrq_gui), "") << "row 9 is not recorded";
  record.record(rsrq, "-11");
  EXPECT_EQ(record.value_of(rsrq_gui), "-11") << "row 9 shows row 8's value";

  // The record must remember that a name was seen apart from whether its value is empty; testing
  // for empty text alone would let "later" in.
  record.record(description, "");
  record.record(description, "later");
  EXPECT_EQ(record.value_of(description), "") << "an empty first value is a value";

  record.record(manufacturer, "TGT");
  EXPECT_EQ(record.value_of(manufacturer), "") << "DeviceId leaves are not recorded";

  // This overload finds the row by short name and reports whether there is one.
  EXPECT_TRUE(record.record("Free", "48212"));
  EXPECT_EQ(record.value_of(parameter_catalogue[17]), "48212");
  EXPECT_FALSE(record.record("NoSuchName", "x"));
  EXPECT_FALSE(record.record("InternetGatewayDevice.DeviceInfo.MemoryStatus.Free", "x")) << "short names only";
}

TEST(DeviceDocument, EscapesOfEveryClass) {
  const struct {
    const char *why;
    // Kept as std::string with an explicit length where needed, because the control-byte case
    // starts with NUL and a plain C string would end there.
    std::string value, written;
  } kCases[] = {
      {"quotation mark", "a\"b", "a\\\"b"},
      {"backslash", "a\\b", "a\\\\b"},
      {"backspace", "\b", "\\b"},
      {"tab", "\t", "\\t"},
      {"line feed", "a\nb", "a\\nb"},
      {"form feed", "\f", "\\f"},
      {"carriage return", "\r", "\\r"},
      {"other control bytes as \\u00xx, lower-case", std::string("\0\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
      {"slash unchanged", "http://a/b", "http://a/b"},
      {"DEL unchanged", "\x7f", "\x7f"},
      {"UTF-8 kept", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB6", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB6"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    std::string text = text_of({{"Description", c.value}});
    // The needle includes both quotes and the line feed after them, so the whole value must match,
    // not just a part of it. The 16 blanks are four levels of four.
    EXPECT_NE(text.find("\"Description\": {\n                \"_value\": \"" + c.written + "\"\n"),
              std::string::npos);
  }
}

// Each case compares two full documents that differ only in Description, one holding the bad bytes
// and the other U+FFFD in their place. A sequence cut short gives one replacement for all its
// bytes: "\xE2\x82" at the end becomes a single U+FFFD, not two.
TEST(DeviceDocument, InvalidUtf8IsReplacedAndTheRestExact) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  const struct {
    const char *why;
    std::string value, replaced;
  } kCases[] = {
      {"stray byte", "a\xFF" "b", "a" + kReplacement + "b"},
      {"lead byte without continuation", "a\xC3" "b", "a" + kReplacement + "b"},
      {"sequence cut short at the end", "ok\xE2\x82", "ok" + kReplacement},
      {"valid neighbours kept", "\xC3\xA9\x80\xC3\xA9", "\xC3\xA9" + kReplacement + "\xC3\xA9"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    Record bad = realistic_record(), good = realistic_record();
    bad["Description"] = c.value;
    good["Description"] = c.replaced;
    // Proves that the input really is invalid UTF-8: the library's default, strict dump refuses
    // it.
    EXPECT_THROW(nlohmann::json(c.value).dump(4, ' ', false), nlohmann::json::type_error)
        << "strict dump";
    EXPECT_EQ(text_of(bad), text_of(good));
  }
}

TEST(DeviceDocumentFile, NameIsEncodedIdentifierAndSecondsInSpoolDir) {
  TempDir spool;
  const std::string document = text_of({}, kDevice, "00A0B1-LTE%20CPE-S%2F1");
  // The writer reads the clock itself, so the name can only be checked to fall between a reading
  // before and one after.
  std::time_t before = std::time(nullptr);
  EXPECT_TRUE(write_device_document(document, "00A0B1-LTE%20CPE-S%2F1", spool.slash().c_str()));
  std::time_t after = std::time(nullptr);
  std::vector<std::string> names = spool.file_names();
  ASSERT_EQ(names.size(), 1u);
  // The identifier arrives already encoded, and its "%2F" must stay as it is: a real slash would
  // point into a subdirectory.
  const std::string stem = "00A0B1-LTE%20CPE-S%2F1_";
  ASSERT_EQ(names[0].rfind(stem, 0), 0u) << names[0];
  std::time_t seconds = std::stoll(names[0].substr(stem.size()));
  EXPECT_TRUE(seconds >= before && seconds <= after);
  EXPECT_EQ(device_document_path(spool.slash().c_str(), "id", 1556706030), spool.slash() + "id_1556706030");
  EXPECT_EQ(units_test::read_file(spool.slash() + names[0]), document);
}

// A name that fits is the encoded identifier and the seconds, byte for
// byte; a longer one is cut to the limit with a hash of the whole
// identifier, never through an escape. The hashes are FNV-1a 64 of the
// rows' identifiers, worked out apart from the code under test.
TEST(DeviceDocumentFile, NameCutToTheLimitWithAHashOfTheIdentifier) {
  const std::string a300(300, 'A'), a227(227, 'A');
  const std::string a299b = std::string(299, 'A') + "B";
  std::string slashes = "00A0B1-CPE-";
  for (int i = 0; i < 80; ++i) slashes += "%2F";  // 251 bytes
  const std::string slashes_cut = slashes.substr(0, 227);
  const struct {
    const char *why;
    std::string encoded_id;
    std::size_t name_max;
    std::string name;
  } kCases[] = {
      {"a short name as it is", "00A0B1-LTE%20CPE-S1", 255, "00A0B1-LTE%20CPE-S1_1700000000"},
      {"a name of exactly the limit as it is", std::string(244, 'A'), 255, std::string(244, 'A') + "_1700000000"},
      {"one byte more: cut to the limit", std::string(245, 'A'), 255,
       std::string(227, 'A') + "+2c79c1343940aa18_1700000000"},
      {"a long identifier", a300, 255, a227 + "+d5e38f24e85d55e1_1700000000"},
      {"one that differs from it in its last byte only", a299b, 255, a227 + "+d5e38c24e85d50c8_1700000000"},
      {"the cut falls after a whole escape", slashes, 255, slashes_cut + "+9cb0a3612a097a89_1700000000"},
      {"the cut would leave '%' alone: the escape goes", slashes, 256, slashes_cut + "+9cb0a3612a097a89_1700000000"},
      {"the cut would leave '%2' alone: the escape goes", slashes, 257, slashes_cut + "+9cb0a3612a097a89_1700000000"},
      {"a smaller file system limit", a300, 40, std::string(12, 'A') + "+d5e38f24e85d55e1_1700000000"},
      {"no room for any of the identifier", a300, 20, "+d5e38f24e85d55e1_1700000000"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(device_document_name(c.encoded_id, 1700000000, c.name_max), c.name);
  }
}

// The device whose name does not fit lands all the same, under the cut
// name, its document whole.
TEST(DeviceDocumentFile, LongIdentifierLandsUnderItsCutName) {
  TempDir spool;
  const std::string id = std::string(300, 'A');
  const std::string document = text_of({}, kDevice, id);
  ASSERT_EQ(file_name_max(spool.slash().c_str()), 255u) << "the limit of the test directory's file system";
  EXPECT_TRUE(write_device_document(document, id, spool.slash().c_str()));
  std::vector<std::string> names = spool.file_names();
  ASSERT_EQ(names.size(), 1u);
  const std::string stem = std::string(227, 'A') + "+d5e38f24e85d55e1_";
  EXPECT_EQ(names[0].rfind(stem, 0), 0u) << names[0];
  EXPECT_EQ(units_test::read_file(spool.slash() + names[0]), document);
}

TEST(DeviceDocumentFile, SameSecondDocumentsFollowEachOtherInOneFile) {
  TempDir spool;
  std::string first = text_of({{"Description", "first"}});
  std::string second = text_of({{"Description", "second"}});
  // Both documents share a file only if they are written within one second. When the clock moves
  // in between, the files are removed and the pair is tried again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::time_t before = std::time(nullptr);
    EXPECT_TRUE(write_device_document(first, "dev", spool.slash().c_str()));
    EXPECT_TRUE(write_device_document(second, "dev", spool.slash().c_str()));
    std::time_t after = std::time(nullptr);
    if (before != after) {
      for (const std::string &name : spool.file_names()) ::unlink((spool.slash() + name).c_str());
      continue;
    }
    std::string path = device_document_path(spool.slash().c_str(), "dev", before);
    // A document ends in "}" with no line feed, so the next one starts right behind it. Whoever
    // reads the file has to split it there.
    EXPECT_EQ(units_test::read_file(path), first + second) << "\"}{\" between them";
    EXPECT_NE(units_test::read_file(path).find("}{"), std::string::npos);
    return;
  }
  FAIL() << "the clock moved a second in each of three tries";
}

TEST(DeviceDocumentFile, MissingSpoolDirectoryIsReportedAndNotCreated) {
  // Failure reports are limited to one line a second for each kind, so a report from an earlier
  // test in the same second would suppress the one expected here.
  units_test::wait_for_next_second();
  TempDir parent;
  std::string spool = parent.path() + "/json_data/";
  const std::string document = text_of({});
  testing::internal::CaptureStderr();
  bool written = write_device_document(document, "dev", spool.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(written);
  EXPECT_FALSE(units_test::file_exists(spool));
  // The check stops at "dev_" because the seconds that follow in the path aren't known to the
  // test.
  EXPECT_EQ(err.rfind("device document not written: open " + spool + "dev_", 0), 0u) << err;
  EXPECT_NE(err.find(": No such file or directory\n"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

}  // namespace
