// The inputs on which a sanitizer build of the reader once reported a
// memory error or undefined behaviour (tests/fixtures/crashers, README
// there). Each must be answered with a fault or closed without an answer,
// never reach the Inform, and leave the server serving. Run under the
// sanitizer build (scripts/sanitize.sh) a report ends the test program or
// the server, so the same rows prove the fixes hold.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cwmp_messages.h"
#include "in_process.h"
#include "raw_http.h"
#include "server_process.h"
#include "xml_query.h"

namespace {

std::string fixture(const std::string &name) {
  std::ifstream in(std::string(CRASHER_FIXTURE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (bytes.str().empty()) ADD_FAILURE() << "no fixture " << name;
  return bytes.str();
}

// A .request file is sent as it is; a .body file as the body of a POST.
std::string request_of(const std::string &name) {
  const std::string bytes = fixture(name);
  if (name.size() > 5 && name.compare(name.size() - 5, 5, ".body") == 0)
    return post_request(bytes, "", "text/xml");
  return bytes;
}

struct Crasher {
  const char *file;
  std::string status_line;   // "" when the connection is closed without an answer
  std::string fault_string;  // what the answer's fault says, "" for an answer without a body
};

const std::string kFault = "HTTP/1.1 500 Internal Server Error";
const std::string kVcv = "Validation constraint violation: ";
const std::string kNotAllowed = "HTTP/1.1 405 Method Not Allowed";
const std::string kNotAllowedFault = "Error 405: HTTP 405 Method Not Allowed";

const Crasher kCrashers[] = {
    // The body ends right after a '<' inside a text: the reader steps back
    // before the start of its emptied buffer, and the text's run copy must
    // not read from there. End of input, so nothing is sent.
    {"lt-at-end-of-body.request", "", ""},
    {"lt-at-end-of-body-readable.body", "", ""},
    // The body ends inside the Event list, right after an item that refers
    // to an id not seen yet: end of input, so nothing is sent.
    {"array-href-then-eof.request", "", ""},
    {"array-href-then-eof-readable.body", "", ""},
    // Without an HTTP head the bytes are read as the message itself; this
    // one ends inside the second element with the id.
    {"duplicate-id.request", "", ""},
    {"duplicate-id-readable.body", kFault,
     kVcv + "multiple elements (use the SOAP_XML_TREE flag) with duplicate id #d1 in element 'DeviceId'"},
    {"href-then-id-of-another-type.request", kFault, kVcv + "incompatible object type id-ref #x in element 'Event'"},
    // A first line that is no request line is refused once the head is
    // read (its header lines are still parsed, the Content-Type's
    // %-escapes included), with the answer of an unknown method.
    {"percent-decoding-shift.request", kNotAllowed, kNotAllowedFault},
    {"content-id-one-char.request", kNotAllowed, kNotAllowedFault},
    // The same multipart body after a request line: its Content-ID is read.
    {"content-id-one-char-post.request", "", ""},
    // Its first line read as an HTTP status line of 254, which the server
    // echoed as a status without a body.
    {"content-id-one-char-long.request", kNotAllowed, kNotAllowedFault},
    // Found by the fuzzer: a first line read as a status line, then a body
    // length of 8 GB, for which the runtime allocated a buffer up front.
    // Such a line is no request now: refused before any body is read.
    {"status-line-huge-length.request", kNotAllowed, kNotAllowedFault},
};

TEST(Crashers, EachIsRefusedWithoutReachingTheInform) {
  for (const Crasher &c : kCrashers) {
    SCOPED_TRACE(c.file);
    CapturingService service;
    bool informed = false;
    service.on_inform = [&](_cwmp__Inform *) { informed = true; };
    const InProcessAnswer served = serve_in_process(service, request_of(c.file));
    EXPECT_FALSE(informed);
    EXPECT_NE(served.error, SOAP_OK);
    const HttpAnswer answer = parse_answer(served.answer);
    EXPECT_EQ(answer.status_line, c.status_line) << served.answer;
    if (c.fault_string.empty())
      EXPECT_EQ(answer.body, "");
    else
      EXPECT_EQ(XmlQuery(answer.body).text("string(//env:Fault/faultstring)"), c.fault_string) << answer.raw;
  }
}

TEST(Crashers, TheServerServesOnAfterEach) {
  ServerProcess server;
  const int port = test_server_port();
  for (const Crasher &c : kCrashers) {
    SCOPED_TRACE(c.file);
    // The cut requests are closed by the read time-outs, within the
    // transfer time-out of 30 s.
    const HttpAnswer refused = http_exchange(port, request_of(c.file), 40.0);
    EXPECT_TRUE(refused.closed_by_server);
    EXPECT_EQ(refused.status_line, c.status_line);
    const HttpAnswer answered = http_exchange(port, post_request(soap_envelope(id_header(), minimal_inform())));
    ASSERT_EQ(answered.status_line, "HTTP/1.1 200 OK") << "the server no longer serves:\n" << server.stderr_text();
    EXPECT_EQ(XmlQuery(answered.body).count("/env:Envelope/env:Body/cwmp:InformResponse"), 1);
  }
}

}  // namespace
