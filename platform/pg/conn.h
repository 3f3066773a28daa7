// One PostgreSQL connection over libpq, in pipeline mode and non-blocking: statements are sent
// at once and their answers read when asked for, so several statements may travel together.
// Waiting for the server yields the fiber (platform/fiber) or, outside a fiber, polls.
//
// Each distinct SQL text is prepared once per connection (at most kMaxPrepared; the oldest is
// dropped outside a transaction block, inside one a new text runs unnamed) and reused.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/fiber/fiber.h"
#include "platform/pg/errors.h"
#include "platform/pg/params.h"
#include "platform/pg/result.h"

typedef struct pg_conn PGconn;

namespace orvella::pg {

class Connection {
 public:
  static constexpr size_t kMaxPrepared = 256;

  // Connects with a connection string (URL or key=value), waiting until `deadline` at most
  // (and libpq's connect_timeout). Throws BrokenConnection with libpq's message.
  explicit Connection(const std::string& conn_info, Deadline deadline = fiber::kNoDeadline,
                      std::chrono::milliseconds statement_timeout = std::chrono::milliseconds(0));
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int backendpid() const;
  bool is_open() const;
  int sock() const;
  // Whether the connection was cut (deadline or failure); it is then never reused.
  bool cut() const { return cut_.load(); }
  std::chrono::milliseconds statement_timeout() const { return statement_timeout_; }
  // Whether the server holds an open transaction block (or a failed one).
  bool InTransaction() const;
  // Whether the server holds a failed transaction block.
  bool TransactionFailed() const;
  // No statement sent and not yet read.
  bool Idle() const { return inflight_.empty(); }
  // Reads every statement in flight (their results kept for their Await).
  void Drain() {
    while (!inflight_.empty()) ReadOne();
  }

  // ---- statements ----
  // A ticket names a statement sent and not yet read.
  using Ticket = uint64_t;

  // Sends a statement with bound parameters; prepared on this connection on first use.
  // `may_evict`: outside a transaction block, so an old prepared statement may be dropped.
  // `more`: further statements follow at once. The statement keeps its own sync point (its
  // result and its failure stay its own), but its bytes wait in the socket until the next
  // statement sent without `more` or the first read, so they reach the server in one write.
  Ticket Send(const std::string& sql, const Params& params, bool may_evict, bool more = false);
  // Send with `more` (outside a transaction block), sharing its sync point with the statement
  // sent next (or, when none follows before the first read, with none): the two run as one
  // implicit transaction, one less for the server to begin and end. Its result is read before
  // the next statement runs, so the next one's failure leaves it alone; its own failure skips
  // the next one, whose Await then throws StatementSkipped. For a read whose failure fails the
  // work of the statement behind it anyway.
  Ticket SendJoined(const std::string& sql, const Params& params);
  // Sends a statement unnamed (not prepared).
  Ticket SendUnnamed(std::string_view sql, const Params& params, bool more = false);
  // Reads the result of a sent statement (and of every statement sent before it, kept for their
  // own Await). A server error throws SqlError (or a subclass by SQLSTATE).
  Result Await(Ticket t);
  // Forgets a statement's result: read when its turn comes, and dropped.
  void Drop(Ticket t);
  // Send + Await.
  Result Exec(const std::string& sql, const Params& params, bool may_evict) {
    return Await(Send(sql, params, may_evict));
  }
  // One text in the simple query protocol (several statements allowed); the last statement's
  // result.
  Result ExecSimple(std::string_view sql);

  // Cuts the connection: the socket is shut down, waits end, later statements throw.
  void Cut();
  // Ends the session and waits, until `deadline` at most, for the server to have ended it: the
  // server keeps its end of the socket open until the session's process is gone, its session
  // locks and settings with it. The connection is closed afterwards either way; never throws.
  void Close(Deadline deadline);

  // Until destroyed, statements on this connection wait until `deadline` at most instead of the
  // statement timeout (a cut connection throws StatementTimeout).
  class DeadlineScope {
   public:
    DeadlineScope(Connection& c, Deadline d) : c_(c), old_(c.override_) { c.override_ = d; }
    ~DeadlineScope() { c_.override_ = old_; }
    DeadlineScope(const DeadlineScope&) = delete;
    DeadlineScope& operator=(const DeadlineScope&) = delete;

   private:
    Connection& c_;
    Deadline old_;
  };

  // An identifier quoted for SQL text ("name" with inner quotes doubled), for names that cannot
  // be bound (a database to create, say).
  std::string quote_name(std::string_view name) const;
  // A literal quoted for SQL text; prefer bound parameters.
  std::string quote(std::string_view text) const;

  // Sends a cancel request for the running statement (blocking; call from a helper thread).
  void cancel_query();

  fiber::Loop* loop() const { return loop_; }
  // Hands the connection to another loop, whose fibers wait on its socket from now on (null: to
  // threads outside the loops, which poll it). Between statements only (nothing in flight, so
  // the old loop's watch has no wait), called on the new loop's thread.
  void MoveToLoop(fiber::Loop* loop);

  // The prepared statements held.
  size_t PreparedCount() const { return names_.size(); }

 private:
  struct Op;
  void Connect(const std::string& conn_info, Deadline deadline);
  void Flush();
  void Wait(bool write);
  Deadline StatementDeadline() const;
  [[noreturn]] void Broken(const std::string& what);
  void ReadOne();  // reads the oldest statement in flight
  Ticket SendOne(const std::string& sql, const Params& params, bool may_evict, bool more,
                 bool join);
  Ticket Enqueue(std::unique_ptr<Op> op, bool more, bool join = false);
  // Writes the sync point a joined statement left open.
  void CloseSync();
  // Lets the statements held back by `more` go.
  void Release();

