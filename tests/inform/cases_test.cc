// What the handler makes of Informs off the common road, through the real
// socket: each case's console line, sender lines and document, exact, and
// its InformResponse. First the edge cases of the handler's rules, then the
// choices this server makes where the rules leave it free: missing parts,
// no usable IMSI, text that is not UTF-8, values that would break a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include <unistd.h>

#include "inform_requests.h"
#include "landed_files.h"
#include "raw_http.h"
#include "server_process.h"
#include "xml_query.h"

namespace {

using namespace names;
using Leaves = std::vector<std::pair<std::string, std::string>>;

const bool kZoneSet = setenv("TZ", "NPT-5:45", 1) == 0;

const Device kAcme{"Acme", "00A0B1", "CPE", "S1"};
const DeviceIdText kAcmeText{"Acme", "00A0B1", "CPE", "S1"};
const std::string kAcmeId = "00A0B1-CPE-S1";
const std::string kImsiA = "001010000000001";
const std::string kImsiB = "001010000000002";

std::string acme_inform(const std::vector<Parameter> &parameters, int declared = -1) {
  return inform_xml(device_id_xml(kAcme), parameter_list_xml(parameters, declared));
}

// A sender line with its seconds masked; `written` as it stands between the
// quotes.
std::string line(const std::string &imsi, const std::string &name, const std::string &written) {
  return "IMSI-" + imsi + " " + name + " " + kSecondsMask + " \"" + written + "\"";
}

// Both IMSI leaves show the IMSI parameter listed first.
Leaves imsi_leaves(const std::string &imsi, Leaves more = {}) {
  more.push_back({kImsi, imsi});
  more.push_back({kGuiImsi, imsi});
  return more;
}

struct Case {
  const char *why;
  std::string body;                // content of the SOAP Body
  std::string encoded_id;          // console line, "_id" and file name
  DeviceIdText device;             // "_deviceId" and the four identity leaves
  Leaves leaves;                   // the other leaves that are not empty
  std::vector<std::string> lines;  // every sender line, in any order
};

class InformCases : public ::testing::Test {
 protected:
  ServerProcess server;

  void expect_lands(const Case &c, const std::string &id) {
    ASSERT_TRUE(kZoneSet);
    clear_landed_files();
    const size_t console_start = server.stderr_text().size();
    TimeWindow window = TimeWindow::starting_now();
    HttpAnswer answer = http_exchange(test_server_port(), inform_request(id, c.body));
    window.close_now();

    expect_inform_response(answer, id);
    const std::string console = server.stderr_text().substr(console_start);
    EXPECT_EQ(inform_console_lines(console, window),
              std::vector<std::string>{"Inform Recieved from: " + c.encoded_id + " at " + kSecondsMask});
    EXPECT_EQ(count_of(console, "\n"), 2u) << "the connection notice, the Inform line, nothing else:\n" << console;

    std::vector<std::string> lines = c.lines;
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(landed_sender_lines(window), lines);

    std::vector<LandedDocument> documents = landed_documents(window);
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0].id, c.encoded_id);
    EXPECT_EQ(documents[0].text, expected_document(c.encoded_id, c.device, c.leaves));
  }

  void expect_all_land(const std::vector<Case> &cases) {
    int n = 0;
    for (const Case &c : cases) {
      SCOPED_TRACE(c.why);
      expect_lands(c, "case-" + std::to_string(++n));
    }
  }
};

