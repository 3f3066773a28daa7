// The HTTP/1.1 server: an Asio acceptor and connections on the I/O threads, each running an event
// loop; a request runs on its connection's thread from parse to reply, in a fiber that yields
// whenever it waits (platform/fiber).
#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <utility>

// clang-format off
#include <utility>  // Asio's headers use std::exchange without including it
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
// clang-format on

#include <limits>
#include <list>

#include "platform/fiber/fiber.h"
#include "platform/web/internal.h"
#include "platform/web/io_context.h"
#include "platform/web/reply_head.h"
#include "platform/web/web.h"

namespace orvella::web {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kHeaderLimit = (1u << 20) + 4096;
constexpr std::chrono::milliseconds kLinger{1000};
constexpr size_t kTrimAfterBytes = 1u << 20;
// How long a destroyed server still runs the requests a shutdown left running.
constexpr std::chrono::seconds kLateRequestGrace{5};

// A slice of an open file as a reply body.
struct FileRangeBody {
  struct value_type {
    beast::file file;
    uint64_t offset = 0;
    uint64_t length = 0;
  };

  static uint64_t size(const value_type& v) { return v.length; }

  class writer {
   public:
    using const_buffers_type = net::const_buffer;

    template <bool isRequest, class Fields>
    writer(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(beast::error_code& ec) {
      remain_ = body_.length;
      body_.file.seek(body_.offset, ec);
    }

    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      size_t amount = remain_ > sizeof buf_ ? sizeof buf_ : static_cast<size_t>(remain_);
      if (amount == 0) {
        ec = {};
        return boost::none;
      }
      size_t n = body_.file.read(buf_, amount, ec);
      if (ec) return boost::none;
      if (n == 0) {
        // The file shrank while being sent.
        ec = http::error::short_read;
        return boost::none;
      }
      remain_ -= n;
      return {{const_buffers_type(buf_, n), remain_ > 0}};
    }

   private:
    value_type& body_;
    uint64_t remain_ = 0;
    char buf_[32 * 1024];
  };
};

// The Date header, formatted once per second per thread.
const std::string& CurrentDate() {
  thread_local std::time_t last = 0;
  thread_local std::string text;
  std::time_t now = std::time(nullptr);
  if (now != last) {
    last = now;
    text = detail::HttpDate(now);
  }
  return text;
}

using detail::EqualFold;

// application/json, or any */*+json media type.
bool IsJSON(beast::string_view content_type) {
  std::string_view t(content_type.data(), content_type.size());
  t = t.substr(0, t.find(';'));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  return EqualFold(t, "application/json") ||
         (t.size() > 5 && EqualFold(t.substr(t.size() - 5), "+json"));
}

bool StatusHasNoBody(int status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

std::string LowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] + 32);
  return s;
}

}  // namespace

namespace detail {

// The request parser, answering 431 for a header field too large to store: Beast's field
// container holds names and values below 64 KiB and throws beyond that (from inside the parse,
// which would end the connection without a reply).
class RequestParser : public http::request_parser<http::string_body> {
  static constexpr size_t kMaxFieldPart = 65535 - 2;

  void on_field_impl(http::field name, beast::string_view name_string, beast::string_view value,
                     beast::error_code& ec) override {
    if (name_string.size() > kMaxFieldPart || value.size() > kMaxFieldPart) {
      ec = http::error::header_limit;
      return;
    }
    get().insert(name, name_string, value);
  }
};

}  // namespace detail

namespace {
thread_local net::io_context* t_io_context = nullptr;
}  // namespace

net::io_context* CurrentIoContext() { return t_io_context; }

namespace detail {

class IoFdWatch;

// The event loop of one I/O thread as fibers see it. Deadlines of descriptor waits are checked
// by one ticker per loop instead of a timer per wait.
class IoLoop : public fiber::Loop {
 public:
  static constexpr std::chrono::milliseconds kTick{50};

  IoLoop(net::io_context& ioc, int index, int count)
      : ioc_(ioc), index_(index), count_(count), ticker_(ioc) {}
  // Lets every watch still alive give up its descriptor (before the io_context goes).
  ~IoLoop() override;

  // The loop's live descriptor watches. A watch may outlive its loop (a database connection
  // kept by a pool that outlives the server): the loop's end lets their descriptors go, and a
  // watch destroyed after it touches nothing of the loop.
  struct Watches {
    std::mutex mu;
    std::unordered_set<IoFdWatch*> live;
    bool ended = false;
  };
  const std::shared_ptr<Watches>& watches() const { return watches_; }

  void Post(std::function<void()> fn) override { net::post(ioc_, std::move(fn)); }
  std::unique_ptr<fiber::FdWatch> Watch(int fd) override;
  void At(fiber::Deadline when, std::function<void()> fn) override {
    auto t = std::make_shared<net::steady_timer>(ioc_);
    if (when != fiber::kNoDeadline) t->expires_at(when);
    t->async_wait([t, fn = std::move(fn)](beast::error_code) { fn(); });
  }
  int Index() const override { return index_; }
  int Count() const override { return count_; }
  net::io_context& context() { return ioc_; }

  struct Timed {
    fiber::Deadline deadline;
    std::function<void()> expire;
    std::list<Timed*>::iterator pos;
    bool tracked = false;
  };
  void Track(Timed* t) {
    timed_.push_front(t);
    t->pos = timed_.begin();
    t->tracked = true;
    if (!ticking_) Tick();
  }
  void Untrack(Timed* t) {
    if (!t->tracked) return;
    t->tracked = false;
    timed_.erase(t->pos);
  }

 private:
  void Tick() {
    ticking_ = true;
    ticker_.expires_after(kTick);
    ticker_.async_wait([this](beast::error_code ec) {
      if (ec) {
        ticking_ = false;
        return;
      }
      const auto now = Clock::now();
      std::vector<Timed*> due;
      for (Timed* t : timed_) {
        if (t->deadline <= now) due.push_back(t);
      }
      for (Timed* t : due) {
        Untrack(t);
        t->expire();
      }
      if (timed_.empty()) {
        ticking_ = false;
        return;
      }
      Tick();
    });
  }

  net::io_context& ioc_;
  int index_;
  int count_;
  net::steady_timer ticker_;
  bool ticking_ = false;
  std::list<Timed*> timed_;
  std::shared_ptr<Watches> watches_ = std::make_shared<Watches>();
};

class IoFdWatch : public fiber::FdWatch {
 public:
  IoFdWatch(IoLoop& loop, int fd)
      : loop_(loop),
        watches_(loop.watches()),
        sd_(std::in_place, loop.context(), fd),
        timer_(std::in_place, loop.context()) {
    std::lock_guard lock(watches_->mu);
    watches_->live.insert(this);
  }
  ~IoFdWatch() override {
    std::lock_guard lock(watches_->mu);
    if (watches_->ended) return;  // the loop's end let the descriptor go
    watches_->live.erase(this);
    LetGo();
  }
  // Stops watching, leaving the descriptor open; under the lock of the loop's watches.
  void LetGo() {
    if (sd_) (void)sd_->release();
    sd_.reset();
    timer_.reset();
  }
  void Wait(bool write, fiber::Deadline deadline, std::function<void(bool)> done) override {
    auto st = std::make_shared<State>();
    st->done = std::move(done);
    IoLoop* loop = &loop_;
    net::steady_timer* timer = &*timer_;
    sd_->async_wait(write ? net::posix::stream_descriptor::wait_write
                          : net::posix::stream_descriptor::wait_read,
                    [st, loop, timer](beast::error_code ec) {
                      if (st->finished) return;
                      st->finished = true;
                      loop->Untrack(&st->timed);
                      if (st->timer_armed) timer->cancel();
                      st->done(!ec);
                    });
    if (deadline != fiber::kNoDeadline && deadline - Clock::now() < 2 * IoLoop::kTick) {
      // A deadline closer than the ticker's step (an HTTP client's short timer) gets a timer of
      // its own, so it is not late by up to a step.
      st->timer_armed = true;
      net::posix::stream_descriptor* sd = &*sd_;
      timer_->expires_at(deadline);
      timer_->async_wait([st, sd](beast::error_code ec) {
        if (ec || st->finished) return;
        st->finished = true;
        beast::error_code ignored;
        sd->cancel(ignored);
        st->done(false);
      });
      return;
    }
    if (deadline != fiber::kNoDeadline) {
      st->timed.deadline = deadline;
      net::posix::stream_descriptor* sd = &*sd_;
      // Runs from the loop's ticker while the watch is alive: a watch is destroyed only after
      // its wait has finished. The state is owned by the descriptor's pending operation, which
      // untracks it before letting it go; the callback holds it by address only (holding it by
      // a shared_ptr would keep every ended wait alive through its own callback).
      State* raw = st.get();
      st->timed.expire = [raw, sd] {
        if (raw->finished) return;
        raw->finished = true;
        beast::error_code ec;
        sd->cancel(ec);
        raw->done(false);
      };
      loop_.Track(&st->timed);
    }
  }

