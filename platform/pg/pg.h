// PostgreSQL connection pool over our own libpq layer (conn.h), with helpers for one-statement use
// and transactions.
//
//   pg::Pool pool(url);                              // parses the URL; connects on first use
//   auto rows = pool.Query("SELECT id FROM users WHERE role = $1", role);
//   pool.WithTx([&](pg::Work& tx) { pg::Exec(tx, "UPDATE ...", a, b); });
//   pg::Pending p = pool.Send("SELECT ...", id);     // sent now, read later:
//   ... other statements of the same fiber travel in the same pipeline ...
//   pg::Result r = p.Get();
//
// SQL text carries $1..$n placeholders and values are always bound, never spliced.
//
// Connections: a fiber (platform/fiber) takes an idle connection of its own loop; else opens one
// while its loop is below its share of the pool's size; else takes an idle one of another loop or
// of the shared set, which moves to its loop; else opens one while the pool has room. Outside
// fibers (background workers, start-up, tests) a shared set of connections serves, as a classic
// pool, and takes an idle connection of a loop when the pool is full. A caller waits only while
// the pool is full and nothing is idle anywhere, and the wait is bounded (PoolBusy).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/pg/conn.h"
#include "platform/pg/errors.h"
#include "platform/pg/params.h"
#include "platform/pg/result.h"

namespace orvella::pg {

// Runs one statement inside `tx`, prepared on its connection and watched by the statement
// deadline; parameters bound to $1..$n (an Args expands to its values). A statement that ran out
// of its deadline throws StatementTimeout.
template <typename... A>
Result Exec(Tx& tx, const std::string& sql, const A&... args) {
  return tx.exec_params(sql, args...);
}

struct PoolOptions {
  // Pool size; 0 or less: "pool_max_conns" of the connection string, else 32.
  int max_conns = 0;
  // How long Acquire() without a deadline waits for a free connection before PoolBusy.
  std::chrono::milliseconds acquire_wait{5000};
  // Each statement's deadline (the server's statement_timeout, and the wait's limit a little
  // after it); 0 for none.
  std::chrono::milliseconds statement_timeout{30000};
};

class Pool;

// A statement sent and not yet read (Pool::Send). Get() waits for its result once; a Pending
// dropped unread has its result discarded. Its connection stays leased until every Pending of
// it is read or dropped; statements the same fiber runs meanwhile go on that connection, behind
// it, so they share its round trip.
class Pending {
 public:
  Pending() = default;
  Pending(Pending&&) noexcept = default;
  Pending& operator=(Pending&&) noexcept;
  ~Pending();
  Result Get();
  bool valid() const { return batch_ != nullptr; }

  struct Batch;

 private:
  friend class Pool;
  Pending(std::shared_ptr<Batch> batch, Connection::Ticket t)
      : batch_(std::move(batch)), ticket_(t) {}
  std::shared_ptr<Batch> batch_;
  Connection::Ticket ticket_ = 0;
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

  struct Slot;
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
  // or BrokenConnection when a connection attempt fails.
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
  // The shared connections' figures plus the calling loop's own.
  Stats GetStats() const;

  // Runs f(pg::Work&) in a transaction and commits; an exception rolls back and propagates.
  template <typename F>
  auto WithTx(F&& f) -> std::invoke_result_t<F, Work&> {
    return InTx<Work>(std::forward<F>(f));
  }

  // WithTx over a ReadOnlyWork: the server refuses every write of `f`'s statements.
  template <typename F>
  auto WithReadOnlyTx(F&& f) -> std::invoke_result_t<F, ReadOnlyWork&> {
    return InTx<ReadOnlyWork>(std::forward<F>(f));
  }

  // WithTx over a SavepointTx, for work that recovers from failed statements through savepoints.
  template <typename F>
  auto WithSavepointTx(F&& f) -> std::invoke_result_t<F, SavepointTx&> {
    return InTx<SavepointTx>(std::forward<F>(f));
  }

  // One statement outside a transaction block; parameters bound to $1..$n (an Args expands to
  // its values). Prepared on the connection on first use and watched by the statement deadline.
  template <typename... A>
  Result Query(const std::string& sql, const A&... args) {
    Params params = Params::Of(args...);
    if (std::shared_ptr<Pending::Batch> b = OpenBatch()) return RunIn(*b, sql, params);
    Conn conn = Acquire();
    return conn->Exec(sql, params, true);
  }

  // The first row of Query; throws NoRows when there is none.
  template <typename... A>
  Row QueryRow(const std::string& sql, const A&... args) {
    Result r = Query(sql, args...);
    if (r.empty()) throw NoRows();
    return r[0];
  }

  // Query, returning the number of rows affected.
  template <typename... A>
  uint64_t Exec(const std::string& sql, const A&... args) {
    return Query(sql, args...).affected_rows();
  }

  // Sends one statement outside a transaction block; its result is read by Pending::Get. Its
  // bytes go out with the fiber's next statement or at its first read, in one write.
  template <typename... A>
  Pending Send(const std::string& sql, const A&... args) {
    Params params = Params::Of(args...);
    return SendParams(sql, params, false);
  }

  // Send, sharing the sync point with the fiber's next statement (Connection::SendJoined): one
  // implicit transaction for the two; its failure skips the next one (StatementSkipped).
  template <typename... A>
  Pending SendJoined(const std::string& sql, const A&... args) {
    Params params = Params::Of(args...);
    return SendParams(sql, params, true);
  }

 private:
  Pending SendParams(const std::string& sql, const Params& params, bool join);
  // The calling fiber's open batch, if it has one.
  std::shared_ptr<Pending::Batch> OpenBatch();
  static Result RunIn(Pending::Batch& b, const std::string& sql, const Params& params);

  template <typename T, typename F>
  auto InTx(F&& f) -> std::invoke_result_t<F, T&> {
    using R = std::invoke_result_t<F, T&>;
    Conn conn = Acquire();
    T tx(*conn);
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(f)(tx);
      tx.commit();
    } else {
      R result = std::forward<F>(f)(tx);
      tx.commit();
      return result;
    }
  }

  int max_conns_;
  PoolOptions options_;
  std::shared_ptr<Impl> impl_;  // shared with the leases
};

}  // namespace orvella::pg
