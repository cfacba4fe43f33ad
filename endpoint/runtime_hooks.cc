#include "runtime_hooks.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "console_line.h"
#include "soapH.h"

namespace {

// The runtime's own handlers, wrapped below. They are the same static
// functions for every context, so one copy serves all threads.
int (*runtime_parse)(struct soap *) = nullptr;
int (*runtime_post_header)(struct soap *, const char *, const char *) = nullptr;
int (*runtime_parse_header)(struct soap *, const char *, const char *) = nullptr;

int announce_connection(struct soap *) {
  console_line(STDERR_FILENO, "A connection Arrived....");
  return SOAP_OK;
}

// Status answered for a head that frames its body two ways (chunked and a
// Content-Length): the two readings differ, the classic way to smuggle a
// request past a proxy, so neither is taken.
constexpr int kAmbiguousLength = 400;
// Status answered for a request larger than the build allows.
constexpr int kTooLarge = 413;

// Status answered for a first line that is no request line of a method the
// runtime knows, as the runtime answers "FOO / HTTP/1.1".
constexpr int kNotAllowed = 405;

// The runtime's parser serves clients too: it reads a number after the
// first blank of the first line as a response's status and goes by it ("X
// 302" answered 302 Found, "X 200" and a line of one word served as a
// POST, "X 100" a second head read). A server's request has no status: a
// first line read as one, or as no request of a known method, gets the
// answer of an unknown method. The status is cleared, or the runtime would
// still answer with it.
int refuse_first_line(struct soap *soap) {
  soap->status = 0;
  return kNotAllowed;
}

// Refuses, at its first header line, a head whose first line the runtime
// read as a status, before a status of 100 makes it read another head.
// While header lines are read, a request line has left the status 0; its
// method is set after the last one.
int parse_header_line(struct soap *soap, const char *key, const char *value) {
  if (soap->status != 0) return refuse_first_line(soap);
  return runtime_parse_header(soap, key, value);
}

// Reads the HTTP head with the runtime's parser; a POST whose Content-Length
// is 0 leaves the body flag clear, and the runtime then answers fault 14.
// A body announced larger than the cap is refused before any of it is read.
int parse_http_head(struct soap *soap) {
  int err = runtime_parse(soap);
  // A head that was read (SOAP_OK) or that the runtime answers with the
  // status it read is a request only with a method (SOAP_POST and above).
  if ((err == SOAP_OK || (err == soap->status && err != 0)) && soap->status < SOAP_POST)
    return refuse_first_line(soap);
  if (err != SOAP_OK) return err;
  if ((soap->imode & SOAP_IO) == SOAP_IO_CHUNK && soap->length > 0) return kAmbiguousLength;
  if (soap->recv_maxlength && soap->length > soap->recv_maxlength) return kTooLarge;
  if (!soap->body &&
      (soap->status == SOAP_POST || soap->status == SOAP_POST_FILE)) {
    console_line(STDOUT_FILENO, "No Content Recieved at " +
                                    std::to_string(static_cast<long long>(std::time(nullptr))) +
                                    " for " + soap->host);
  }
  return SOAP_OK;
}

int post_header(struct soap *soap, const char *key, const char *value) {
  if (key && value && std::strcmp(key, "Server") == 0) value = "ACS/1.1 By Vantrel";
  return runtime_post_header(soap, key, value);
}

void set_fault_text(struct soap *soap, const char **code, const char **string) {
  // A Body without any element in it has no operation to match: it lacks
  // the request's data rather than naming an unknown method.
  if (soap->error == SOAP_NO_METHOD && soap->tag[0] == '\0') {
    soap->error = SOAP_NO_DATA;
    *string = "Data required for operation";
    return;
  }
  if (soap->error != SOAP_MUSTUNDERSTAND) return;
  *code = "SOAP-ENV:MustUnderstand";
  std::snprintf(soap->msgbuf, sizeof(soap->msgbuf),
                "The data in element '%s' must be understood but cannot be processed, Vantrel %s",
                soap->tag, "element not supported by this server");
  *string = soap->msgbuf;
}

}  // namespace

void install_endpoint_hooks(struct soap *soap) {
  if (!runtime_parse) runtime_parse = soap->fparse;
  if (!runtime_post_header) runtime_post_header = soap->fposthdr;
  if (!runtime_parse_header) runtime_parse_header = soap->fparsehdr;
  soap->fprepareinitrecv = announce_connection;
  soap->fparse = parse_http_head;
  soap->fposthdr = post_header;
  soap->fparsehdr = parse_header_line;
  soap->fseterror = set_fault_text;
}