 private:
  struct State {
    std::function<void(bool)> done;
    IoLoop::Timed timed;
    bool finished = false;
    bool timer_armed = false;
  };
  IoLoop& loop_;
  std::shared_ptr<IoLoop::Watches> watches_;
  std::optional<net::posix::stream_descriptor> sd_;  // empty once let go
  std::optional<net::steady_timer> timer_;
};

std::unique_ptr<fiber::FdWatch> IoLoop::Watch(int fd) {
  return std::make_unique<IoFdWatch>(*this, fd);
}

IoLoop::~IoLoop() {
  std::lock_guard lock(watches_->mu);
  for (IoFdWatch* w : watches_->live) w->LetGo();
  watches_->live.clear();
  watches_->ended = true;
}

}  // namespace detail

namespace detail {
class Connection;
class WsSession;
using Session = Connection;

struct ServerState {
  // Declared before the io_context: sessions still queued in it unregister themselves when
  // it is destroyed.
  std::mutex mu;
  std::condition_variable cv;
  std::unordered_set<Session*> sessions;
  // Upgraded websockets: they count toward the connection limit but are never evicted.
  std::unordered_set<WsSession*> websockets;
  bool listening = false;
  bool serving = false;
  bool stopped = false;
  bool shutdown_called = false;
  bool shutdown_result = true;
  std::atomic<bool> shutting_down{false};
  std::atomic<bool> io_stopped{false};

  ServerOptions options;
  std::shared_ptr<const Router> router;
  uint16_t port = 0;

  // One io_context per I/O thread: a connection lives on one of them, so its operations and the
  // replies posted back to it wake only that thread, without a strand's locking.
  std::vector<std::unique_ptr<net::io_context>> iocs;
  std::vector<std::unique_ptr<IoLoop>> loops;  // one per io_context, same order
  std::vector<net::executor_work_guard<net::io_context::executor_type>> work;
  size_t next_ioc = 0;      // round robin over iocs, on the accept strand
  size_t accepting_on = 0;  // the loop of the accept in progress
  net::strand<net::io_context::executor_type> accept_strand;
  tcp::acceptor acceptor;
  net::steady_timer accept_retry;
  std::chrono::milliseconds accept_backoff{0};
  std::vector<std::thread> io_threads;

  ServerState(ServerOptions opts, std::shared_ptr<const Router> r)
      : options(std::move(opts)),
        router(std::move(r)),
        iocs(MakeContexts(std::max(1, options.io_threads))),
        loops(MakeLoops(iocs)),
        work(MakeGuards(iocs)),
        accept_strand(net::make_strand(*iocs[0])),
        acceptor(accept_strand),
        accept_retry(accept_strand) {
    // Work that blocks (hashing, object store, peers, child processes) runs on this many threads.
    fiber::SetBlockingThreads(std::max(1, options.worker_threads));
  }

  void DoAccept();
  void OnAccept(beast::error_code ec, tcp::socket socket);
  // Closes the connection that has waited longest without progress (an idle keep-alive or a
  // client that does not read its reply) to make room for a new one. Called on the accept strand.
  void EvictStalest();
  size_t max_connections = 0;

  static std::vector<std::unique_ptr<net::io_context>> MakeContexts(int n) {
    std::vector<std::unique_ptr<net::io_context>> out;
    for (int i = 0; i < n; ++i) out.push_back(std::make_unique<net::io_context>(1));
    return out;
  }
  static std::vector<std::unique_ptr<IoLoop>> MakeLoops(
      const std::vector<std::unique_ptr<net::io_context>>& contexts) {
    std::vector<std::unique_ptr<IoLoop>> out;
    const int n = static_cast<int>(contexts.size());
    for (int i = 0; i < n; ++i) out.push_back(std::make_unique<IoLoop>(*contexts[i], i, n));
    return out;
  }
  static std::vector<net::executor_work_guard<net::io_context::executor_type>> MakeGuards(
      const std::vector<std::unique_ptr<net::io_context>>& contexts) {
    std::vector<net::executor_work_guard<net::io_context::executor_type>> out;
    for (const auto& c : contexts) out.push_back(net::make_work_guard(*c));
    return out;
  }
  void StopContexts() {
    for (auto& g : work) g.reset();
    for (auto& c : iocs) c->stop();
  }
  // After a shutdown whose deadline passed: the loops run again until the requests still
  // running have ended, or until `until`. A request's fiber resumes only on its own loop (an
  // offloaded call it waits for posts the resume there), so with the loops stopped its fiber,
  // and what it holds, could never end.
  void FinishLate(Clock::time_point until);

  void BeginRequest() { inflight_requests.fetch_add(1, std::memory_order_relaxed); }
  // Only Shutdown waits for the last request to end; the main thread waits on the same
  // condition for the stop, so a notification per idle moment would wake it for nothing. The
  // counter and the flag are sequentially consistent: either this sees the flag, or Shutdown's
  // wait sees the count at zero.
  void EndRequest() {
    if (inflight_requests.fetch_sub(1) == 1 && shutting_down.load()) {
      std::lock_guard lock(mu);
      cv.notify_all();
    }
  }
  std::atomic<size_t> inflight_requests{0};
};

}  // namespace detail

struct Server::Impl : detail::ServerState {
  using ServerState::ServerState;
};

namespace detail {

namespace websocket = beast::websocket;

// An upgraded connection. Everything but Wake and Close runs on the connection's I/O thread
// (one thread per io_context, so no strand is needed); the owner's message and close callbacks
// run on the worker pool.
class WsSession : public WebSocket, public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(ServerState& core, IoLoop& loop, beast::tcp_stream stream,
            const WebSocketOptions& options)
      : core_(core),
        loop_(loop),
        options_(options),
        ws_(std::move(stream)),
        read_timer_(ws_.get_executor()),
        write_timer_(ws_.get_executor()),
        ping_timer_(ws_.get_executor()) {
    std::lock_guard lock(core_.mu);
    core_.websockets.insert(this);
  }

  ~WsSession() override {
    std::lock_guard lock(core_.mu);
    core_.websockets.erase(this);
  }

