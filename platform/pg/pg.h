// PostgreSQL connection pool over libpqxx, with helpers for one-statement use and transactions.
//
//   pg::Pool pool(url);                              // parses the URL; connects on first use
//   auto rows = pool.Query("SELECT id FROM users WHERE role = $1", role);
//   pool.WithTx([&](pqxx::work& tx) { tx.exec_params("UPDATE ...", a, b); });
//
// SQL text carries $1..$n placeholders and values are always bound, never spliced.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <pqxx/pqxx>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/pg/errors.h"

// std::optional binds NULL when empty (libpqxx does that); this adds std::string_view.
namespace pqxx {
template <>
struct string_traits<std::string_view> {
  static constexpr const char* name() noexcept { return "std::string_view"; }
  static constexpr bool has_null() noexcept { return false; }
  static bool is_null(std::string_view) { return false; }
  [[noreturn]] static std::string_view null() { internal::throw_null_conversion(name()); }
  static std::string to_string(std::string_view v) { return std::string(v); }
};
}  // namespace pqxx

namespace orvella::pg {

// A statement parameter list built at run time; the n-th value added is bound to $n.
class Args {
 public:
  // Adds a value (an empty std::optional or a null pointer binds NULL); returns its placeholder
  // number.
  template <typename T>
  int Add(const T& value) {
    if (pqxx::string_traits<T>::is_null(value)) {
      values_.emplace_back(std::nullopt);
    } else {
      values_.emplace_back(pqxx::to_string(value));
    }
    return static_cast<int>(values_.size());
  }
  int Add(const char* value) {
    if (value == nullptr) return AddNull();
    return Add(std::string(value));
  }
  int AddNull() {
    values_.emplace_back(std::nullopt);
    return static_cast<int>(values_.size());
  }
  // The placeholder number the next value will get.
  int Next() const { return static_cast<int>(values_.size()) + 1; }
  size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  const std::vector<std::optional<std::string>>& values() const { return values_; }

  // For pqxx's exec_params: tx.exec_params(sql, args.Bind()). The result refers to this object.
  auto Bind() const {
    pointers_.clear();
    for (const auto& v : values_) pointers_.push_back(v ? v->c_str() : nullptr);
    return pqxx::prepare::make_dynamic_params(pointers_);
  }

 private:
  std::vector<std::optional<std::string>> values_;
  mutable std::vector<const char*> pointers_;
};

namespace internal {
template <typename T>
decltype(auto) BindArg(T&& v) {
  if constexpr (std::is_same_v<std::decay_t<T>, Args>) {
    return v.Bind();
  } else {
    return std::forward<T>(v);
  }
}
}  // namespace internal

class Watchdog;

// A pool connection: a libpqxx connection that remembers the statements it has prepared, so each
// distinct SQL text is parsed and planned once per connection and then reused.
class Connection : public pqxx::connection {
 public:
  static constexpr size_t kMaxPrepared = 256;

  Connection(const std::string& conn_info, std::shared_ptr<Watchdog> watchdog,
             std::chrono::milliseconds statement_timeout);
  ~Connection();

  // The name of the prepared statement of `sql`, defining it on first use. When the connection
  // already holds kMaxPrepared statements, the oldest is dropped first if `may_evict` (only
  // outside a transaction block), else "" (run the statement unnamed).
  std::string Prepared(const std::string& sql, bool may_evict);

  // The pool connection behind a transaction's connection, or null for any other connection.
  static Connection* Of(pqxx::connection_base& conn);

  Watchdog* watchdog() const { return watchdog_.get(); }
  std::chrono::milliseconds statement_timeout() const { return statement_timeout_; }
  // Whether the watchdog cut this connection (it is then never reused).
  bool cut() const { return cut_.load(); }
  void MarkCut() { cut_.store(true); }

