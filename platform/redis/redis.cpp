#include "platform/redis/redis.h"

#include "platform/fiber/fiber.h"

#include <cctype>

#include <fcntl.h>
#include <hiredis/hiredis.h>
#include <hiredis/read.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

namespace orvella::redis {
namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

struct ContextDeleter {
  void operator()(redisContext* c) const { redisFree(c); }
};
using Conn = std::unique_ptr<redisContext, ContextDeleter>;

struct ReplyDeleter {
  void operator()(redisReply* r) const { freeReplyObject(r); }
};

Reply Convert(const redisReply* r) {
  Reply out;
  switch (r->type) {
    case REDIS_REPLY_STRING:
      out.type = Reply::Type::kString;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_STATUS:
      out.type = Reply::Type::kStatus;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_ERROR:
      out.type = Reply::Type::kError;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_INTEGER:
      out.type = Reply::Type::kInteger;
      out.integer = r->integer;
      break;
    case REDIS_REPLY_ARRAY:
      out.type = Reply::Type::kArray;
      out.elements.reserve(r->elements);
      for (size_t i = 0; i < r->elements; ++i) out.elements.push_back(Convert(r->element[i]));
      break;
    default:
      out.type = Reply::Type::kNil;
      break;
  }
  return out;
}

// The time left until the deadline, at least one millisecond (a zero socket timeout would mean
// "wait forever"); throws when nothing is left.
timeval TimeLeft(Deadline deadline, Clock::duration cap) {
  const Clock::duration left = std::min<Clock::duration>(deadline - Clock::now(), cap);
  if (left <= Clock::duration::zero()) throw DeadlineExceeded();
  const auto us = std::max<std::int64_t>(duration_cast<microseconds>(left).count(), 1000);
  timeval tv;
  tv.tv_sec = static_cast<time_t>(us / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
  return tv;
}

// Splits "host:port" (or "[v6]:port").
void SplitAddr(const std::string& addr, std::string& host, int& port) {
  const auto colon = addr.rfind(':');
  if (colon == std::string::npos || colon + 1 == addr.size()) {
    throw Error("redis: address " + addr + ": missing port");
  }
  host = addr.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) host = "127.0.0.1";
  const std::string p = addr.substr(colon + 1);
  if (p.find_first_not_of("0123456789") != std::string::npos || p.size() > 5 ||
      std::stoi(p) > 65535) {
    throw Error("redis: address " + addr + ": invalid port");
  }
  port = std::stoi(p);
}

enum class Failure { kNone, kServerGone, kOther };

// A command's arguments as hiredis takes them: pointers and lengths into argv, which must outlive
// it.
class ArgvView {
 public:
  explicit ArgvView(const std::vector<std::string>& argv) {
    args_.reserve(argv.size());
    lens_.reserve(argv.size());
    for (const auto& a : argv) {
      args_.push_back(a.data());
      lens_.push_back(a.size());
    }
  }
  int count() const { return static_cast<int>(args_.size()); }
  const char** data() { return args_.data(); }
  const size_t* lens() const { return lens_.data(); }

