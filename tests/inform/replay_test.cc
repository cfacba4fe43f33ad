// The Informs of real devices (tests/fixtures/endpoint/real-informs, see
// its README) replayed through the whole server, each followed, as real
// devices do, by an empty POST on a new connection. None of them carries
// X_TGT_IMSI: an answered one leaves its console line and its document and
// no sender line. A copy of each with an X_TGT_IMSI entry and a few
// monitored names added (and its declared array size raised to match) then
// leaves the lines of all its monitored entries.
#include <gtest/gtest.h>

#include <algorithm>

#include "inform_requests.h"
#include "landed_files.h"
#include "raw_http.h"
#include "server_process.h"
#include "xml_query.h"

namespace {

using namespace names;

struct Replay {
  const char *file;
  std::string cut_from, cut_to;  // an edit, for a synthetic variant
  bool thomson_head;             // sent as its capture's head: chunked, ISO-8859-1
  std::string fault;             // the faultstring, or "" when it is answered
  std::string id;                // its cwmp:ID, "" for a request without header
  std::string encoded_id;
  DeviceIdText device;
  std::vector<Parameter> monitored;  // its entries with catalogue names
};

const std::string kUrl = kConnectionRequestUrl;

// A fixture the server answers with the fault `fault`.
Replay faulted(const char *file, const std::string &fault) { return {file, "", "", false, fault, "", "", {}, {}}; }

const Replay kReplays[] = {
    {"01-zyxel-p2601hn-f1-periodic-cwmp10.xml", "", "", false, "", "100", "EC43F6-P-2601HN-F1-EC43F69AF408",
     {"ZyXEL", "EC43F6", "P-2601HN-F1", "EC43F69AF408"},
     {{kHardwareVersion, "P-2601HN-F1"},
      {kSoftwareVersion, "V1.00(AACB.3)"},
      {kUrl, "http://2.110.157.83:7676/CWMP/ConnectionRequest"},
      {kExternalIp, "2.110.157.83"}}},
    faulted("02-zyxel-p2601hn-f1-nomorerequests-edited.xml",
     "The data in element 'cwmp:NoMoreRequests' must be understood but cannot be processed, Vantrel element not "
     "supported by this server"),
    {"03-zyxel-vmg8924-connreq-cwmp10-ipv6.xml", "", "", false, "", "844317904", "4C9EFF-VMG8924-B10A-S140Y24025829",
     {"ZyXEL", "4C9EFF", "VMG8924-B10A", "S140Y24025829"},
     {{kHardwareVersion, "HW_1.0"},
      {kSoftwareVersion, "1.00(AAQU.1)b20"},
      {kUrl, "http://[2a02:980:1400::1ff]:30005/78DF621FFD24F339452C341BEFE0E8A8"}}},
    {"04-sagemcom-hgw4-periodic-tr181-soapenc-array.xml", "", "", false, "", "0", "40F201-Router-LK14183DP340340",
     {"Sagemcom", "40F201", "Router", "LK14183DP340340"}, {}},
    {"05-motorola-vap2404e-periodic-no-soap-header.xml", "", "", false, "", "", "001404-VAP2404E-M91342SA1JJ0",
     {"Motorola Mobility", "001404", "VAP2404E", "M91342SA1JJ0"}, {}},
    faulted("06-cytco-bcm-periodic-invalid-currenttime.xml",
            "Validation constraint violation: invalid value in element 'CurrentTime'"),
    faulted("07-google-fiber-gfhd100-bootstrap-cwmp12.xml",
            "Validation constraint violation: array type mismatch in element 'Event'"),
    {"08-thomson-speedtouch780-bootstrap-cwmp10.xml", "", "", true, "", "0_THOM_TR69_ID",
     "00147F-SpeedTouch%20780-CP0611JTLNW", {"THOMSON", "00147F", "SpeedTouch 780", "CP0611JTLNW"},
     {{kHardwareVersion, "BANT-R"},
      {kSoftwareVersion, "6.2.35.0"},
      {kUrl, "http://10.127.129.205:51005/"},
      {kExternalIp, "10.127.129.205"}}},
    {"09-cavium-enb-bootstrap-tr181.xml", "", "", false, "", "CPE_1002", "000FB7-Cavium%20eNB-10.18.104.79",
     {"Cavium, Inc.", "000FB7", "Cavium eNB", "10.18.104.79"}, {}},
    // Its CommandKey has 34 characters, two more than a CommandKey may hold.
    faulted("10-freeacs-pon-hgw-bootstrap-cwmp12-sanitized.xml",
            "Validation constraint violation: value range or content length violation in element 'CommandKey'"),
    // Synthetic: the same with the CommandKey cut to 32 characters, so that
    // its [10] declared for 4 entries reaches the handler.
    {"10-freeacs-pon-hgw-bootstrap-cwmp12-sanitized.xml", "TR069_FakeManufacturer_HOMEGATEWAY",
     "TR069_FakeManufacturer_HOMEGATEW", false, "", "1", "000000-FakeProductClass-FakeSerialNumber",
     {"FakeManufacturer", "000000", "FakeProductClass", "FakeSerialNumber"},
     {{kHardwareVersion, "V5.2"}, {kSoftwareVersion, "V5.2.10P4T26"}}},
};

const std::string kImsiValue = "001010000000042";
const std::vector<Parameter> kAdded = {
    {kImsi, kImsiValue}, {kUpTime, "3600"}, {kDlMcs, "QAM64"}, {kFree, "20480"}};

void replace_once(std::string *text, const std::string &from, const std::string &to) {
  size_t at = text->find(from);
  ASSERT_NE(at, std::string::npos) << "no " << from;
  text->replace(at, from.size(), to);
}

// The fixture with `added` entries at the end of its ParameterList and its
// declared size raised by as many.
std::string with_entries_added(std::string body, const std::vector<Parameter> &added) {
  size_t list = body.find("<ParameterList");
  size_t open = body.find("ParameterValueStruct[", list);
  size_t close = body.find(']', open);
  EXPECT_TRUE(list != std::string::npos && open != std::string::npos && close != std::string::npos);
  if (list == std::string::npos || open == std::string::npos || close == std::string::npos) return body;
  open += std::string("ParameterValueStruct[").size();
  int declared = std::stoi(body.substr(open, close - open));
  body.replace(open, close - open, std::to_string(declared + static_cast<int>(added.size())));
  std::string entries;
  for (const Parameter &p : added) entries += parameter_xml(p);
  replace_once(&body, "</ParameterList>", entries + "</ParameterList>");
  return body;
}

std::string request_of(const Replay &r, const std::string &body) {
  if (!r.thomson_head) return post_request(body, "", "text/xml");
  char size[32];
  snprintf(size, sizeof size, "%zx", body.size());
  return "POST /cwmpWeb/CPEMgt HTTP/1.1\r\n"
         "Content-Type: text/xml; charset=ISO-8859-1\r\n"
         "Host: 10.10.10.11\r\n"
         "User-Agent: Thomson_cwmp-engine/r6.2.35.0\r\n"
         "SOAPAction:\r\n"
         "Transfer-Encoding: chunked\r\n"
         "Authorization: Basic MDAxNDdGLUNQMDYxMUpUTE5XOg==\r\n"
         "\r\n" +
         std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
}

std::string sender_line(const std::string &name, const std::string &written) {
  return "IMSI-" + kImsiValue + " " + name + " " + kSecondsMask + " \"" + written + "\"";
}

class Replays : public ::testing::Test {
 protected:
  ServerProcess server;

