// The simulator's own logic: the requests it builds and the way it judges
// answers. Nothing here touches the network.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "http_answer.h"
#include "sim/answer_check.h"
#include "sim/device_identity.h"
#include "sim/expect_file.h"
#include "sim/inform_request.h"
#include "sim/monitored_parameters.h"

namespace {

// Reads in binary mode so that the bytes reach the tests unchanged; a file that cannot be opened
// yields an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A length of -2 announces the body's real size, -1 leaves the Content-Length line out, and
// another value is announced as given, so a case can promise more bytes than it delivers.
std::string http(const std::string& status_line, const std::string& body, long length = -2) {
  std::string head = status_line + "\r\nServer: x\r\nContent-Type: text/xml\r\n";
  if (length != -1) head += "Content-Length: " + std::to_string(length == -2 ? long(body.size()) : length) + "\r\n";
  return head + "Connection: close\r\n\r\n" + body;
}

const std::string kAnswer = read_file(BENCH_ANSWERS_DIR "/inform_response.xml");
const std::string kFault = read_file(BENCH_ANSWERS_DIR "/empty_post_fault.xml");

// A plain text scan, not an XML parser: the opening tag is matched as a prefix, so a longer tag
// name that starts with `tag` would match as well.
std::vector<std::string> element_texts(const std::string& xml, const std::string& tag) {
  std::vector<std::string> out;
  std::string open = "<" + tag, close = "</" + tag + ">";
  for (size_t p = xml.find(open); p != std::string::npos; p = xml.find(open, p + 1)) {
    // Going to the next '>' steps over attributes, such as the xsi:type that the builder puts on
    // each Value.
    size_t start = xml.find('>', p) + 1;
    out.push_back(xml.substr(start, xml.find(close, start) - start));
  }
  return out;
}

}  // namespace

TEST(AnswerCheck, InformAnswersByCase) {
  // The replacement does not contain the text searched for, so the loop ends once the last
  // occurrence is gone.
  const std::string other_prefix = [] {
    std::string s = kAnswer;
    for (size_t p; (p = s.find("cwmp:")) != std::string::npos;) s.replace(p, 5, "c:");
    return s;
  }();
  // The two rows with kFault differ in their status line alone: under 500 the verdict is
  // kBadStatus, under 200 it is kNotInformResponse, so the status has to be judged before the
  // body.
  const struct {
    const char* why;
    std::string bytes;
    AnswerVerdict verdict;
  } kCases[] = {
      {"the fixed answer with the fixed ID", http("HTTP/1.1 200 OK", kAnswer), AnswerVerdict::kOk},
      {"any prefix for the ID and the response", http("HTTP/1.1 200 OK", other_prefix), AnswerVerdict::kOk},
      {"no Content-Length: body up to the close", http("HTTP/1.1 200 OK", kAnswer, -1), AnswerVerdict::kOk},
      {"nothing at all", "", AnswerVerdict::kNoHead},
      {"head cut short", "HTTP/1.1 200 OK\r\nServer: x\r\n", AnswerVerdict::kNoHead},
      {"body shorter than announced", http("HTTP/1.1 200 OK", kAnswer, long(kAnswer.size()) + 5),
       AnswerVerdict::kShortBody},
      {"a fault instead", http("HTTP/1.1 500 Internal Server Error", kFault), AnswerVerdict::kBadStatus},
      {"200 without InformResponse", http("HTTP/1.1 200 OK", kFault), AnswerVerdict::kNotInformResponse},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(check_inform_answer(c.bytes, kFixedCwmpId), c.verdict);
  }
  // The expected ID here is as wide as the fixed one, 19 characters, so the verdict rests on its
  // content and not on its length.
  SCOPED_TRACE("someone else's ID");
  EXPECT_EQ(check_inform_answer(http("HTTP/1.1 200 OK", kAnswer), "sim0000001.00000000"),
            AnswerVerdict::kIdMismatch);
}

TEST(AnswerCheck, EmptyPostAnswersByCase) {
  // For the empty POST, success is the 500 with its fault. The kAnswer body then fails twice for
  // different reasons: under 200 for its status, under 500 for its content.
  EXPECT_EQ(check_empty_post_answer(http("HTTP/1.1 500 Internal Server Error", kFault)), AnswerVerdict::kOk);
  EXPECT_EQ(check_empty_post_answer(http("HTTP/1.1 200 OK", kAnswer)), AnswerVerdict::kBadStatus);
  EXPECT_EQ(check_empty_post_answer(http("HTTP/1.1 500 Internal Server Error", kAnswer)),
            AnswerVerdict::kNotEmptyPostFault);
}

