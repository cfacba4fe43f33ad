// Small CWMP request bodies shared by the endpoint tests.
#pragma once

#include <string>

inline std::string id_header(const std::string &id = "4711", const std::string &must_understand = "1") {
  return "<cwmp:ID soap-env:mustUnderstand=\"" + must_understand + "\">" + id + "</cwmp:ID>";
}

// A minimal, well-formed Inform body (the content of SOAP-ENV:Body).
inline std::string minimal_inform(const std::string &parameters = "", int declared = -1) {
  int n = 0;
  // Closing tags are not counted, since their slash keeps them from matching. Two parameter()
  // results joined together give n = 2.
  for (size_t at = parameters.find("<ParameterValueStruct>"); at != std::string::npos;
       at = parameters.find("<ParameterValueStruct>", at + 1))
    ++n;
  // A negative `declared` takes the counted number. A caller can pass another one, say 3 with two
  // parameters, to announce an array size that disagrees with its content.
  if (declared < 0) declared = n;
  return "<cwmp:Inform>"
         "<DeviceId><Manufacturer>Acme</Manufacturer><OUI>00A0B1</OUI>"
         "<ProductClass>LTE CPE</ProductClass><SerialNumber>S1</SerialNumber></DeviceId>"
         "<Event soap-enc:arrayType=\"cwmp:EventStruct[1]\"><EventStruct><EventCode>2 PERIODIC</EventCode>"
         "<CommandKey></CommandKey></EventStruct></Event>"
         "<MaxEnvelopes>1</MaxEnvelopes><CurrentTime>2020-01-02T03:04:05Z</CurrentTime>"
         "<RetryCount>0</RetryCount>"
         "<ParameterList soap-enc:arrayType=\"cwmp:ParameterValueStruct[" +
         std::to_string(declared) + "]\">" + parameters +
         "</ParameterList></cwmp:Inform>";
}

// Name and value go into the XML as they are, so a caller must escape characters such as & and <
// itself. The xsi and xsd prefixes have to be declared by the envelope around it.
inline std::string parameter(const std::string &name, const std::string &value) {
  return "<ParameterValueStruct><Name>" + name + "</Name><Value xsi:type=\"xsd:string\">" + value +
         "</Value></ParameterValueStruct>";
}
