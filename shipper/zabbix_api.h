// A small JSON-RPC client for the Zabbix 6.0 API over HTTP(S), via libcurl.
//
// The API token travels only in the request body's "auth" member (the form
// Zabbix 6.0 accepts); it is never put in an error text or a log line.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace shipper {

// Reads the token from `path`, dropping surrounding blanks and line ends.
[[nodiscard]] bool read_api_token(const std::string& path, std::string& token, std::string& error);

class ZabbixApi {
 public:
  ZabbixApi(std::string url, std::string token, long timeout_seconds);
  ZabbixApi(const ZabbixApi&) = delete;
  ZabbixApi& operator=(const ZabbixApi&) = delete;

  // Calls `method` with `params`. On success `result` holds the "result"
  // member; otherwise `error` says what went wrong (transport, HTTP status,
  // or the API's own error message and data).
  [[nodiscard]] bool call(const std::string& method, const nlohmann::json& params, nlohmann::json& result,
                          std::string& error);

 private:
  std::string url_;
  std::string token_;
  long timeout_seconds_;
  long next_id_ = 1;
};

}  // namespace shipper