TEST_F(InformCases, EdgesOfTheRules) {
  ASSERT_EQ(expected_document(kAcmeId, kAcmeText, {}), inform_fixture("empty_document.json"))
      << "the golden empty document is the library's own text";
  const std::string upper_name = "InternetGatewayDevice.DeviceInfo.uptime";
  const std::string lan3 = "InternetGatewayDevice.LANDevice.1.LANEthernetInterfaceConfig.3.Enable";
  expect_all_land({
      {"an empty list: no line, every leaf empty but the identity", acme_inform({}), kAcmeId, kAcmeText, {}, {}},
      {"names off by letter case, a trailing dot or blank, or another instance are ignored",
       acme_inform({{kImsi, kImsiA},
                    {upper_name, "1"},
                    {kUpTime + ".", "2"},
                    {kFree + " ", "3"},
                    {lan3, "1"},
                    {"internetgatewaydevice.deviceinfo.x_tgt_imsi", kImsiB}}),
       kAcmeId, kAcmeText, imsi_leaves(kImsiA), {line(kImsiA, kImsi, kImsiA)}},
      {"the IMSI listed last is still the host of every line",
       acme_inform({{kUpTime, "5"}, {kFree, "48212"}, {kImsi, kImsiA}}), kAcmeId, kAcmeText,
       imsi_leaves(kImsiA, {{kUpTime, "5"}, {kFree, "48212"}}),
       {line(kImsiA, kUpTime, "5"), line(kImsiA, kFree, "48212"), line(kImsiA, kImsi, kImsiA)}},
      {"two IMSI parameters: lines under X_TGT_IMSI, both leaves from the one listed first",
       acme_inform({{kGuiImsi, kImsiB}, {kUpTime, "5"}, {kImsi, kImsiA}}), kAcmeId, kAcmeText,
       imsi_leaves(kImsiB, {{kUpTime, "5"}}),
       {line(kImsiA, kGuiImsi, kImsiB), line(kImsiA, kUpTime, "5"), line(kImsiA, kImsi, kImsiA)}},
      {"X_TGT_IMSI twice: the last names the host, the first is in the document",
       acme_inform({{kImsi, kImsiA}, {kUpTime, "5"}, {kImsi, kImsiB}}), kAcmeId, kAcmeText,
       imsi_leaves(kImsiA, {{kUpTime, "5"}}),
       {line(kImsiB, kImsi, kImsiA), line(kImsiB, kUpTime, "5"), line(kImsiB, kImsi, kImsiB)}},
      {"modulation names of the two MCS parameters become orders on the line only",
       acme_inform({{kImsi, kImsiA}, {kDlMcs, "QAM64"}, {kUlMcs, "QPSK"}, {kDescription, "QAM16"}}), kAcmeId,
       kAcmeText, imsi_leaves(kImsiA, {{kDlMcs, "QAM64"}, {kUlMcs, "QPSK"}, {kDescription, "QAM16"}}),
       {line(kImsiA, kImsi, kImsiA), line(kImsiA, kDlMcs, "64"), line(kImsiA, kUlMcs, "4"),
        line(kImsiA, kDescription, "QAM16")}},
      {"a name listed twice: two lines, the first value in the document",
       acme_inform({{kImsi, kImsiA}, {kUpTime, "100"}, {kUpTime, "200"}}), kAcmeId, kAcmeText,
       imsi_leaves(kImsiA, {{kUpTime, "100"}}),
       {line(kImsiA, kImsi, kImsiA), line(kImsiA, kUpTime, "100"), line(kImsiA, kUpTime, "200")}},
      {"only the WEB_GUI RSRQ: exported, both RSRQ leaves empty", acme_inform({{kImsi, kImsiA}, {kGuiRsrq, "-11"}}),
       kAcmeId, kAcmeText, imsi_leaves(kImsiA), {line(kImsiA, kImsi, kImsiA), line(kImsiA, kGuiRsrq, "-11")}},
      {"the identity parameters are exported; their leaves show the DeviceId",
       acme_inform({{kImsi, kImsiA},
                    {kManufacturer, "Other"},
                    {kManufacturerOui, "FFFFFF"},
                    {kProductClass, "Other class"},
                    {kSerialNumber, "Other serial"}}),
       kAcmeId, kAcmeText, imsi_leaves(kImsiA),
       {line(kImsiA, kImsi, kImsiA), line(kImsiA, kManufacturer, "Other"), line(kImsiA, kManufacturerOui, "FFFFFF"),
        line(kImsiA, kProductClass, "Other class"), line(kImsiA, kSerialNumber, "Other serial")}},
      {"a product class with a blank: %20 on the console, in _id and the file name, the blank in the document",
       inform_xml(device_id_xml({"Acme", "00A0B1", "LTE CPE", "S1"}), parameter_list_xml({{kImsi, kImsiA}})),
       "00A0B1-LTE%20CPE-S1", {"Acme", "00A0B1", "LTE CPE", "S1"}, imsi_leaves(kImsiA),
       {line(kImsiA, kImsi, kImsiA)}},
      {"a serial number with a slash: %2F, the file directly in the spool directory",
       inform_xml(device_id_xml({"Acme", "00A0B1", "CPE", "SN/01"}), parameter_list_xml({{kImsi, kImsiA}})),
       "00A0B1-CPE-SN%2F01", {"Acme", "00A0B1", "CPE", "SN/01"}, imsi_leaves(kImsiA),
       {line(kImsiA, kImsi, kImsiA)}},
  });
}

