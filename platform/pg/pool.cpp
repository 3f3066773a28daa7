#include <poll.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/pg/conninfo.h"
#include "platform/pg/pg.h"

namespace orvella::pg {

namespace {

constexpr size_t kMaxLoops = 256;
// An idle connection unused for this long is checked before reuse (a poll(2) for a closed or
// unexpected socket); one reused sooner goes out at once, and a failure shows in its statement.
constexpr std::chrono::milliseconds kCheckIdleAfter{1000};

// libpq waits at least 2 seconds per attempt; a deadline rounds up to whole seconds.
std::string ConnectTimeout(const ConnConfig& cfg, Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  long long secs = std::max<long long>(2, (left.count() + 999) / 1000);
  std::string given = cfg.Get("connect_timeout");
  if (!given.empty()) {
    try {
      long long g = std::stoll(given);
      if (g > 0 && g < secs) secs = std::max<long long>(2, g);
    } catch (const std::exception&) {
      // a connect_timeout that is not a number leaves the deadline's own
    }
  }
  return std::to_string(secs);
}

// An idle connection whose socket is readable has been closed by the server or received a
// message nobody asked for; either way it is not fit for reuse.
bool IsStale(const Connection& conn) {
  if (!conn.is_open() || !conn.Idle()) return true;
  int fd = conn.sock();
  if (fd < 0) return true;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) != 0;
}

}  // namespace

struct Pool::Slot {
  std::unique_ptr<Connection> conn;
  Clock::time_point idle_since;
  int loop = -1;  // the loop whose connection it is; -1: shared
};

// The connections of one loop: touched only on the loop's thread, so no lock.
struct Shard {
  struct Waiter {
    fiber::Fiber* fiber = nullptr;
    bool resumed = false;
  };
  fiber::Loop* loop = nullptr;
  std::vector<std::unique_ptr<Pool::Slot>> idle;
  int count = 0;  // open, leased or idle
  std::deque<std::shared_ptr<Waiter>> waiters;
  // The batch (Pool::Send) each fiber has open.
  std::unordered_map<fiber::Fiber*, std::weak_ptr<Pending::Batch>> batches;

  void WakeOne() {
    while (!waiters.empty()) {
      std::shared_ptr<Waiter> w = std::move(waiters.front());
      waiters.pop_front();
      if (w->resumed) continue;
      loop->Post([w] {
        if (w->resumed) return;
        w->resumed = true;
        w->fiber->Resume();
      });
      return;
    }
  }
};

struct Pool::Impl {
  ConnConfig config;
  PoolOptions options;
  int max_conns = 0;
  std::atomic<int> total{0};  // every open connection, shared or a loop's
  std::atomic<bool> closed{false};

  mutable std::mutex mu;
  std::condition_variable cv;
  std::deque<std::unique_ptr<Slot>> idle;  // shared connections
  int shared_total = 0;

  std::array<std::atomic<Shard*>, kMaxLoops> shards{};

  ~Impl() {
    for (auto& s : shards) {
      Shard* sh = s.load();
      if (sh == nullptr) continue;
      // The loops may be gone: their descriptor watches are let go without them.
      for (auto& slot : sh->idle) slot->conn->AbandonWatch();
      delete sh;
    }
  }

  bool Reserve() {
    int n = total.load();
    while (n < max_conns) {
      if (total.compare_exchange_weak(n, n + 1)) return true;
    }
    return false;
  }

  std::string Info(Deadline deadline) const {
    std::map<std::string, std::string> extra{{"connect_timeout", ConnectTimeout(config, deadline)}};
    if (options.statement_timeout.count() > 0) {
      // The server ends a statement that runs too long by itself.
      std::string opts = config.Get("options");
      if (!opts.empty()) opts += ' ';
      opts += "-c statement_timeout=" + std::to_string(options.statement_timeout.count());
      extra["options"] = opts;
    }
    return config.ConnInfo({extra.begin(), extra.end()});
  }

