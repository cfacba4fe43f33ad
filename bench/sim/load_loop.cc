/*
 * Runs an HTTP load from several threads, each an epoll loop with its own clients. A client leaves
 * ready_, connects, sends, receives, normally until the peer closes, and comes back through finish
 * or fail, which choose its next exchange. The loops share the counters that hand out Informs and,
 * if asked for, per-device tallies, all atomic; clients and results belong to one loop until
 * run_load has joined the threads and adds the results up.
 */
#include "sim/load_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "common/monotonic_clock.h"
#include "sim/answer_check.h"

const char* error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kConnect: return "connect";
    case ErrorKind::kSend: return "send";
    case ErrorKind::kReset: return "reset";
    case ErrorKind::kTimeout: return "timeout";
    case ErrorKind::kNoHead: return "no_head";
    case ErrorKind::kShortBody: return "short_body";
    case ErrorKind::kBadStatus: return "bad_status";
    case ErrorKind::kNotInformResponse: return "not_inform_response";
    case ErrorKind::kIdMismatch: return "id_mismatch";
    case ErrorKind::kNotEmptyPostFault: return "not_empty_post_fault";
    case ErrorKind::kCount: break;
  }
  return "?";
}

uint64_t LoadResult::total_errors() const {
  uint64_t n = 0;
  for (const auto& phase : errors)
    for (uint64_t e : phase) n += e;
  return n;
}

namespace {

ErrorKind kind_of(AnswerVerdict v) {
  switch (v) {
    case AnswerVerdict::kNoHead: return ErrorKind::kNoHead;
    case AnswerVerdict::kShortBody: return ErrorKind::kShortBody;
    case AnswerVerdict::kBadStatus: return ErrorKind::kBadStatus;
    case AnswerVerdict::kNotInformResponse: return ErrorKind::kNotInformResponse;
    case AnswerVerdict::kIdMismatch: return ErrorKind::kIdMismatch;
    case AnswerVerdict::kNotEmptyPostFault: return ErrorKind::kNotEmptyPostFault;
    case AnswerVerdict::kOk: break;
  }
  return ErrorKind::kNoHead;
}

// State shared by all event loops of one run.
struct Shared {
  // The plain fields and the two pointers are set before the threads start and only read from then
  // on; the loops change just the atomics.
  const SimOptions* options;
  const InformRequestBuilder* builder;
  sockaddr_in target;
  uint64_t start_ns;
  uint64_t stop_starting_ns;  // duration mode: no new Inform after this
  uint64_t hard_stop_ns;      // --max-seconds: abandon everything after this
  std::atomic<int64_t> informs_left{0};
  std::atomic<uint64_t> next_ticket{0};
  std::vector<std::atomic<uint32_t>>* device_ok = nullptr;
  std::vector<std::atomic<uint32_t>>* device_uncertain = nullptr;
};

enum class Step { kIdle, kConnecting, kSending, kReceiving };

struct Client {
  int fd = -1;
  Step step = Step::kIdle;
  Exchange exchange = Exchange::kInform;
  Exchange next = Exchange::kInform;  // what to start when scheduled
  std::string request;                // the Inform; the empty POST is shared
  const std::string* out = nullptr;   // what is being sent
  size_t sent = 0;
  std::string answer;
  // answer.size() is the buffer's size; only the first answer_len bytes come from the current
  // exchange.
  size_t answer_len = 0;
  std::string id;
  uint64_t device = 0;
  uint64_t started_ns = 0;
  uint64_t deadline_ns = 0;
};

// One thread's share of the routers. Exchanges are only ever started from
// the loop itself (through `ready_`), never from inside the handling of
// another, so a target that refuses every connection makes the loop spin
// until the run's end but never recurse.
class EventLoop {
 public:
  // clients_ gets its final size here and never changes it, because ready_ and the epoll events
  // hold pointers to its elements.
  EventLoop(Shared* shared, int clients) : shared_(shared), clients_(static_cast<size_t>(clients)) {
    for (auto& c : clients_) {
      c.answer.resize(4096);
      c.request.reserve(16384);
    }
    ready_.reserve(clients_.size());
    batch_.reserve(clients_.size());
    result_.inform_latency_us.reserve(1 << 16);
    if (shared_->options->empty_post) result_.empty_post_latency_us.reserve(1 << 16);
  }

  void run();
  LoadResult& result() { return result_; }
  uint64_t last_completion_ns() const { return last_completion_ns_; }

