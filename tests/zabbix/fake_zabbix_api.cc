#include "fake_zabbix_api.h"
#include "loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace shipper_test {

using nlohmann::json;

FakeZabbixApi::FakeZabbixApi() {
  listen_fd_ = listen_on_loopback("fake Zabbix API", &port_);
  thread_ = std::thread([this] { serve(); });
}

FakeZabbixApi::~FakeZabbixApi() {
  stop_ = true;
  thread_.join();
  for (auto& t : connections_) t.join();
  close(listen_fd_);
}

void FakeZabbixApi::add_host(const std::string& host) {
  std::lock_guard<std::mutex> lock(mutex_);
  hosts_.insert(host);
}

void FakeZabbixApi::hang_until(std::chrono::steady_clock::time_point until) {
  std::lock_guard<std::mutex> lock(mutex_);
  hang_until_ = until;
}

std::vector<std::string> FakeZabbixApi::created() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return created_;
}

void FakeZabbixApi::serve() {
  while (!stop_) {
    pollfd p = {listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    connections_.emplace_back([this, fd] {
      serve_connection(fd);
      close(fd);
    });
  }
}

void FakeZabbixApi::serve_connection(int fd) {
  std::string request;
  size_t body_at = std::string::npos, length = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!stop_ && std::chrono::steady_clock::now() < deadline) {
    if (body_at != std::string::npos && request.size() >= body_at + length) break;
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
    if (body_at == std::string::npos && (body_at = request.find("\r\n\r\n")) != std::string::npos) {
      body_at += 4;
      const auto header = request.find("Content-Length:");
      if (header == std::string::npos || header > body_at) return;
      length = std::stoul(request.substr(header + 15));
    }
  }
  if (body_at == std::string::npos || request.size() < body_at + length) return;
  ++requests_;
  std::chrono::steady_clock::time_point until;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    until = hang_until_;
  }
  if (std::chrono::steady_clock::now() < until) {
    while (!stop_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return;  // no answer: closed when the hang is over
  }
  const std::string body = answer(request.substr(body_at, length));
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  (void)!send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
}

std::string FakeZabbixApi::answer(const std::string& body) {
  const json request = json::parse(body, nullptr, false);
  if (request.is_discarded()) return R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"},"id":null})";
  const std::string method = request.value("method", "");
  const json& params = request["params"];
  json result;
  std::lock_guard<std::mutex> lock(mutex_);
  if (method == "apiinfo.version") {
    result = "6.0.14";
  } else if (method == "hostgroup.get") {
    result = json::array({{{"groupid", "1"}}});
  } else if (method == "template.get") {
    result = json::array({{{"templateid", "1"}}});
  } else if (method == "host.get") {
    result = json::array();
    if (params.contains("filter") && params["filter"].contains("host"))
      for (const auto& name : params["filter"]["host"])
        if (name.is_string() && hosts_.count(name.get<std::string>()))
          result.push_back({{"host", name}, {"hostid", "1"}, {"status", "0"}});
  } else if (method == "host.create") {
    const std::string host = params.value("host", "");
    if (!hosts_.insert(host).second)
      return json({{"jsonrpc", "2.0"}, {"error", {{"code", -32602}, {"message", "Host already exists."}, {"data", ""}}},
                   {"id", request["id"]}})
          .dump();
    created_.push_back(host);
    result = {{"hostids", {std::to_string(created_.size() + 100)}}};
  } else if (method == "item.get" || method == "proxy.get") {
    result = json::array();
  } else {
    return json({{"jsonrpc", "2.0"}, {"error", {{"code", -32601}, {"message", "Method not found."}, {"data", method}}},
                 {"id", request["id"]}})
        .dump();
  }
  return json({{"jsonrpc", "2.0"}, {"result", result}, {"id", request["id"]}}).dump();
}

}  // namespace shipper_test