TEST(InformRequest, ContentLengthMatchesTheBody) {
  InformShape shape;
  shape.host_header = "127.0.0.1:1";
  InformRequestBuilder builder(shape);
  std::string request, id, body;
  builder.build(7, 3, &request, &id, &body);
  ParsedHttpAnswer parsed;  // a request head parses like an answer's past the first line
  std::string as_answer = "HTTP/1.1 000 x" + request.substr(request.find("\r\n"));
  ASSERT_TRUE(parse_http_answer(as_answer, &parsed));
  EXPECT_EQ(parsed.content_length, long(body.size()));
  EXPECT_EQ(parsed.body, body);
  EXPECT_EQ(id.size(), kCwmpIdLength);
  bool found = false;
  EXPECT_EQ(element_text(body, "ID", &found), id);
}

TEST(InformRequest, ParameterListByCount) {
  const struct {
    const char* why;
    int params;
    size_t monitored;
  } kCases[] = {
      {"fewer than the monitored: the first ones and the IMSI", 10, 10},
      {"exactly the monitored", 49, 49},
      {"monitored plus not monitored", 60, 49},
      {"many not monitored", 600, 49},
  };
  std::set<std::string> monitored_names(kMonitoredNames, kMonitoredNames + kMonitoredCount);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    InformShape shape;
    shape.params = c.params;
    shape.host_header = "127.0.0.1:1";
    InformRequestBuilder builder(shape);
    std::string body;
    builder.build_body(42, 0, "x", &body);
    std::vector<std::string> names = element_texts(body, "Name");
    std::vector<std::string> values = element_texts(body, "Value");
    ASSERT_EQ(names.size(), size_t(c.params));
    // Asserted, not just expected, because the loop below indexes values by the positions of
    // names.
    ASSERT_EQ(values.size(), names.size());
    EXPECT_NE(body.find("ParameterValueStruct[" + std::to_string(c.params) + "]"), std::string::npos);
    std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size());
    size_t monitored = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      monitored += monitored_names.count(names[i]);
      EXPECT_EQ(values[i].find_first_of("\"\n<>&"), std::string::npos) << names[i];
      // For device 42 this must be 00101 followed by 0000000042.
      if (names[i] == kMonitoredNames[kExportImsiIndex]) {
        EXPECT_EQ(values[i], device_identity(42).imsi);
      }
    }
    EXPECT_EQ(monitored, c.monitored);
    EXPECT_EQ(builder.monitored().size(), c.monitored);
  }
}

TEST(InformRequest, LongValuesHaveTheirLength) {
  InformShape shape;
  shape.params = 52;
  shape.long_values = 300;
  shape.host_header = "127.0.0.1:1";
  InformRequestBuilder builder(shape);
  std::string body;
  builder.build_body(1, 0, "x", &body);
  std::vector<std::string> names = element_texts(body, "Name");
  std::vector<std::string> values = element_texts(body, "Value");
  // The builder writes the 49 monitored parameters first, so positions 49 to 51 are the three not
  // monitored ones that 52 entries leave room for.
  for (size_t i = 49; i < names.size(); ++i) EXPECT_EQ(values[i].size(), 300u) << names[i];
}

TEST(DeviceIdentity, DistinctDevicesHaveDistinctIdentities) {
  std::set<std::string> serials, imsis;
  for (uint64_t n = 0; n < 5000; ++n) {
    DeviceIdentity id = device_identity(n);
    serials.insert(std::string(id.oui) + id.product_class + id.serial);
    imsis.insert(id.imsi);
    ASSERT_EQ(std::string(id.imsi).size(), 15u);
  }
  EXPECT_EQ(serials.size(), 5000u);
  EXPECT_EQ(imsis.size(), 5000u);
}

TEST(ExpectFile, RoundTrip) {
  std::string path = testing::TempDir() + "cpe_sim_expect.txt";
  // Index 27 appears twice, so its key is written with 2 per Inform. Device 101, the middle one,
  // has neither ok nor uncertain Informs and gets no host record, which leaves two hosts.
  ASSERT_TRUE(write_expect_file(path, "test", {0, 27, 27}, 100, {2, 0, 1}, {0, 0, 3}));
  ExpectedLanding e;
  std::string error;
  ASSERT_TRUE(read_expect_file(path, &e, &error)) << error;
  EXPECT_EQ(e.keys.size(), 2u);
  // operator[] would add a missing name with a zero count, so the size is compared before.
  EXPECT_EQ(e.keys[kMonitoredNames[27]], 2u);
  ASSERT_EQ(e.hosts.size(), 2u);
  EXPECT_EQ(e.hosts[sender_host_name(device_identity(100))].ok, 2u);
  EXPECT_EQ(e.hosts[sender_host_name(device_identity(102))].uncertain, 3u);
  std::remove(path.c_str());
}
