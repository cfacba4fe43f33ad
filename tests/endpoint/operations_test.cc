// Every exposed operation is dispatched and answered with its response at
// its defaults, the request's SOAP header echoed; the one-way operation gets
// nothing back at all.
#include <gtest/gtest.h>

#include "cwmp_messages.h"
#include "raw_http.h"
#include "server_process.h"
#include "xml_query.h"

namespace {

// Sends one SOAP request per case through a real socket and inspects the answer with XPath,
// covering the response element, its children and the echoed header. The fixture starts a server
// for each test and keeps it for all cases of that test, so the cases also show that successive
// requests do not disturb one another. send_body wraps a body and a header into an envelope and
// opens a new exchange each time. The one-way operation is judged on the raw bytes instead,
// because it has no envelope to query.
class Operations : public ::testing::Test {
 protected:
  ServerProcess server;
  int port = test_server_port();

  // The header defaults to the usual ID header; a test passes its own to vary the echo, or an
  // empty string to send none.
  HttpAnswer send_body(const std::string &body, const std::string &header = id_header()) {
    return http_exchange(port, post_request(soap_envelope(header, body)));
  }
};

// The attribute name alone; each request adds the value with the element type and count, such as
// "xsd:string[1]".
const std::string kArray = "soap-enc:arrayType";

// A case lists the children that must carry a given text apart from those that must be there but
// empty, and the two lists together have to account for all children of the response.
TEST_F(Operations, EachIsAnsweredWithItsDefaultResponse) {
  const struct {
    const char *why;
    std::string request;
    std::string response;                              // local name in the cwmp namespace
    std::vector<std::pair<std::string, std::string>> members;  // child -> text
    std::vector<std::string> empty_members;            // present and empty
  } kCases[] = {
      {"GetParameterNames", "<cwmp:GetParameterNames><ParameterPath>InternetGatewayDevice.</ParameterPath>"
                            "<NextLevel>true</NextLevel></cwmp:GetParameterNames>",
       "GetParameterNamesResponse", {}, {"ParameterList"}},
      {"GetParameterValues", "<cwmp:GetParameterValues><ParameterNames " + kArray +
                                 "=\"xsd:string[1]\"><string>InternetGatewayDevice.</string>"
                                 "</ParameterNames></cwmp:GetParameterValues>",
       "GetParameterValuesResponse", {}, {"ParameterList"}},
      {"SetParameterValues", "<cwmp:SetParameterValues><ParameterList " + kArray +
                                 "=\"cwmp:ParameterValueStruct[0]\"></ParameterList>"
                                 "<ParameterKey>k</ParameterKey></cwmp:SetParameterValues>",
       "SetParameterValuesResponse", {{"Status", "0"}}, {}},
      {"GetParameterAttributes", "<cwmp:GetParameterAttributes><ParameterNames " + kArray +
                                     "=\"xsd:string[0]\"></ParameterNames></cwmp:GetParameterAttributes>",
       "GetParameterAttributesResponse", {}, {"ParameterList"}},
      {"SetParameterAttributes", "<cwmp:SetParameterAttributes><ParameterList " + kArray +
                                     "=\"cwmp:SetParameterAttributesStruct[0]\"></ParameterList>"
                                     "</cwmp:SetParameterAttributes>",
       "SetParameterAttributesResponse", {}, {}},
      {"Download: status 0, both times the epoch",
       "<cwmp:Download><CommandKey>c</CommandKey><FileType>1 Firmware Upgrade Image</FileType>"
       "<URL>http://x/</URL><Username></Username><Password></Password><FileSize>1</FileSize>"
       "<TargetFileName></TargetFileName><DelaySeconds>0</DelaySeconds><SuccessURL></SuccessURL>"
       "<FailureURL></FailureURL></cwmp:Download>",
       "DownloadResponse",
       {{"Status", "0"}, {"StartTime", "1970-01-01T00:00:00Z"}, {"CompleteTime", "1970-01-01T00:00:00Z"}}, {}},
      {"Upload", "<cwmp:Upload><CommandKey>c</CommandKey><FileType>1 Vendor Configuration File</FileType>"
                 "<URL>http://x/</URL><Username></Username><Password></Password>"
                 "<DelaySeconds>0</DelaySeconds></cwmp:Upload>",
       "UploadResponse",
       {{"Status", "0"}, {"StartTime", "1970-01-01T00:00:00Z"}, {"CompleteTime", "1970-01-01T00:00:00Z"}}, {}},
      {"AddObject: instance 0, status 0",
       "<cwmp:AddObject><ObjectName>InternetGatewayDevice.X.</ObjectName><ParameterKey></ParameterKey>"
       "</cwmp:AddObject>",
       "AddObjectResponse", {{"InstanceNumber", "0"}, {"Status", "0"}}, {}},
      {"DeleteObject", "<cwmp:DeleteObject><ObjectName>InternetGatewayDevice.X.1.</ObjectName>"
                       "<ParameterKey></ParameterKey></cwmp:DeleteObject>",
       "DeleteObjectResponse", {{"Status", "0"}}, {}},
      {"GetRPCMethods: an empty MethodList", "<cwmp:GetRPCMethods/>", "GetRPCMethodsResponse", {},
       {"MethodList"}},
      {"Inform: MaxEnvelopes 0", minimal_inform(), "InformResponse", {{"MaxEnvelopes", "0"}}, {}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    // The ID is derived from the response name, for example op-UploadResponse, so an answer that
    // belonged to another case would be noticed.
    HttpAnswer a = send_body(c.request, id_header("op-" + c.response));
    EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
    XmlQuery xml(a.body);
    std::string response = "/env:Envelope/env:Body/cwmp:" + c.response;
    // Exactly one match is required. A fault in the Body would give 0, and the answer is printed
    // to show it.
    EXPECT_EQ(xml.count(response), 1) << a.body;
    EXPECT_EQ(xml.text("string(/env:Envelope/env:Header/cwmp:ID)"), "op-" + c.response);
    // Catches children that no list mentions: AddObjectResponse must have 2 + 0,
    // GetRPCMethodsResponse 0 + 1, and SetParameterAttributesResponse none at all.
    EXPECT_EQ(xml.count(response + "/*"), static_cast<int>(c.members.size() + c.empty_members.size()));
    for (const auto &m : c.members) EXPECT_EQ(xml.text("string(" + response + "/" + m.first + ")"), m.second) << m.first;
    for (const auto &m : c.empty_members) {
      // Checked first because an absent element would also have no content, and the next check
      // alone would accept it.
      EXPECT_EQ(xml.count(response + "/" + m), 1) << m;
      // node() matches text as well as elements, so even stray white space inside the list would
      // fail.
      EXPECT_EQ(xml.count(response + "/" + m + "/node()"), 0) << m;
    }
    // The attribute is looked up by namespace, so the prefix the server writes for it does not
    // matter.
    EXPECT_EQ(xml.text("string(/env:Envelope/env:Body/@env:encodingStyle)"),
              "http://schemas.xmlsoap.org/soap/encoding/");
  }
}

// The message is itself a response, so the server must send no bytes, not even an HTTP status
// line, and just close the connection.
TEST_F(Operations, OneWayGetParameterValuesResponseIsAnsweredWithNothing) {
  HttpAnswer a = send_body(
      "<cwmp:GetParameterValuesResponse><ParameterList " + kArray +
      "=\"cwmp:ParameterValueStruct[1]\">" + parameter("InternetGatewayDevice.DeviceInfo.UpTime", "5") +
      "</ParameterList></cwmp:GetParameterValuesResponse>");
  EXPECT_EQ(a.raw, "");
  EXPECT_TRUE(a.closed_by_server);
}

// The second case sends the five header elements in the reverse of the order it expects:
// HoldRequests goes out first and must come back fifth. This shows that the server writes them in
// an order of its own and does not replay what it read.
TEST_F(Operations, HeaderIsEchoedUnchanged) {
  const struct {
    const char *why;
    std::string header;
    // Each path is evaluated to a string. name() returns the tag with its prefix, so those entries
    // also require the answer to use the cwmp prefix.
    std::vector<std::pair<std::string, std::string>> expected;  // xpath -> text
  } kCases[] = {
      {"mustUnderstand 0 is kept", id_header("7", "0"),
       {{"string(//cwmp:ID)", "7"}, {"string(//cwmp:ID/@env:mustUnderstand)", "0"}}},
      {"every header element goes back in declaration order",
       "<cwmp:HoldRequests soap-env:mustUnderstand=\"1\">false</cwmp:HoldRequests>"
       "<cwmp:ID soap-env:mustUnderstand=\"1\">x y</cwmp:ID>"
       "<cwmp:SessionTimeout>30</cwmp:SessionTimeout>"
       "<cwmp:UseCWMPVersion soap-env:mustUnderstand=\"1\">1.2</cwmp:UseCWMPVersion>"
       "<cwmp:SupportedCWMPVersions>1.0,1.2</cwmp:SupportedCWMPVersions>",
       {{"name(/env:Envelope/env:Header/*[1])", "cwmp:SupportedCWMPVersions"},
        {"name(/env:Envelope/env:Header/*[2])", "cwmp:UseCWMPVersion"},
        {"name(/env:Envelope/env:Header/*[3])", "cwmp:SessionTimeout"},
        {"name(/env:Envelope/env:Header/*[4])", "cwmp:ID"},
        {"name(/env:Envelope/env:Header/*[5])", "cwmp:HoldRequests"},
        {"string(//cwmp:ID)", "x y"},
        {"string(//cwmp:SessionTimeout)", "30"},
        {"string(//cwmp:HoldRequests)", "false"},
        {"string(//cwmp:HoldRequests/@env:mustUnderstand)", "1"}}},
      {"a UTF-8 ID comes back as sent", id_header("caf\xC3\xA9"), {{"string(//cwmp:ID)", "caf\xC3\xA9"}}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    // The body stays the same in all cases, so a difference in the answer can come only from the
    // header.
    HttpAnswer a = send_body(minimal_inform(), c.header);
    XmlQuery xml(a.body);
    // An element missing from the answer yields an empty string, which differs from all the
    // expected texts, so a lost header element fails here too.
    for (const auto &e : c.expected) EXPECT_EQ(xml.text(e.first), e.second) << e.first << "\n" << a.body;
  }
}

// Both counts are needed: a fault could also come without a Header, and only the InformResponse
// shows that the request was really served.
TEST_F(Operations, RequestWithoutHeaderGetsResponseWithoutHeader) {
  HttpAnswer a = send_body(minimal_inform(), "");
  XmlQuery xml(a.body);
  EXPECT_EQ(xml.count("/env:Envelope/env:Header"), 0);
  EXPECT_EQ(xml.count("/env:Envelope/env:Body/cwmp:InformResponse"), 1);
}

}  // namespace