  std::unique_ptr<Slot> Open(Deadline deadline, int loop) {
    auto slot = std::make_unique<Slot>();
    slot->loop = loop;
    // An attempt has at least libpq's connect_timeout (whole seconds, 2 at least), as a blocking
    // connect would.
    const std::string secs = ConnectTimeout(config, deadline);
    const Deadline attempt = std::max(deadline, Clock::now() + std::chrono::seconds(std::stoi(secs)));
    slot->conn = std::make_unique<Connection>(Info(deadline), attempt, options.statement_timeout);
    return slot;
  }

  Shard& ShardOf(fiber::Loop& loop) {
    const int i = loop.Index();
    Shard* sh = shards[static_cast<size_t>(i)].load(std::memory_order_acquire);
    if (sh == nullptr) {
      sh = new Shard();
      sh->loop = &loop;
      shards[static_cast<size_t>(i)].store(sh, std::memory_order_release);
    }
    return *sh;
  }

  int ShardCap(const fiber::Loop& loop) const {
    const int n = std::max(1, loop.Count());
    return std::max(1, (max_conns + n - 1) / n);
  }

  void Return(std::unique_ptr<Slot> slot, bool discard) noexcept;
  std::unique_ptr<Slot> AcquireShared(Deadline deadline);
  std::unique_ptr<Slot> AcquireLocal(fiber::Fiber& f, Deadline deadline);
};

void Pool::Impl::Return(std::unique_ptr<Slot> slot, bool discard) noexcept {
  const bool keep = !discard && !closed.load() && slot->conn->is_open() && slot->conn->Idle() &&
                    !slot->conn->InTransaction();
  if (slot->loop >= 0) {
    Shard* sh = shards[static_cast<size_t>(slot->loop)].load(std::memory_order_acquire);
    if (keep) {
      slot->idle_since = Clock::now();
      sh->idle.push_back(std::move(slot));
    } else {
      --sh->count;
      total.fetch_sub(1);
      slot.reset();
    }
    sh->WakeOne();
    return;
  }
  std::unique_ptr<Slot> dropped;  // closed after the lock is let go
  {
    std::lock_guard lk(mu);
    if (keep) {
      slot->idle_since = Clock::now();
      idle.push_back(std::move(slot));
    } else {
      --shared_total;
      total.fetch_sub(1);
      dropped = std::move(slot);
    }
  }
  cv.notify_one();
}

std::unique_ptr<Pool::Slot> Pool::Impl::AcquireShared(Deadline deadline) {
  std::vector<std::unique_ptr<Slot>> stale;  // closed after the lock is let go
  std::unique_lock lk(mu);
  while (true) {
    if (closed.load()) throw std::runtime_error("pool closed");
    if (Clock::now() >= deadline) throw DeadlineExceeded();
    while (!idle.empty()) {
      std::unique_ptr<Slot> slot = std::move(idle.back());
      idle.pop_back();
      if (IsStale(*slot->conn)) {
        --shared_total;
        total.fetch_sub(1);
        stale.push_back(std::move(slot));
        continue;
      }
      return slot;
    }
    if (Reserve()) {
      ++shared_total;
      lk.unlock();
      std::unique_ptr<Slot> slot;
      try {
        slot = Open(deadline, -1);
      } catch (...) {
        lk.lock();
        --shared_total;
        total.fetch_sub(1);
        lk.unlock();
        cv.notify_one();
        throw;
      }
      lk.lock();
      if (closed.load()) {
        --shared_total;
        total.fetch_sub(1);
        stale.push_back(std::move(slot));
        continue;  // throws "pool closed"
      }
      return slot;
    }
    // Connections of the loops may come free too: look again now and then.
    cv.wait_until(lk, std::min(deadline, Clock::now() + std::chrono::milliseconds(50)));
  }
}