  // Sends `body` of `r` and checks what lands: its answer or fault, its
  // console line, `lines` and its document with `leaves`.
  void expect_replay(const Replay &r, const std::string &body, std::vector<std::string> lines,
                     const std::vector<std::pair<std::string, std::string>> &leaves) {
    clear_landed_files();
    const size_t console_start = server.stderr_text().size();
    TimeWindow window = TimeWindow::starting_now();
    HttpAnswer answer = http_exchange(test_server_port(), request_of(r, body));
    window.close_now();
    std::vector<std::string> console = inform_console_lines(server.stderr_text().substr(console_start), window);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(landed_sender_lines(window), lines);
    std::vector<LandedDocument> documents = landed_documents(window);

    if (!r.fault.empty()) {
      EXPECT_EQ(answer.status_line, "HTTP/1.1 500 Internal Server Error");
      EXPECT_EQ(XmlQuery(answer.body).text("string(/env:Envelope/env:Body/env:Fault/faultstring)"), r.fault);
      EXPECT_TRUE(console.empty());
      EXPECT_TRUE(documents.empty());
      return;
    }
    expect_inform_response(answer, r.id);
    EXPECT_EQ(console, std::vector<std::string>{"Inform Recieved from: " + r.encoded_id + " at " + kSecondsMask});
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0].id, r.encoded_id);
    EXPECT_EQ(documents[0].text, expected_document(r.encoded_id, r.device, leaves));
  }

  // The empty POST a device sends next, on a new connection.
  void expect_empty_post_refused() {
    clear_landed_files();
    const size_t notices = count_of(server.stdout_text(), "No Content Recieved at ");
    HttpAnswer answer = http_exchange(test_server_port(), "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(answer.status_line, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(XmlQuery(answer.body).text("string(/env:Envelope/env:Body/env:Fault/faultstring)"),
              "Data required for operation");
    EXPECT_TRUE(server.wait_for_output([&](const std::string &out, const std::string &) {
      return count_of(out, "No Content Recieved at ") > notices;
    }));
    EXPECT_TRUE(landed_sender_lines(TimeWindow{}).empty());
    EXPECT_TRUE(landed_documents(TimeWindow{}).empty());
  }
};

