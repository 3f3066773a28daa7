#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <shared_mutex>
#include <unordered_set>
#include <mutex>
#include <thread>

#include "platform/pg/conninfo.h"
#include "platform/pg/pg.h"

namespace orvella::pg {

class Pool::Slot {
 public:
  std::unique_ptr<Connection> conn;
  // Keeps server notices ("relation ... already exists, skipping") off standard error.
  // Declared after conn so that it unregisters before the connection goes.
  std::unique_ptr<pqxx::quiet_errorhandler> quiet;
};

struct Pool::Impl {
  ConnConfig config;
  std::shared_ptr<Watchdog> watchdog;
  mutable std::mutex mu;
  std::condition_variable cv;
  std::deque<std::unique_ptr<Slot>> idle;
  int total = 0;
  bool closed = false;

  void Return(std::unique_ptr<Slot> slot, bool discard) noexcept;
};

namespace {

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
    }
  }
  return std::to_string(secs);
}

// An idle connection whose socket is readable has been closed by the server or received a
// message nobody asked for; either way it is not fit for reuse.
bool IsStale(const pqxx::connection& conn) {
  if (!conn.is_open()) return true;
  int fd = conn.sock();
  if (fd < 0) return true;
  pollfd p{fd, POLLIN, 0};
  int n = ::poll(&p, 1, 0);
  return n != 0;
}

}  // namespace

// ---- the statement watchdog ----

// One thread per pool. A statement normally ends at the server's own statement_timeout; one
// still waiting well after it means the server does not answer at all (stopped, or a network path
// that holds the packets). The watchdog then shuts the connection's socket, so the blocked call
// returns with an error and the connection is discarded. No cancel request is sent: against a
// server that does not answer, it would block as well.
//
// A statement costs two atomic stores on its own connection (its deadline, then none); the
// watchdog looks at every connection of the pool a few times a second.
class Watchdog {
 public:
  static constexpr std::chrono::milliseconds kScanEvery{100};

