// A Zabbix API on 127.0.0.1 that can hang, beside the tests against the
// real one: the few JSON-RPC methods the shipper calls (host groups,
// templates, hosts), over plain HTTP, each connection on a thread of its
// own. While hung it takes the request and answers nothing until the hang
// is over, then closes the connection, as an API stuck behind its
// database does.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace shipper_test {

class FakeZabbixApi {
 public:
  FakeZabbixApi();
  ~FakeZabbixApi();
  FakeZabbixApi(const FakeZabbixApi&) = delete;
  FakeZabbixApi& operator=(const FakeZabbixApi&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api_jsonrpc.php"; }
  void add_host(const std::string& host);
  // Every request that arrives before `until` hangs until then.
  void hang_until(std::chrono::steady_clock::time_point until);
  // Hosts created through host.create, in order.
  std::vector<std::string> created() const;
  long requests() const { return requests_; }

 private:
  void serve();
  void serve_connection(int fd);
  std::string answer(const std::string& body);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<long> requests_{0};
  mutable std::mutex mutex_;
  std::set<std::string> hosts_;
  std::vector<std::string> created_;
  std::chrono::steady_clock::time_point hang_until_;
  std::vector<std::thread> connections_;
  std::thread thread_;
};

}  // namespace shipper_test