 private:
  friend class Watchdog;
  friend class StatementWatch;
  std::atomic<bool> cut_{false};
  // Steady-clock ticks by which the running statement must end; 0 while none runs.
  std::atomic<std::chrono::steady_clock::rep> deadline_{0};
  std::shared_ptr<Watchdog> watchdog_;
  std::chrono::milliseconds statement_timeout_;
  std::unordered_map<std::string, std::string> names_;  // SQL text -> statement name
  std::deque<std::string> order_;                       // SQL texts, oldest first
  uint64_t next_ = 0;
};

// Watches one statement on a pool connection: past its deadline the watchdog cancels it, and
// when the server does not give up within a grace period the connection's socket is shut so the
// waiting call returns. Fired() tells whether either happened.
class StatementWatch {
 public:
  explicit StatementWatch(Connection& conn);
  // Watches until an explicit deadline instead of the pool's statement timeout.
  StatementWatch(Connection& conn, Deadline deadline);
  ~StatementWatch();
  StatementWatch(const StatementWatch&) = delete;
  StatementWatch& operator=(const StatementWatch&) = delete;
  bool Fired() const;

 private:
  Connection* conn_ = nullptr;
};

// Runs one statement inside `tx`, prepared on its connection (see Connection) and watched by the
// pool's statement deadline; parameters bound to $1..$n. A statement that ran out of its deadline
// throws StatementTimeout. On a connection that is not a pool connection it runs unnamed.
template <typename... A>
pqxx::result Exec(pqxx::transaction_base& tx, const std::string& sql, A&&... args) {
  Connection* conn = Connection::Of(tx.conn());
  if (conn == nullptr) return tx.exec_params(sql, internal::BindArg(std::forward<A>(args))...);
  StatementWatch watch(*conn);
  try {
    std::string name = conn->Prepared(sql, false);
    if (name.empty()) return tx.exec_params(sql, internal::BindArg(std::forward<A>(args))...);
    return tx.exec_prepared(name, internal::BindArg(std::forward<A>(args))...);
  } catch (...) {
    if (watch.Fired()) throw StatementTimeout();
    throw;
  }
}

// Cancels the statement running on a connection when a deadline passes, unless destroyed first.
class CancelAt {
 public:
  CancelAt(pqxx::connection_base& conn, Deadline deadline);
  ~CancelAt();
  CancelAt(const CancelAt&) = delete;
  CancelAt& operator=(const CancelAt&) = delete;
  // Stops watching; returns whether the cancel request was sent. A connection that was sent one
  // should be discarded, since the request may land on its next statement.
  bool Stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A read-committed transaction that leaves a failed statement to the caller: the server
// transaction stays open in its failed state, so the caller may roll back to a savepoint of its
// own and go on (a pqxx::work ends itself at the first failed statement). Committing while the
// server holds the transaction failed throws rather than rolling back in silence.
class SavepointTx : public pqxx::internal::basic_transaction {
 public:
  explicit SavepointTx(pqxx::connection_base& conn);
  ~SavepointTx() noexcept override;

 private:
  pqxx::result do_exec(const char query[]) override;
  void do_commit() override;
  bool had_failure_ = false;
};

struct PoolOptions {
  // Pool size; 0 or less: "pool_max_conns" of the connection string, else 32.
  int max_conns = 0;
  // How long Acquire() without a deadline waits for a free connection before PoolBusy.
  std::chrono::milliseconds acquire_wait{5000};
  // Each statement's deadline (the server's statement_timeout, and the watchdog's limit a little
  // after it); 0 for none.
  std::chrono::milliseconds statement_timeout{30000};
};

class Pool {
 public:
  static constexpr int kDefaultMaxConns = 32;

  // Parses the connection string ("postgresql://", "postgres://" or "key=value"); throws
  // std::runtime_error with the parser's message when it is malformed. Connects nothing.
  // `max_conns` > 0 sets the size; otherwise "pool_max_conns" of the string, else 32.
  explicit Pool(const std::string& conn_string, int max_conns = 0);
  Pool(const std::string& conn_string, PoolOptions options);
  // Closes the idle connections; a lease still out closes when it is returned.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  class Slot;
  struct Impl;

  // A leased connection; goes back to the pool when destroyed (a broken one is discarded).
  class Conn {
   public:
    Conn();
    Conn(Conn&& other) noexcept;
    Conn& operator=(Conn&& other) noexcept;
    ~Conn();

    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_; }
    Connection& get() const { return *conn_; }
    explicit operator bool() const { return conn_ != nullptr; }

