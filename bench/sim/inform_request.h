// The HTTP requests of a simulated router: its Inform (SOAP 1.1 envelope
// with a cwmp:ID header, DeviceId, one PERIODIC event and the
// ParameterList) and the empty POST that follows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/lte_values.h"

struct InformShape {
  int params = 60;          // ParameterList entries in all
  int long_values = 0;      // > 0: free-text values of this many characters
  std::string host_header;  // value of the Host header, "127.0.0.1:8001"
  std::string fixed_id;     // empty: a cwmp:ID of its own per Inform
};

// Width of every cwmp:ID, unique or fixed, so that answers keep one size.
constexpr size_t kCwmpIdLength = 19;
// The fixed ID for targets whose answer is a constant (floor, ceilings).
extern const char kFixedCwmpId[];

class InformRequestBuilder {
 public:
  explicit InformRequestBuilder(const InformShape& shape);

  // The `sequence`-th Inform of device `device`: its whole HTTP request in
  // *request, the cwmp:ID it carries in *id. `scratch` holds the body while
  // the head is written. All three are overwritten and keep their capacity;
  // the builder itself is only read, so threads may share it.
  void build(uint64_t device, uint64_t sequence, std::string* request, std::string* id,
             std::string* scratch) const;
  void build_body(uint64_t device, uint64_t sequence, const std::string& id,
                  std::string* body) const;

  const std::string& empty_post() const { return empty_post_; }
  // Positions in kMonitoredNames of the monitored parameters each Inform carries.
  const std::vector<int>& monitored() const { return monitored_; }
  // The fixed part of the HTTP head ("POST ..." up to the Content-Length line).
  const std::string& head_fields() const { return head_fields_; }

 private:
  InformShape shape_;
  std::vector<int> monitored_;
  std::vector<std::string> unmonitored_;
  std::vector<UnmonitoredKind> unmonitored_kinds_;
  std::string head_fields_;
  std::string empty_post_;
};
