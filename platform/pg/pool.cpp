#include <poll.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/log/log.h"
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
      log::Warn("connect_timeout is not a number", {{"connect_timeout", given}});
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

// The connections of one loop. Its fibers take and return them; a fiber of another loop (or a
// thread outside the loops) that finds none idle of its own takes an idle one from here and
// moves it to its own side, so the lock is almost always the owner's alone.
struct Shard {
  std::mutex mu;
  std::vector<std::unique_ptr<Pool::Slot>> idle;  // under mu
  int count = 0;                                  // open, leased or idle; under mu
  // idle.size(), for a look from elsewhere without the lock.
  std::atomic<int> idle_count{0};
  // The batch (Pool::Send) each fiber has open; the loop's thread only.
  std::unordered_map<fiber::Fiber*, std::weak_ptr<Pending::Batch>> batches;
};

// A fiber waiting for a connection: woken on its own loop when one is given back or a place in
// the pool comes free anywhere, or at its deadline.
struct Waiter {
  fiber::Fiber* fiber = nullptr;
  fiber::Loop* loop = nullptr;
  bool resumed =
      false;  // on the waiter's loop only: whichever wakes it first, the other does nothing
  bool signalled = false;  // under Impl::wait_mu: taken off the queue by a wake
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
  std::atomic<int> shared_idle{0};  // idle.size(), for a look without the lock

  std::array<std::atomic<Shard*>, kMaxLoops> shards{};
  std::atomic<int> shard_end{0};  // one past the highest loop index with a shard

  // Fibers waiting for a connection, oldest first, whatever their loop.
  std::mutex wait_mu;
  std::deque<std::shared_ptr<Waiter>> waiters;  // under wait_mu
  std::atomic<int> waiting{0};                  // waiters.size()

  ~Impl() {
    // The loops may be gone: a watch outlives its loop safely.
    for (auto& s : shards) delete s.load();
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
    const Deadline attempt =
        std::max(deadline, Clock::now() + std::chrono::seconds(std::stoi(secs)));
    slot->conn = std::make_unique<Connection>(Info(deadline), attempt, options.statement_timeout);
    return slot;
  }

  Shard& ShardOf(fiber::Loop& loop) {
    const int i = loop.Index();
    Shard* sh = shards[static_cast<size_t>(i)].load(std::memory_order_acquire);
    if (sh == nullptr) {
      // Only the loop's own thread makes its shard.
      sh = new Shard();
      shards[static_cast<size_t>(i)].store(sh, std::memory_order_release);
      int end = shard_end.load();
      while (end < i + 1 && !shard_end.compare_exchange_weak(end, i + 1)) {
      }
    }
    return *sh;
  }

  // What a loop opens of its own before it looks for idle connections elsewhere.
  int ShardCap(const fiber::Loop& loop) const {
    const int n = std::max(1, loop.Count());
    return std::max(1, (max_conns + n - 1) / n);
  }

  // A place in the pool came free (a connection closed): a waiter may open one.
  void Dropped() {
    total.fetch_sub(1);
    WakeOne();
  }
  // Wakes the oldest waiting fiber, if any: a connection was given back or a place came free.
  void WakeOne();

  void Return(std::unique_ptr<Slot> slot, bool discard) noexcept;
  std::unique_ptr<Slot> AcquireShared(Deadline deadline);
  std::unique_ptr<Slot> AcquireLocal(fiber::Fiber& f, Deadline deadline);
  // An idle connection of the loop's own, fit for use.
  std::unique_ptr<Slot> TakeOwn(Shard& sh);
  // An idle connection of another loop or of the shared set, moved to `loop` and its shard `to`
  // (null: from the loops to the shared set).
  std::unique_ptr<Slot> TakeElsewhere(fiber::Loop* loop, Shard* to);
  // Opens a connection of the loop, counted in its shard.
  std::unique_ptr<Slot> OpenFor(fiber::Loop& loop, Shard& sh, Deadline deadline);
  std::shared_ptr<Waiter> Enqueue(fiber::Fiber& f);
  // Takes the waiter off the queue; false when a wake already had (it is owed that wake).
  bool Dequeue(const std::shared_ptr<Waiter>& w);
};