    // Closes the connection instead of keeping it for reuse (for one whose session state is
    // unknown).
    void Discard();
    // Gives the connection back now.
    void Release();

   private:
    friend class Pool;
    Conn(std::shared_ptr<Impl> pool, std::unique_ptr<Slot> slot);
    std::shared_ptr<Impl> pool_;
    std::unique_ptr<Slot> slot_;
    Connection* conn_ = nullptr;
  };

  // Waits for a free connection until the deadline, connecting a new one while the pool is below
  // its size. Throws DeadlineExceeded on time-out, std::runtime_error("pool closed") after Close,
  // or the driver's error when a connection attempt fails.
  Conn Acquire(Deadline deadline);
  // Waits the pool's acquire_wait; throws PoolBusy when no connection comes free in time.
  Conn Acquire();

  // Closes idle connections; leased ones close when returned. Later Acquire calls throw.
  void Close();
  bool IsClosed() const;

  // Takes a connection and runs a trivial query, all within the deadline. Throws DeadlineExceeded
  // when the deadline passes, else std::runtime_error with the driver's message.
  void Ping(Deadline deadline);

  int MaxConns() const { return max_conns_; }
  const PoolOptions& Options() const { return options_; }
  struct Stats {
    int total = 0;  // open connections, leased or idle
    int idle = 0;
  };
  Stats GetStats() const;

  // Runs f(pqxx::work&) in a transaction and commits; an exception rolls back and propagates.
  // BEGIN and COMMIT are watched by the statement deadline; statements inside should run through
  // Exec so they are too.
  template <typename F>
  auto WithTx(F&& f) -> std::invoke_result_t<F, pqxx::work&> {
    return InTx<pqxx::work>(std::forward<F>(f));
  }

  // WithTx over a SavepointTx, for work that recovers from failed statements through savepoints.
  template <typename F>
  auto WithSavepointTx(F&& f) -> std::invoke_result_t<F, SavepointTx&> {
    return InTx<SavepointTx>(std::forward<F>(f));
  }

  // One statement outside a transaction block; parameters bound to $1..$n (an Args expands to
  // its values).
  // The statement is prepared on the connection on first use and watched by the statement
  // deadline, as Exec does.
  template <typename... A>
  pqxx::result Query(const std::string& sql, A&&... args) {
    Conn conn = Acquire();
    StatementWatch watch(*conn);
    try {
      pqxx::nontransaction tx(*conn);
      std::string name = conn->Prepared(sql, true);
      return tx.exec_prepared(name, internal::BindArg(std::forward<A>(args))...);
    } catch (...) {
      if (watch.Fired()) throw StatementTimeout();
      throw;
    }
  }

  // The first row of Query; throws NoRows when there is none.
  template <typename... A>
  pqxx::row QueryRow(const std::string& sql, A&&... args) {
    pqxx::result r = Query(sql, std::forward<A>(args)...);
    if (r.empty()) throw NoRows();
    return r[0];
  }

  // Query, returning the number of rows affected.
  template <typename... A>
  uint64_t Exec(const std::string& sql, A&&... args) {
    return Query(sql, std::forward<A>(args)...).affected_rows();
  }

 private:
  // Runs `step` under a statement watch; a watch that fired turns the failure into
  // StatementTimeout.
  template <typename S>
  static auto Watched(Connection& conn, S&& step) -> decltype(step()) {
    StatementWatch watch(conn);
    try {
      return step();
    } catch (...) {
      if (watch.Fired()) throw StatementTimeout();
      throw;
    }
  }

  template <typename Tx, typename F>
  auto InTx(F&& f) -> std::invoke_result_t<F, Tx&> {
    using R = std::invoke_result_t<F, Tx&>;
    Conn conn = Acquire();
    std::unique_ptr<Tx> tx = Watched(*conn, [&] { return std::make_unique<Tx>(*conn); });
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(f)(*tx);
      Watched(*conn, [&] { tx->commit(); });
    } else {
      R result = std::forward<F>(f)(*tx);
      Watched(*conn, [&] { tx->commit(); });
      return result;
    }
  }

  int max_conns_;
  PoolOptions options_;
  std::shared_ptr<Impl> impl_;  // shared with the leases
};

}  // namespace orvella::pg