  // The handshake on the request already read; `done(ok)` is called on the I/O thread. A failed
  // handshake has been answered by the websocket layer and the connection is closed.
  template <class Done>
  void Accept(http::request<http::empty_body> req, Done done) {
    ws_.set_option(websocket::stream_base::timeout{options_.write_wait,
                                                   websocket::stream_base::none(), false});
    ws_.read_message_max(options_.read_limit);
    ws_.write_buffer_bytes(std::max<size_t>(options_.write_buffer, 8));
    ws_.auto_fragment(false);
    auto held = std::make_shared<http::request<http::empty_body>>(std::move(req));
    ws_.async_accept(*held, [self = shared_from_this(), held,
                             done = std::move(done)](beast::error_code ec) mutable {
      if (ec) {
        self->ended_ = true;
        self->CutSocket();
        done(false);
        return;
      }
      // From here the session keeps its own deadlines.
      self->ws_.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                           websocket::stream_base::none(), false});
      done(true);
    });
  }

  void Run(WebSocketCallbacks callbacks) override {
    net::dispatch(ws_.get_executor(),
                  [self = shared_from_this(), cb = std::move(callbacks)]() mutable {
                    self->Start(std::move(cb));
                  });
  }

  void Wake() override {
    if (wake_pending_.exchange(true)) return;
    net::post(ws_.get_executor(), [self = shared_from_this()] {
      self->wake_pending_.store(false);
      self->PumpWrite();
    });
  }

  void Close() override {
    net::post(ws_.get_executor(), [self = shared_from_this()] { self->End(); });
  }

 private:
  void Start(WebSocketCallbacks cb) {
    if (running_) return;
    running_ = true;
    cb_ = std::move(cb);
    if (ended_) {
      FinishOnWorker();
      return;
    }
    // Pongs move the read deadline; the layer answers pings by itself.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong) read_deadline_ = Clock::now() + options_.pong_wait;
    });
    read_deadline_ = Clock::now() + options_.pong_wait;
    WatchReadDeadline();
    ArmPing();
    Read();
    PumpWrite();
  }

  void WatchReadDeadline() {
    read_timer_.expires_at(read_deadline_);
    read_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->ended_) return;
      if (Clock::now() >= self->read_deadline_) {
        self->End();
        return;
      }
      self->WatchReadDeadline();
    });
  }

  void ArmPing() {
    ping_timer_.expires_after(options_.ping_period);
    ping_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->ended_) return;
      self->ping_due_ = true;
      self->PumpWrite();
      self->ArmPing();
    });
  }

  void Read() {
    if (ended_) return;
    ws_.async_read(rbuf_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        self->End();
        return;
      }
      if (self->ended_) return;
      auto data = std::make_shared<std::string>(beast::buffers_to_string(self->rbuf_.data()));
      self->rbuf_.consume(self->rbuf_.size());
      const bool binary = self->ws_.got_binary();
      // The owner's handler runs in a fiber of this thread; the next read starts when it returns.
      fiber::Spawn(self->loop_, [self, data, binary] {
        if (self->cb_.on_frame || self->cb_.on_message) {
          try {
            if (self->cb_.on_frame) {
              self->cb_.on_frame(*data, binary);
            } else {
              self->cb_.on_message(*data);
            }
          } catch (const std::exception& e) {
            std::fprintf(stderr, "web: websocket message handler: %s\n", e.what());
          } catch (...) {
            std::fprintf(stderr, "web: websocket message handler: unknown exception\n");
          }
        }
        self->Read();
      });
    });
  }

  void ArmWrite() {
    writing_ = true;
    write_deadline_ = Clock::now() + options_.write_wait;
    write_timer_.expires_at(write_deadline_);
    write_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->ended_ || !self->writing_) return;
      if (Clock::now() >= self->write_deadline_) self->End();
    });
  }

  void OnWritten(beast::error_code ec) {
    writing_ = false;
    out_.reset();
    if (ec) {
      End();
      return;
    }
    PumpWrite();
  }

  // One write at a time: a due ping first, else the owner's next message, else the close frame
  // of a closed outbox.
  void PumpWrite() {
    if (!running_ || ended_ || writing_ || closing_) return;
    if (ping_due_) {
      ping_due_ = false;
      ArmWrite();
      ws_.async_ping({},
                     [self = shared_from_this()](beast::error_code ec) { self->OnWritten(ec); });
      return;
    }
    WebSocketOut next = cb_.next ? cb_.next() : WebSocketOut{};
    if (next.text) {
      out_ = std::move(next.text);
      ws_.binary(next.binary);
      ArmWrite();
      ws_.async_write(
          net::const_buffer(out_->data(), out_->size()),
          [self = shared_from_this()](beast::error_code ec, size_t) { self->OnWritten(ec); });
      return;
    }
    if (next.closed) {
      closing_ = true;
      ArmWrite();
      ws_.async_close(websocket::close_reason{},
                      [self = shared_from_this()](beast::error_code) { self->End(); });
    }
  }

  void CutSocket() {
    beast::error_code ec;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
  }

  // The connection is over: timers stopped, socket closed, the owner told once.
  void End() {
    if (ended_) return;
    ended_ = true;
    read_timer_.cancel();
    write_timer_.cancel();
    ping_timer_.cancel();
    CutSocket();
    if (running_) FinishOnWorker();
  }

  void FinishOnWorker() {
    if (closed_reported_) return;
    closed_reported_ = true;
    net::post(ws_.get_executor(), [self = shared_from_this()] {
      if (!self->cb_.on_close) return;
      fiber::Spawn(self->loop_, [self] {
        try {
          self->cb_.on_close();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "web: websocket close handler: %s\n", e.what());
        } catch (...) {
          std::fprintf(stderr, "web: websocket close handler: unknown exception\n");
        }
      });
    });
  }

  ServerState& core_;
  IoLoop& loop_;
  WebSocketOptions options_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer rbuf_;
  net::steady_timer read_timer_;
  net::steady_timer write_timer_;
  net::steady_timer ping_timer_;
  Clock::time_point read_deadline_;
  Clock::time_point write_deadline_;
  WebSocketCallbacks cb_;
  std::shared_ptr<const std::string> out_;
  std::atomic<bool> wake_pending_{false};
  bool running_ = false;
  bool ended_ = false;
  bool writing_ = false;
  bool closing_ = false;
  bool ping_due_ = false;
  bool closed_reported_ = false;

 public:
  // Shutdown: cut from outside.
  void CloseFromOutside() { End(); }
};

}  // namespace detail