  PGconn* conn_ = nullptr;
  std::unique_ptr<fiber::FdWatch> watch_;  // on the loop that made the connection, if any
  fiber::Loop* loop_ = nullptr;
  std::atomic<bool> cut_{false};
  std::chrono::milliseconds statement_timeout_;
  Deadline override_ = Deadline();                      // Deadline(): none
  std::unordered_map<std::string, std::string> names_;  // SQL text -> statement name
  std::deque<std::string> order_;                       // SQL texts, oldest first
  uint64_t next_name_ = 0;
  std::deque<std::unique_ptr<Op>> inflight_;  // sent, oldest first
  bool corked_ = false;                       // the socket holds statements back (TCP_CORK)
  bool open_sync_ = false;  // the last statement sent waits for the next one's sync point
  std::unordered_map<Ticket, std::unique_ptr<Op>> done_;  // read, not yet claimed
  Ticket next_ticket_ = 0;
};

// ---- transactions ----

// A unit of statements on one connection. Statements run prepared (see Connection) with
// parameters bound to $1..$n.
class Tx {
 public:
  virtual ~Tx() = default;
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;

  Connection& conn() const { return c_; }

  // One statement text; several statements separated by ';' run in the simple query protocol.
  Result exec(std::string_view sql);
  Result exec(const std::string& sql) { return exec(std::string_view(sql)); }
  Result exec(const char* sql) { return exec(std::string_view(sql)); }
  template <typename... A>
  Result exec_params(const std::string& sql, const A&... args) {
    return Run(sql, Params::Of(args...));
  }
  // The one row a statement returns; another number of rows throws.
  template <typename... A>
  Row exec_params1(const std::string& sql, const A&... args) {
    Result r = Run(sql, Params::Of(args...));
    if (r.size() != 1) {
      throw Failure("expected 1 row from query, got " + std::to_string(r.size()) + ": " + sql);
    }
    return r[0];
  }
  template <typename... A>
  Result exec_params0(const std::string& sql, const A&... args) {
    Result r = Run(sql, Params::Of(args...));
    if (!r.empty()) {
      throw Failure("expected no rows from query, got " + std::to_string(r.size()) + ": " + sql);
    }
    return r;
  }
  // Sends a statement now and reads its result later (see Pending in pg.h).
  Connection::Ticket Send(const std::string& sql, const Params& params);
  // Exactly one statement without parameters, unnamed (not prepared and not kept on the
  // connection): for a text that runs once, such as one written at run time.
  Result exec_unprepared(std::string_view sql) { return RunUnnamed(sql); }

  virtual void commit() {}
  virtual void abort() {}

 protected:
  explicit Tx(Connection& c) : c_(c) {}
  virtual Result Run(const std::string& sql, const Params& params);
  virtual Result RunUnnamed(std::string_view sql);
  Connection& c_;
  bool in_block_ = false;  // a transaction block: no prepared statement is evicted
};

// Statements in autocommit: each its own transaction.
class NonTx : public Tx {
 public:
  explicit NonTx(Connection& c) : Tx(c) {}
};

// A read-committed transaction: BEGIN on creation (sent with the first statement), COMMIT on
// commit(), ROLLBACK when destroyed uncommitted. A failed statement leaves the server transaction
// failed; the caller may roll back to a savepoint of its own and go on. Committing while the
// server holds the transaction failed rolls back and throws Failure rather than losing the work
// in silence; a connection lost during COMMIT throws InDoubtError.
class Work : public Tx {
 public:
  explicit Work(Connection& c);
  ~Work() override;
  void commit() override;
  void abort() override;

 protected:
  // A transaction begun by `begin` ("BEGIN READ ONLY", say).
  Work(Connection& c, std::string_view begin);
  Result Run(const std::string& sql, const Params& params) override;
  Result RunUnnamed(std::string_view sql) override;

 private:
  friend class Tx;
  void Settle();  // reads the BEGIN sent ahead
  bool open_ = true;
  bool begin_pending_ = false;
  Connection::Ticket begin_ = 0;
};

// A Work whose failed statements the caller recovers from through savepoints (the same rules;
// named for what its callers do).
class SavepointTx : public Work {
 public:
  explicit SavepointTx(Connection& c) : Work(c) {}
};

// A Work begun with the access mode "read only": the server refuses every write inside it
// (SQLSTATE 25006), whatever the statements say.
class ReadOnlyWork : public Work {
 public:
  explicit ReadOnlyWork(Connection& c) : Work(c, "BEGIN READ ONLY") {}
};

// A cursor over one query inside a transaction block, read a bounded number of rows at a time:
// the server never sends more rows than asked for. The query text runs unnamed (it is not kept
// on the connection); the cursor closes with its transaction.
class Cursor {
 public:
  // DECLARE <name> NO SCROLL CURSOR FOR <query>; `name` must be a plain identifier.
  Cursor(Tx& tx, std::string name, std::string_view query);
  // The next rows, at most `n` (at least 1); fewer when the query has no more. The result's
  // field descriptions (column names and types) are the query's.
  Result Fetch(int n);

 private:
  Tx& tx_;
  std::string name_;
};

// Cancels the statement running on a connection when a deadline passes, unless destroyed first.
class CancelAt {
 public:
  CancelAt(Connection& conn, Deadline deadline);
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

}  // namespace orvella::pg