void Pool::Impl::WakeOne() {
  // A waiter counts itself before its last look at the idle connections and the free places,
  // and a connection or a place is given back before this look: one of the two sees the other.
  if (waiting.load() == 0) return;
  std::shared_ptr<Waiter> w;
  {
    std::lock_guard lk(wait_mu);
    if (waiters.empty()) return;
    w = std::move(waiters.front());
    waiters.pop_front();
    waiting.fetch_sub(1);
    w->signalled = true;
  }
  w->loop->Post([w] {
    if (w->resumed) return;
    w->resumed = true;
    w->fiber->Resume();
  });
}

std::shared_ptr<Waiter> Pool::Impl::Enqueue(fiber::Fiber& f) {
  auto w = std::make_shared<Waiter>();
  w->fiber = &f;
  w->loop = &f.loop();
  std::lock_guard lk(wait_mu);
  waiters.push_back(w);
  waiting.fetch_add(1);
  return w;
}

bool Pool::Impl::Dequeue(const std::shared_ptr<Waiter>& w) {
  w->resumed = true;
  std::lock_guard lk(wait_mu);
  if (w->signalled) return false;
  for (auto it = waiters.begin(); it != waiters.end(); ++it) {
    if (*it == w) {
      waiters.erase(it);
      waiting.fetch_sub(1);
      break;
    }
  }
  return true;
}

void Pool::Impl::Return(std::unique_ptr<Slot> slot, bool discard) noexcept {
  const bool keep = !discard && !closed.load() && slot->conn->is_open() && slot->conn->Idle() &&
                    !slot->conn->InTransaction();
  if (slot->loop >= 0) {
    Shard* sh = shards[static_cast<size_t>(slot->loop)].load(std::memory_order_acquire);
    if (keep) {
      slot->idle_since = Clock::now();
      std::lock_guard lk(sh->mu);
      sh->idle.push_back(std::move(slot));
      sh->idle_count.fetch_add(1);
    } else {
      {
        std::lock_guard lk(sh->mu);
        --sh->count;
      }
      slot.reset();
      total.fetch_sub(1);
    }
    WakeOne();
    return;
  }
  std::unique_ptr<Slot> dropped;  // closed after the lock is let go
  {
    std::lock_guard lk(mu);
    if (keep) {
      slot->idle_since = Clock::now();
      idle.push_back(std::move(slot));
      shared_idle.fetch_add(1);
    } else {
      --shared_total;
      total.fetch_sub(1);
      dropped = std::move(slot);
    }
  }
  cv.notify_one();
  WakeOne();
}

std::unique_ptr<Pool::Slot> Pool::Impl::TakeOwn(Shard& sh) {
  const auto now = Clock::now();
  while (true) {
    std::unique_ptr<Slot> slot;
    {
      std::lock_guard lk(sh.mu);
      if (sh.idle.empty()) return nullptr;
      slot = std::move(sh.idle.back());
      sh.idle.pop_back();
      sh.idle_count.fetch_sub(1);
      if (now - slot->idle_since < kCheckIdleAfter || !IsStale(*slot->conn)) return slot;
      --sh.count;
    }
    slot.reset();
    Dropped();
  }
}

std::unique_ptr<Pool::Slot> Pool::Impl::TakeElsewhere(fiber::Loop* loop, Shard* to) {
  std::unique_ptr<Slot> slot;
  const int end = shard_end.load();
  const int first = loop != nullptr ? loop->Index() + 1 : 0;  // spreads the loops' looks
  for (int k = 0; k < end && !slot; ++k) {
    Shard* sh = shards[static_cast<size_t>((first + k) % end)].load(std::memory_order_acquire);
    if (sh == nullptr || sh == to) continue;
    while (!slot && sh->idle_count.load() > 0) {
      {
        std::lock_guard lk(sh->mu);
        if (sh->idle.empty()) break;
        slot = std::move(sh->idle.back());
        sh->idle.pop_back();
        sh->idle_count.fetch_sub(1);
        --sh->count;
      }
      if (IsStale(*slot->conn)) {
        slot.reset();
        Dropped();
      }
    }
  }
  while (!slot && to != nullptr && shared_idle.load() > 0) {
    {
      std::lock_guard lk(mu);
      if (idle.empty()) break;
      slot = std::move(idle.back());
      idle.pop_back();
      shared_idle.fetch_sub(1);
      --shared_total;
    }
    if (IsStale(*slot->conn)) {
      slot.reset();
      Dropped();
    }
  }
  if (!slot) return nullptr;
  slot->conn->MoveToLoop(loop);
  if (to != nullptr) {
    slot->loop = loop->Index();
    std::lock_guard lk(to->mu);
    ++to->count;
  } else {
    slot->loop = -1;
    std::lock_guard lk(mu);
    ++shared_total;
  }
  return slot;
}

