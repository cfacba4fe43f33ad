// The HTTP answer parser the tests' client and the bench's simulator
// share: what it takes from an answer's bytes, case by case.
#include <gtest/gtest.h>

#include <string>

#include "http_answer.h"

TEST(HttpAnswerParser, PartsOfAnAnswerByCase) {
  const struct {
    const char* why;
    std::string bytes;
    bool complete;
    int status;
    long content_length;
    std::string body, announced;
    bool body_whole;
  } kCases[] = {
      {"status, Content-Length and body", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", true, 200, 3, "abc",
       "abc", true},
      {"bytes past the announced body are not its", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabc", true, 200, 2,
       "abc", "ab", true},
      {"fewer bytes than announced", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", true, 200, 9, "abc", "",
       false},
      {"no Content-Length: the body up to the close", "HTTP/1.0 500 x\r\nServer: y\r\n\r\nabc", true, 500, -1, "abc",
       "abc", true},
      {"field names in any case, blanks before the value", "HTTP/1.1 200 OK\r\ncontent-LENGTH:\t 1\r\n\r\nab", true,
       200, 1, "ab", "a", true},
      {"the last Content-Length with digits counts",
       "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\nContent-Length: x\r\n\r\nabc", true, 200, 2,
       "abc", "ab", true},
      {"a status line that is no HTTP one has no status", "X 200 OK\r\n\r\n", true, -1, -1, "", "", true},
      {"a status code of fewer than three digits", "HTTP/1.1 20\r\n\r\n", true, -1, -1, "", "", true},
      {"head cut short", "HTTP/1.1 200 OK\r\nServer: x\r\n", false, -1, -1, "", "", true},
      {"nothing", "", false, -1, -1, "", "", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ParsedHttpAnswer answer;
    ASSERT_EQ(parse_http_answer(c.bytes, &answer), c.complete);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.content_length, c.content_length);
    EXPECT_EQ(answer.body, c.body);
    std::string_view body;
    ASSERT_EQ(announced_body(answer, &body), c.body_whole);
    if (c.body_whole) {
      EXPECT_EQ(body, c.announced);
    }
  }
}

TEST(HttpAnswerParser, HeadAndFieldsInOrder) {
  const std::string bytes = "HTTP/1.1 404 Not Found\r\nServer: gSOAP/2.8\r\nX-Empty:\r\nno colon\r\nA: b: c\r\n\r\n";
  ParsedHttpAnswer answer;
  ASSERT_TRUE(parse_http_answer(bytes, &answer));
  EXPECT_EQ(answer.status_line, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(answer.head, bytes.substr(0, bytes.size() - 2));
  const std::vector<std::pair<std::string_view, std::string_view>> fields = {
      {"Server", "gSOAP/2.8"}, {"X-Empty", ""}, {"A", "b: c"}};
  EXPECT_EQ(answer.headers, fields);
}