namespace detail {

// One client connection. Everything runs on its I/O thread: its operations in the loop, its
// request's chain in a fiber of the loop.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(ServerState& core, IoLoop& loop, tcp::socket socket)
      : core_(core), loop_(loop), stream_(std::move(socket)) {
    beast::error_code ec;
    tcp::endpoint ep = stream_.socket().remote_endpoint(ec);
    if (!ec) {
      net::ip::address addr = ep.address();
      if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
        addr = net::ip::make_address_v4(net::ip::v4_mapped, addr.to_v6());
      }
      peer_ip_ = addr.to_string();
      peer_port_ = ep.port();
    }
    std::lock_guard lock(core_.mu);
    core_.sessions.insert(this);
  }

  ~Connection() {
    EndInflight();
    std::lock_guard lock(core_.mu);
    core_.sessions.erase(this);
  }

  auto executor() { return stream_.get_executor(); }

  // When the connection last moved: a request read, a reply written. Read without the strand.
  Clock::time_point LastProgress() const {
    return Clock::time_point(Clock::duration(last_progress_.load()));
  }
  // Whether it only waits on its client: idle between requests or stuck writing.
  bool Evictable() const { return evictable_.load(); }
  void CloseFromOutside() { CloseNow(); }

  void Start() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->ReadRequest(true); });
  }

  // Shutdown: a connection that is not serving a request is closed now.
  void CloseIfIdle() {
    if (state_ == State::kReading || state_ == State::kLingering) CloseNow();
  }

 private:
  enum class State { kReading, kHandling, kWriting, kLingering, kClosed };

  void Progress(bool evictable) {
    last_progress_.store(Clock::now().time_since_epoch().count());
    evictable_.store(evictable);
  }

  void ReadRequest(bool fresh) {
    if (closed_) return;
    Progress(!fresh && buffer_.size() == 0);
    if (core_.shutting_down.load()) {
      CloseNow();
      return;
    }
    state_ = State::kReading;
    row_.Clear();
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    // No limit while the header is read (the parser would refuse a stated length over it before
    // the header is seen): OnHeader sets the one of the row or of the body's type.
    parser_->body_limit(std::numeric_limits<uint64_t>::max());
    if (fresh || buffer_.size() > 0) {
      ReadHeader();
      return;
    }
    // Kept alive: wait for the next request's first bytes.
    stream_.expires_after(core_.options.read_timeout);
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              if (self->closed_) return;
                              if (ec) {
                                self->CloseNow();
                                return;
                              }
                              self->buffer_.commit(n);
                              self->ParseArrived();
                            });
  }

  // The first bytes of a kept-alive connection's next request have arrived: a header that came
  // whole is taken at once, without another read operation and its timer.
  void ParseArrived() {
    request_start_ = Clock::now();
    beast::error_code ec;
    const size_t used = parser_->put(buffer_.data(), ec);
    buffer_.consume(used);
    if (ec == http::error::need_more || (!ec && !parser_->is_header_done())) {
      ReadHeader();
      return;
    }
    OnHeader(ec);
  }

  void ReadHeader() {
    request_start_ = Clock::now();
    auto header_time = std::min(core_.options.header_timeout, core_.options.read_timeout);
    stream_.expires_at(request_start_ + header_time);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    if (closed_) return;
    if (ec) {
      OnReadError(ec);
      return;
    }
    evictable_.store(false);
    auto& msg = parser_->get();
    // A Transfer-Encoding other than chunked as the last coding leaves the body's end unknown:
    // reading on would take the next request from it.
    if (msg.count(http::field::transfer_encoding) != 0 && !msg.chunked()) {
      WriteAndClose(400, "text/plain; charset=utf-8", "400 Bad Request");
      return;
    }
    // A row's own body rule holds whatever the content type (also above the server's limit).
    const std::optional<BodyRule> rule = RowBodyRule(msg);
    const uint64_t limit =
        rule ? rule->limit
        : IsJSON(msg[http::field::content_type])
            ? std::min<uint64_t>(core_.options.body_limit, core_.options.json_body_limit)
            : core_.options.body_limit;
    // A stated length is checked here; a chunked body runs into the limit while it is read.
    parser_->body_limit(limit);
    if (msg.has_content_length() && parser_->content_length() &&
        *parser_->content_length() > limit) {
      WriteAndClose(413, "application/json; charset=utf-8",
                    R"({"error":"request body too large"})");
      return;
    }
    if (rule && rule->streamed) {
      StartStreamed();
      return;
    }
    if (parser_->is_done()) {
      OnRequest();
      return;
    }
    auto expect = msg[http::field::expect];
    if (msg.version() >= 11 &&
        EqualFold(std::string_view(expect.data(), expect.size()), "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(core_.options.write_timeout);
      net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                       [self = shared_from_this()](beast::error_code write_ec, size_t) {
                         if (self->closed_) return;
                         if (write_ec) {
                           self->CloseNow();
                           return;
                         }
                         self->ReadBody();
                       });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    stream_.expires_at(request_start_ + core_.options.read_timeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (self->closed_) return;
                       if (ec) {
                         self->OnReadError(ec);
                         return;
                       }
                       self->OnRequest();
                     });
  }

  void OnReadError(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      WriteAndClose(413, "application/json; charset=utf-8",
                    R"({"error":"request body too large"})");
    } else if (ec == http::error::header_limit) {
      WriteAndClose(431, "text/plain; charset=utf-8", "431 Request Header Fields Too Large");
    } else if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
               ec != http::error::end_of_stream && ec != http::error::partial_message) {
      WriteAndClose(400, "text/plain; charset=utf-8", "400 Bad Request");
    } else {
      // Timeouts, resets and clients that went away: just close.
      CloseNow();
    }
  }

  // The body rule of the row a request header names, when it has one.
  std::optional<BodyRule> RowBodyRule(const http::request<http::string_body>& msg) {
    std::string_view target(msg.target().data(), msg.target().size());
    if (!target.empty() && target[0] != '/') {
      const size_t scheme = target.find("://");
      if (scheme == std::string_view::npos) return std::nullopt;
      const size_t path = target.find_first_of("/?", scheme + 3);
      target = path == std::string_view::npos ? std::string_view() : target.substr(path);
    }
    auto path = web::detail::TryUrlDecode(target.substr(0, target.find('?')), false);
    if (!path || path->empty()) return std::nullopt;
    core_.router->Locate(std::string_view(msg.method_string().data(), msg.method_string().size()),
                         *path, row_);
    return Router::BodyRuleFor(row_);
  }

  // The request's row, looked up when the header came (else now).
  const RowMatch& Row() {
    if (!row_.Matches(req_.method, req_.path)) core_.router->Locate(req_.method, req_.path, row_);
    return row_;
  }

  // A streamed row: its chain runs as soon as the header is in, and the handler reads the body
  // through req_.body_stream, from the request's fiber.
  void StartStreamed() {
    Progress(false);
    stream_.expires_never();
    if (!BuildRequest()) {
      WriteAndClose(400, "text/plain; charset=utf-8", "400 Bad Request");
      return;
    }
    auto& msg = parser_->get();
    auto expect = msg[http::field::expect];
    continue_due_ = msg.version() >= 11 &&
                    EqualFold(std::string_view(expect.data(), expect.size()), "100-continue");
    std::optional<uint64_t> length;
    if (parser_->content_length()) length = *parser_->content_length();
    streaming_ = true;
    body_failed_ = false;
    req_.body_stream = std::make_shared<StreamedBody>(weak_from_this(), length);
    state_ = State::kHandling;
    inflight_ = true;
    core_.BeginRequest();
    fiber::Spawn(loop_, [self = shared_from_this()] { self->Handle(); });
  }

  // The next piece of a streamed body, in the request's fiber.
  bool ReadStreamed(std::string& out) {
    if (!parser_ || parser_->is_done()) return false;
    if (closed_ || body_failed_) throw BodyReadError("request body unavailable");
    Connection* s = this;
    if (continue_due_) {
      continue_due_ = false;
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      if (!RunAndWait([s](auto done) {
            s->stream_.expires_after(s->core_.options.write_timeout);
            net::async_write(s->stream_, net::buffer(kContinue.data(), kContinue.size()),
                             std::move(done));
          })) {
        body_failed_ = true;
        throw BodyReadError("client gone");
      }
    }
    auto& body = parser_->get().body();
    body.clear();
    while (body.empty() && !parser_->is_done()) {
      beast::error_code ec;
      const bool ok = RunAndWait(
          [s](auto done) {
            s->stream_.expires_after(s->core_.options.write_timeout);
            http::async_read_some(s->stream_, s->buffer_, *s->parser_, std::move(done));
          },
          &ec);
      if (!ok) {
        body_failed_ = true;
        stream_.expires_never();
        if (ec == http::error::body_limit) throw BodyTooLarge();
        if (ec == beast::error::timeout) throw BodyReadError("request body stalled");
        throw BodyReadError("request body broken off");
      }
      Progress(false);
    }
    stream_.expires_never();
    if (body.empty()) return false;
    out.append(body);
    body.clear();
    return true;
  }

  class StreamedBody : public BodyStream {
   public:
    StreamedBody(std::weak_ptr<Connection> c, std::optional<uint64_t> length)
        : c_(std::move(c)), length_(length) {}
    std::optional<uint64_t> Length() const override { return length_; }
    bool Read(std::string& out, size_t) override {
      auto c = c_.lock();
      if (!c) throw BodyReadError("client gone");
      return c->ReadStreamed(out);
    }
    bool Done() const override {
      auto c = c_.lock();
      return c && c->parser_ && c->parser_->is_done();
    }

   private:
    std::weak_ptr<Connection> c_;
    std::optional<uint64_t> length_;
  };

  // Fills req_ from the parsed message; false when the target is unusable.
  bool BuildRequest() {
    auto& msg = parser_->get();
    req_ = Request{};
    req_.method.assign(msg.method_string().data(), msg.method_string().size());
    std::string_view target(msg.target().data(), msg.target().size());
    if (!target.empty() && target[0] != '/' && target != "*") {
      // Absolute form: drop the scheme and authority.
      size_t scheme = target.find("://");
      if (scheme == std::string_view::npos) return false;
      size_t path = target.find_first_of("/?", scheme + 3);
      target = path == std::string_view::npos ? std::string_view() : target.substr(path);
      req_.target =
          target.empty() || target[0] == '?' ? "/" + std::string(target) : std::string(target);
    } else {
      req_.target.assign(target);
    }
    std::string_view t(req_.target);
    size_t q = t.find('?');
    req_.raw_path.assign(t.substr(0, q));
    if (q != std::string_view::npos) req_.raw_query.assign(t.substr(q + 1));
    auto decoded = web::detail::TryUrlDecode(req_.raw_path, false);
    if (!decoded) return false;
    req_.path = std::move(*decoded);
    for (const auto& field : msg) {
      auto name = field.name_string();
      auto value = field.value();
      req_.headers.Add(std::string(name.data(), name.size()),
                       std::string(value.data(), value.size()));
    }
    req_.body = std::move(msg.body());
    req_.peer_ip = peer_ip_;
    req_.peer_port = peer_port_;
    if (!proxy_peer_) proxy_peer_ = core_.options.trusted_proxies.ForPeer(peer_ip_);
    req_.client_ip = core_.options.trusted_proxies.ClientIP(*proxy_peer_, req_.headers);
    keep_alive_ = msg.keep_alive();
    version_ = msg.version();
    head_ = msg.method() == http::verb::head;
    return true;
  }

  void OnRequest() {
    Progress(false);
    stream_.expires_never();
    if (!BuildRequest()) {
      WriteAndClose(400, "text/plain; charset=utf-8", "400 Bad Request");
      return;
    }
    parser_.reset();
    // A large request leaves a large parse buffer behind; idle connections keep little.
    if (buffer_.size() == 0 && buffer_.capacity() > 64 * 1024) buffer_.shrink_to_fit();
    state_ = State::kHandling;
    inflight_ = true;
    core_.BeginRequest();
    if (Router::RunsInline(Row())) {
      inline_ = true;
      Handle();
      inline_ = false;
      return;
    }
    fiber::Spawn(loop_, [self = shared_from_this()] { self->Handle(); });
  }

  // In the request's fiber (or, for an inline row, straight in the loop).
  void Handle() {
    res_ = Response{};
    if (!inline_) {
      res_.upgrade = [this](const WebSocketOptions& options) { return Upgrade(options); };
      res_.client_gone = [weak = weak_from_this()] {
        auto self = weak.lock();
        return !self || self->PeerGone();
      };
    }
    try {
      core_.router->Serve(req_, res_, Row());
    } catch (...) {
      std::fprintf(stderr, "web: serving %s %s failed outside its chain\n", req_.method.c_str(),
                   req_.path.c_str());
      if (res_.upgraded) {
        res_.status = 500;
      } else {
        res_ = Response{};
        res_.status = 500;
      }
    }
    res_.upgrade = nullptr;
    if (streaming_) {
      // A body left unread (a refusal before it, a broken one) ends the connection with the
      // reply: the rest of it must not be read as the next request.
      streaming_ = false;
      if (body_failed_ || !parser_ || !parser_->is_done()) keep_alive_ = false;
      parser_.reset();
    }
    if (res_.upgraded) {
      // The socket belongs to the websocket now (or was closed after a failed handshake).
      return;
    }
    if (res_.status < 100 || res_.status > 999) {
      res_ = Response{};
      res_.status = 500;
    }
    if (res_.file && !head_ && !StatusHasNoBody(res_.status)) {
      beast::error_code ec;
      file_ = beast::file();
      file_.open(res_.file->path.c_str(), beast::file_mode::scan, ec);
      if (ec) {
        int status = ec == beast::errc::no_such_file_or_directory ? 404
                     : ec == beast::errc::permission_denied       ? 403
                                                                  : 500;
        web::detail::WriteTextError(res_, status,
                                    status == 404   ? "404 page not found"
                                    : status == 403 ? "403 Forbidden"
                                                    : "500 Internal Server Error");
      }
    }
    res_body_size_ = res_.body.size();
    if (inline_ && res_.stream) {
      // An inline row runs outside a fiber: it cannot wait for its writes.
      res_ = Response{};
      res_.status = 500;
    }
    if (res_.stream) {
      RunStream();
    } else {
      WriteReply();
    }
  }

  // Whether the client has closed or reset the connection while its request runs: a peek that
  // never waits. Bytes waiting (a pipelined request) count as a client still there.
  bool PeerGone() {
    if (closed_) return true;
    char byte;
    const ssize_t n = ::recv(stream_.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return false;
    if (n == 0) return true;
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  }

  bool CloseAfterReply() const {
    if (!keep_alive_ || core_.shutting_down.load()) return true;
    for (const auto& v : res_.headers.Values("Connection")) {
      if (EqualFold(v, "close")) return true;
    }
    return false;
  }

  template <class Body>
  void FillHeader(http::response<Body>& msg, bool close) {
    msg.version(version_);
    msg.result(static_cast<unsigned>(res_.status));
    for (const auto& [name, value] : res_.headers.All()) {
      if (!detail::HandlerField(name)) continue;
      if (value.find_first_of("\r\n") == std::string::npos) {
        msg.insert(name, value);
      } else {
        // Line breaks in a value would start a new header line.
        std::string clean = value;
        for (char& c : clean) {
          if (c == '\r' || c == '\n') c = ' ';
        }
        msg.insert(name, clean);
      }
    }
    if (!res_.headers.Has("Date")) msg.set(http::field::date, CurrentDate());
    msg.keep_alive(!close);
  }

  void WriteReply() {
    if (closed_) {
      EndInflight();
      return;
    }
    state_ = State::kWriting;
    bool close = CloseAfterReply();
    bool no_body = StatusHasNoBody(res_.status);
    if (res_.file && !head_ && !no_body) {
      auto msg = std::make_shared<http::response<FileRangeBody>>();
      FillHeader(*msg, close);
      msg->body().file = std::move(file_);
      msg->body().offset = res_.file->offset;
      msg->body().length = res_.file->length;
      msg->content_length(res_.file->length);
      WriteMessage(std::move(msg), close);
      return;
    }
    detail::ReplyHead head;
    head.version = version_;
    head.status = res_.status;
    head.headers = &res_.headers;
    head.close = close;
    head.date = CurrentDate();
    if (!no_body) {
      uint64_t length = res_.file ? res_.file->length : res_.body.size();
      if (head_ && !res_.file && res_.body.empty()) {
        // A HEAD answer may state the length of the body it leaves out.
        std::string stated = res_.headers.Get("Content-Length");
        if (!stated.empty() && stated.size() <= 19 &&
            stated.find_first_not_of("0123456789") == std::string::npos) {
          length = std::stoull(stated);
        }
      }
      head.content_length = length;
    }
    std::string detected;
    if (!no_body && !res_.file && !res_.body.empty() && !res_.headers.Has("Content-Type")) {
      detected = web::detail::DetectContentType(res_.body);
      head.content_type = detected;
    }
    out_head_.clear();
    detail::AppendReplyHead(out_head_, head);
    if (head_ || no_body) res_.body.clear();
    out_sent_ = 0;
    SendReply(close);
  }

  // What is left of the head and the body, as buffers.
  std::array<net::const_buffer, 2> Unsent() const {
    std::array<net::const_buffer, 2> parts;
    size_t at = out_sent_;
    if (at < out_head_.size()) {
      parts[0] = net::const_buffer(out_head_.data() + at, out_head_.size() - at);
      at = 0;
    } else {
      at -= out_head_.size();
    }
    if (at < res_.body.size()) {
      parts[1] = net::const_buffer(res_.body.data() + at, res_.body.size() - at);
    }
    return parts;
  }

  // The head and the body of a reply held in memory: written at once while the socket takes
  // them (the usual case, no wait and no timer), the rest piece by piece, each piece within the
  // write timeout.
  void SendReply(bool close) {
    const int fd = stream_.socket().native_handle();
    while (true) {
      iovec parts[2];
      size_t n_parts = 0;
      for (const net::const_buffer& b : Unsent()) {
        if (b.size() > 0) parts[n_parts++] = {const_cast<void*>(b.data()), b.size()};
      }
      if (n_parts == 0) {
        OnWritten(beast::error_code(), close);
        return;
      }
      msghdr m{};
      m.msg_iov = parts;
      m.msg_iovlen = n_parts;
      const ssize_t n = ::sendmsg(fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        out_sent_ += static_cast<size_t>(n);
        Progress(true);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      OnWritten(net::error::broken_pipe, close);
      return;
    }
    WriteRest(close);
  }

  void WriteRest(bool close) {
    evictable_.store(true);
    stream_.expires_after(core_.options.write_timeout);
    stream_.async_write_some(
        Unsent(), [self = shared_from_this(), close](beast::error_code ec, size_t n) {
          if (ec) {
            self->OnWritten(ec, close);
            return;
          }
          self->out_sent_ += n;
          if (n > 0) self->Progress(true);
          if (self->out_sent_ >= self->out_head_.size() + self->res_.body.size()) {
            self->stream_.expires_never();
            self->OnWritten(ec, close);
            return;
          }
          self->WriteRest(close);
        });
  }

  // Writes a reply piece by piece; each piece must go out within the write timeout, so a client
  // that stops reading is cut while a slow but reading one is not.
  template <class Body>
  void WriteMessage(std::shared_ptr<http::response<Body>> msg, bool close) {
    auto sr = std::make_shared<http::response_serializer<Body>>(*msg);
    WriteSome(std::move(msg), std::move(sr), close);
  }

  template <class Body>
  void WriteSome(std::shared_ptr<http::response<Body>> msg,
                 std::shared_ptr<http::response_serializer<Body>> sr, bool close) {
    evictable_.store(true);
    stream_.expires_after(core_.options.write_timeout);
    http::async_write_some(
        stream_, *sr,
        [self = shared_from_this(), msg, sr, close](beast::error_code ec, size_t n) mutable {
          if (ec) {
            self->OnWritten(ec, close);
            return;
          }
          if (n > 0) self->Progress(true);
          if (sr->is_done()) {
            self->stream_.expires_never();
            self->OnWritten(ec, close);
            return;
          }
          self->WriteSome(std::move(msg), std::move(sr), close);
        });
  }

  void OnWritten(beast::error_code ec, bool close) {
    const bool big = req_.body.size() + res_body_size_ >= kTrimAfterBytes;
    req_ = Request{};
    res_ = Response{};
    res_body_size_ = 0;
    // A big request or reply leaves its memory free in the allocator's per-thread arenas; give
    // it back to the system so the process does not keep the peak of every worker.
    if (big) ::malloc_trim(0);
    if (ec || close || core_.shutting_down.load()) {
      if (ec) {
        CloseNow();
      } else {
        Linger();
      }
      EndInflight();
      return;
    }
    EndInflight();
    if (buffer_.size() > 0 || !inline_) {
      ReadRequest(false);
      return;
    }
    // An inline row's client has only just been sent its reply: a read now would find nothing (a
    // system call answering EAGAIN). Deferred behind the loop's other ready work, the read more
    // often finds the next request already there. (A row in a fiber reads at once: deferred, its
    // reads measured no better and its CPU a request higher.)
    net::defer(stream_.get_executor(), [self = shared_from_this()] { self->ReadRequest(false); });
  }

  // ---- streamed replies ----

  // In the request's fiber: starts `op` (which receives the completion handler to pass to an
  // asynchronous write) and yields until it completes.
  template <class Op>
  bool RunAndWait(Op op, beast::error_code* ec_out = nullptr) {
    if (closed_) return false;
    fiber::Fiber* f = fiber::Current();
    struct Wait {
      bool done = false;
      beast::error_code ec;
    };
    auto w = std::make_shared<Wait>();
    op([f, w](beast::error_code ec, size_t) {
      w->ec = ec;
      w->done = true;
      f->Resume();
    });
    while (!w->done) f->Suspend();
    if (ec_out != nullptr) *ec_out = w->ec;
    return !w->ec;
  }

  // Writes the producer's pieces: as chunks, or, for a reply that stated its length, as they
  // are, never past the stated length.
  class ChunkWriter : public StreamWriter {
   public:
    ChunkWriter(Connection& s, std::optional<uint64_t> length) : s_(s), left_(length) {}
    bool Write(std::string_view data) override {
      if (failed_) return false;
      if (data.empty()) return true;
      bool over = false;
      if (left_ && data.size() > *left_) {
        // More than the reply stated: what fits is sent, the rest is refused.
        data = data.substr(0, static_cast<size_t>(*left_));
        over = true;
      }
      Connection* s = &s_;
      bool ok = data.empty() || s_.RunAndWait([s, data, sized = left_.has_value()](auto done) {
        s->stream_.expires_after(s->core_.options.write_timeout);
        if (sized) {
          net::async_write(s->stream_, net::const_buffer(data.data(), data.size()),
                           std::move(done));
        } else {
          net::async_write(s->stream_,
                           http::make_chunk(net::const_buffer(data.data(), data.size())),
                           std::move(done));
        }
      });
      if (left_) *left_ -= data.size();
      if (!ok || over) failed_ = true;
      return ok && !over;
    }
    bool Flush() override { return !failed_; }
    bool failed() const { return failed_; }
    void Fail() { failed_ = true; }
    // A reply of stated length whose bytes were not all written.
    bool Short() const { return left_ && *left_ > 0; }

   private:
    Connection& s_;
    std::optional<uint64_t> left_;
    bool failed_ = false;
  };

  // The Content-Length a streamed reply states, when it holds a decimal number.
  std::optional<uint64_t> StatedStreamLength() const {
    std::string stated = res_.headers.Get("Content-Length");
    if (stated.empty() || stated.size() > 19 ||
        stated.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    return std::stoull(stated);
  }

  // In the request's fiber: header, the producer's pieces, the last chunk. A reply that states its
  // length is sent unchunked; when the producer ends before that many bytes, the connection is
  // closed so the client sees the reply cut short.
  void RunStream() {
    bool close = CloseAfterReply();
    auto msg = std::make_shared<http::response<http::empty_body>>();
    FillHeader(*msg, close);
    const std::optional<uint64_t> length =
        StatusHasNoBody(res_.status) ? std::nullopt : StatedStreamLength();
    if (length) {
      msg->content_length(*length);
    } else {
      msg->chunked(true);
    }
    auto sr = std::make_shared<http::response_serializer<http::empty_body>>(*msg);
    Connection* s = this;
    bool ok = RunAndWait([s, msg, sr](auto done) {
      s->state_ = State::kWriting;
      s->stream_.expires_after(s->core_.options.write_timeout);
      http::async_write_header(s->stream_, *sr, std::move(done));
    });
    if (ok && !head_) {
      ChunkWriter writer(*this, length);
      try {
        res_.stream(writer);
      } catch (const std::exception& e) {
        writer.Fail();
        std::fprintf(stderr, "web: stream of %s %s failed: %s\n", req_.method.c_str(),
                     req_.path.c_str(), e.what());
      } catch (...) {
        writer.Fail();
      }
      if (length) {
        ok = !writer.failed() && !writer.Short();
      } else {
        ok = !writer.failed() && RunAndWait([s](auto done) {
          s->stream_.expires_after(s->core_.options.write_timeout);
          net::async_write(s->stream_, http::make_chunk_last(), std::move(done));
        });
      }
    }
    res_.stream = nullptr;
    beast::error_code ec;
    if (!ok) ec = net::error::broken_pipe;
    OnWritten(ec, close);
  }

  // ---- websocket upgrade ----

  // In the request's fiber: hands the socket to a websocket session, runs the handshake and
  // yields until it is done. The connection itself is finished either way.
  std::shared_ptr<WebSocket> Upgrade(const WebSocketOptions& options) {
    if (closed_) {
      EndInflight();
      return nullptr;
    }
    fiber::Fiber* f = fiber::Current();
    http::request<http::empty_body> req;
    req.method_string(req_.method);
    req.target(req_.target);
    req.version(version_);
    for (const auto& [name, value] : req_.headers.All()) req.insert(name, value);
    auto ws = std::make_shared<WsSession>(core_, loop_, std::move(stream_), options);
    closed_ = true;
    state_ = State::kClosed;
    EndInflight();
    struct Wait {
      bool done = false;
      bool ok = false;
    };
    auto w = std::make_shared<Wait>();
    ws->Accept(std::move(req), [f, w](bool ok) {
      w->ok = ok;
      w->done = true;
      f->Resume();
    });
    while (!w->done) f->Suspend();
    return w->ok ? ws : nullptr;
  }

  // ---- closing ----

  void WriteAndClose(int status, std::string_view content_type, std::string_view body) {
    state_ = State::kWriting;
    stream_.expires_after(core_.options.write_timeout);
    auto msg = std::make_shared<http::response<http::string_body>>();
    msg->version(11);
    msg->result(static_cast<unsigned>(status));
    msg->set(http::field::content_type,
             beast::string_view(content_type.data(), content_type.size()));
    msg->set(http::field::date, CurrentDate());
    msg->keep_alive(false);
    msg->body().assign(body);
    msg->prepare_payload();
    http::async_write(stream_, *msg,
                      [self = shared_from_this(), msg](beast::error_code ec, size_t) {
                        if (ec) {
                          self->CloseNow();
                        } else {
                          self->Linger();
                        }
                      });
  }

  // Half-closes and drains what the client still sends for a moment, so that the reply is
  // not lost to a reset when unread request bytes are pending.
  void Linger() {
    if (closed_) return;
    state_ = State::kLingering;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) {
      CloseNow();
      return;
    }
    stream_.expires_after(kLinger);
    Drain();
  }

  void Drain() {
    stream_.async_read_some(net::buffer(drain_buf_),
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                              if (self->closed_) return;
                              if (ec) {
                                self->CloseNow();
                                return;
                              }
                              self->Drain();
                            });
  }

  void CloseNow() {
    if (closed_) return;
    closed_ = true;
    state_ = State::kClosed;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

  void EndInflight() {
    if (!inflight_) return;
    inflight_ = false;
    core_.EndRequest();
  }

  ServerState& core_;
  IoLoop& loop_;
  std::atomic<Clock::rep> last_progress_{Clock::now().time_since_epoch().count()};
  std::atomic<bool> evictable_{false};
  size_t res_body_size_ = 0;
  bool inline_ = false;  // the request's row runs on this connection's I/O thread
  RowMatch row_;         // the request's row, as looked up
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  Clock::time_point request_start_;
  std::string peer_ip_;
  uint16_t peer_port_ = 0;
  std::optional<TrustedProxies::Peer> proxy_peer_;  // read at the first request
  State state_ = State::kReading;
  bool streaming_ = false;     // the request's body is read by its handler
  bool continue_due_ = false;  // a "100 Continue" goes out before its first read
  bool body_failed_ = false;   // a read of the streamed body failed
  bool closed_ = false;
  bool inflight_ = false;
  bool keep_alive_ = false;
  bool head_ = false;
  unsigned version_ = 11;
  Request req_;
  Response res_;
  std::string out_head_;  // the head of the reply being written
  size_t out_sent_ = 0;   // bytes of head and body written
  beast::file file_;
  char drain_buf_[4096];
};

void ServerState::DoAccept() {
  accepting_on = next_ioc++ % iocs.size();
  net::io_context& target = *iocs[accepting_on];
  acceptor.async_accept(target, [this](beast::error_code ec, tcp::socket socket) {
    OnAccept(ec, std::move(socket));
  });
}

void ServerState::EvictStalest() {
  std::shared_ptr<Connection> victim;
  {
    std::lock_guard lock(mu);
    Connection* best = nullptr;
    for (Connection* c : sessions) {
      if (!c->Evictable()) continue;
      if (best == nullptr || c->LastProgress() < best->LastProgress()) best = c;
    }
    if (best != nullptr) victim = best->weak_from_this().lock();
  }
  if (victim) {
    net::post(victim->executor(), [victim] { victim->CloseFromOutside(); });
  }
}

void ServerState::OnAccept(beast::error_code ec, tcp::socket socket) {
  if (ec == net::error::operation_aborted || shutting_down.load() || !acceptor.is_open()) {
    return;
  }
  if (ec) {
    // Out of descriptors: make room by closing a connection that only waits on its client.
    if (ec == net::error::no_descriptors || ec.value() == ENFILE) EvictStalest();
    // Out of descriptors and the like: pause, then accept again.
    accept_backoff = accept_backoff.count() == 0
                         ? std::chrono::milliseconds(5)
                         : std::min(accept_backoff * 2, std::chrono::milliseconds(1000));
    accept_retry.expires_after(accept_backoff);
    accept_retry.async_wait([this](beast::error_code wait_ec) {
      if (!wait_ec) DoAccept();
    });
    return;
  }
  accept_backoff = std::chrono::milliseconds(0);
  size_t open = 0;
  {
    std::lock_guard lock(mu);
    open = sessions.size() + websockets.size();
  }
  if (max_connections > 0 && open >= max_connections) EvictStalest();
  beast::error_code opt_ec;
  socket.set_option(tcp::no_delay(true), opt_ec);
  socket.set_option(net::socket_base::keep_alive(true), opt_ec);
  IoLoop& loop = *loops[accepting_on];
  std::make_shared<Session>(*this, loop, std::move(socket))->Start();
  DoAccept();
}

void ServerState::FinishLate(Clock::time_point until) {
  std::vector<std::thread> threads;
  for (size_t i = 0; i < iocs.size(); ++i) {
    net::io_context* ioc = iocs[i].get();
    IoLoop* loop = loops[i].get();
    ioc->restart();
    threads.emplace_back([this, ioc, loop, until] {
      fiber::SetCurrentLoop(loop);
      t_io_context = ioc;
      // Kept from running out of work while a resume may still be posted.
      auto guard = net::make_work_guard(*ioc);
      while (inflight_requests.load() != 0 && Clock::now() < until) {
        try {
          ioc->run_one_for(std::chrono::milliseconds(20));
        } catch (const std::exception& e) {
          std::fprintf(stderr, "web: io thread: %s\n", e.what());
        }
      }
      guard.reset();
      ioc->stop();
      t_io_context = nullptr;
      fiber::SetCurrentLoop(nullptr);
    });
  }
  for (auto& t : threads) t.join();
}

}  // namespace detail

