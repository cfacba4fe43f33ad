// The shipper's Zabbix API client against a small HTTP server of the test
// that answers as Zabbix 6.0 or 7.0 does, or with what no Zabbix sends: the
// request's form per version, and no answer that can end the process.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "zabbix_api.h"
#include "zabbix_host_directory.h"

namespace shipper {
namespace {

using nlohmann::json;

struct Request {
  std::string head;  // request line and headers
  json body;
};

// One answer per request: HTTP 200 with the body `answer` gives for it.
class FakeApiServer {
 public:
  explicit FakeApiServer(std::function<std::string(const json&)> answer) : answer_(std::move(answer)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      ADD_FAILURE() << "cannot listen";
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeApiServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api_jsonrpc.php"; }
  std::vector<Request> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string in;
      char buffer[4096];
      size_t body_at = std::string::npos, length = 0;
      while (body_at == std::string::npos || in.size() < body_at + length) {
        pollfd q = {c, POLLIN, 0};
        if (poll(&q, 1, 5000) <= 0) break;
        const ssize_t got = read(c, buffer, sizeof buffer);
        if (got <= 0) break;
        in.append(buffer, static_cast<size_t>(got));
        if (body_at == std::string::npos && (body_at = in.find("\r\n\r\n")) != std::string::npos) {
          body_at += 4;
          const auto cl = in.find("Content-Length: ");
          length = cl == std::string::npos ? 0 : std::stoul(in.substr(cl + 16));
        }
      }
      Request r;
      r.head = in.substr(0, body_at == std::string::npos ? in.size() : body_at);
      r.body = json::parse(body_at == std::string::npos ? "" : in.substr(body_at), nullptr, false);
      const std::string answer = answer_(r.body);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(r);
      }
      const std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer;
      (void)!write(c, out.data(), out.size());
      close(c);
    }
  }

  std::function<std::string(const json&)> answer_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Request> requests_;
  std::thread thread_;
};

std::string result(const json& value) { return json{{"jsonrpc", "2.0"}, {"result", value}, {"id", 1}}.dump(); }

// A Zabbix of `version` that has one proxy "px", template and group, and no host.
std::function<std::string(const json&)> zabbix(const std::string& version) {
  return [version](const json& request) {
    const std::string method = request.value("method", "");
    if (method == "apiinfo.version") return result(version);
    if (method == "proxy.get") return result(json::array({{{"proxyid", "7"}}}));
    if (method == "template.get") return result(json::array({{{"templateid", "8"}}}));
    if (method == "hostgroup.get") return result(json::array({{{"groupid", "9"}}}));
    if (method == "host.create") return result({{"hostids", {"10"}}});
    return result(json::array());
  };
}

const Request* find(const std::vector<Request>& requests, const std::string& method) {
  for (const auto& r : requests)
    if (r.body.value("method", "") == method) return &r;
  return nullptr;
}

TEST(ZabbixApi, TheRequestsHaveTheFormOfTheApisVersion) {
  const struct {
    const char* why;
    std::string version;
    bool bearer;              // token in the header, not in the body
    std::string proxy_field;  // proxy.get filters on it
    bool monitored_by;        // host.create names the proxy as 7.0 does
  } kCases[] = {
      {"6.0: the token in \"auth\", a proxy's name is \"host\"", "6.0.14", false, "host", false},
      {"6.4: the token in the header, a proxy's name still \"host\"", "6.4.9", true, "host", false},
      {"7.0: the token in the header, a proxy's name is \"name\"", "7.0.22", true, "name", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    FakeApiServer server(zabbix(c.version));
    ZabbixApi api(server.url(), "sekrit-token", 5);
    ZabbixHostDirectory hosts(api, "LTE routers", "CWMP LTE router", "px");
    std::string error;
    EXPECT_TRUE(hosts.create_host("IMSI-001010000000001", error)) << error;
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].body.value("method", ""), "apiinfo.version");
    EXPECT_FALSE(requests[0].body.contains("auth"));
    EXPECT_EQ(requests[0].head.find("Authorization"), std::string::npos);
    for (size_t i = 1; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].body.contains("auth"), !c.bearer) << requests[i].body.dump();
      EXPECT_EQ(requests[i].head.find("Authorization: Bearer sekrit-token") != std::string::npos, c.bearer);
    }
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const Request& r) { return r.body.value("method", "") == "apiinfo.version"; }),
              1);
    const Request* proxy = find(requests, "proxy.get");
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->body["params"]["filter"], (json{{c.proxy_field, {"px"}}}));
    const Request* create = find(requests, "host.create");
    ASSERT_NE(create, nullptr);
    const json& params = create->body["params"];
    if (c.monitored_by) {
      EXPECT_EQ(params.value("monitored_by", 0), 1);
      EXPECT_EQ(params.value("proxyid", ""), "7");
      EXPECT_FALSE(params.contains("proxy_hostid"));
    } else {
      EXPECT_EQ(params.value("proxy_hostid", ""), "7");
      EXPECT_FALSE(params.contains("proxyid"));
    }
  }
}

// Whatever comes back, the directory says it cannot tell; nothing throws.
TEST(ZabbixApi, NoAnswerEndsTheProcess) {
  const struct {
    const char* why;
    std::string version_answer, answer;
  } kCases[] = {
      {"not JSON", result("6.0.14"), "<html>502 Bad Gateway</html>"},
      {"empty body", result("6.0.14"), ""},
      {"a result that is a number", result("6.0.14"), result(5)},
      {"a list of numbers", result("6.0.14"), result(json::array({1, 2}))},
      {"members of other types", result("6.0.14"),
       result(json::array({{{"host", 5}, {"hostid", json::array()}, {"status", 0}, {"templateid", 3}}}))},
      {"an error whose message is a number", result("6.0.14"), json{{"error", {{"message", 5}, {"data", {1}}}}}.dump()},
      {"an error that is a text", result("6.0.14"), json{{"error", "bad"}}.dump()},
      {"a version that is not one", result(json::array()), result(json::array())},
      {"a version that is not JSON", "{", result(json::array())},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    FakeApiServer server([&](const json& request) {
      return request.value("method", "") == "apiinfo.version" ? c.version_answer : c.answer;
    });
    ZabbixApi api(server.url(), "t", 5);
    ZabbixHostDirectory hosts(api, "LTE routers", "CWMP LTE router", "px");
    std::string error;
    EXPECT_NO_THROW({
      const auto found = hosts.existing_hosts({"IMSI-001010000000001"});
      if (found) EXPECT_EQ(found->count("IMSI-001010000000001"), 0u);
      EXPECT_FALSE(hosts.create_host("IMSI-001010000000001", error));
      EXPECT_FALSE(error.empty());
      (void)hosts.refusal_reasons({{"IMSI-001010000000001", "k"}});
    });
  }
}

TEST(ZabbixApi, AHostNameThatIsNotUtf8IsRefusedNotThrown) {
  FakeApiServer server(zabbix("7.0.22"));
  ZabbixApi api(server.url(), "t", 5);
  ZabbixHostDirectory hosts(api, "LTE routers", "CWMP LTE router");
  std::string error;
  EXPECT_NO_THROW({
    EXPECT_EQ(hosts.existing_hosts({"IMSI-\xff"}), std::nullopt);
    EXPECT_FALSE(hosts.create_host("IMSI-\xff", error));
  });
  EXPECT_NE(error.find("UTF-8"), std::string::npos) << error;
  EXPECT_EQ(find(server.requests(), "host.get"), nullptr) << "sent changed";
}

}  // namespace
}  // namespace shipper