 private:
  std::vector<const char*> args_;
  std::vector<size_t> lens_;
};

// Clears O_NONBLOCK, which an event loop's watch of the descriptor may have set.
void MakeBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// A loop's idle connection that the server had closed: the command is tried once more.
struct ServerGone {};

// Runs one command on c. A failed connection throws Error or DeadlineExceeded and reports through
// `failure` whether the server had simply closed it; an error reply throws ServerError and leaves
// the connection usable.
Reply Run(redisContext* c, const std::vector<std::string>& argv, Deadline deadline,
          Failure& failure) {
  failure = Failure::kNone;
  if (redisSetTimeout(c, TimeLeft(deadline, Clock::duration::max())) != REDIS_OK) {
    failure = Failure::kOther;
    throw Error(std::string("redis: ") + c->errstr);
  }
  ArgvView args(argv);
  errno = 0;
  std::unique_ptr<redisReply, ReplyDeleter> reply(
      static_cast<redisReply*>(redisCommandArgv(c, args.count(), args.data(), args.lens())));
  if (reply == nullptr) {
    const int err = errno;
    failure = Failure::kOther;
    if (c->err == REDIS_ERR_IO && (err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT)) {
      throw DeadlineExceeded();
    }
    if (Clock::now() >= deadline) throw DeadlineExceeded();
    if (c->err == REDIS_ERR_EOF ||
        (c->err == REDIS_ERR_IO && (err == ECONNRESET || err == EPIPE))) {
      failure = Failure::kServerGone;
    }
    throw Error(std::string("redis: ") + c->errstr);
  }
  if (reply->type == REDIS_REPLY_ERROR) throw ServerError(std::string(reply->str, reply->len));
  return Convert(reply.get());
}

// A failed read or write of a connection, as Run reports it.
[[noreturn]] void ThrowIOFailure(redisContext* c, int err, Deadline deadline, Failure& failure) {
  failure = Failure::kOther;
  if (c->err == REDIS_ERR_IO && (err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT)) {
    throw DeadlineExceeded();
  }
  if (Clock::now() >= deadline) throw DeadlineExceeded();
  if (c->err == REDIS_ERR_EOF || (c->err == REDIS_ERR_IO && (err == ECONNRESET || err == EPIPE))) {
    failure = Failure::kServerGone;
  }
  throw Error(std::string("redis: ") + c->errstr);
}

// Sends every command, then reads every reply; error replies stay elements of kError.
std::vector<Reply> RunPipeline(redisContext* c, const std::vector<std::vector<std::string>>& cmds,
                               Deadline deadline, Failure& failure) {
  failure = Failure::kNone;
  if (redisSetTimeout(c, TimeLeft(deadline, Clock::duration::max())) != REDIS_OK) {
    failure = Failure::kOther;
    throw Error(std::string("redis: ") + c->errstr);
  }
  for (const auto& argv : cmds) {
    ArgvView args(argv);
    if (redisAppendCommandArgv(c, args.count(), args.data(), args.lens()) != REDIS_OK) {
      failure = Failure::kOther;
      throw Error(std::string("redis: ") + c->errstr);
    }
  }
  std::vector<Reply> out;
  out.reserve(cmds.size());
  for (size_t i = 0; i < cmds.size(); ++i) {
    void* raw = nullptr;
    errno = 0;
    if (redisGetReply(c, &raw) != REDIS_OK || raw == nullptr) {
      ThrowIOFailure(c, errno, deadline, failure);
    }
    std::unique_ptr<redisReply, ReplyDeleter> reply(static_cast<redisReply*>(raw));
    out.push_back(Convert(reply.get()));
  }
  return out;
}

}  // namespace

namespace {

// A connection kept by one I/O loop, its descriptor watched by that loop: the loop's fibers run
// single commands on it without the blocking pool.
struct LoopConn {
  Conn conn;
  std::unique_ptr<fiber::FdWatch> watch;
};

// The connections of one loop, touched only on that loop's thread.
struct LoopSlot {
  std::vector<LoopConn> idle;
};

constexpr std::size_t kMaxLoops = 256;
// The most connections a loop keeps for itself; more in use at once go back to the shared pool.
constexpr std::size_t kLoopKeeps = 4;

}  // namespace

struct Client::Pool {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Conn> idle;
  std::size_t open = 0;  // the loops' connections included
  bool closed = false;
  // The breaker: open while `down` (written under `mu`); the next call is tried at `retry_at`.
  std::atomic<bool> down{false};
  Clock::time_point retry_at;
  // When the server last answered a call (any reply), in Clock ticks: a call that ran out of its
  // deadline while the server answered others is slow, not a sign that the server is gone.
  std::atomic<Clock::rep> last_reply{std::numeric_limits<Clock::rep>::min()};
  std::array<std::atomic<LoopSlot*>, kMaxLoops> loops{};

  ~Pool() {
    for (auto& l : loops) {
      LoopSlot* slot = l.load();
      if (slot == nullptr) continue;
      // The loops may be gone: a watch outlives its loop safely, and goes before its descriptor.
      delete slot;
    }
  }

  LoopSlot* SlotOf(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= kMaxLoops) return nullptr;
    LoopSlot* slot = loops[static_cast<std::size_t>(index)].load(std::memory_order_acquire);
    if (slot != nullptr) return slot;
    auto made = std::make_unique<LoopSlot>();
    if (loops[static_cast<std::size_t>(index)].compare_exchange_strong(slot, made.get())) {
      return made.release();
    }
    return slot;
  }
};

Client::Client(Options options) : options_(std::move(options)), pool_(std::make_unique<Pool>()) {
  if (options_.pool_size == 0) {
    options_.pool_size = 10 * fiber::UsableCPUs();
  }
}