 private:
  void start_ready(uint64_t now);
  bool claim_inform(Client& c, uint64_t now);
  void start_exchange(Client& c, uint64_t now);
  void on_event(Client& c, uint32_t events);
  void do_send(Client& c);
  void do_recv(Client& c);
  AnswerVerdict verdict(const Client& c) const;
  void finish(Client& c, uint64_t now);
  void fail(Client& c, ErrorKind kind, uint64_t now);
  void close_client(Client& c, uint64_t now);
  void check_deadlines(uint64_t now);

  Shared* shared_;
  std::vector<Client> clients_;
  std::vector<Client*> ready_;  // closed, waiting for their next exchange
  std::vector<Client*> batch_;
  std::string scratch_;
  int epoll_fd_ = -1;
  // Exchanges started and not yet closed; run ends when this is 0 and ready_ is empty.
  int busy_ = 0;
  LoadResult result_;
  uint64_t last_completion_ns_ = 0;
};

void EventLoop::run() {
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0) {
    result_.errors[0][static_cast<int>(ErrorKind::kConnect)] += clients_.size();
    return;
  }
  for (auto& c : clients_) ready_.push_back(&c);
  uint64_t now = monotonic_ns();
  start_ready(now);
  epoll_event events[256];
  uint64_t next_check = now + 20000000;
  while (busy_ > 0 || !ready_.empty()) {
    // With clients waiting to start, only collect what is there; otherwise sleep at most 20 ms, so
    // that deadlines are looked at even when no socket stirs.
    int n = epoll_wait(epoll_fd_, events, 256, ready_.empty() ? 20 : 0);
    for (int i = 0; i < n; ++i) on_event(*static_cast<Client*>(events[i].data.ptr), events[i].events);
    now = monotonic_ns();
    if (now >= next_check) {
      check_deadlines(now);
      next_check = now + 20000000;
    }
    start_ready(now);
  }
  close(epoll_fd_);
}

void EventLoop::start_ready(uint64_t now) {
  // A connection that fails at once puts its client back into ready_ during this loop, so the walk
  // goes over a separate vector. Swapping also keeps the capacity of both.
  batch_.swap(ready_);
  for (Client* c : batch_) {
    // A client skipped here is in neither list any more, which is how it retires and lets run come
    // to its end.
    if (now >= shared_->hard_stop_ns) continue;
    // An empty POST that is due needs no claim, so it still goes out after the last Inform has
    // been handed out.
    if (c->next == Exchange::kInform && !claim_inform(*c, now)) continue;
    start_exchange(*c, now);
  }
  batch_.clear();
}

bool EventLoop::claim_inform(Client& c, uint64_t now) {
  const SimOptions& o = *shared_->options;
  // fetch_sub returns the value before the subtraction: with 3 left, callers see 3, 2, 1 and go
  // on, and the next sees 0 and stops. A failed Inform does not give its claim back.
  bool more = o.informs > 0 ? shared_->informs_left.fetch_sub(1, std::memory_order_relaxed) > 0
                            : now < shared_->stop_starting_ns;
  if (!more) return false;
  uint64_t ticket = shared_->next_ticket.fetch_add(1, std::memory_order_relaxed);
  uint64_t devices = static_cast<uint64_t>(o.devices);
  // Tickets go round the devices: with 100 devices, ticket 250 is device_base + 50 with sequence
  // 2.
  c.device = static_cast<uint64_t>(o.device_base) + ticket % devices;
  shared_->builder->build(c.device, ticket / devices, &c.request, &c.id, &scratch_);
  return true;
}

void EventLoop::start_exchange(Client& c, uint64_t now) {
  c.exchange = c.next;
  c.out = c.exchange == Exchange::kInform ? &c.request : &shared_->builder->empty_post();
  c.sent = 0;
  c.answer_len = 0;
  c.started_ns = now;
  c.deadline_ns = now + static_cast<uint64_t>(shared_->options->timeout_ms) * 1000000u;
  // Counted before the first possible failure, since fail ends in close_client, which takes one
  // off again.
  ++busy_;
  c.step = Step::kConnecting;
  c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (c.fd < 0) {
    fail(c, ErrorKind::kConnect, now);
    return;
  }
  int one = 1;
  setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int rc = connect(c.fd, reinterpret_cast<const sockaddr*>(&shared_->target), sizeof shared_->target);
  if (rc < 0 && errno != EINPROGRESS) {
    fail(c, ErrorKind::kConnect, now);
    return;
  }
  epoll_event ev;
  // Edge-triggered: readiness is reported once per change, so do_send and do_recv must go on until
  // EAGAIN or the end of the exchange.
  ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
  ev.data.ptr = &c;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, c.fd, &ev) < 0) {
    fail(c, ErrorKind::kConnect, now);
    return;
  }
  if (rc == 0) {
    c.step = Step::kSending;
    do_send(c);
  }
}