// An Inform whose X_TGT_IMSI is `imsi_xml` (`imsi` once read): no line at
// all, the rest as usual.
Case without_usable_imsi(const char *why, const std::string &imsi_xml, const std::string &imsi) {
  return {why, acme_inform({{kImsi, imsi_xml}, {kUpTime, "5"}}), kAcmeId, kAcmeText,
          imsi_leaves(imsi, {{kUpTime, "5"}}), {}};
}

TEST_F(InformCases, ChoicesWhereTheRulesLeaveItFree) {
  const std::string replaced = "\xEF\xBF\xBD";  // U+FFFD
  const std::string cut_imsi = "00101\xC3\xBF" + replaced;
  const std::string unmonitored = "InternetGatewayDevice.DeviceInfo.SpecVersion";
  const std::string broken_entries =
      "<ParameterList soap-enc:arrayType=\"cwmp:ParameterValueStruct[7]\">" + parameter_xml({kImsi, kImsiA}) +
      "<ParameterValueStruct><Value>5</Value></ParameterValueStruct>"
      "<ParameterValueStruct><Name>" + kUpTime + "</Name></ParameterValueStruct>"
      "<ParameterValueStruct><Name>" + kFree + "</Name><Value xsi:nil=\"true\"/></ParameterValueStruct>"
      "<ParameterValueStruct/>"
      "<ParameterValueStruct><Name>" + kImsi + "</Name></ParameterValueStruct>" +
      parameter_xml({kDescription, "kept"}) + "</ParameterList>";
  const std::string line_feed_attack = "x\"&#10;IMSI-999 " + kUpTime + " 1 \"0";
  expect_all_land({
      // Missing parts of an Inform: a missing text is the empty text, a
      // missing list the empty list, a broken entry is skipped.
      {"no DeviceId: the identifier is \"--\", every DeviceId string empty",
       inform_xml("", parameter_list_xml({{kImsi, kImsiA}})), "--", {"", "", "", ""}, imsi_leaves(kImsiA),
       {line(kImsiA, kImsi, kImsiA)}},
      {"DeviceId texts absent or nil are empty",
       inform_xml("<DeviceId><Manufacturer xsi:nil=\"true\"/><OUI>00A0B1</OUI></DeviceId>",
                  parameter_list_xml({{kImsi, kImsiA}})),
       "00A0B1--", {"", "00A0B1", "", ""}, imsi_leaves(kImsiA), {line(kImsiA, kImsi, kImsiA)}},
      {"no ParameterList: an empty list", inform_xml(device_id_xml(kAcme), ""), kAcmeId, kAcmeText, {}, {}},
      {"a nil ParameterList: an empty list", inform_xml(device_id_xml(kAcme), "<ParameterList xsi:nil=\"true\"/>"),
       kAcmeId, kAcmeText, {}, {}},
      {"an array declared larger than filled: the empty slots are skipped",
       acme_inform({{kImsi, kImsiA}, {kUpTime, "5"}, {unmonitored, "1.0"}, {kFree, "7"}}, 10), kAcmeId, kAcmeText,
       imsi_leaves(kImsiA, {{kUpTime, "5"}, {kFree, "7"}}),
       {line(kImsiA, kImsi, kImsiA), line(kImsiA, kUpTime, "5"), line(kImsiA, kFree, "7")}},
      {"entries without Name or Value are skipped, an IMSI entry too",
       inform_xml(device_id_xml(kAcme), broken_entries), kAcmeId, kAcmeText,
       imsi_leaves(kImsiA, {{kDescription, "kept"}}),
       {line(kImsiA, kImsi, kImsiA), line(kImsiA, kDescription, "kept")}},

      // No usable IMSI: no sender line at all.
      {"no IMSI parameter", acme_inform({{kUpTime, "5"}}), kAcmeId, kAcmeText, {{kUpTime, "5"}}, {}},
      without_usable_imsi("an empty IMSI", "", ""),
      without_usable_imsi("an IMSI with a blank", "00101 0001", "00101 0001"),
      without_usable_imsi("an IMSI with a quotation mark", "0010&quot;1", "0010\"1"),
      without_usable_imsi("an IMSI with a backslash", "0010\\1", "0010\\1"),
      without_usable_imsi("an IMSI with a tab", "0010&#9;1", "0010\t1"),
      without_usable_imsi("an IMSI with DEL", "0010&#127;1", "0010\x7F" "1"),
      {"the last IMSI decides, even when it is unusable",
       acme_inform({{kImsi, kImsiA}, {kUpTime, "5"}, {kImsi, "001 01"}}), kAcmeId, kAcmeText,
       imsi_leaves(kImsiA, {{kUpTime, "5"}}), {}},

      // Text that is not UTF-8. The reader takes a byte that no continuation
      // byte follows as ISO-8859-1; a sequence ends before the first byte
      // that is no continuation byte, which is read as itself, markup
      // included. Cut, overlong, surrogate and out-of-range sequences, and
      // references to surrogates, arrive as U+FFFD in the lines and the
      // document alike.
      {"a lone byte E9 is read as U+00E9: valid UTF-8 by then",
       acme_inform({{kImsi, kImsiA}, {kDescription, "caf\xE9"}}), kAcmeId, kAcmeText,
       imsi_leaves(kImsiA, {{kDescription, "caf\xC3\xA9"}}),
       {line(kImsiA, kImsi, kImsiA), line(kImsiA, kDescription, "caf\xC3\xA9")}},
      {"a surrogate by reference",
       acme_inform({{kImsi, kImsiA}, {kDescription, "a&#xD800;b"}}), kAcmeId, kAcmeText,
       imsi_leaves(kImsiA, {{kDescription, "a" + replaced + "b"}}),
       {line(kImsiA, kImsi, kImsiA), line(kImsiA, kDescription, "a" + replaced + "b")}},
      {"a code point beyond U+10FFFF sent raw",
       acme_inform({{kImsi, kImsiA}, {kModelName, "\xF4\x90\x80\x80"}}), kAcmeId, kAcmeText,
       imsi_leaves(kImsiA, {{kModelName, replaced}}),
       {line(kImsiA, kImsi, kImsiA), line(kImsiA, kModelName, replaced)}},
      {"a surrogate sent raw",
       acme_inform({{kImsi, kImsiA}, {kModelName, "x\xED\xA0\x80"}}), kAcmeId, kAcmeText,
       imsi_leaves(kImsiA, {{kModelName, "x" + replaced}}),
       {line(kImsiA, kImsi, kImsiA), line(kImsiA, kModelName, "x" + replaced)}},
      {"an overlong slash is no slash",
       acme_inform({{kImsi, kImsiA}, {kDescription, "a\xC0\xAF" "b"}}), kAcmeId, kAcmeText,
       imsi_leaves(kImsiA, {{kDescription, "a" + replaced + "b"}}),
       {line(kImsiA, kImsi, kImsiA), line(kImsiA, kDescription, "a" + replaced + "b")}},
      {"a sequence cut before the end tag: the tag is still read",
       acme_inform({{kImsi, kImsiA}, {kDescription, "abc\xE2\x82"}, {kUpTime, "5"}}), kAcmeId, kAcmeText,
       imsi_leaves(kImsiA, {{kDescription, "abc" + replaced}, {kUpTime, "5"}}),
       {line(kImsiA, kImsi, kImsiA), line(kImsiA, kDescription, "abc" + replaced), line(kImsiA, kUpTime, "5")}},
      {"an IMSI cut inside: FF alone is U+00FF, FE 80 cut before the tag U+FFFD",
       acme_inform({{kImsi, "00101\xFF\xFE\x80"}, {kUpTime, "5"}}), kAcmeId, kAcmeText,
       imsi_leaves(cut_imsi, {{kUpTime, "5"}}), {line(cut_imsi, kImsi, cut_imsi), line(cut_imsi, kUpTime, "5")}},
      {"a serial number that is not UTF-8: replaced in the identifier and the document",
       inform_xml(device_id_xml({"Acme", "00A0B1", "CPE", "&#xDFFF;"}), parameter_list_xml({{kImsi, kImsiA}})),
       "00A0B1-CPE-%EF%BF%BD", {"Acme", "00A0B1", "CPE", replaced}, imsi_leaves(kImsiA),
       {line(kImsiA, kImsi, kImsiA)}},

      // Values that would break a line: escaped there, exact in the
      // document.
      {"quotation mark, backslash, line feed, carriage return, tab, UTF-8",
       acme_inform({{kImsi, kImsiA},
                    {kDescription, "say \"hi\""},
                    {kModelName, "C:\\dir\\"},
                    {kModelNumber, line_feed_attack},
                    {kHardwareVersion, "a&#13;b"},
                    {kSoftwareVersion, "a&#9;b"},
                    {kDnsServer, "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80"}}),
       kAcmeId, kAcmeText,
       imsi_leaves(kImsiA, {{kDescription, "say \"hi\""},
                            {kModelName, "C:\\dir\\"},
                            {kModelNumber, "x\"\nIMSI-999 " + kUpTime + " 1 \"0"},
                            {kHardwareVersion, "a\rb"},
                            {kSoftwareVersion, "a\tb"},
                            {kDnsServer, "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80"}}),
       {line(kImsiA, kImsi, kImsiA), line(kImsiA, kDescription, "say \\\"hi\\\""),
        line(kImsiA, kModelName, "C:\\\\dir\\\\"),
        line(kImsiA, kModelNumber, "x\\\"\\nIMSI-999 " + kUpTime + " 1 \\\"0"),
        line(kImsiA, kHardwareVersion, "a\rb"), line(kImsiA, kSoftwareVersion, "a\tb"),
        line(kImsiA, kDnsServer, "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80")}},
  });
}

