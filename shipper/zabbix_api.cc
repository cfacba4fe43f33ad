#include "zabbix_api.h"

#include <curl/curl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace shipper {
namespace {

size_t append_to_string(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool read_api_token(const std::string& path, std::string& token, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read API token file " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  token = text.str();
  const auto first = token.find_first_not_of(" \t\r\n");
  const auto last = token.find_last_not_of(" \t\r\n");
  token = first == std::string::npos ? "" : token.substr(first, last - first + 1);
  if (token.empty()) {
    error = "API token file " + path + " is empty";
    return false;
  }
  return true;
}

ZabbixApi::ZabbixApi(std::string url, std::string token, long timeout_seconds)
    : url_(std::move(url)), token_(std::move(token)), timeout_seconds_(timeout_seconds) {
  init_curl_once();
}

bool ZabbixApi::call(const std::string& method, const nlohmann::json& params, nlohmann::json& result,
                     std::string& error) {
  nlohmann::json request = {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}, {"id", next_id_++}};
  if (method != "apiinfo.version") request["auth"] = token_;  // which refuses a request with a token
  const std::string body = request.dump();

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    error = method + ": cannot initialise libcurl";
    return false;
  }
  std::string answer;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json-rpc");
  curl_easy_setopt(curl.get(), CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, timeout_seconds_);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_to_string);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
  const CURLcode code = curl_easy_perform(curl.get());
  curl_slist_free_all(headers);
  if (code != CURLE_OK) {
    error = method + ": " + curl_easy_strerror(code);
    return false;
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    error = method + ": HTTP status " + std::to_string(status);
    return false;
  }

  const nlohmann::json reply = nlohmann::json::parse(answer, nullptr, false);
  if (reply.is_discarded() || !reply.is_object()) {
    error = method + ": the answer is not JSON-RPC";
    return false;
  }
  if (reply.contains("error")) {
    const auto& e = reply["error"];
    error = method + ": " + e.value("message", std::string("error")) + " " + e.value("data", std::string());
    return false;
  }
  if (!reply.contains("result")) {
    error = method + ": the answer has no result";
    return false;
  }
  result = reply["result"];
  return true;
}

}  // namespace shipper
