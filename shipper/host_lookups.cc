#include "host_lookups.h"

#include "shipper_log.h"

namespace shipper {
namespace {

using Clock = std::chrono::steady_clock;

// An answer nobody came back for is dropped after this.
constexpr std::chrono::minutes kAnswerKept{5};
// Questions waiting at once, at most; past it callers are told "not now".
constexpr size_t kMostQueued = 10000;

std::string key_of(const char* what, const std::vector<std::string>& names) {
  std::string key = what;
  for (const auto& name : names) key += '\n' + name;
  return key;
}

}  // namespace

struct HostLookups::State {
  std::unique_ptr<HostDirectory> inner;
  std::shared_ptr<void> keep;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;                    // keys, oldest first
  std::map<std::string, std::shared_ptr<Job>> jobs;  // queued, running or answered
  bool stop = false;
  bool busy = false;
  bool started = false;  // `first` has run
  Clock::time_point busy_since;

  void serve(const std::function<void(HostDirectory&)>& first) {
    std::unique_lock<std::mutex> lock(mutex);
    if (first) {
      busy = true;
      busy_since = Clock::now();
      lock.unlock();
      first(*inner);
      lock.lock();
      busy = false;
    }
    started = true;
    changed.notify_all();
    for (;;) {
      changed.wait(lock, [&] { return stop || !queue.empty(); });
      if (stop) return;
      const std::string key = queue.front();
      queue.pop_front();
      const auto job = jobs.at(key);
      busy = true;
      busy_since = Clock::now();
      lock.unlock();
      job->run(*inner, *job);
      lock.lock();
      busy = false;
      job->done = true;
      job->done_at = Clock::now();
      changed.notify_all();
    }
  }
};

HostLookups::HostLookups(std::unique_ptr<HostDirectory> inner, std::shared_ptr<void> keep,
                         std::chrono::milliseconds wait, std::function<void(HostDirectory&)> first,
                         std::function<void(const std::string&)> created)
    : state_(std::make_shared<State>()), wait_(wait), created_(std::move(created)) {
  state_->inner = std::move(inner);
  state_->keep = std::move(keep);
  // The thread shares the state: if it is still inside a call when this
  // object goes, it ends that call on objects that are still there.
  thread_ = std::thread([state = state_, first = std::move(first)] { state->serve(first); });
}

HostLookups::~HostLookups() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->stop = true;
  state_->changed.notify_all();
  // A call of a hung API ends only at its time-out: the process does not
  // wait for it.
  state_->changed.wait_for(lock, std::chrono::seconds(1), [&] { return !state_->busy; });
  const bool idle = !state_->busy;
  lock.unlock();
  if (idle) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

void HostLookups::finish_start() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->started; });
}

std::shared_ptr<HostLookups::Job> HostLookups::ask(const std::string& key,
                                                   std::function<void(HostDirectory&, Job&)> run) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  const auto now = Clock::now();
  for (auto it = state_->jobs.begin(); it != state_->jobs.end();)
    it = it->second->done && now - it->second->done_at > kAnswerKept ? state_->jobs.erase(it) : std::next(it);
  auto found = state_->jobs.find(key);
  if (found == state_->jobs.end()) {
    if (state_->queue.size() >= kMostQueued) return nullptr;
    auto job = std::make_shared<Job>();
    job->run = std::move(run);
    found = state_->jobs.emplace(key, std::move(job)).first;
    state_->queue.push_back(key);
    state_->changed.notify_all();
  }
  const auto job = found->second;
  const bool stalled = state_->busy && now - state_->busy_since > wait_;
  if (!job->done && !stalled) state_->changed.wait_for(lock, wait_, [&] { return job->done; });
  if (!job->done) return nullptr;
  state_->jobs.erase(key);  // the next question gets a fresh answer
  return job;
}

std::optional<std::set<std::string>> HostLookups::existing_hosts(const std::vector<std::string>& hosts) {
  using Result = std::optional<std::set<std::string>>;
  const auto job = ask(key_of("hosts", hosts), [hosts](HostDirectory& inner, Job& j) {
    j.result = std::make_shared<Result>(inner.existing_hosts(hosts));
  });
  if (!job) return std::nullopt;
  return *std::static_pointer_cast<Result>(job->result);
}

bool HostLookups::create_host(const std::string& host, std::string& error) {
  using Result = std::pair<bool, std::string>;
  const auto job = ask(key_of("create", {host}), [host, created = created_](HostDirectory& inner, Job& j) {
    auto result = std::make_shared<Result>();
    result->first = inner.create_host(host, result->second);
    if (result->first && created) created(host);
    j.result = result;
  });
  if (!job) {
    error = "the Zabbix API has not answered yet; the creation goes on beside the shipping";
    return false;
  }
  const auto& result = *std::static_pointer_cast<Result>(job->result);
  error = result.second;
  return result.first;
}

std::optional<std::map<HostDirectory::Item, std::string>> HostLookups::refusal_reasons(
    const std::vector<Item>& items) {
  using Result = std::optional<std::map<Item, std::string>>;
  std::vector<std::string> names;
  for (const auto& [host, key] : items) names.push_back(host + '\t' + key);
  const auto job = ask(key_of("reasons", names), [items](HostDirectory& inner, Job& j) {
    j.result = std::make_shared<Result>(inner.refusal_reasons(items));
  });
  if (!job) return std::nullopt;
  return *std::static_pointer_cast<Result>(job->result);
}

}  // namespace shipper