Server::Server(ServerOptions options, std::shared_ptr<const Router> router)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(router))) {}

// Shuts down when Shutdown was not called. Requests that a shutdown left running get a few
// seconds more to end (their loops run again meanwhile).
Server::~Server() {
  if (!impl_) return;
  {
    std::unique_lock lock(impl_->mu);
    bool called = impl_->shutdown_called;
    lock.unlock();
    if (!called) Shutdown(Clock::now());
  }
  for (auto& t : impl_->io_threads) {
    if (t.joinable()) t.join();
  }
  // Requests still running past the shutdown's deadline get a last while to end.
  if (impl_->inflight_requests.load() != 0) impl_->FinishLate(Clock::now() + kLateRequestGrace);
  if (impl_->inflight_requests.load() != 0) {
    // A request runs on past that too: its fiber never ends, and its objects may refer to the
    // engine's state, so the state stays allocated.
    (void)impl_.release();
    return;
  }
  impl_.reset();
}

namespace {

// Raises the open-file limit to its hard limit; returns the limit in force.
size_t RaiseOpenFileLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
  if (lim.rlim_cur < lim.rlim_max) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  return lim.rlim_cur == RLIM_INFINITY ? (1u << 20) : static_cast<size_t>(lim.rlim_cur);
}

}  // namespace

