#include "zabbix_api.h"

#include <curl/curl.h>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace shipper {
namespace {

// libcurl may call this several times for one answer, so it appends; returning anything but the
// full byte count would abort the transfer.
size_t append_to_string(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Global initialisation must happen once per process, however many clients are constructed and on
// whichever threads.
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
  // A file of blanks only gives npos, which substr would answer with an exception. For " ab\n",
  // first is 1 and last is 2, so 2 characters are kept.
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

std::optional<int> ZabbixApi::version(std::string& error) {
  if (version_) return version_;
  nlohmann::json result;
  const nlohmann::json request = {{"jsonrpc", "2.0"}, {"method", "apiinfo.version"}, {"params", nlohmann::json::array()},
                                  {"id", next_id_++}};
  if (!post("apiinfo.version", request, false, result, error)) return std::nullopt;
  const std::string text = result.is_string() ? result.get<std::string>() : "";
  int major = 0, minor = 0;
  if (std::sscanf(text.c_str(), "%d.%d", &major, &minor) != 2 || major < 1 || major > 99 || minor < 0 || minor > 99) {
    error = "apiinfo.version: not a version: " + result.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace).substr(0, 40);
    return std::nullopt;
  }
  version_ = major * 100 + minor;
  return version_;
}

bool ZabbixApi::call(const std::string& method, const nlohmann::json& params, nlohmann::json& result,
                     std::string& error) {
  nlohmann::json request = {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}, {"id", next_id_++}};
  // apiinfo.version refuses a request that carries a token.
  if (method == "apiinfo.version") return post(method, request, false, result, error);
  const auto v = version(error);
  if (!v) return false;
  const bool bearer = *v >= 604;
  if (!bearer) request["auth"] = token_;
  return post(method, request, bearer, result, error);
}

bool ZabbixApi::post(const std::string& method, const nlohmann::json& request, bool with_token,
                     nlohmann::json& result, std::string& error) try {
  // Strict: a text that is not UTF-8 (a host name read from a file) throws
  // here rather than reaching Zabbix changed.
  const std::string body = request.dump();

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    error = method + ": cannot initialise libcurl";
    return false;
  }
  std::string answer;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json-rpc"), curl_slist_free_all);
  if (with_token) {
    const std::string authorization = "Authorization: Bearer " + token_;
    if (curl_slist* more = curl_slist_append(headers.get(), authorization.c_str())) {
      headers.release();
      headers.reset(more);
    }
  }
  curl_easy_setopt(curl.get(), CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, timeout_seconds_);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_to_string);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
  const CURLcode code = curl_easy_perform(curl.get());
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
    auto text = [&](const char* name) {
      return e.is_object() && e.contains(name) && e[name].is_string() ? e[name].get<std::string>() : std::string();
    };
    error = method + ": " + (text("message").empty() ? std::string("error") : text("message")) + " " + text("data");
    return false;
  }
  if (!reply.contains("result")) {
    error = method + ": the answer has no result";
    return false;
  }
  result = reply["result"];
  return true;
} catch (const std::exception& e) {
  error = method + ": " + e.what();
  return false;
}

}  // namespace shipper