std::unique_ptr<Pool::Slot> Pool::Impl::AcquireLocal(fiber::Fiber& f, Deadline deadline) {
  fiber::Loop& loop = f.loop();
  Shard& sh = ShardOf(loop);
  const int cap = ShardCap(loop);
  while (true) {
    if (closed.load()) throw std::runtime_error("pool closed");
    const auto now = Clock::now();
    if (now >= deadline) throw DeadlineExceeded();
    while (!sh.idle.empty()) {
      std::unique_ptr<Slot> slot = std::move(sh.idle.back());
      sh.idle.pop_back();
      if (now - slot->idle_since >= kCheckIdleAfter && IsStale(*slot->conn)) {
        --sh.count;
        total.fetch_sub(1);
        continue;
      }
      return slot;
    }
    if (sh.count < cap && Reserve()) {
      ++sh.count;
      try {
        return Open(deadline, loop.Index());
      } catch (...) {
        --sh.count;
        total.fetch_sub(1);
        sh.WakeOne();
        throw;
      }
    }
    auto w = std::make_shared<Shard::Waiter>();
    w->fiber = &f;
    sh.waiters.push_back(w);
    // Below the loop's share, a place may come free elsewhere in the pool: look again soon.
    const Deadline wake =
        sh.count < cap ? std::min(deadline, now + std::chrono::milliseconds(50)) : deadline;
    loop.At(wake, [w] {
      if (w->resumed) return;
      w->resumed = true;
      w->fiber->Resume();
    });
    f.Suspend();
    w->resumed = true;  // whichever woke it, the other does nothing
  }
}

// ---- Conn ----

Pool::Conn::Conn() = default;

Pool::Conn::Conn(std::shared_ptr<Impl> pool, std::unique_ptr<Slot> slot)
    : pool_(std::move(pool)), slot_(std::move(slot)), conn_(slot_->conn.get()) {}

Pool::Conn::Conn(Conn&& other) noexcept
    : pool_(std::move(other.pool_)),
      slot_(std::move(other.slot_)),
      conn_(std::exchange(other.conn_, nullptr)) {}

Pool::Conn& Pool::Conn::operator=(Conn&& other) noexcept {
  if (this != &other) {
    Release();
    pool_ = std::move(other.pool_);
    slot_ = std::move(other.slot_);
    conn_ = std::exchange(other.conn_, nullptr);
  }
  return *this;
}

Pool::Conn::~Conn() { Release(); }

void Pool::Conn::Release() {
  if (slot_) pool_->Return(std::move(slot_), false);
  pool_ = nullptr;
  conn_ = nullptr;
}

void Pool::Conn::Discard() {
  if (slot_) pool_->Return(std::move(slot_), true);
  pool_ = nullptr;
  conn_ = nullptr;
}

// ---- Pool ----

Pool::Pool(const std::string& conn_string, int max_conns)
    : Pool(conn_string, PoolOptions{.max_conns = max_conns}) {}

Pool::Pool(const std::string& conn_string, PoolOptions options)
    : options_(options), impl_(std::make_shared<Impl>()) {
  impl_->config = ParseConnString(conn_string);
  impl_->options = options;
  if (options.max_conns > 0) {
    max_conns_ = options.max_conns;
  } else {
    max_conns_ = impl_->config.pool_max_conns.value_or(kDefaultMaxConns);
  }
  impl_->max_conns = max_conns_;
}

Pool::~Pool() { Close(); }

Pool::Conn Pool::Acquire() {
  try {
    return Acquire(DeadlineIn(options_.acquire_wait));
  } catch (const DeadlineExceeded&) {
    throw PoolBusy();
  }
}

Pool::Conn Pool::Acquire(Deadline deadline) {
  fiber::Fiber* f = fiber::Current();
  if (f != nullptr && f->loop().Index() >= 0 &&
      f->loop().Index() < static_cast<int>(kMaxLoops)) {
    return Conn(impl_, impl_->AcquireLocal(*f, deadline));
  }
  return Conn(impl_, impl_->AcquireShared(deadline));
}

void Pool::Close() {
  std::deque<std::unique_ptr<Slot>> closing;
  {
    std::lock_guard lk(impl_->mu);
    impl_->closed.store(true);
    impl_->shared_total -= static_cast<int>(impl_->idle.size());
    impl_->total.fetch_sub(static_cast<int>(impl_->idle.size()));
    closing.swap(impl_->idle);
  }
  impl_->cv.notify_all();
}