void Server::Listen() {
  Impl& s = *impl_;
  if (s.listening) return;
  const size_t files = RaiseOpenFileLimit();
  // A reserve stays for the database and store connections, files and the log.
  s.max_connections = s.options.max_connections > 0 ? s.options.max_connections
                                                    : (files > 256 ? files - 128 : files / 2);
  const std::string& addr = s.options.addr;
  auto fail = [&](const std::string& reason) {
    throw std::runtime_error("listen tcp " + addr + ": " + reason);
  };
  std::string host, port_text;
  if (!addr.empty() && addr[0] == '[') {
    size_t close = addr.find(']');
    if (close == std::string::npos) fail("missing ']' in address");
    host = addr.substr(1, close - 1);
    if (close + 1 >= addr.size() || addr[close + 1] != ':') fail("missing port in address");
    port_text = addr.substr(close + 2);
  } else {
    size_t colon = addr.rfind(':');
    if (colon == std::string::npos) fail("missing port in address");
    host = addr.substr(0, colon);
    if (host.find(':') != std::string::npos) fail("too many colons in address");
    port_text = addr.substr(colon + 1);
  }
  unsigned long port = 0;
  if (port_text.empty() || port_text.size() > 5 ||
      port_text.find_first_not_of("0123456789") != std::string::npos ||
      (port = std::stoul(port_text)) > 65535) {
    fail("invalid port");
  }

  std::vector<tcp::endpoint> candidates;
  if (host.empty()) {
    candidates.emplace_back(net::ip::address_v6::any(), static_cast<uint16_t>(port));
    candidates.emplace_back(net::ip::address_v4::any(), static_cast<uint16_t>(port));
  } else {
    beast::error_code ec;
    auto ip = net::ip::make_address(host, ec);
    if (!ec) {
      candidates.emplace_back(ip, static_cast<uint16_t>(port));
    } else {
      tcp::resolver resolver(*s.iocs[0]);
      auto results = resolver.resolve(host, port_text, ec);
      if (ec) fail("lookup " + host + ": " + LowerFirst(ec.message()));
      for (const auto& r : results) {
        if (r.endpoint().address().is_v4())
          candidates.insert(candidates.begin(), r.endpoint());
        else
          candidates.push_back(r.endpoint());
      }
      if (candidates.empty()) fail("lookup " + host + ": no such host");
      candidates.resize(1);
    }
  }

  beast::error_code ec;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const tcp::endpoint& ep = candidates[i];
    beast::error_code step_ec;
    s.acceptor.open(ep.protocol(), step_ec);
    if (step_ec) {
      ec = step_ec;
      // An all-interfaces IPv6 socket may be unavailable; the IPv4 one follows.
      continue;
    }
    s.acceptor.set_option(net::socket_base::reuse_address(true), step_ec);
    if (ep.address().is_v6() && ep.address().is_unspecified()) {
      s.acceptor.set_option(net::ip::v6_only(false), step_ec);
    }
    s.acceptor.bind(ep, step_ec);
    if (step_ec) {
      beast::error_code ignored;
      s.acceptor.close(ignored);
      bool family = step_ec == net::error::address_family_not_supported ||
                    step_ec == boost::system::errc::address_not_available;
      if (family && i + 1 < candidates.size()) {
        ec = step_ec;
        continue;
      }
      fail("bind: " + LowerFirst(step_ec.message()));
    }
    s.acceptor.listen(net::socket_base::max_listen_connections, step_ec);
    if (step_ec) {
      beast::error_code ignored;
      s.acceptor.close(ignored);
      fail("listen: " + LowerFirst(step_ec.message()));
    }
    s.port = s.acceptor.local_endpoint().port();
    s.listening = true;
    return;
  }
  fail("socket: " + LowerFirst(ec.message()));
}

