// Which names the server recognises: prefixed names are compared by their
// local parts alone, whatever namespace the prefix is bound to; an unprefixed
// name needs the expected namespace as the default; a member is never
// prefixed. Through the real socket of the test server.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cwmp_messages.h"
#include "raw_http.h"
#include "server_process.h"
#include "xml_query.h"

namespace {

const std::string kCwmp10 = "urn:dslforum-org:cwmp-1-0";
const std::string kCwmp12 = "urn:dslforum-org:cwmp-1-2";
const std::string kSoapEnvelope = "http://schemas.xmlsoap.org/soap/envelope/";

// The ID header and minimal_inform() in an envelope, with every occurrence
// of each first text replaced by the second.
std::string inform_with(const std::vector<std::pair<std::string, std::string>> &edits,
                        const std::string &cwmp_namespace = kCwmp12) {
  std::string envelope = soap_envelope(id_header(), minimal_inform(), cwmp_namespace);
  for (const auto &e : edits) {
    size_t at = envelope.find(e.first);
    if (at == std::string::npos) ADD_FAILURE() << "the request holds no " << e.first;
    for (; at != std::string::npos; at = envelope.find(e.first, at + e.second.size()))
      envelope.replace(at, e.first.size(), e.second);
  }
  return envelope;
}

std::string not_implemented(const std::string &tag) {
  return "Method '" + tag + "' not implemented: method name or namespace not recognized";
}

TEST(MatchingRule, WhichNamesAreRecognised) {
  ServerProcess server;
  const std::string client = "SOAP-ENV:Client";
  const struct {
    const char *why;
    std::string envelope;
    std::string code;   // fault code, "" when answered with an InformResponse
    std::string fault;  // fault string
  } kCases[] = {
      // Fails without cwmp/match-local-names.patch: the stock runtime also
      // compares the namespaces bound to the two prefixes, so it knows
      // neither cwmp:ID nor cwmp:Inform under CWMP 1.0, and answers the
      // must-understand fault for cwmp:ID.
      {"the cwmp prefix bound to the CWMP 1.0 namespace", inform_with({}, kCwmp10), "", ""},
      {"another prefix for the CWMP 1.2 namespace",
       inform_with({{"<cwmp:Inform>", "<c:Inform xmlns:c=\"" + kCwmp12 + "\">"}, {"</cwmp:Inform>", "</c:Inform>"}}),
       "", ""},
      {"a prefix bound to a foreign namespace",
       inform_with(
           {{"<cwmp:Inform>", "<x:Inform xmlns:x=\"urn:example:not-cwmp\">"}, {"</cwmp:Inform>", "</x:Inform>"}}),
       "", ""},
      {"unprefixed, the CWMP 1.2 namespace the default",
       inform_with({{"<cwmp:Inform>", "<Inform xmlns=\"" + kCwmp12 + "\">"}, {"</cwmp:Inform>", "</Inform>"}}), "",
       ""},
      {"unprefixed, no default namespace",
       inform_with({{"<cwmp:Inform>", "<Inform>"}, {"</cwmp:Inform>", "</Inform>"}}), client,
       not_implemented("Inform")},
      {"unprefixed, another CWMP namespace the default: it has no pattern",
       inform_with({{"<cwmp:Inform>", "<Inform xmlns=\"" + kCwmp10 + "\">"}, {"</cwmp:Inform>", "</Inform>"}}), client,
       not_implemented("Inform")},
      {"a prefixed member is no member",
       inform_with({{"<DeviceId>", "<cwmp:DeviceId>"}, {"</DeviceId>", "</cwmp:DeviceId>"}}), client,
       "Validation constraint violation: tag name or namespace mismatch in element 'cwmp:DeviceId'"},
      {"an unprefixed Envelope, the envelope namespace the default",
       inform_with({{"<soap-env:Envelope ", "<Envelope xmlns=\"" + kSoapEnvelope + "\" "},
                    {"</soap-env:Envelope>", "</Envelope>"}}),
       "", ""},
      {"an unprefixed Envelope without a default namespace is no SOAP envelope",
       inform_with({{"soap-env:Envelope", "Envelope"}}), "SOAP-ENV:VersionMismatch",
       "Invalid SOAP message or SOAP version mismatch"},
      {"a self-closed empty Body holds no operation",
       inform_with({{"<soap-env:Body>" + minimal_inform() + "</soap-env:Body>", "<soap-env:Body/>"}}), client,
       "Data required for operation"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    HttpAnswer a = http_exchange(test_server_port(), post_request(c.envelope));
    XmlQuery xml(a.body);
    if (c.code.empty()) {
      EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
      // The answer is always in the CWMP 1.2 namespace.
      EXPECT_EQ(xml.text("string(/env:Envelope/env:Body/cwmp:InformResponse/MaxEnvelopes)"), "0") << a.body;
      EXPECT_EQ(xml.text("string(/env:Envelope/env:Header/cwmp:ID)"), "4711");
    } else {
      EXPECT_EQ(a.status_line, "HTTP/1.1 500 Internal Server Error") << a.raw;
      EXPECT_EQ(xml.text("string(/env:Envelope/env:Body/env:Fault/faultcode)"), c.code);
      EXPECT_EQ(xml.text("string(/env:Envelope/env:Body/env:Fault/faultstring)"), c.fault) << a.body;
    }
  }
}

}  // namespace
