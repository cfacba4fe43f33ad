// Informs that real CPEs sent (tests/fixtures/endpoint/real-informs), and a
// synthetic malformed one, replayed through the real socket: each gets what
// the reading rules give it, an InformResponse with the request's header
// echoed, or the one fault that names what could not be read. As on the
// wire, every answered Inform is followed by the CPE's empty POST.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "raw_http.h"
#include "server_process.h"
#include "xml_query.h"

namespace {

std::string fixture(const std::string &name) {
  std::ifstream in(std::string(ENDPOINT_FIXTURE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

enum class Sent {
  kContentLength,  // the harness's own POST head
  kLikeThomson,    // the head of the Thomson capture: chunked, no Content-Length
  kLikePhicomm,    // the head of the PHICOMM capture: keep-alive, text/xml
};

std::string http_request(Sent how, const std::string &body) {
  switch (how) {
    case Sent::kContentLength:
      return post_request(body);
    case Sent::kLikeThomson: {
      std::string request =
          "POST /cwmpWeb/CPEMgt HTTP/1.1\r\nContent-Type: text/xml; charset=ISO-8859-1\r\nHost: 10.10.10.11\r\n"
          "User-Agent: Thomson_cwmp-engine/r6.2.35.0\r\nSOAPAction:\r\nTransfer-Encoding: chunked\r\n"
          "Authorization: Basic MDAxNDdGLUNQMDYxMUpUTE5XOg==\r\n\r\n";
      for (size_t at = 0; at < body.size(); at += 1000) {
        std::string chunk = body.substr(at, 1000);
        std::ostringstream size;
        size << std::hex << chunk.size();
        request += size.str() + "\r\n" + chunk + "\r\n";
      }
      return request + "0\r\n\r\n";
    }
    case Sent::kLikePhicomm:
      return "POST / HTTP/1.1\r\nHost: 222.73.156.30:9000\r\nUser-Agent: PHICOMM_TR69_CPE_04_00\r\n"
             "Connection: keep-alive\r\nContent-Type: text/xml\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  return "";
}

class RealInforms : public ::testing::Test {
 protected:
  ServerProcess server;
  int port = test_server_port();

  // The CPE's empty POST after an InformResponse: fault 14, and one line on
  // standard output naming the time and the peer.
  void expect_empty_post_answered() {
    const size_t printed = server.stdout_text().size();
    const time_t before = std::time(nullptr);
    HttpAnswer a = http_exchange(port, "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
    const time_t after = std::time(nullptr);
    EXPECT_EQ(a.status_line, "HTTP/1.1 500 Internal Server Error");
    XmlQuery xml(a.body);
    EXPECT_EQ(xml.text("string(/env:Envelope/env:Body/env:Fault/faultcode)"), "SOAP-ENV:Client");
    EXPECT_EQ(xml.text("string(/env:Envelope/env:Body/env:Fault/faultstring)"), "Data required for operation");
    ASSERT_TRUE(server.wait_for_output([&](const std::string &out, const std::string &) {
      return out.size() > printed && out.back() == '\n';
    }));
    const std::string line = server.stdout_text().substr(printed);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex("No Content Recieved at ([0-9]+) for 127\\.0\\.0\\.1\n")))
        << line;
    EXPECT_GE(std::stoll(m[1]), static_cast<long long>(before));
    EXPECT_LE(std::stoll(m[1]), static_cast<long long>(after));
  }
};

TEST_F(RealInforms, EachGetsWhatTheReadingRulesGive) {
  const std::string must_understand =
      "The data in element 'cwmp:NoMoreRequests' must be understood but cannot be processed, Vantrel ";
  const struct {
    const char *why;
    std::string file;
    Sent how;
    std::string id;     // cwmp:ID echoed by the InformResponse, "" for none
    std::string code;   // fault code, "" for an InformResponse
    std::string fault;  // fault string; a must-understand one up to its diagnostic
  } kCases[] = {
      {"ZyXEL: CWMP 1.0, a time without zone, typed and empty values",
       "real-informs/01-zyxel-p2601hn-f1-periodic-cwmp10.xml", Sent::kContentLength, "100", "", ""},
      {"ZyXEL, edited: cwmp:NoMoreRequests marked mustUnderstand",
       "real-informs/02-zyxel-p2601hn-f1-nomorerequests-edited.xml", Sent::kContentLength, "",
       "SOAP-ENV:MustUnderstand", must_understand},
      {"ZyXEL VMG: a size with leading zeros, +01:00",
       "real-informs/03-zyxel-vmg8924-connreq-cwmp10-ipv6.xml", Sent::kContentLength, "844317904", "", ""},
      {"Sagemcom: xsi:type SOAP-ENC:Array beside arrayType",
       "real-informs/04-sagemcom-hgw4-periodic-tr181-soapenc-array.xml", Sent::kContentLength, "0", "", ""},
      {"Motorola: no SOAP header, so none comes back; prefixes soap and enc",
       "real-informs/05-motorola-vap2404e-periodic-no-soap-header.xml", Sent::kContentLength, "", "", ""},
      {"Cytco: a CurrentTime with a doubled colon",
       "real-informs/06-cytco-bcm-periodic-invalid-currenttime.xml", Sent::kContentLength, "", "SOAP-ENV:Client",
       "Validation constraint violation: invalid value in element 'CurrentTime'"},
      {"Google Fiber: an unprefixed Event item type and no CWMP default namespace",
       "real-informs/07-google-fiber-gfhd100-bootstrap-cwmp12.xml", Sent::kContentLength, "", "SOAP-ENV:Client",
       "Validation constraint violation: array type mismatch in element 'Event'"},
      {"Thomson: soap bound to the encoding namespace, RetryCount 05, a Value led by a line end",
       "real-informs/08-thomson-speedtouch780-bootstrap-cwmp10.xml", Sent::kContentLength, "0_THOM_TR69_ID", "",
       ""},
      {"Thomson again, chunked and with the head of its capture",
       "real-informs/08-thomson-speedtouch780-bootstrap-cwmp10.xml", Sent::kLikeThomson, "0_THOM_TR69_ID", "", ""},
      {"Cavium: encodingStyle on the Body, a fractional +00:00 time",
       "real-informs/09-cavium-enb-bootstrap-tr181.xml", Sent::kContentLength, "CPE_1002", "", ""},
      {"FreeACS PON: its CommandKey TR069_FakeManufacturer_HOMEGATEWAY has 34 characters, two too many",
       "real-informs/10-freeacs-pon-hgw-bootstrap-cwmp12-sanitized.xml", Sent::kContentLength, "", "SOAP-ENV:Client",
       "Validation constraint violation: value range or content length violation in element 'CommandKey'"},
      {"PHICOMM, synthetic: an extra DeviceId element, an EventStruct without EventCode, [0009]",
       "phicomm-wlan-ap-malformed-synthetic.xml", Sent::kLikePhicomm, "1", "", ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    const std::string body = fixture(c.file);
    ASSERT_FALSE(body.empty()) << "no fixture " << c.file;
    HttpAnswer a = http_exchange(port, http_request(c.how, body));
    EXPECT_TRUE(a.closed_by_server);
    XmlQuery xml(a.body);
    if (c.code.empty()) {
      EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
      EXPECT_EQ(xml.text("string(/env:Envelope/env:Body/cwmp:InformResponse/MaxEnvelopes)"), "0") << a.body;
      if (c.id.empty()) {
        EXPECT_EQ(xml.count("/env:Envelope/env:Header"), 0);
      } else {
        EXPECT_EQ(xml.text("string(/env:Envelope/env:Header/cwmp:ID)"), c.id);
        EXPECT_EQ(xml.text("string(/env:Envelope/env:Header/cwmp:ID/@env:mustUnderstand)"), "1");
      }
      expect_empty_post_answered();
    } else {
      EXPECT_EQ(a.status_line, "HTTP/1.1 500 Internal Server Error");
      EXPECT_EQ(xml.text("string(/env:Envelope/env:Body/env:Fault/faultcode)"), c.code);
      const std::string fault = xml.text("string(/env:Envelope/env:Body/env:Fault/faultstring)");
      if (c.code == "SOAP-ENV:MustUnderstand") {
        EXPECT_EQ(fault.substr(0, c.fault.size()), c.fault);
        EXPECT_GT(fault.size(), c.fault.size()) << "no diagnostic after ', Vantrel '";
      } else {
        EXPECT_EQ(fault, c.fault) << a.body;
      }
      EXPECT_EQ(xml.count("/env:Envelope/env:Header"), 0) << "faults below 200 echo no header";
    }
  }
}

}  // namespace