uint16_t Server::Port() const { return impl_->port; }

void Server::ListenAndServe() {
  Impl& s = *impl_;
  Listen();
  {
    std::lock_guard lock(s.mu);
    if (s.shutting_down.load() || s.serving) return;
    s.serving = true;
  }
  net::post(s.accept_strand, [&s] { s.DoAccept(); });
  for (auto& ctx : s.iocs) {
    net::io_context* ioc = ctx.get();
    detail::IoLoop* loop = s.loops[s.io_threads.size()].get();
    s.io_threads.emplace_back([ioc, loop] {
      fiber::SetCurrentLoop(loop);
      t_io_context = ioc;
      while (true) {
        try {
          ioc->run();
          return;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "web: io thread: %s\n", e.what());
        } catch (...) {
          std::fprintf(stderr, "web: io thread: unknown exception\n");
        }
      }
    });
  }
  std::unique_lock lock(s.mu);
  s.cv.wait(lock, [&] { return s.stopped; });
  lock.unlock();
  for (auto& t : s.io_threads) {
    if (t.joinable()) t.join();
  }
}

bool Server::Shutdown(std::chrono::steady_clock::time_point deadline) {
  Impl& s = *impl_;
  std::unique_lock lock(s.mu);
  if (s.shutdown_called) {
    // A second call waits for the first one's end.
    s.cv.wait(lock, [&] { return s.stopped; });
    return s.shutdown_result;
  }
  s.shutdown_called = true;
  s.shutting_down.store(true);
  if (!s.serving) {
    beast::error_code ec;
    s.acceptor.close(ec);
    s.stopped = true;
    s.io_stopped.store(true);
    s.cv.notify_all();
    return true;
  }
  // Stop accepting, then close every connection that is not serving a request.
  net::post(s.accept_strand, [&s] {
    beast::error_code ec;
    s.acceptor.close(ec);
    s.accept_retry.cancel();
  });
  for (detail::Session* session : s.sessions) {
    net::post(session->executor(), [weak = session->weak_from_this()] {
      if (auto self = weak.lock()) self->CloseIfIdle();
    });
  }
  for (detail::WsSession* ws : s.websockets) {
    if (auto self = ws->weak_from_this().lock()) self->Close();
  }
  bool done = s.cv.wait_until(lock, deadline, [&] { return s.inflight_requests.load() == 0; });
  s.shutdown_result = done;
  s.io_stopped.store(true);
  s.StopContexts();
  s.stopped = true;
  s.cv.notify_all();
  return done;
}

}  // namespace orvella::web
