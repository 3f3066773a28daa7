#include "platform/redis/redis.h"

#include "platform/fiber/fiber.h"

#include <cctype>

#include <hiredis/hiredis.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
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
  std::vector<const char*> args;
  std::vector<size_t> lens;
  args.reserve(argv.size());
  lens.reserve(argv.size());
  for (const auto& a : argv) {
    args.push_back(a.data());
    lens.push_back(a.size());
  }
  errno = 0;
  std::unique_ptr<redisReply, ReplyDeleter> reply(static_cast<redisReply*>(
      redisCommandArgv(c, static_cast<int>(args.size()), args.data(), lens.data())));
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

}  // namespace

struct Client::Pool {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Conn> idle;
  std::size_t open = 0;
  bool closed = false;
};

Client::Client(Options options) : options_(std::move(options)), pool_(std::make_unique<Pool>()) {
  if (options_.pool_size == 0) {
    options_.pool_size = 10 * std::max(1u, std::thread::hardware_concurrency());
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
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    throw Error("dial tcp " + o.addr + ": connect: " + reason);
  }
  Failure failure;
  if (!o.password.empty()) Run(c.get(), {"AUTH", o.password}, deadline, failure);
  if (o.db != 0) Run(c.get(), {"SELECT", std::to_string(o.db)}, deadline, failure);
  return c;
}

}  // namespace

Reply Client::Command(const std::vector<std::string>& argv, std::optional<Deadline> deadline) {
  // The hiredis calls block: in a fiber they run on the blocking pool.
  if (fiber::InFiber()) return fiber::Offload([&] { return Command(argv, deadline); });
  if (argv.empty()) throw Error("redis: empty command");
  const Deadline until = deadline ? *deadline : DeadlineIn(options_.timeout);
  Pool& pool = *pool_;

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

    if (!conn) {
      try {
        conn = Dial(options_, until);
      } catch (...) {
        release(nullptr);
        throw;
      }
    }
    Failure failure = Failure::kNone;
    try {
      Reply reply = Run(conn.get(), argv, until, failure);
      release(std::move(conn));
      return reply;
    } catch (const ServerError&) {
      release(std::move(conn));
      throw;
    } catch (const Error&) {
      release(nullptr);
      conn.reset();
      // A pooled connection that the server closed while it sat idle: one more try on a fresh one.
      if (failure == Failure::kServerGone && reused && attempt == 0) continue;
      throw;
    }
  }
}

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