  ~Watchdog() {
    {
      std::lock_guard lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void Add(Connection* conn) {
    std::lock_guard lk(mu_);
    conns_.insert(conn);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  void Remove(Connection* conn) {
    std::lock_guard lk(mu_);
    conns_.erase(conn);
  }

 private:
  void Run() {
    std::unique_lock lk(mu_);
    while (!stop_) {
      const Clock::rep now = Clock::now().time_since_epoch().count();
      for (Connection* c : conns_) {
        const Clock::rep deadline = c->deadline_.load(std::memory_order_acquire);
        if (deadline == 0 || deadline > now || c->cut()) continue;
        c->MarkCut();
        const int fd = c->sock();
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
      }
      cv_.wait_for(lk, kScanEvery, [&] { return stop_; });
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::unordered_set<Connection*> conns_;
  bool stop_ = false;
  std::thread thread_;
};

StatementWatch::StatementWatch(Connection& conn) {
  if (conn.watchdog() == nullptr || conn.statement_timeout().count() <= 0) return;
  conn_ = &conn;
  // The server's own statement_timeout normally ends the statement first.
  conn.deadline_.store((Clock::now() + conn.statement_timeout() + std::chrono::seconds(2))
                           .time_since_epoch()
                           .count(),
                       std::memory_order_release);
}

StatementWatch::StatementWatch(Connection& conn, Deadline deadline) {
  if (conn.watchdog() == nullptr) return;
  conn_ = &conn;
  conn.deadline_.store(deadline.time_since_epoch().count(), std::memory_order_release);
}

StatementWatch::~StatementWatch() {
  if (conn_ != nullptr) conn_->deadline_.store(0, std::memory_order_release);
}

bool StatementWatch::Fired() const { return conn_ != nullptr && conn_->cut(); }

// ---- Connection ----

namespace {

// Every live pool connection, so a transaction's connection can be told apart from others.
std::shared_mutex g_connections_mu;
std::unordered_set<const pqxx::connection_base*> g_connections;

}  // namespace

Connection::Connection(const std::string& conn_info, std::shared_ptr<Watchdog> watchdog,
                       std::chrono::milliseconds statement_timeout)
    : pqxx::connection(conn_info),
      watchdog_(std::move(watchdog)),
      statement_timeout_(statement_timeout) {
  {
    std::unique_lock lk(g_connections_mu);
    g_connections.insert(this);
  }
  if (watchdog_) watchdog_->Add(this);
}

Connection::~Connection() {
  if (watchdog_) watchdog_->Remove(this);
  std::unique_lock lk(g_connections_mu);
  g_connections.erase(this);
}

Connection* Connection::Of(pqxx::connection_base& conn) {
  std::shared_lock lk(g_connections_mu);
  return g_connections.count(&conn) != 0 ? static_cast<Connection*>(&conn) : nullptr;
}

std::string Connection::Prepared(const std::string& sql, bool may_evict) {
  auto it = names_.find(sql);
  if (it != names_.end()) return it->second;
  if (names_.size() >= kMaxPrepared) {
    if (!may_evict) return "";
    const std::string oldest = std::move(order_.front());
    order_.pop_front();
    auto old = names_.find(oldest);
    const std::string old_name = old->second;
    names_.erase(old);
    unprepare(old_name);
  }
  std::string name = "s" + std::to_string(++next_);
  prepare(name, sql);
  names_.emplace(sql, name);
  order_.push_back(sql);
  return name;
}

// ---- CancelAt ----

struct CancelAt::State {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool fired = false;
  std::thread thread;
};

CancelAt::CancelAt(pqxx::connection_base& conn, Deadline deadline)
    : state_(std::make_shared<State>()) {
  State* s = state_.get();
  s->thread = std::thread([s, &conn, deadline] {
    std::unique_lock lk(s->mu);
    if (s->cv.wait_until(lk, deadline, [s] { return s->done; })) return;
    try {
      conn.cancel_query();
    } catch (const std::exception&) {
    }
    s->fired = true;
  });
}

CancelAt::~CancelAt() { Stop(); }

bool CancelAt::Stop() {
  {
    std::lock_guard lk(state_->mu);
    state_->done = true;
  }
  state_->cv.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
  return state_->fired;
}

// ---- SavepointTx ----

SavepointTx::SavepointTx(pqxx::connection_base& conn)
    : pqxx::internal::namedclass{fullname("transaction",
                                          pqxx::isolation_traits<pqxx::read_committed>::name())},
      basic_transaction(conn, pqxx::isolation_traits<pqxx::read_committed>::name(),
                        pqxx::read_write) {
  Begin();
}

SavepointTx::~SavepointTx() noexcept { End(); }

pqxx::result SavepointTx::do_exec(const char query[]) {
  try {
    return direct_exec(query);
  } catch (...) {
    had_failure_ = true;
    throw;
  }
}

void SavepointTx::do_commit() {
  // The server would answer COMMIT of a failed transaction with ROLLBACK, not an error.
  if (had_failure_) {
    try {
      direct_exec("SELECT 1");
    } catch (const pqxx::sql_error& e) {
      if (e.sqlstate() == "25P02") {
        // libpqxx counts a failed commit as the end of the transaction: end it on the server too,
        // or the connection would go back to the pool inside it.
        direct_exec("ROLLBACK");
        throw pqxx::failure("commit: the transaction had failed and was rolled back");
      }
      throw;
    }
  }
  try {
    direct_exec("COMMIT");
  } catch (const std::exception& e) {
    if (!conn().is_open()) {
      throw pqxx::in_doubt_error(std::string("connection lost while committing: ") + e.what());
    }
    throw;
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
  impl_->watchdog = std::make_shared<Watchdog>();
  if (options.max_conns > 0) {
    max_conns_ = options.max_conns;
  } else {
    max_conns_ = impl_->config.pool_max_conns.value_or(kDefaultMaxConns);
  }
}

Pool::Conn Pool::Acquire() {
  try {
    return Acquire(DeadlineIn(options_.acquire_wait));
  } catch (const DeadlineExceeded&) {
    throw PoolBusy();
  }
}

Pool::~Pool() { Close(); }

void Pool::Close() {
  std::deque<std::unique_ptr<Slot>> closing;
  {
    std::lock_guard lk(impl_->mu);
    impl_->closed = true;
    impl_->total -= static_cast<int>(impl_->idle.size());
    closing.swap(impl_->idle);
  }
  impl_->cv.notify_all();
}

bool Pool::IsClosed() const {
  std::lock_guard lk(impl_->mu);
  return impl_->closed;
}

Pool::Stats Pool::GetStats() const {
  std::lock_guard lk(impl_->mu);
  return Stats{impl_->total, static_cast<int>(impl_->idle.size())};
}

void Pool::Impl::Return(std::unique_ptr<Slot> slot, bool discard) noexcept {
  std::unique_ptr<Slot> dropped;  // closed after the lock is let go
  {
    std::lock_guard lk(mu);
    if (discard || closed || !slot->conn->is_open() || slot->conn->cut()) {
      --total;
      dropped = std::move(slot);
    } else {
      idle.push_back(std::move(slot));
    }
  }
  cv.notify_one();
}

Pool::Conn Pool::Acquire(Deadline deadline) {
  std::vector<std::unique_ptr<Slot>> stale;  // closed after the lock is let go
  std::unique_lock lk(impl_->mu);
  while (true) {
    if (impl_->closed) throw std::runtime_error("pool closed");
    if (Clock::now() >= deadline) throw DeadlineExceeded();
    while (!impl_->idle.empty()) {
      std::unique_ptr<Slot> slot = std::move(impl_->idle.back());
      impl_->idle.pop_back();
      if (IsStale(*slot->conn)) {
        --impl_->total;
        stale.push_back(std::move(slot));
        continue;
      }
      return Conn(impl_, std::move(slot));
    }
    if (impl_->total < max_conns_) {
      ++impl_->total;
      lk.unlock();
      auto slot = std::make_unique<Slot>();
      try {
        std::map<std::string, std::string> extra{
            {"connect_timeout", ConnectTimeout(impl_->config, deadline)}};
        if (options_.statement_timeout.count() > 0) {
          // The server ends a statement that runs too long by itself.
          std::string opts = impl_->config.Get("options");
          if (!opts.empty()) opts += ' ';
          opts += "-c statement_timeout=" + std::to_string(options_.statement_timeout.count());
          extra["options"] = opts;
        }
        std::string info = impl_->config.ConnInfo({extra.begin(), extra.end()});
        try {
          slot->conn =
              std::make_unique<Connection>(info, impl_->watchdog, options_.statement_timeout);
        } catch (const pqxx::broken_connection& e) {
          throw pqxx::broken_connection(ErrorMessage(e));
        }
        slot->quiet = std::make_unique<pqxx::quiet_errorhandler>(*slot->conn);
        // A broken connection must stay broken: a silent reconnect would lose session state
        // such as advisory locks.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        slot->conn->inhibit_reactivation(true);
#pragma GCC diagnostic pop
      } catch (...) {
        lk.lock();
        --impl_->total;
        lk.unlock();
        impl_->cv.notify_one();
        throw;
      }
      lk.lock();
      if (impl_->closed) {
        --impl_->total;
        stale.push_back(std::move(slot));
        continue;  // throws "pool closed"
      }
      return Conn(impl_, std::move(slot));
    }
    impl_->cv.wait_until(lk, deadline);
  }
}

void Pool::Ping(Deadline deadline) {
  Conn conn = Acquire(deadline);
  std::exception_ptr failure;
  // At the deadline the connection is cut (a cancel request would wait on a server that does
  // not answer as well); a cut connection is discarded.
  StatementWatch watch(*conn, deadline);
  try {
    pqxx::nontransaction tx(*conn);
    tx.exec("SELECT 1");
  } catch (...) {
    failure = std::current_exception();
  }
  if (watch.Fired()) conn.Discard();
  if (!failure) return;
  if (Clock::now() >= deadline) throw DeadlineExceeded();
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    throw std::runtime_error(ErrorMessage(e));
  }
}

}  // namespace orvella::pg
