// PostgreSQL connection pool over libpqxx, with helpers for one-statement use and transactions.
//
//   pg::Pool pool(url);                              // parses the URL; connects on first use
//   auto rows = pool.Query("SELECT id FROM users WHERE role = $1", role);
//   pool.WithTx([&](pqxx::work& tx) { tx.exec_params("UPDATE ...", a, b); });
//
// SQL text carries $1..$n placeholders and values are always bound, never spliced.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <pqxx/pqxx>
#include <string>
#include <string_view>
#include <type_traits>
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

class Pool {
 public:
  static constexpr int kDefaultMaxConns = 32;
  // How long Acquire() without a deadline waits for a connection.
  static constexpr std::chrono::seconds kDefaultWait{30};

  // Parses the connection string ("postgresql://", "postgres://" or "key=value"); throws
  // std::runtime_error with the parser's message when it is malformed. Connects nothing.
  // `max_conns` > 0 sets the size; otherwise "pool_max_conns" of the string, else 32.
  explicit Pool(const std::string& conn_string, int max_conns = 0);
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

    pqxx::connection& operator*() const { return *conn_; }
    pqxx::connection* operator->() const { return conn_; }
    pqxx::connection& get() const { return *conn_; }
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
    pqxx::connection* conn_ = nullptr;
  };

  // Waits for a free connection until the deadline, connecting a new one while the pool is below
  // its size. Throws DeadlineExceeded on time-out, std::runtime_error("pool closed") after Close,
  // or the driver's error when a connection attempt fails.
  Conn Acquire(Deadline deadline);
  Conn Acquire() { return Acquire(DeadlineIn(kDefaultWait)); }

  // Closes idle connections; leased ones close when returned. Later Acquire calls throw.
  void Close();
  bool IsClosed() const;

  // Takes a connection and runs a trivial query, all within the deadline. Throws DeadlineExceeded
  // when the deadline passes, else std::runtime_error with the driver's message.
  void Ping(Deadline deadline);

  int MaxConns() const { return max_conns_; }
  struct Stats {
    int total = 0;  // open connections, leased or idle
    int idle = 0;
  };
  Stats GetStats() const;

  // Runs f(pqxx::work&) in a transaction and commits; an exception rolls back and propagates.
  template <typename F>
  auto WithTx(F&& f) -> std::invoke_result_t<F, pqxx::work&> {
    using R = std::invoke_result_t<F, pqxx::work&>;
    Conn conn = Acquire();
    pqxx::work tx(*conn);
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(f)(tx);
      tx.commit();
    } else {
      R result = std::forward<F>(f)(tx);
      tx.commit();
      return result;
    }
  }

  // WithTx over a SavepointTx, for work that recovers from failed statements through savepoints.
  template <typename F>
  auto WithSavepointTx(F&& f) -> std::invoke_result_t<F, SavepointTx&> {
    using R = std::invoke_result_t<F, SavepointTx&>;
    Conn conn = Acquire();
    SavepointTx tx(*conn);
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(f)(tx);
      tx.commit();
    } else {
      R result = std::forward<F>(f)(tx);
      tx.commit();
      return result;
    }
  }

  // One statement outside a transaction block; parameters bound to $1..$n (an Args expands to
  // its values).
  template <typename... A>
  pqxx::result Query(const std::string& sql, A&&... args) {
    Conn conn = Acquire();
    pqxx::nontransaction tx(*conn);
    return tx.exec_params(sql, internal::BindArg(std::forward<A>(args))...);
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
  int max_conns_;
  std::shared_ptr<Impl> impl_;  // shared with the leases
};

}  // namespace orvella::pg
