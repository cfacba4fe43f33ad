// A small JSON-RPC client for the Zabbix API (6.0 to 7.0) over HTTP(S), via
// libcurl.
//
// The first call asks the API its version (apiinfo.version, which takes no
// token). From 6.4 on the token travels in an "Authorization: Bearer"
// header (7.0 deprecates the request member); before, in the request's
// "auth" member, the only form 6.0 accepts. It is never put in an error
// text or a log line. Nothing an answer holds throws out of here.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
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

  // The API's version as major * 100 + minor (600 for 6.0.14, 700 for
  // 7.0.22), asked once; nothing (with `error`) while it cannot be asked.
  [[nodiscard]] std::optional<int> version(std::string& error);

 private:
  [[nodiscard]] bool post(const std::string& method, const nlohmann::json& request, bool with_token,
                          nlohmann::json& result, std::string& error);

  std::string url_;
  std::string token_;
  long timeout_seconds_;
  long next_id_ = 1;
  std::optional<int> version_;
};

}  // namespace shipper
