/*
 * Builds a simulated router's HTTP requests by appending fixed XML pieces and generated values to
 * strings that the caller keeps. The constructor settles what stays the same for the whole run:
 * the parameter selection, the head fields and the empty POST. After that, build picks the ID, has
 * build_body write the envelope, and puts the head in front once the length is known. Since both
 * are const and write only through their arguments, each thread needs its own strings.
 */
#include "sim/inform_request.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "sim/device_identity.h"
#include "sim/monitored_parameters.h"

// Same width as the generated form: 3 letters, 7 digits, a dot and 8 digits make 19, the value of
// kCwmpIdLength.
const char kFixedCwmpId[] = "sim0000000.00000000";

namespace {

// Ends directly after the ID's opening tag, and kAfterId begins with the closing one, so no blank
// gets into the ID text.
const char kEnvelopeStart[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:cwmp=\"urn:dslforum-org:cwmp-1-2\">\n"
    "  <SOAP-ENV:Header>\n"
    "    <cwmp:ID SOAP-ENV:mustUnderstand=\"1\">";

const char kAfterId[] =
    "</cwmp:ID>\n"
    "  </SOAP-ENV:Header>\n"
    "  <SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n"
    "    <cwmp:Inform>\n"
    "      <DeviceId>\n"
    "        <Manufacturer>";

void append_number(std::string* out, uint64_t value) {
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out->append(buf, static_cast<size_t>(res.ptr - buf));
}

void append_parameter_start(std::string* out, const char* name) {
  out->append("        <ParameterValueStruct>\n          <Name>");
  out->append(name);
  out->append("</Name>\n          <Value xsi:type=\"xsd:string\">");
}

void append_parameter_end(std::string* out) {
  out->append("</Value>\n        </ParameterValueStruct>\n");
}

}  // namespace

// Members are initialized in the order of their declaration, so monitored_ has to stay declared
// before unmonitored_, whose count depends on it: 60 params with 49 monitored leave 11.
InformRequestBuilder::InformRequestBuilder(const InformShape& shape)
    : shape_(shape),
      monitored_(monitored_subset(shape.params)),
      unmonitored_(unmonitored_names(shape.params - static_cast<int>(monitored_.size()))) {
  // Kept at the same positions as unmonitored_, so build_body can use one index for both.
  for (const auto& name : unmonitored_) unmonitored_kinds_.push_back(classify_unmonitored(name));
  std::string common = "POST / HTTP/1.1\r\nHost: " + shape_.host_header +
                       "\r\nUser-Agent: TGT-CWMP/2.3\r\n"
                       "Content-Type: text/xml; charset=\"utf-8\"\r\n";
  head_fields_ = common + "SOAPAction: \r\nConnection: close\r\n";
  empty_post_ = common + "Connection: close\r\nContent-Length: 0\r\n\r\n";
}

void InformRequestBuilder::build_body(uint64_t device, uint64_t sequence, const std::string& id,
                                      std::string* body) const {
  const DeviceIdentity ident = device_identity(device);
  const InformMeasurements m = draw_measurements(device, sequence);
  body->clear();
  body->append(kEnvelopeStart);
  body->append(id);
  body->append(kAfterId);
  body->append(ident.manufacturer);
  body->append("</Manufacturer>\n        <OUI>");
  body->append(ident.oui);
  body->append("</OUI>\n        <ProductClass>");
  body->append(ident.product_class);
  body->append("</ProductClass>\n        <SerialNumber>");
  body->append(ident.serial);
  body->append(
      "</SerialNumber>\n"
      "      </DeviceId>\n"
      "      <Event SOAP-ENC:arrayType=\"cwmp:EventStruct[1]\">\n"
      "        <EventStruct>\n"
      "          <EventCode>2 PERIODIC</EventCode>\n"
      "          <CommandKey></CommandKey>\n"
      "        </EventStruct>\n"
      "      </Event>\n"
      "      <MaxEnvelopes>1</MaxEnvelopes>\n"
      "      <CurrentTime>");
  body->append(m.local_time);
  body->append("</CurrentTime>\n      <RetryCount>0</RetryCount>\n"
               "      <ParameterList SOAP-ENC:arrayType=\"cwmp:ParameterValueStruct[");
  // The announced array size must equal the number of entries written by the two loops below.
  append_number(body, monitored_.size() + unmonitored_.size());
  body->append("]\">\n");
  for (int index : monitored_) {
    append_parameter_start(body, kMonitoredNames[index]);
    append_monitored_value(body, index, ident, m, shape_.long_values);
    append_parameter_end(body);
  }
  for (size_t i = 0; i < unmonitored_.size(); ++i) {
    append_parameter_start(body, unmonitored_[i].c_str());
    append_unmonitored_value(body, unmonitored_kinds_[i], i, device, sequence, shape_.long_values);
    append_parameter_end(body);
  }
  body->append(
      "      </ParameterList>\n"
      "    </cwmp:Inform>\n"
      "  </SOAP-ENV:Body>\n"
      "</SOAP-ENV:Envelope>\n");
}

void InformRequestBuilder::build(uint64_t device, uint64_t sequence, std::string* request,
                                 std::string* id, std::string* scratch) const {
  if (shape_.fixed_id.empty()) {
    char buf[32];
    // The remainders hold the width at 19 characters: device 12345678 becomes 2345678, so IDs
    // repeat beyond ten million devices or a hundred million sequences.
    std::snprintf(buf, sizeof buf, "sim%07llu.%08llu",
                  static_cast<unsigned long long>(device % 10000000ull),
                  static_cast<unsigned long long>(sequence % 100000000ull));
    id->assign(buf);
  } else {
    id->assign(shape_.fixed_id);
  }
  // The body comes first because its size goes into the head; request and scratch must therefore
  // be different strings.
  build_body(device, sequence, *id, scratch);
  request->clear();
  request->append(head_fields_);
  request->append("Content-Length: ");
  append_number(request, scratch->size());
  request->append("\r\n\r\n");
  request->append(*scratch);
}