void EventLoop::on_event(Client& c, uint32_t events) {
  // New exchanges start only after the whole batch of events, so a client closed during it still
  // has fd -1 here.
  if (c.fd < 0) return;
  if (c.step == Step::kConnecting) {
    if (events & EPOLLERR) {
      fail(c, ErrorKind::kConnect, monotonic_ns());
      return;
    }
    if (!(events & EPOLLOUT)) return;
    c.step = Step::kSending;
  }
  if (c.step == Step::kSending && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) do_send(c);
  // do_send may have closed the client, hence the second look at fd. Reading is allowed while the
  // request is still going out, because with edge triggering an early answer might not be reported
  // again.
  if (c.fd >= 0 && (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) do_recv(c);
}

void EventLoop::do_send(Client& c) {
  while (c.sent < c.out->size()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end the
    // process.
    ssize_t n = send(c.fd, c.out->data() + c.sent, c.out->size() - c.sent, MSG_NOSIGNAL);
    if (n > 0) {
      c.sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (errno == ECONNREFUSED) {
      fail(c, ErrorKind::kConnect, monotonic_ns());
      return;
    }
    // A target may answer and close before it has read everything: judge
    // it by whatever answer is already there.
    do_recv(c);
    // The client is still open only if do_recv found no end of the answer yet; then the failed
    // send decides.
    if (c.fd >= 0) fail(c, ErrorKind::kSend, monotonic_ns());
    return;
  }
  c.step = Step::kReceiving;
}

void EventLoop::do_recv(Client& c) {
  for (;;) {
    // At least 2048 bytes are free for each recv: at 2049 received, 4096 leaves 2047 and the
    // buffer doubles to 8192. It keeps that size for later exchanges.
    if (c.answer.size() - c.answer_len < 2048) c.answer.resize(c.answer.size() * 2);
    ssize_t n = recv(c.fd, &c.answer[c.answer_len], c.answer.size() - c.answer_len, 0);
    if (n > 0) {
      c.answer_len += static_cast<size_t>(n);
      continue;
    }
    // The request asks for Connection: close, so the peer's close marks the end of the answer and
    // is where latency stops.
    if (n == 0) {
      finish(c, monotonic_ns());
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    // Reset after a whole answer counts as the answer; before it, as a reset.
    if (verdict(c) == AnswerVerdict::kOk) {
      finish(c, monotonic_ns());
    } else {
      fail(c, c.sent == c.out->size() ? ErrorKind::kReset : ErrorKind::kSend, monotonic_ns());
    }
    return;
  }
}

AnswerVerdict EventLoop::verdict(const Client& c) const {
  std::string_view got(c.answer.data(), c.answer_len);
  return c.exchange == Exchange::kInform ? check_inform_answer(got, c.id)
                                         : check_empty_post_answer(got);
}

void EventLoop::close_client(Client& c, uint64_t now) {
  if (c.fd >= 0) close(c.fd);  // closing also removes it from the epoll set
  c.fd = -1;
  c.step = Step::kIdle;
  --busy_;
  last_completion_ns_ = now;
  ready_.push_back(&c);
}

void EventLoop::finish(Client& c, uint64_t now) {
  AnswerVerdict v = verdict(c);
  if (v != AnswerVerdict::kOk) {
    // With part of the request unsent, the broken send is taken as the cause and not the answer's
    // content.
    fail(c, c.sent == c.out->size() ? kind_of(v) : ErrorKind::kSend, now);
    return;
  }
  uint32_t us = static_cast<uint32_t>((now - c.started_ns) / 1000);
  if (c.exchange == Exchange::kInform) {
    ++result_.informs_ok;
    result_.inform_latency_us.push_back(us);
    // c.device starts at device_base, so the difference is an index below options.devices.
    if (shared_->device_ok)
      (*shared_->device_ok)[c.device - static_cast<uint64_t>(shared_->options->device_base)]
          .fetch_add(1, std::memory_order_relaxed);
    c.next = shared_->options->empty_post ? Exchange::kEmptyPost : Exchange::kInform;
  } else {
    ++result_.empty_posts_ok;
    result_.empty_post_latency_us.push_back(us);
    c.next = Exchange::kInform;
  }
  close_client(c, now);
}

void EventLoop::fail(Client& c, ErrorKind kind, uint64_t now) {
  ++result_.errors[static_cast<int>(c.exchange)][static_cast<int>(kind)];
  // The target has been handed everything and may have stored the Inform although no good answer
  // came back, so it is counted as uncertain, not as lost.
  bool whole_inform_sent = c.exchange == Exchange::kInform && c.sent == c.out->size();
  if (whole_inform_sent && shared_->device_uncertain)
    (*shared_->device_uncertain)[c.device - static_cast<uint64_t>(shared_->options->device_base)]
        .fetch_add(1, std::memory_order_relaxed);
  // A router whose Inform failed tries again later; it sends no empty POST.
  c.next = Exchange::kInform;
  close_client(c, now);
}

void EventLoop::check_deadlines(uint64_t now) {
  bool abandon = now >= shared_->hard_stop_ns;
  for (auto& c : clients_)
    if (c.step != Step::kIdle && (abandon || now >= c.deadline_ns)) fail(c, ErrorKind::kTimeout, now);
}

}  // namespace

LoadResult run_load(const SimOptions& options, const InformRequestBuilder& builder) {
  Shared shared;
  shared.options = &options;
  shared.builder = &builder;
  std::memset(&shared.target, 0, sizeof shared.target);
  shared.target.sin_family = AF_INET;
  shared.target.sin_port = htons(static_cast<uint16_t>(options.port));
  inet_pton(AF_INET, options.host.c_str(), &shared.target.sin_addr);
  shared.informs_left = options.informs;

  std::vector<std::atomic<uint32_t>> device_ok, device_uncertain;
  if (!options.expect_file.empty()) {
    // Atomics can be neither copied nor moved, so the vectors are created at full size and then
    // handed over whole.
    device_ok = std::vector<std::atomic<uint32_t>>(static_cast<size_t>(options.devices));
    device_uncertain = std::vector<std::atomic<uint32_t>>(static_cast<size_t>(options.devices));
    shared.device_ok = &device_ok;
    shared.device_uncertain = &device_uncertain;
  }

  std::vector<std::unique_ptr<EventLoop>> loops;
  for (int t = 0; t < options.threads; ++t) {
    // The remainder goes to the first threads, one each: 10 clients on 4 threads make 3, 3, 2 and
    // 2.
    int share = options.concurrency / options.threads + (t < options.concurrency % options.threads);
    loops.push_back(std::make_unique<EventLoop>(&shared, share));
  }
  // Taken after the loops have allocated their buffers, so that setup does not count as run time;
  // the loops read these fields through their pointer to shared.
  shared.start_ns = monotonic_ns();
  shared.stop_starting_ns = shared.start_ns + static_cast<uint64_t>(options.seconds * 1e9);
  shared.hard_stop_ns = shared.start_ns + static_cast<uint64_t>(options.max_seconds * 1e9);
  std::vector<std::thread> threads;
  for (auto& loop : loops) threads.emplace_back([&loop] { loop->run(); });
  for (auto& t : threads) t.join();

  LoadResult total;
  // With no exchange closed in the whole run, last stays at the start and the elapsed time is 0.
  uint64_t last = shared.start_ns;
  for (auto& loop : loops) {
    LoadResult& r = loop->result();
    total.informs_ok += r.informs_ok;
    total.empty_posts_ok += r.empty_posts_ok;
    for (int p = 0; p < 2; ++p)
      for (int k = 0; k < static_cast<int>(ErrorKind::kCount); ++k) total.errors[p][k] += r.errors[p][k];
    total.inform_latency_us.insert(total.inform_latency_us.end(), r.inform_latency_us.begin(),
                                   r.inform_latency_us.end());
    total.empty_post_latency_us.insert(total.empty_post_latency_us.end(),
                                       r.empty_post_latency_us.begin(), r.empty_post_latency_us.end());
    if (loop->last_completion_ns() > last) last = loop->last_completion_ns();
  }
  total.elapsed_s = static_cast<double>(last - shared.start_ns) / 1e9;
  for (auto& v : device_ok) total.device_ok.push_back(v.load());
  for (auto& v : device_uncertain) total.device_uncertain.push_back(v.load());
  return total;
}
