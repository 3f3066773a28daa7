#include <poll.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/pg/conninfo.h"
#include "platform/pg/pg.h"

namespace orvella::pg {

class Pool::Slot {
 public:
  std::unique_ptr<pqxx::connection> conn;
  // Keeps server notices ("relation ... already exists, skipping") off standard error.
  // Declared after conn so that it unregisters before the connection goes.
  std::unique_ptr<pqxx::quiet_errorhandler> quiet;
};

struct Pool::Impl {
  ConnConfig config;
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

Pool::Pool(const std::string& conn_string, int max_conns) : impl_(std::make_shared<Impl>()) {
  impl_->config = ParseConnString(conn_string);
  if (max_conns > 0) {
    max_conns_ = max_conns;
  } else {
    max_conns_ = impl_->config.pool_max_conns.value_or(kDefaultMaxConns);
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
    if (discard || closed || !slot->conn->is_open()) {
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
        std::string info =
            impl_->config.ConnInfo({{"connect_timeout", ConnectTimeout(impl_->config, deadline)}});
        try {
          slot->conn = std::make_unique<pqxx::connection>(info);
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
  CancelAt cancel(*conn, deadline);
  try {
    pqxx::nontransaction tx(*conn);
    tx.exec("SELECT 1");
  } catch (...) {
    failure = std::current_exception();
  }
  // A connection that was sent a cancel request may see it land on its next statement.
  if (cancel.Stop()) conn.Discard();
  if (!failure) return;
  if (Clock::now() >= deadline) throw DeadlineExceeded();
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    throw std::runtime_error(ErrorMessage(e));
  }
}

}  // namespace orvella::pg