TEST_F(Replays, RealInformsLeaveTheirDocumentAndNoLine) {
  for (const Replay &r : kReplays) {
    SCOPED_TRACE(std::string(r.file) + (r.cut_from.empty() ? "" : " (cut)"));
    std::string body = real_inform(r.file);
    if (!r.cut_from.empty()) replace_once(&body, r.cut_from, r.cut_to);
    std::vector<std::pair<std::string, std::string>> leaves;
    for (const Parameter &p : r.monitored) leaves.push_back({p.name, p.value});
    expect_replay(r, body, {}, leaves);
    expect_empty_post_refused();
  }
}

TEST_F(Replays, WithAnImsiAddedTheirLinesAppear) {
  for (const Replay &r : kReplays) {
    if (!r.fault.empty()) continue;
    SCOPED_TRACE(std::string(r.file) + (r.cut_from.empty() ? "" : " (cut)"));
    std::string body = real_inform(r.file);
    if (!r.cut_from.empty()) replace_once(&body, r.cut_from, r.cut_to);
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::string>> leaves;
    for (const Parameter &p : r.monitored) {
      lines.push_back(sender_line(p.name, p.value));
      leaves.push_back({p.name, p.value});
    }
    lines.push_back(sender_line(kImsi, kImsiValue));
    lines.push_back(sender_line(kUpTime, "3600"));
    lines.push_back(sender_line(kDlMcs, "64"));
    lines.push_back(sender_line(kFree, "20480"));
    leaves.insert(leaves.end(),
                  {{kImsi, kImsiValue}, {kGuiImsi, kImsiValue}, {kUpTime, "3600"}, {kDlMcs, "QAM64"}, {kFree, "20480"}});
    expect_replay(r, with_entries_added(body, kAdded), lines, leaves);
    expect_empty_post_refused();
  }
}

}  // namespace