Client::~Client() { Close(); }

void Client::Close() {
  std::vector<Conn> idle;
  {
    std::lock_guard lock(pool_->mu);
    pool_->closed = true;
    idle.swap(pool_->idle);
    pool_->open -= idle.size();
  }
  pool_->cv.notify_all();
}

namespace {

Conn Dial(const Options& o, Deadline deadline) {
  std::string host;
  int port = 0;
  SplitAddr(o.addr, host, port);
  const timeval tv = TimeLeft(deadline, o.dial_timeout);
  Conn c(redisConnectWithTimeout(host.c_str(), port, tv));
  if (!c) throw Error("dial tcp " + o.addr + ": out of memory");
  if (c->err) {
    if (Clock::now() >= deadline) throw DeadlineExceeded();
    std::string reason = c->errstr;
    if (!reason.empty())
      reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    throw Error("dial tcp " + o.addr + ": connect: " + reason);
  }
  Failure failure;
  if (!o.password.empty()) Run(c.get(), {"AUTH", o.password}, deadline, failure);
  if (o.db != 0) Run(c.get(), {"SELECT", std::to_string(o.db)}, deadline, failure);
  return c;
}

}  // namespace

template <class R>
R Client::WithConnection(const std::function<R(void* conn, Deadline until, int& failure)>& run,
                         std::optional<Deadline> deadline, bool gate) {
  // The hiredis calls block: in a fiber they run on the blocking pool.
  if (fiber::InFiber()) {
    return fiber::Offload([&] { return WithConnection<R>(run, deadline, gate); });
  }
  const Deadline until = deadline ? *deadline : DeadlineIn(options_.timeout);
  Pool& pool = *pool_;
  if (until <= Clock::now()) throw DeadlineExceeded();

  if (gate) BreakerGate();
  auto failed = [this](const Error& e, Clock::time_point sent) { BreakerFailed(e, sent); };
  auto succeeded = [this] { BreakerSucceeded(); };

  for (int attempt = 0;; ++attempt) {
    // Take an idle connection, or open a new one while under the pool size, or wait.
    Conn conn;
    bool reused = false;
    {
      std::unique_lock lock(pool.mu);
      for (;;) {
        if (pool.closed) throw Error("redis: client is closed");
        if (!pool.idle.empty()) {
          conn = std::move(pool.idle.back());
          pool.idle.pop_back();
          reused = true;
          break;
        }
        if (pool.open < options_.pool_size) {
          ++pool.open;
          break;
        }
        if (pool.cv.wait_until(lock, until) == std::cv_status::timeout && Clock::now() >= until) {
          throw DeadlineExceeded();
        }
      }
    }
    // Gives the connection back (or drops it, when it broke or the client closed meanwhile).
    auto release = [&pool](Conn c) {
      {
        std::lock_guard lock(pool.mu);
        if (c && !pool.closed) {
          pool.idle.push_back(std::move(c));
        } else {
          --pool.open;
        }
      }
      pool.cv.notify_one();
    };

    Clock::time_point sent = Clock::now();
    if (!conn) {
      try {
        conn = Dial(options_, until);
      } catch (const ServerError&) {
        release(nullptr);  // AUTH or SELECT refused: the server is there
        throw;
      } catch (const Error& e) {
        release(nullptr);
        failed(e, sent);
        throw;
      } catch (...) {
        release(nullptr);
        throw;
      }
    }
    int failure = static_cast<int>(Failure::kNone);
    sent = Clock::now();
    try {
      R out = run(conn.get(), until, failure);
      release(std::move(conn));
      succeeded();
      return out;
    } catch (const ServerError&) {
      release(std::move(conn));
      succeeded();
      throw;
    } catch (const Error& e) {
      release(nullptr);
      conn.reset();
      // A pooled connection that the server closed while it sat idle: one more try on a fresh one.
      if (failure == static_cast<int>(Failure::kServerGone) && reused && attempt == 0) continue;
      failed(e, sent);
      throw;
    }
  }
}

void Client::BreakerGate() {
  // While the breaker is open only one call per retry period reaches the server.
  if (options_.breaker_retry <= Clock::duration::zero()) return;
  if (!pool_->down.load(std::memory_order_acquire)) return;
  std::lock_guard lock(pool_->mu);
  if (pool_->down.load(std::memory_order_relaxed)) {
    const auto now = Clock::now();
    if (now < pool_->retry_at) throw Unavailable();
    pool_->retry_at = now + options_.breaker_retry;
  }
}

