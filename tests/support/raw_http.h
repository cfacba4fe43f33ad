// A raw HTTP client for the tests: exact bytes out on a fresh connection,
// everything back until the server closes, parsed by the one HTTP answer
// parser the bench's simulator uses too (http_answer/).
#pragma once

#include <string>
#include <utility>
#include <vector>

struct HttpAnswer {
  std::string raw;          // every byte received
  std::string status_line;  // without CR LF
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::string head;         // status line and headers, up to the empty line
  std::string body;         // every byte after the empty line
  bool closed_by_server = false;  // EOF seen before the time-out

  // Value of the first header of that name, or "" when absent.
  std::string header(const std::string &name) const;
  bool has_header(const std::string &name) const;
};

bool port_accepts(int port);
// Whether an IPv4 socket listens on `port` (/proc/net/tcp), found without
// connecting: a server that must see its first connection from the test
// gets no probe.
bool port_listens(int port);

// Connects to 127.0.0.1:`port`, sends `bytes`, reads until EOF or until
// `timeout_seconds` pass.
HttpAnswer http_exchange(int port, const std::string &bytes, double timeout_seconds = 15.0);

// Like http_exchange, but reads while it sends: for requests the server may
// answer and close before it has read them whole (a client that sends
// first would block on a server that has stopped reading). Sending stops
// once the server has answered, closed or reset the connection.
HttpAnswer http_exchange_while_sending(int port, const std::string &bytes, double timeout_seconds = 30.0);

// A POST of `body` with a correct Content-Length; `extra_headers` are whole
// header lines, each ended by CR LF.
std::string post_request(const std::string &body, const std::string &extra_headers = "",
                         const std::string &content_type = "text/xml; charset=utf-8");

// A SOAP 1.1 envelope around `header` (content of SOAP-ENV:Header, or "" for
// no header at all) and `body` (content of SOAP-ENV:Body). The cwmp prefix is
// bound to `cwmp_namespace`.
std::string soap_envelope(const std::string &header, const std::string &body,
                          const std::string &cwmp_namespace = "urn:dslforum-org:cwmp-1-2");

// Parses what `http_exchange` received.
HttpAnswer parse_answer(std::string raw);
