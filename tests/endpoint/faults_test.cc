// What a client receives when its request is not an operation the server
// serves: empty POSTs and Bodies, unknown operations, other HTTP methods,
// SOAP 1.2, and header elements the server does not know.
#include <gtest/gtest.h>

#include <regex>

#include "cwmp_messages.h"
#include "raw_http.h"
#include "server_process.h"
#include "xml_query.h"

namespace {

// GoogleTest builds a new fixture for each test, so every test starts its own server and reads
// only the output its own requests caused. The check that no "No Content" line was printed depends
// on this, as another test here provokes that very line.
class Faults : public ::testing::Test {
 protected:
  ServerProcess server;
  int port = test_server_port();
};

// For SOAP 1.1 answers only: SOAP 1.2 puts the text in Reason/Text under another namespace. The
// path is spelled out from the root, so a Fault anywhere but directly in the Body is not found.
std::string fault_string(const HttpAnswer &a) {
  return XmlQuery(a.body).text("string(/env:Envelope/env:Body/env:Fault/faultstring)");
}

TEST_F(Faults, EmptyPostPrintsItsLineAndGetsDataRequired) {
  HttpAnswer a = http_exchange(port, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(a.status_line, "HTTP/1.1 500 Internal Server Error");
  XmlQuery xml(a.body);
  EXPECT_EQ(xml.text("string(//env:Fault/faultcode)"), "SOAP-ENV:Client");
  EXPECT_EQ(fault_string(a), "Data required for operation");
  EXPECT_EQ(xml.count("/env:Envelope/env:Header"), 0);
  // The answer and the console line reach the test by different ways, so having the answer does
  // not mean the line has been captured yet. Wait for it before matching its full form.
  ASSERT_TRUE(server.wait_for_output([](const std::string &out, const std::string &) {
    return out.find("No Content Recieved at ") != std::string::npos;
  }));
  // The newline at the front makes the text start a line of its own, after earlier output. Exactly
  // ten digits must stand between "at" and "for", and the dots of the address are escaped to match
  // only themselves.
  EXPECT_TRUE(std::regex_search(server.stdout_text(),
                                std::regex("\nNo Content Recieved at [0-9]{10} for 127\\.0\\.0\\.1\n")))
      << server.stdout_text();
}

// The rows share one server, one request after another, so each also shows that the fault before
// it did not stop the service. Both header rows carry an Inform that would otherwise be served,
// which leaves the header element as the only cause of the fault.
TEST_F(Faults, RequestsThatAreNotServedOperations) {
  const struct {
    const char *why;
    std::string header;
    std::string body;
    std::string fault_code;
    std::string fault_string;
  } kCases[] = {
      {"an empty Body lacks data; no console line", id_header(), "", "SOAP-ENV:Client",
       "Data required for operation"},
      {"a Body holding only blanks", id_header(), "\n  ", "SOAP-ENV:Client", "Data required for operation"},
      {"an unknown operation is named as written", id_header(),
       "<cwmp:TransferComplete><CommandKey/></cwmp:TransferComplete>", "SOAP-ENV:Client",
       "Method 'cwmp:TransferComplete' not implemented: method name or namespace not recognized"},
      {"a prefixed unknown header element", "<cwmp:NoMoreRequests>1</cwmp:NoMoreRequests>", minimal_inform(),
       "SOAP-ENV:Client",
       "Validation constraint violation: tag name or namespace mismatch in element 'cwmp:NoMoreRequests'"},
      {"one marked mustUnderstand",
       "<cwmp:NoMoreRequests soap-env:mustUnderstand=\"1\">1</cwmp:NoMoreRequests>" + id_header(),
       minimal_inform(), "SOAP-ENV:MustUnderstand",
       "The data in element 'cwmp:NoMoreRequests' must be understood but cannot be processed, Vantrel "
       "element not supported by this server"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    HttpAnswer a = http_exchange(port, post_request(soap_envelope(c.header, c.body)));
    EXPECT_EQ(a.status_line, "HTTP/1.1 500 Internal Server Error");
    XmlQuery xml(a.body);
    EXPECT_EQ(xml.text("string(//env:Fault/faultcode)"), c.fault_code);
    EXPECT_EQ(fault_string(a), c.fault_string);
    EXPECT_EQ(xml.count("/env:Envelope/env:Header"), 0) << "faults below 200 echo no header";
    EXPECT_TRUE(a.closed_by_server);
  }
  // Checked once for all rows: an empty Body inside an envelope gets the same fault as an empty
  // POST, but must not print the empty POST's line.
  EXPECT_EQ(server.stdout_text().find("No Content"), std::string::npos);
}

// In contrast to the prefixed cwmp:NoMoreRequests, which ends in a fault, this element is passed
// over. The ID placed after it must still be read and echoed, so skipping does not end the reading
// of the header.
TEST_F(Faults, UnprefixedUnknownHeaderElementIsSkipped) {
  HttpAnswer a = http_exchange(port, post_request(soap_envelope("<Extra>1</Extra>" + id_header(), minimal_inform())));
  EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(XmlQuery(a.body).text("string(//cwmp:ID)"), "4711");
}

TEST_F(Faults, OtherHttpMethods) {
  const struct {
    std::string method;
    std::string status_line;
    std::string fault_string;  // "" for an empty body
  } kCases[] = {
      {"GET", "HTTP/1.1 405 Method Not Allowed", "HTTP GET method not implemented"},
      {"PUT", "HTTP/1.1 405 Method Not Allowed", "HTTP PUT method not implemented"},
      {"PATCH", "HTTP/1.1 405 Method Not Allowed", "HTTP PATCH method not implemented"},
      {"DELETE", "HTTP/1.1 405 Method Not Allowed", "HTTP DELETE method not implemented"},
      {"HEAD", "HTTP/1.1 200 OK", ""},
      {"OPTIONS", "HTTP/1.1 200 OK", ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.method);
    // PUT and PATCH send one byte, giving Content-Length 1; the other methods send Content-Length
    // 0 and nothing after the head.
    std::string body = (c.method == "PUT" || c.method == "PATCH") ? "x" : "";
    HttpAnswer a = http_exchange(port, c.method + " / HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                           std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(a.status_line, c.status_line);
    EXPECT_EQ(a.header("Server"), "ACS/1.1 By Vantrel");
    EXPECT_EQ(a.header("Connection"), "close");
    // An empty `fault_string` marks the methods answered with 200 and no content, where there is
    // no XML to query. The length header is checked as well, since it must say 0 and not merely be
    // left out.
    if (c.fault_string.empty()) {
      EXPECT_EQ(a.body, "");
      EXPECT_EQ(a.header("Content-Length"), "0");
    } else {
      EXPECT_EQ(fault_string(a), c.fault_string);
    }
  }
}

// Only a request line of a known method is a request. The runtime, which
// also reads responses, took a number after the first blank as a status
// and answered with it, or served a line without a method as a POST.
TEST_F(Faults, FirstLinesThatAreNoRequestLineGetTheUnknownMethodAnswer) {
  const std::string post = post_request(soap_envelope(id_header(), minimal_inform()));
  const std::string head_and_body = post.substr(post.find("\r\n"));
  const struct {
    const char *why;
    std::string first_line;
  } kCases[] = {
      {"a number after the blank is no status: 302 and its Location", "X 302\r\nLocation: http://example.invalid/"},
      {"a status no server sends", "P 527"},
      {"a success status is not a POST", "X 200"},
      {"100 does not make the server read the next head as the request",
       "X 100\r\nHost: x\r\n\r\nPOST / HTTP/1.1"},
      {"a status line", "HTTP/1.1 302 Found\r\nLocation: http://example.invalid/"},
      {"a known method with a number for its target", "POST 302 HTTP/1.1"},
      {"GET with a number for its target", "GET 200 HTTP/1.1"},
      {"one word", "X"},
      {"a method without HTTP version", "POST /"},
      {"an unknown method, as the runtime has always answered it", "FOO / HTTP/1.1"},
      {"a method in small letters", "post / HTTP/1.1"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    HttpAnswer a = http_exchange(port, c.first_line + head_and_body);
    EXPECT_EQ(a.status_line, "HTTP/1.1 405 Method Not Allowed");
    EXPECT_EQ(fault_string(a), "Error 405: HTTP 405 Method Not Allowed") << a.raw.substr(0, 1000);
    EXPECT_FALSE(a.has_header("Location"));
    EXPECT_TRUE(a.closed_by_server);
  }
  EXPECT_EQ(http_exchange(port, post).status_line, "HTTP/1.1 200 OK") << "the same request with its request line";
}

const char kSoap12Envelope[] = "http://www.w3.org/2003/05/soap-envelope";

// A SOAP 1.2 POST; such clients send no SOAPAction header.
std::string soap12(const std::string &header, const std::string &body) {
  // An empty `header` leaves out the Header element altogether instead of sending an empty one.
  // Content has to use the prefixes e and cwmp, the ones bound here; id_header() writes soap-env:,
  // which this envelope does not declare.
  std::string envelope = std::string("<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"") + kSoap12Envelope +
                         "\" xmlns:cwmp=\"urn:dslforum-org:cwmp-1-2\">" +
                         (header.empty() ? "" : "<e:Header>" + header + "</e:Header>") + "<e:Body>" + body +
                         "</e:Body></e:Envelope>";
  return "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
         std::to_string(envelope.size()) + "\r\n\r\n" + envelope;
}

TEST_F(Faults, Soap12RequestsAreAnsweredInSoap12) {
  const std::string type = "application/soap+xml; charset=utf-8";
  HttpAnswer ok = http_exchange(
      port, soap12("<cwmp:ID e:mustUnderstand=\"true\">12</cwmp:ID>", "<cwmp:GetRPCMethods/>"));
  EXPECT_EQ(ok.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(ok.header("Content-Type"), type);
  XmlQuery answer(ok.body);
  EXPECT_EQ(answer.count("/env12:Envelope/env12:Body/cwmp:GetRPCMethodsResponse"), 1) << ok.body;
  EXPECT_EQ(answer.text("string(/env12:Envelope/env12:Header/cwmp:ID/@env12:mustUnderstand)"), "true");

  // The operation that gets a 500 with SOAP-ENV:Client in SOAP 1.1 gets a 400 with SOAP-ENV:Sender
  // here, while the message stays the same word for word.
  HttpAnswer fault = http_exchange(port, soap12("", "<cwmp:TransferComplete/>"));
  EXPECT_EQ(fault.status_line, "HTTP/1.1 400 Bad Request") << "a Sender fault";
  EXPECT_EQ(fault.header("Content-Type"), type);
  XmlQuery xml(fault.body);
  // The fault code is compared as text, prefix included: the answer uses its own SOAP-ENV, not the
  // e of the request. XPath queries match elements by namespace, so their prefixes need not be
  // those of the answer.
  EXPECT_EQ(xml.text("string(//env12:Fault/env12:Code/env12:Value)"), "SOAP-ENV:Sender");
  EXPECT_EQ(xml.text("string(//env12:Fault/env12:Reason/env12:Text)"),
            "Method 'cwmp:TransferComplete' not implemented: method name or namespace not recognized");
}

}  // namespace