bool Client::Refusing() const {
  if (options_.breaker_retry <= Clock::duration::zero()) return false;
  if (!pool_->down.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(pool_->mu);
  return pool_->down.load(std::memory_order_relaxed) && Clock::now() < pool_->retry_at;
}

void Client::BreakerFailed(const Error& e, Clock::time_point sent) {
  if (options_.breaker_retry <= Clock::duration::zero()) return;
  std::string cause = e.what();
  if (dynamic_cast<const DeadlineExceeded*>(&e) != nullptr) {
    // The server answered other calls while this one waited: it is there, only slow (or this
    // call's deadline was short), and the caller has its failure. Only a server that answered
    // nobody for the whole wait counts as gone.
    if (pool_->last_reply.load(std::memory_order_acquire) >= sent.time_since_epoch().count()) {
      return;
    }
    // Nor does a call whose deadline had passed before it reached the server.
    if (Clock::now() - sent < milliseconds(1)) return;
    cause += ": no reply from the server for " +
             std::to_string(duration_cast<milliseconds>(Clock::now() - sent).count()) + " ms";
  }
  bool opened = false;
  {
    std::lock_guard lock(pool_->mu);
    if (pool_->closed) return;
    opened = !pool_->down.load(std::memory_order_relaxed);
    pool_->down.store(true, std::memory_order_release);
    pool_->retry_at = Clock::now() + options_.breaker_retry;
  }
  if (opened && options_.on_state) options_.on_state(false, cause);
}

void Client::BreakerSucceeded() {
  if (options_.breaker_retry <= Clock::duration::zero()) return;
  // Monotonic: a late writer never moves the stamp back.
  const Clock::rep now = Clock::now().time_since_epoch().count();
  Clock::rep seen = pool_->last_reply.load(std::memory_order_relaxed);
  while (seen < now &&
         !pool_->last_reply.compare_exchange_weak(seen, now, std::memory_order_acq_rel)) {
  }
  if (!pool_->down.load(std::memory_order_acquire)) return;
  bool closed = false;
  {
    std::lock_guard lock(pool_->mu);
    closed = pool_->down.load(std::memory_order_relaxed);
    pool_->down.store(false, std::memory_order_release);
  }
  if (closed && options_.on_state) options_.on_state(true, std::string());
}

namespace {

// One command on a loop's connection, from a fiber of that loop: written and read without
// blocking, the fiber waiting on the descriptor until the deadline. Fails as Run does.
Reply RunOnLoop(redisContext* c, fiber::FdWatch* watch, const std::vector<std::string>& argv,
                Deadline deadline, Failure& failure) {
  failure = Failure::kNone;
  if (deadline <= Clock::now()) throw DeadlineExceeded();
  auto io_failed = [&](int err, bool eof) {
    failure = Failure::kOther;
    if (eof || err == ECONNRESET || err == EPIPE) failure = Failure::kServerGone;
    throw Error(eof ? std::string("redis: Server closed the connection")
                    : std::string("redis: ") + std::strerror(err));
  };
  auto wait = [&](bool write) {
    if (!fiber::WaitFd(c->fd, write, deadline, watch)) {
      failure = Failure::kOther;
      throw DeadlineExceeded();
    }
  };
  ArgvView args(argv);
  char* cmd = nullptr;
  const int len = redisFormatCommandArgv(&cmd, args.count(), args.data(), args.lens());
  if (len < 0 || cmd == nullptr) {
    failure = Failure::kOther;
    throw Error("redis: out of memory");
  }
  std::unique_ptr<char, void (*)(char*)> held(cmd, redisFreeCommand);
  for (size_t sent = 0; sent < static_cast<size_t>(len);) {
    const ssize_t n =
        ::send(c->fd, cmd + sent, static_cast<size_t>(len) - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait(true);
    } else {
      io_failed(errno, false);
    }
  }
  void* raw = nullptr;
  while (true) {
    if (redisReaderGetReply(c->reader, &raw) != REDIS_OK) {
      failure = Failure::kOther;
      throw Error(std::string("redis: ") + c->reader->errstr);
    }
    if (raw != nullptr) break;
    char buf[16 * 1024];
    const ssize_t n = ::recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      if (redisReaderFeed(c->reader, buf, static_cast<size_t>(n)) != REDIS_OK) {
        failure = Failure::kOther;
        throw Error(std::string("redis: ") + c->reader->errstr);
      }
    } else if (n == 0) {
      io_failed(0, true);
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      wait(false);
    } else {
      io_failed(errno, false);
    }
  }
  std::unique_ptr<redisReply, ReplyDeleter> reply(static_cast<redisReply*>(raw));
  if (reply->type == REDIS_REPLY_ERROR) throw ServerError(std::string(reply->str, reply->len));
  return Convert(reply.get());
}

}  // namespace