std::unique_ptr<Pool::Slot> Pool::Impl::OpenFor(fiber::Loop& loop, Shard& sh, Deadline deadline) {
  try {
    return Open(deadline, loop.Index());
  } catch (...) {
    {
      std::lock_guard lk(sh.mu);
      --sh.count;
    }
    Dropped();
    throw;
  }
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
      shared_idle.fetch_sub(1);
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
        lk.unlock();
        cv.notify_one();
        Dropped();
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
    // The pool is full: an idle connection of a loop serves as well.
    lk.unlock();
    std::unique_ptr<Slot> moved = TakeElsewhere(nullptr, nullptr);
    lk.lock();
    if (moved) return moved;
    // Connections may come free anywhere: look again now and then.
    cv.wait_until(lk, std::min(deadline, Clock::now() + std::chrono::milliseconds(50)));
  }
}

// A loop takes, in turn: an idle connection of its own; a new one while it is below its share;
// an idle one of another loop or of the shared set; a new one while the pool has room. Only
// when the pool is full and nothing is idle anywhere does the fiber wait, until a connection is
// given back or a place comes free, wherever that is.
std::unique_ptr<Pool::Slot> Pool::Impl::AcquireLocal(fiber::Fiber& f, Deadline deadline) {
  fiber::Loop& loop = f.loop();
  Shard& sh = ShardOf(loop);
  const int cap = ShardCap(loop);
  std::shared_ptr<Waiter> w;  // queued: a connection given back from now on wakes it
  bool owed = false;          // a wake came that this fiber has not used yet
  auto leave = [&] {
    if (w && !Dequeue(w)) owed = true;
    w.reset();
  };
  // A fiber that gives up passes on a wake meant for it.
  auto give_up = [&] {
    leave();
    if (owed) WakeOne();
  };
  while (true) {
    if (closed.load()) {
      give_up();
      throw std::runtime_error("pool closed");
    }
    if (Clock::now() >= deadline) {
      give_up();
      throw DeadlineExceeded();
    }
    if (std::unique_ptr<Slot> slot = TakeOwn(sh)) {
      leave();
      return slot;
    }
    bool open = false;
    {
      std::lock_guard lk(sh.mu);
      if (sh.count < cap && Reserve()) {
        ++sh.count;
        open = true;
      }
    }
    if (!open) {
      if (std::unique_ptr<Slot> slot = TakeElsewhere(&loop, &sh)) {
        leave();
        return slot;
      }
      if (Reserve()) {
        std::lock_guard lk(sh.mu);
        ++sh.count;
        open = true;
      }
    }
    if (open) {
      leave();
      return OpenFor(loop, sh, deadline);
    }
    if (!w) {
      // Queued first, then one more look: what is given back meanwhile is seen either way. A
      // wake that found nothing left has been used.
      w = Enqueue(f);
      owed = false;
      continue;
    }
    loop.At(deadline, [w] {
      if (w->resumed) return;
      w->resumed = true;
      w->fiber->Resume();
    });
    f.Suspend();
    leave();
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
  if (f != nullptr && f->loop().Index() >= 0 && f->loop().Index() < static_cast<int>(kMaxLoops)) {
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
    impl_->shared_idle.store(0);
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
      std::lock_guard lk(sh->mu);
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
      } catch (const std::exception& e) {
        log::Warn("unread results not drained, connection dropped", {{"error", ErrorMessage(e)}});
        conn.Discard();
      } catch (...) {
        log::Warn("unread results not drained, connection dropped", {{"error", "unknown error"}});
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