// A device whose identifier makes a name longer than the file system takes
// still lands, under a name cut to the limit that carries a hash of the
// whole identifier (worked out apart from the server's code): two such
// devices get two files, each document as usual. Such a device was never
// collected, and each retry of its Inform added its lines again.
TEST_F(InformCases, LongIdentifiersLandUnderNamesThatFit) {
  const std::string blanks(84, ' '), escaped_blanks = [] {
    std::string e;
    for (int i = 0; i < 84; ++i) e += "%20";
    return e;
  }();
  const struct {
    const char *why;
    std::string serial, encoded_id, hash;
  } kCases[] = {
      {"a SerialNumber of 240 characters, 84 of them escaped", std::string(155, 'S') + blanks + "a",
       "00A0B1-CPE-" + std::string(155, 'S') + escaped_blanks + "a", "f69d053954e7a373"},
      {"another that differs in its last character only", std::string(155, 'S') + blanks + "b",
       "00A0B1-CPE-" + std::string(155, 'S') + escaped_blanks + "b", "f69d063954e7a526"},
  };
  const std::size_t name_max = static_cast<std::size_t>(pathconf(test_spool_dir().c_str(), _PC_NAME_MAX));
  clear_landed_files();
  TimeWindow window = TimeWindow::starting_now();
  std::vector<LandedDocument> expected;
  int n = 0;
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    const std::string id = "long-" + std::to_string(++n);
    const Device device{"Acme", "00A0B1", "CPE", c.serial};
    HttpAnswer answer =
        http_exchange(test_server_port(), inform_request(id, inform_xml(device_id_xml(device), parameter_list_xml({{kImsi, kImsiA}}))));
    expect_inform_response(answer, id);
    expected.push_back({"", expected_document(c.encoded_id, {"Acme", "00A0B1", "CPE", c.serial}, imsi_leaves(kImsiA))});
  }
  window.close_now();
  std::vector<LandedDocument> documents = landed_documents(window);
  ASSERT_EQ(documents.size(), 2u) << "one file for each device";
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(kCases[i].why);
    const std::string &name_id = documents[i].id;
    const std::string mark = "+" + kCases[i].hash;
    ASSERT_GT(name_id.size(), mark.size());
    EXPECT_EQ(name_id.substr(name_id.size() - mark.size()), mark) << name_id;
    EXPECT_EQ(kCases[i].encoded_id.rfind(name_id.substr(0, name_id.size() - mark.size()), 0), 0u)
        << "the name begins with the encoded identifier, cut: " << name_id;
    const std::size_t name_size = name_id.size() + 1 + std::to_string(static_cast<long long>(window.last)).size();
    EXPECT_LE(name_size, name_max);
    EXPECT_GE(name_size + 2, name_max) << "cut no shorter than an escape less than the limit";
    EXPECT_EQ(documents[i].text, expected[i].text);
  }
  EXPECT_EQ(landed_sender_lines(window),
            (std::vector<std::string>{line(kImsiA, kImsi, kImsiA), line(kImsiA, kImsi, kImsiA)}));
}

