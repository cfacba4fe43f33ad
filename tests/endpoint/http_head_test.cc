// The HTTP head of the endpoint's answers, byte for byte, and one request
// per connection.
#include <gtest/gtest.h>

#include "cwmp_messages.h"
#include "raw_http.h"
#include "server_process.h"
#include "xml_query.h"

namespace {

// Checks the raw bytes of the server's answers: the exact head, the order of its headers, and how
// many answers one connection yields. gtest builds a new fixture object for each test, so each
// runs against its own server, which is constructed before the port is looked up.
class HttpHead : public ::testing::Test {
 protected:
  ServerProcess server;
  int port = test_server_port();
};

TEST_F(HttpHead, InformAnswerHeadIsExact) {
  HttpAnswer a = http_exchange(port, post_request(soap_envelope(id_header(), minimal_inform()),
                                             "Connection: keep-alive\r\n"));
  // The length comes from the body received, so the comparison also proves that Content-Length
  // agrees with it. A header added, dropped or moved fails the test.
  std::string expected_head =
      "HTTP/1.1 200 OK\r\n"
      "Server: ACS/1.1 By Vantrel\r\n"
      "X-Frame-Options: SAMEORIGIN\r\n"
      "Content-Type: text/xml; charset=utf-8\r\n"
      "Content-Length: " + std::to_string(a.body.size()) + "\r\n"
      "Connection: close\r\n";
  EXPECT_EQ(a.head, expected_head);
  EXPECT_TRUE(a.closed_by_server) << "closed although the client asked for keep-alive";
  EXPECT_EQ(a.body.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
  XmlQuery xml(a.body);
  EXPECT_EQ(xml.text("string(/env:Envelope/env:Body/cwmp:InformResponse/MaxEnvelopes)"), "0");
}

// Looks headers up by position: the pair takes places 1 and 2, moving X-Frame-Options from 1 to 3.
TEST_F(HttpHead, OriginAddsTheCorsPairAfterServer) {
  HttpAnswer a = http_exchange(port, post_request(soap_envelope(id_header(), minimal_inform()),
                                             "Origin: http://example.test\r\n"));
  ASSERT_GE(a.headers.size(), 3u);
  EXPECT_EQ(a.headers[0], std::make_pair(std::string("Server"), std::string("ACS/1.1 By Vantrel")));
  EXPECT_EQ(a.headers[1], std::make_pair(std::string("Access-Control-Allow-Origin"), std::string("*")));
  EXPECT_EQ(a.headers[2], std::make_pair(std::string("Access-Control-Allow-Credentials"), std::string("true")));
  EXPECT_EQ(a.headers[3].first, "X-Frame-Options");
}

TEST_F(HttpHead, SecondRequestOnTheSameConnectionIsNeverRead) {
  std::string one = post_request(soap_envelope(id_header("first"), minimal_inform()));
  std::string two = post_request(soap_envelope(id_header("second"), minimal_inform()));
  // Both requests go out as one byte string, so the second is already waiting when the first is
  // answered.
  HttpAnswer a = http_exchange(port, one + two);
  EXPECT_EQ(count_of(a.raw, "HTTP/1.1 "), 1u);
  EXPECT_NE(a.body.find(">first</cwmp:ID>"), std::string::npos);
  // An answer echoes its request's ID, so the word would show up here had the second request been
  // served.
  EXPECT_EQ(a.raw.find("second"), std::string::npos);
  EXPECT_TRUE(a.closed_by_server);
}

}  // namespace