bool Pool::IsClosed() const { return impl_->closed.load(); }

Pool::Stats Pool::GetStats() const {
  Stats s;
  {
    std::lock_guard lk(impl_->mu);
    s = Stats{impl_->shared_total, static_cast<int>(impl_->idle.size())};
  }
  if (fiber::Fiber* f = fiber::Current()) {
    if (Shard* sh = impl_->shards[static_cast<size_t>(f->loop().Index())].load()) {
      s.total += sh->count;
      s.idle += static_cast<int>(sh->idle.size());
    }
  }
  return s;
}

void Pool::Ping(Deadline deadline) {
  Conn conn = Acquire(deadline);
  std::exception_ptr failure;
  try {
    // At the deadline the connection is cut (a cancel request would wait on a server that does
    // not answer as well); a cut connection is discarded.
    Connection::DeadlineScope scope(*conn, deadline);
    conn->Exec("SELECT 1", Params(), true);
  } catch (...) {
    failure = std::current_exception();
  }
  if (conn->cut()) conn.Discard();
  if (!failure) return;
  if (Clock::now() >= deadline) throw DeadlineExceeded();
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    throw std::runtime_error(ErrorMessage(e));
  }
}

// ---- pipelined statements ----

struct Pending::Batch {
  Pool::Conn conn;
  Shard* shard = nullptr;
  fiber::Fiber* fiber = nullptr;
  ~Batch() {
    // Results nobody read are read and dropped, so the connection goes back ready.
    if (conn) {
      try {
        conn->Drain();
      } catch (...) {
        conn.Discard();
      }
    }
    if (shard != nullptr) {
      auto it = shard->batches.find(fiber);
      if (it != shard->batches.end() && it->second.expired()) shard->batches.erase(it);
    }
  }
};

Pending& Pending::operator=(Pending&& other) noexcept {
  if (this != &other) {
    if (batch_ && batch_->conn) batch_->conn->Drop(ticket_);
    batch_ = std::move(other.batch_);
    ticket_ = other.ticket_;
  }
  return *this;
}

Pending::~Pending() {
  if (batch_ && batch_->conn) batch_->conn->Drop(ticket_);
}

Result Pending::Get() {
  if (!batch_) throw Failure("statement result already read");
  std::shared_ptr<Batch> b = std::move(batch_);
  return b->conn->Await(ticket_);
}

std::shared_ptr<Pending::Batch> Pool::OpenBatch() {
  fiber::Fiber* f = fiber::Current();
  if (f == nullptr) return nullptr;
  const int i = f->loop().Index();
  if (i < 0 || i >= static_cast<int>(kMaxLoops)) return nullptr;
  Shard* sh = impl_->shards[static_cast<size_t>(i)].load(std::memory_order_acquire);
  if (sh == nullptr) return nullptr;
  auto it = sh->batches.find(f);
  if (it == sh->batches.end()) return nullptr;
  std::shared_ptr<Pending::Batch> b = it->second.lock();
  if (!b || !b->conn || b->conn->cut()) return nullptr;
  return b;
}

Result Pool::RunIn(Pending::Batch& b, const std::string& sql, const Params& params) {
  return b.conn->Exec(sql, params, true);
}

Pending Pool::SendParams(const std::string& sql, const Params& params, bool join) {
  std::shared_ptr<Pending::Batch> b = OpenBatch();
  if (!b) {
    b = std::make_shared<Pending::Batch>();
    b->conn = Acquire();
    if (fiber::Fiber* f = fiber::Current(); f != nullptr && b->conn.slot_->loop >= 0) {
      Shard* sh = impl_->shards[static_cast<size_t>(b->conn.slot_->loop)].load();
      b->shard = sh;
      b->fiber = f;
      sh->batches[f] = b;
    }
  }
  // Goes out in one write with the fiber's next statement (see Connection::Send).
  Connection::Ticket t =
      join ? b->conn->SendJoined(sql, params) : b->conn->Send(sql, params, true, true);
  return Pending(std::move(b), t);
}

}  // namespace orvella::pg