std::optional<Reply> Client::CommandOnLoop(const std::vector<std::string>& argv,
                                           std::optional<Deadline> deadline) {
  fiber::Fiber* f = fiber::Current();
  if (f == nullptr) return std::nullopt;
  fiber::Loop& loop = f->loop();
  Pool& pool = *pool_;
  LoopSlot* slot = pool.SlotOf(loop.Index());
  if (slot == nullptr) return std::nullopt;
  const Deadline until = deadline ? *deadline : DeadlineIn(options_.timeout);
  if (until <= Clock::now()) throw DeadlineExceeded();

  // The loop's own idle connection, else one of the shared pool's made the loop's; with
  // neither the call takes the blocking pool's way (which dials or waits for a connection).
  LoopConn lc;
  {
    std::lock_guard lock(pool.mu);
    if (pool.closed) throw Error("redis: client is closed");
    if (slot->idle.empty()) {
      if (pool.idle.empty()) return std::nullopt;
      lc.conn = std::move(pool.idle.back());
      pool.idle.pop_back();
    }
  }
  if (!lc.conn) {
    lc = std::move(slot->idle.back());
    slot->idle.pop_back();
  }
  // Gives the connection back to the loop, or to the shared pool when the loop keeps enough;
  // drops it when it broke or the client closed meanwhile.
  auto release = [&](bool keep) {
    bool drop = false;
    {
      std::lock_guard lock(pool.mu);
      if (!keep || pool.closed) {
        drop = true;
        --pool.open;
      }
    }
    if (!drop && slot->idle.size() < kLoopKeeps) {
      if (!lc.watch) lc.watch = loop.Watch(lc.conn->fd);
      slot->idle.push_back(std::move(lc));
      return;
    }
    lc.watch.reset();
    if (!drop) {
      // The loop's watch may have left the descriptor non-blocking, and the shared pool's calls
      // wait in their reads: a reply not there yet would read as a missed deadline.
      MakeBlocking(lc.conn->fd);
      std::lock_guard lock(pool.mu);
      if (pool.closed) {
        --pool.open;
      } else {
        pool.idle.push_back(std::move(lc.conn));
      }
    }
    lc.conn.reset();
    pool.cv.notify_one();
  };
  try {
    BreakerGate();
  } catch (...) {
    release(true);
    throw;
  }
  if (!lc.watch) lc.watch = loop.Watch(lc.conn->fd);

  Failure failure = Failure::kNone;
  const Clock::time_point sent = Clock::now();
  try {
    Reply out = RunOnLoop(lc.conn.get(), lc.watch.get(), argv, until, failure);
    release(true);
    BreakerSucceeded();
    return out;
  } catch (const ServerError&) {
    release(true);
    BreakerSucceeded();
    throw;
  } catch (const Error& e) {
    release(false);
    if (failure == Failure::kServerGone) throw ServerGone();
    BreakerFailed(e, sent);
    throw;
  }
}

Reply Client::Command(const std::vector<std::string>& argv, std::optional<Deadline> deadline) {
  if (argv.empty()) throw Error("redis: empty command");
  // In a fiber on an I/O loop a command runs on the loop's connection, without a hand-off.
  bool gate = true;
  if (fiber::InFiber()) {
    try {
      if (std::optional<Reply> r = CommandOnLoop(argv, deadline)) return std::move(*r);
    } catch (const ServerGone&) {
      // A connection that the server closed while it sat idle: once more on a fresh one, the
      // usual way, as the breaker's one call when it is open.
      gate = false;
    }
  }
  return WithConnection<Reply>(
      [&argv](void* c, Deadline until, int& failure) {
        Failure f = Failure::kNone;
        try {
          Reply r = Run(static_cast<redisContext*>(c), argv, until, f);
          failure = static_cast<int>(f);
          return r;
        } catch (...) {
          failure = static_cast<int>(f);
          throw;
        }
      },
      deadline, gate);
}

