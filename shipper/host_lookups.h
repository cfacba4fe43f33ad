// Host look-ups and creations beside the send path: the Zabbix API is
// called on a thread of its own, so a slow or hung API never holds up a
// batch. A caller waits at most `wait` for an answer; without one it is
// told "cannot be found out now" (nothing, or false), which the shipper
// treats as an API that is away: the batch waits in held/ and the values
// of known hosts keep flowing. The question stays queued and its answer,
// when it comes, is kept a few minutes for the caller that asks again
// (the held file's next try). While a call has been under way longer than
// `wait`, callers are told at once, without waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "host_directory.h"

namespace shipper {

class HostLookups : public HostDirectory {
 public:
  // `inner` (and `keep`, what it depends on) is used on the lookup thread
  // only. `first` runs there before any question (the start-up check);
  // `created` there after each host created, also one whose caller had
  // stopped waiting.
  HostLookups(std::unique_ptr<HostDirectory> inner, std::shared_ptr<void> keep, std::chrono::milliseconds wait,
              std::function<void(HostDirectory&)> first = nullptr,
              std::function<void(const std::string&)> created = nullptr);
  // Stops the thread; a call still under way is left to end on its own.
  ~HostLookups() override;
  HostLookups(const HostLookups&) = delete;
  HostLookups& operator=(const HostLookups&) = delete;

  // Waits until `first` has run (each of its calls ends at its own
  // time-out): a run that ends on its own (--once) finishes its start.
  void finish_start();

  std::optional<std::set<std::string>> existing_hosts(const std::vector<std::string>& hosts) override;
  bool create_host(const std::string& host, std::string& error) override;
  std::optional<std::map<Item, std::string>> refusal_reasons(const std::vector<Item>& items) override;

 private:
  struct Job {
    std::function<void(HostDirectory&, Job&)> run;  // sets `result`
    std::shared_ptr<void> result;
    bool done = false;
    std::chrono::steady_clock::time_point done_at;
  };
  struct State;

  // The job of `key` (queued with `run` unless one is already), once it
  // is done within the wait; null otherwise.
  std::shared_ptr<Job> ask(const std::string& key, std::function<void(HostDirectory&, Job&)> run);

  std::shared_ptr<State> state_;
  std::chrono::milliseconds wait_;
  std::function<void(const std::string&)> created_;
  std::thread thread_;
};

}  // namespace shipper