// The router keeps its values and retries; the line that did land stays.
TEST_F(InformCases, FaultWhenTheDocumentCannotBeWritten) {
  std::filesystem::remove_all(test_spool_dir());
  TimeWindow window = TimeWindow::starting_now();
  HttpAnswer answer = http_exchange(test_server_port(), inform_request("no-spool", acme_inform({{kImsi, kImsiA}})));
  window.close_now();
  expect_internal_error_fault(answer, "no-spool");
  EXPECT_EQ(landed_sender_lines(window), std::vector<std::string>{line(kImsiA, kImsi, kImsiA)});
  EXPECT_FALSE(std::filesystem::exists(test_spool_dir())) << "the spool directory is never created";
  EXPECT_TRUE(std::regex_search(server.stderr_text(),
                                std::regex("\ndevice document not written: open " + test_spool_dir() + kAcmeId +
                                           "_[0-9]+: No such file or directory\n")))
      << server.stderr_text();
}

// Under SOAP 1.2 the same fault is a Receiver fault, still HTTP 500.
TEST_F(InformCases, FaultUnderSoap12IsAReceiverFault) {
  std::filesystem::remove_all(test_spool_dir());
  const std::string envelope =
      "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
      "xmlns:cwmp=\"urn:dslforum-org:cwmp-1-2\"><e:Header><cwmp:ID e:mustUnderstand=\"true\">v12</cwmp:ID>"
      "</e:Header><e:Body>" + acme_inform({{kImsi, kImsiA}}) + "</e:Body></e:Envelope>";
  HttpAnswer answer = http_exchange(
      test_server_port(), "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
                          "Content-Length: " + std::to_string(envelope.size()) + "\r\n\r\n" + envelope);
  EXPECT_EQ(answer.status_line, "HTTP/1.1 500 Internal Server Error");
  XmlQuery xml(answer.body);
  const std::string fault = "/env12:Envelope/env12:Body/env12:Fault";
  EXPECT_EQ(xml.text("string(" + fault + "/env12:Code/env12:Value)"), "SOAP-ENV:Receiver") << answer.body;
  EXPECT_EQ(xml.text("string(" + fault + "/env12:Reason/env12:Text)"), "CWMP fault") << answer.body;
  EXPECT_EQ(xml.text("string(" + fault + "/env12:Detail/cwmp:Fault/FaultCode)"), "8002") << answer.body;
  EXPECT_EQ(xml.text("string(" + fault + "/env12:Detail/cwmp:Fault/FaultString)"), "Internal error") << answer.body;
  EXPECT_EQ(xml.text("string(/env12:Envelope/env12:Header/cwmp:ID)"), "v12") << answer.body;
}

}  // namespace