std::vector<Reply> Client::Pipeline(const std::vector<std::vector<std::string>>& commands,
                                    std::optional<Deadline> deadline) {
  if (commands.empty()) return {};
  for (const auto& argv : commands) {
    if (argv.empty()) throw Error("redis: empty command");
  }
  return WithConnection<std::vector<Reply>>(
      [&commands](void* conn, Deadline until, int& failure) {
        Failure f = Failure::kNone;
        try {
          std::vector<Reply> r = RunPipeline(static_cast<redisContext*>(conn), commands, until, f);
          failure = static_cast<int>(f);
          return r;
        } catch (...) {
          failure = static_cast<int>(f);
          throw;
        }
      },
      deadline);
}

bool Client::Down() const { return pool_->down.load(std::memory_order_acquire); }

void Client::Ping(std::optional<Deadline> deadline) { Command({"PING"}, deadline); }

void Client::Set(std::string_view key, std::string_view value, std::chrono::milliseconds expiry,
                 std::optional<Deadline> deadline) {
  std::vector<std::string> argv{"SET", std::string(key), std::string(value)};
  if (expiry > milliseconds::zero()) {
    if (expiry % std::chrono::seconds(1) == milliseconds::zero()) {
      argv.insert(argv.end(), {"EX", std::to_string(expiry.count() / 1000)});
    } else {
      argv.insert(argv.end(), {"PX", std::to_string(expiry.count())});
    }
  }
  Command(argv, deadline);
}

std::optional<std::string> Client::Get(std::string_view key, std::optional<Deadline> deadline) {
  Reply r = Command({"GET", std::string(key)}, deadline);
  if (r.IsNil()) return std::nullopt;
  return std::move(r.str);
}

namespace {

std::int64_t IntegerReply(const Reply& r, const char* command) {
  if (r.type != Reply::Type::kInteger) {
    throw Error(std::string("redis: ") + command + ": unexpected reply type");
  }
  return r.integer;
}

std::vector<std::string> WithKeys(std::string command, const std::vector<std::string>& keys) {
  std::vector<std::string> argv;
  argv.reserve(keys.size() + 1);
  argv.push_back(std::move(command));
  argv.insert(argv.end(), keys.begin(), keys.end());
  return argv;
}

}  // namespace

std::int64_t Client::Exists(std::string_view key, std::optional<Deadline> deadline) {
  return IntegerReply(Command({"EXISTS", std::string(key)}, deadline), "exists");
}

std::int64_t Client::Exists(const std::vector<std::string>& keys,
                            std::optional<Deadline> deadline) {
  if (keys.empty()) return 0;
  return IntegerReply(Command(WithKeys("EXISTS", keys), deadline), "exists");
}

std::int64_t Client::Del(std::string_view key, std::optional<Deadline> deadline) {
  return IntegerReply(Command({"DEL", std::string(key)}, deadline), "del");
}

std::int64_t Client::Del(const std::vector<std::string>& keys, std::optional<Deadline> deadline) {
  if (keys.empty()) return 0;
  return IntegerReply(Command(WithKeys("DEL", keys), deadline), "del");
}

ScanPage Client::Scan(std::uint64_t cursor, std::string_view match, std::int64_t count,
                      std::optional<Deadline> deadline) {
  std::vector<std::string> argv{"SCAN", std::to_string(cursor)};
  if (!match.empty()) argv.insert(argv.end(), {"MATCH", std::string(match)});
  if (count > 0) argv.insert(argv.end(), {"COUNT", std::to_string(count)});
  Reply r = Command(argv, deadline);
  if (r.type != Reply::Type::kArray || r.elements.size() != 2 ||
      r.elements[0].type != Reply::Type::kString || r.elements[1].type != Reply::Type::kArray) {
    throw Error("redis: scan: unexpected reply");
  }
  ScanPage page;
  try {
    page.cursor = std::stoull(r.elements[0].str);
  } catch (const std::exception&) {
    throw Error("redis: scan: invalid cursor " + r.elements[0].str);
  }
  page.keys.reserve(r.elements[1].elements.size());
  for (auto& k : r.elements[1].elements) page.keys.push_back(std::move(k.str));
  return page;
}

}  // namespace orvella::redis
