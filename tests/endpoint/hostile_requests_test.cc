// Requests an attacker on the network could send: each is refused with its
// fault (or read soundly) at a bounded cost, stores nothing, and leaves the
// server answering the next router. Every row runs against a fresh server,
// so that its peak resident set is the row's own.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cwmp_messages.h"
#include "proc_stats.h"
#include "raw_http.h"
#include "server_process.h"
#include "xml_query.h"

namespace {

// Runs a table of oversized or malformed requests against a real server process and checks the
// answer, what the server spent and what it left on disk. A row's request is assembled by the
// envelope and framing helpers, sent as raw bytes, and its answer matched against the row's exact
// status line and fault string. Process statistics read on both sides of the exchange give the
// cost. The storage checks must come before the normal Inform that ends a row, because that Inform
// writes to the same sender files and spool directory.
const std::string kImsiName = "InternetGatewayDevice.DeviceInfo.X_TGT_IMSI";
const std::string kDescription = "InternetGatewayDevice.DeviceInfo.Description";
const size_t kMiB = 1024 * 1024;

// Far above what any row costs once refused (a few MB, a few ms), far
// below what the same rows cost when read whole (the over-cap rows peak at
// about eight times their size, the attribute rows take seconds of CPU).
const long kPeakRssBoundKb = 48 * 1024;
// Compared with the difference of two readings, so start-up time does not count; the memory bound
// is compared with the peak itself, which covers the process since it started.
const long kCpuBoundMs = 1000;

// Building the request through a function keeps the table small: the rows are copied into the
// vector, and several of their requests run to megabytes.
struct Row {
  const char *why;
  std::function<std::string()> request;  // built when the row runs
  std::string status_line;
  std::string fault_string;  // exact
};

// Reserves the full size first, so that building a body of many megabytes does not reallocate
// along the way.
std::string repeated(const std::string &text, size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// An Inform request whose cwmp:Inform start tag carries `inform_attributes`
// and whose list holds the IMSI and `parameters`.
std::string inform_body(const std::string &parameters, const std::string &inform_attributes = "") {
  std::string body = minimal_inform(parameter(kImsiName, "001019999999999") + parameters);
  // Overwrites the first 12 characters, so the body must begin with exactly "<cwmp:Inform". The
  // attributes need their own leading space: " a=\"1\"" gives <cwmp:Inform a="1">.
  return body.replace(0, std::string("<cwmp:Inform").size(), "<cwmp:Inform" + inform_attributes);
}

std::string inform_envelope(const std::string &parameters, const std::string &inform_attributes = "") {
  return soap_envelope(id_header(), inform_body(parameters, inform_attributes));
}

// The body sent chunked, in chunks of `chunk` bytes.
std::string chunked_request(const std::string &body, size_t chunk = 8192) {
  // There is no Content-Length here, so the server can learn the size only by adding up chunks as
  // they arrive.
  std::string out =
      "POST /acs HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
      "SOAPAction: \"\"\r\nTransfer-Encoding: chunked\r\n\r\n";
  char size[32];
  for (size_t at = 0; at < body.size(); at += chunk) {
    std::string part = body.substr(at, chunk);
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out += size + part + "\r\n";
  }
  // The zero-size chunk followed by an empty line ends a chunked body; an empty body consists of
  // this alone.
  return out + "0\r\n\r\n";
}

// The index goes between the two texts to keep the names distinct: " a" and "=\"1\"" with a count
// of 2 give ' a0="1" a1="1"'. A repeated name would be refused as a syntax error instead of for
// the number of attributes.
std::string numbered(const std::string &before, const std::string &after, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += before + std::to_string(i) + after;
  return out;
}

const std::string kTooLarge = "HTTP/1.1 413 Request Entity Too Large";
const std::string kTooLargeFault = "Error 413: HTTP 413 Request Entity Too Large";
const std::string kServerError = "HTTP/1.1 500 Internal Server Error";

// The reason and the element name are both part of the exact match, so a row also pins down where
// the server stopped reading.
std::string validation(const std::string &reason, const std::string &element) {
  return "Validation constraint violation: " + reason + " in element '" + element + "'";
}

std::vector<Row> hostile_rows() {
  return {
      {"over-cap Content-Length: one 16 MiB value, refused before its body is read",
       [] { return post_request(inform_envelope(parameter(kDescription, std::string(16 * kMiB, 'x')))); },
       kTooLarge, kTooLargeFault},
      {"over-cap chunked: 16 MiB of values each under the value cap",
       [] {
         // 280 values of 60000 characters make 16800000 bytes, just over 16 MiB (16777216), before
         // any markup is added.
         return chunked_request(inform_envelope(repeated(parameter(kDescription, std::string(60000, 'x')), 280)));
       },
       kTooLarge, kTooLargeFault},
      {"over-cap chunk framing: a 4 MiB chunk extension carries no data at all",
       [] {
         // The chunk declares one byte of data, the '<'; the 4 MiB sit on its size line after the
         // ';'. A cap that counted only decoded data would not notice them.
         return "POST /acs HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n"
                "Transfer-Encoding: chunked\r\n\r\n1;" +
                std::string(4 * kMiB, 'x') + "\r\n<\r\n0\r\n\r\n";
       },
       kTooLarge, kTooLargeFault},
      {"a 200 KB value under the request cap",
       [] { return post_request(inform_envelope(parameter(kDescription, std::string(200000, 'y')))); },
       kServerError, validation("value range or content length violation", "Value")},
      {"30000 attributes on cwmp:Inform",
       [] { return post_request(inform_envelope("", numbered(" a", "=\"1\"", 30000))); }, kServerError,
       validation("occurrence constraint violation", "cwmp:Inform")},
      {"30000 namespace declarations on cwmp:Inform",
       [] { return post_request(inform_envelope("", numbered(" xmlns:p", "=\"urn:x\"", 30000))); }, kServerError,
       validation("occurrence constraint violation", "cwmp:Inform")},
      {"one more attribute name on each of 10000 elements",
       [] {
         // No element has more than one attribute here, but the names a0 to a9999 all differ, so
         // the row reaches a limit that holds across elements, not within one start tag.
         return post_request(inform_envelope(numbered("<ParameterValueStruct><Name a", "=\"1\">N</Name><Value>v</Value></ParameterValueStruct>", 10000)));
       },
       kServerError, validation("occurrence constraint violation", "Name")},
      {"a duplicated attribute on cwmp:Inform", [] { return post_request(inform_envelope("", " a=\"1\" a=\"1\"")); },
       kServerError, validation("syntax error", "cwmp:Inform")},
      {"a duplicated attribute on the Envelope",
       [] {
         std::string envelope = inform_envelope("");
         // 18 is the length of "<soap-env:Envelope", so the rest of the start tag, with its
         // namespace declarations, stays in place behind the two attributes.
         return post_request(envelope.replace(envelope.find("<soap-env:Envelope"), 18, "<soap-env:Envelope a=\"1\" a=\"1\""));
       },
       kServerError, validation("syntax error", "soap-env:Envelope")},
      {"&#-1; in a value", [] { return post_request(inform_envelope(parameter(kDescription, "a&#-1;b"))); },
       kServerError, validation("syntax error", "Value")},
      {"&#-2; in a value (would read as a '<' of markup)",
       [] { return post_request(inform_envelope(parameter(kDescription, "a&#-2;b"))); }, kServerError,
       validation("syntax error", "Value")},
      {"a UTF-16 byte order mark before a UTF-8 body",
       [] { return post_request("\xFF\xFE" + inform_envelope("")); }, kServerError, "UTF content encoding error"},
      {"chunked together with Content-Length and an unchunked body",
       [] {
         // Content-Length is correct for the body, but the body has no chunk-size lines, so the
         // two headers describe different framings and the request is refused as a whole.
         std::string body = inform_envelope("");
         return "POST /acs HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n"
                "Content-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
       },
       "HTTP/1.1 400 Bad Request", "Error 400: HTTP 400 Bad Request"},
  };
}

// A directory that cannot be opened counts as empty, so a spool directory that does not exist
// passes the check for nothing stored and fails the check for a document that landed.
bool directory_has_entries(const std::string &dir) {
  DIR *d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent *e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") found = true;
  closedir(d);
  return found;
}

// Every line of every sender file of the test build.
std::string all_sender_lines() {
  // Splits the prefix at its last slash: "/tmp/t/out-" gives the directory "/tmp/t/" and the stem
  // "out-", and files whose names begin with the stem are read.
  std::string prefix = test_sender_prefix();
  std::string dir = prefix.substr(0, prefix.rfind('/') + 1);
  std::string stem = prefix.substr(dir.size());
  std::string text;
  DIR *d = opendir(dir.c_str());
  if (!d) return text;
  // readdir promises no order, so callers may search the joined text or compare it with empty, but
  // must not rely on which file comes first.
  while (dirent *e = readdir(d)) {
    if (std::string(e->d_name).rfind(stem, 0) != 0) continue;
    FILE *f = std::fopen((dir + e->d_name).c_str(), "rb");
    if (!f) continue;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  closedir(d);
  return text;
}

// A normal Inform right after: answered, and its value lands.
void expect_normal_inform_lands(const std::string &imsi) {
  // Sent on a new connection to the same server process, so it shows that the refused request left
  // the process able to parse, store and answer.
  HttpAnswer answer =
      http_exchange(test_server_port(), post_request(soap_envelope(id_header(), minimal_inform(parameter(kImsiName, imsi)))));
  EXPECT_EQ(answer.status_line, "HTTP/1.1 200 OK");
  // The space after the name makes the whole name match, not just the start of a longer one.
  EXPECT_NE(all_sender_lines().find("IMSI-" + imsi + " " + kImsiName + " "), std::string::npos)
      << "the normal Inform's line did not land";
  EXPECT_TRUE(directory_has_entries(test_spool_dir())) << "the normal Inform's document did not land";
}

TEST(HostileRequests, RefusedCheaplyStoreNothingAndTheServerCarriesOn) {
  int n = 0;
  for (const Row &row : hostile_rows()) {
    SCOPED_TRACE(row.why);
    // Built inside the loop, so it is stopped at the end of the row and the next row's peak memory
    // starts afresh.
    ServerProcess server;
    const std::string request = row.request();
    // Read after the request is built and just before it is sent, which leaves only the exchange
    // between the two CPU readings.
    ProcStats before = proc_stats(server.pid());
    // The server may answer and close before it has taken the whole request, so the answer has to
    // be read while sending is still under way.
    HttpAnswer answer = http_exchange_while_sending(test_server_port(), request);
    ProcStats after = proc_stats(server.pid());
    ASSERT_TRUE(before.read && after.read) << "cannot read /proc of the server";
    // Printed for passing rows too, so that the distance to the two bounds can be seen.
    std::printf("[ row ] %-76s %8zu B  peak RSS %6ld KB  CPU %5ld ms  %s\n", row.why, request.size(),
                after.peak_rss_kb, after.cpu_ms - before.cpu_ms, answer.status_line.c_str());

    EXPECT_EQ(answer.status_line, row.status_line);
    XmlQuery xml(answer.body);
    EXPECT_EQ(xml.text("string(/env:Envelope/env:Body/env:Fault/faultstring)"), row.fault_string) << answer.body;
    EXPECT_TRUE(answer.closed_by_server);
    EXPECT_LT(after.peak_rss_kb, kPeakRssBoundKb);
    EXPECT_LT(after.cpu_ms - before.cpu_ms, kCpuBoundMs);
    // Needs the sender files to be empty when the row starts, although the previous row ended with
    // an Inform that wrote to them.
    EXPECT_EQ(all_sender_lines(), "") << "a refused request exported values";
    EXPECT_FALSE(directory_has_entries(test_spool_dir())) << "a refused request wrote a document";

    // The counter makes a 15-digit IMSI that differs per row, 001017771000001 for the first, so a
    // line left by another row cannot satisfy the search.
    expect_normal_inform_lands("00101777" + std::to_string(1000000 + ++n));
    EXPECT_TRUE(server.running());
  }
}

}  // namespace
