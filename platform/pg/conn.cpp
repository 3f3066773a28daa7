/*
 * Runs SQL over one libpq connection in pipeline mode, so several statements can be on their way
 * before the first answer is read. Sending queues an Op in inflight_ and returns a ticket; ReadOne
 * takes answers in sending order and moves finished Ops to done_, where Await turns them into a
 * Result or an exception. Texts sent through SendOne are normally prepared on first use and
 * remembered in names_ and order_, which must list the same texts. Work, Cursor and CancelAt add
 * transactions, row batches and timed cancels. A lost connection or a timeout cuts the session for
 * good.
 */
#include "platform/pg/conn.h"

#include <libpq-fe.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/log/log.h"

namespace orvella::pg {

// ---- results ----

namespace detail {

ResultData::~ResultData() {
  if (res != nullptr) PQclear(res);
}

const char* Value(const PGresult* r, int row, int col) { return PQgetvalue(r, row, col); }
int Length(const PGresult* r, int row, int col) { return PQgetlength(r, row, col); }
bool IsNull(const PGresult* r, int row, int col) { return PQgetisnull(r, row, col) != 0; }
const char* ColumnName(const PGresult* r, int col) { return PQfname(r, col); }
unsigned ColumnType(const PGresult* r, int col) { return PQftype(r, col); }
// The name is copied because libpq wants it zero-terminated. An unknown column gives -1, and libpq
// folds unquoted names to lower case.
int ColumnNumber(const PGresult* r, std::string_view name) {
  return PQfnumber(r, std::string(name).c_str());
}

void ThrowConversion(std::string_view text, const char* type) {
  throw ConversionError("could not convert '" + std::string(text.substr(0, 64)) + "' to " + type);
}

void ThrowNull(const char* type) {
  throw ConversionError(std::string("attempt to convert null to ") + type);
}

bool ParseBool(std::string_view t, bool& out) {
  if (t == "t" || t == "true" || t == "1" || t == "TRUE" || t == "True") {
    out = true;
    return true;
  }
  if (t == "f" || t == "false" || t == "0" || t == "FALSE" || t == "False") {
    out = false;
    return true;
  }
  return false;
}

double ParseDouble(std::string_view text, bool& ok) {
  double out = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  ok = ec == std::errc() && p == end && !text.empty();
  return out;
}

}  // namespace detail

// to_chars gives the shortest text that reads back as the same double, such as 0.1, which fits
// within 32 bytes. The special values are spelled the way PostgreSQL spells them.
std::string Params::FloatText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  return std::string(buf, p);
}

namespace {

std::string TrimTail(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// Tests run from the narrowest case to the widest: 23505 and 23503 have their own types, another
// class 23 code such as 23502 becomes IntegrityConstraintViolation, the rest SqlError. The texts
// are copied out of r, which stays the caller's to clear.
[[noreturn]] void ThrowServerError(const PGresult* r, const std::string& query) {
  const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  std::string code = state != nullptr ? state : "";
  std::string message = PQresultErrorMessage(r);
  if (message.empty()) message = "statement failed";
  if (code == "23505") throw UniqueViolation(message, code, query);
  if (code == "23503") throw ForeignKeyViolation(message, code, query);
  if (code.size() == 5 && code.compare(0, 2, "23") == 0) {
    throw IntegrityConstraintViolation(message, code, query);
  }
  throw SqlError(message, code, query);
}

uint64_t Affected(const PGresult* r) {
  const char* n = PQcmdTuples(const_cast<PGresult*>(r));
  if (n == nullptr || *n == '\0') return 0;
  return std::strtoull(n, nullptr, 10);
}

// Takes ownership of r: the caller must not clear it afterwards.
Result MakeResult(PGresult* r) {
  auto data = std::make_shared<detail::ResultData>();
  data->res = r;
  data->rows = PQntuples(r);
  data->cols = PQnfields(r);
  data->affected = Affected(r);
  return Result(std::move(data));
}

void Quiet(void*, const char*) {}

// Trailing blanks and semicolons are cut first, so "SELECT 1;" is one statement and "SELECT 1;
// SELECT 2" is several. A semicolon inside a literal counts too; Tx::exec then takes the simple
// path.
bool HasSeveralStatements(std::string_view sql) {
  size_t end = sql.find_last_not_of(" \t\r\n;");
  if (end == std::string_view::npos) return false;
  return sql.substr(0, end + 1).find(';') != std::string_view::npos;
}

}  // namespace

// ---- Connection ----

struct Connection::Op {
  Ticket ticket = 0;
  int groups = 1;        // result groups before the sync
  int exec_group = 0;    // the group whose result is the statement's
  std::string prepared;  // SQL text prepared by this op (forgotten when the prepare fails)
  std::string query;     // for errors
  PGresult* result = nullptr;
  PGresult* error = nullptr;   // the first error
  std::exception_ptr failure;  // a connection failure
  bool drop = false;
  bool synced = false;      // a sync point follows it (else it shares the next statement's)
  bool skipped = false;     // an earlier statement sharing its sync point failed
  bool unprepared = false;  // its prepare failed or was skipped: the server holds no name
  // Await sets result to null when it hands the result on, so nothing is cleared twice.
  ~Op() {
    if (result != nullptr) PQclear(result);
    if (error != nullptr) PQclear(error);
  }
};

Connection::Connection(const std::string& conn_info, Deadline deadline,
                       std::chrono::milliseconds statement_timeout)
    : statement_timeout_(statement_timeout) {
  // If this throws, the destructor does not run, which is why Connect's failure paths finish conn_
  // themselves.
  Connect(conn_info, deadline);
}

Connection::~Connection() {
  inflight_.clear();
  done_.clear();
  watch_.reset();  // before libpq closes the socket
  if (conn_ != nullptr) PQfinish(conn_);
}

void Connection::Connect(const std::string& conn_info, Deadline deadline) {
  conn_ = PQconnectStart(conn_info.c_str());
  if (conn_ == nullptr) throw BrokenConnection("out of memory");
  fiber::Fiber* f = fiber::Current();
  fiber::Loop* loop = f != nullptr ? &f->loop() : nullptr;
  auto fail = [&]() {
    std::string message = TrimTail(PQerrorMessage(conn_));
    PQfinish(conn_);
    conn_ = nullptr;
    throw BrokenConnection(message.empty() ? "connection failed" : message);
  };
  if (PQstatus(conn_) == CONNECTION_BAD) fail();
  PostgresPollingStatusType st = PGRES_POLLING_WRITING;
  while (true) {
    if (st == PGRES_POLLING_OK) break;
    if (st == PGRES_POLLING_FAILED) fail();
    const int fd = PQsocket(conn_);
    bool ready;
    {
      // A watch per wait: libpq may close the socket and open another between two polls.
      std::unique_ptr<fiber::FdWatch> w = loop != nullptr ? loop->Watch(fd) : nullptr;
      ready = fiber::WaitFd(fd, st == PGRES_POLLING_WRITING, deadline, w.get());
    }
    if (!ready) {
      PQfinish(conn_);
      conn_ = nullptr;
      throw BrokenConnection("connection timed out");
    }
    st = PQconnectPoll(conn_);
  }
  PQsetNoticeProcessor(conn_, &Quiet, nullptr);
  // Nonblocking mode keeps libpq from blocking the thread on a full socket; Flush and Wait do the
  // waiting instead.
  if (PQsetnonblocking(conn_, 1) != 0 || PQenterPipelineMode(conn_) != 1) fail();
  if (loop != nullptr) {
    loop_ = loop;
    watch_ = loop->Watch(PQsocket(conn_));
  }
}

void Connection::MoveToLoop(fiber::Loop* loop) {
  if (loop == loop_) return;
  watch_.reset();  // its loop lets the descriptor go (a watch with no wait may end on any thread)
  loop_ = loop;
  if (loop != nullptr && conn_ != nullptr && PQsocket(conn_) >= 0)
    watch_ = loop->Watch(PQsocket(conn_));
}

int Connection::backendpid() const { return conn_ != nullptr ? PQbackendPID(conn_) : 0; }
// cut_ is tested as well because libpq can still report a good status after the socket was shut
// down.
bool Connection::is_open() const {
  return conn_ != nullptr && !cut_.load() && PQstatus(conn_) == CONNECTION_OK;
}
int Connection::sock() const { return conn_ != nullptr ? PQsocket(conn_) : -1; }

bool Connection::InTransaction() const {
  auto s = PQtransactionStatus(conn_);
  return s == PQTRANS_INTRANS || s == PQTRANS_INERROR;
}
bool Connection::TransactionFailed() const { return PQtransactionStatus(conn_) == PQTRANS_INERROR; }

// Shuts the socket down without closing it: the descriptor stays libpq's until PQfinish, and a
// wait on it wakes up. The exchange makes later calls do nothing.
void Connection::Cut() {
  if (cut_.exchange(true)) return;
  const int fd = sock();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void Connection::Close(Deadline deadline) {
  if (conn_ == nullptr) return;
  inflight_.clear();
  done_.clear();
  watch_.reset();  // before libpq closes the socket
  // A second descriptor of the socket outlives libpq's: the server's close shows on it.
  const int fd = PQsocket(conn_) >= 0 ? ::dup(PQsocket(conn_)) : -1;
  PQfinish(conn_);  // sends the session's end
  conn_ = nullptr;
  if (fd < 0) return;
  {
    fiber::Fiber* f = fiber::Current();
    std::unique_ptr<fiber::FdWatch> w = f != nullptr ? f->loop().Watch(fd) : nullptr;
    char buf[256];
    while (fiber::WaitFd(fd, false, deadline, w.get())) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
    }
  }
  ::close(fd);
}

void Connection::Broken(const std::string& what) {
  std::string message = TrimTail(PQerrorMessage(conn_));
  Cut();
  throw BrokenConnection(what + (message.empty() ? "" : ": " + message));
}

// Worked out anew for each Wait: with a 5 second timeout and no override, every wait may last 7
// seconds, so a long result that keeps arriving is not cut short. An override is a fixed point in
// time instead.
Deadline Connection::StatementDeadline() const {
  if (override_ != Deadline()) return override_;
  if (statement_timeout_.count() <= 0) return fiber::kNoDeadline;
  // The server's own statement_timeout normally ends the statement first; a server still silent
  // well after it is not answering at all.
  return Clock::now() + statement_timeout_ + std::chrono::seconds(2);
}

void Connection::Wait(bool write) {
  fiber::FdWatch* w = nullptr;
  // The watch belongs to one loop and serves only a fiber running there; a plain thread or a fiber
  // of another loop waits without it.
  if (watch_ && fiber::InFiber() && loop_ == &fiber::Current()->loop()) w = watch_.get();
  if (!fiber::WaitFd(PQsocket(conn_), write, StatementDeadline(), w)) {
    // On a connection kept open, the late answer would be taken for the next statement's.
    Cut();
    throw StatementTimeout();
  }
}

void Connection::Flush() {
  while (true) {
    int r = PQflush(conn_);
    if (r == 0) return;
    if (r < 0) Broken("send");
    Wait(true);
  }
}

// Queues the Op before any sync point is sent, because CloseSync marks the last entry of
// inflight_. With A and B joined and C sent normally, only C gets synced: if A fails, the server
// skips B and C and resumes after C.
Connection::Ticket Connection::Enqueue(std::unique_ptr<Op> op, bool more, bool join) {
  op->ticket = ++next_ticket_;
  Ticket t = op->ticket;
  inflight_.push_back(std::move(op));
  open_sync_ = true;
  // A joined statement stays in libpq until the sync point, which the next statement, or the
  // first read, writes: nothing to hold back in the socket yet.
  if (join) return t;
  if (more && !corked_) {
    // libpq writes at every sync point; the socket holds the bytes until Release. A socket
    // that cannot cork (a Unix socket) just sends at once.
    int on = 1;
    corked_ = ::setsockopt(PQsocket(conn_), IPPROTO_TCP, TCP_CORK, &on, sizeof on) == 0;
  }
  CloseSync();
  if (!more) Release();
  return t;
}

void Connection::CloseSync() {
  if (!open_sync_) return;
  open_sync_ = false;
  inflight_.back()->synced = true;
  if (PQpipelineSync(conn_) != 1) Broken("send");
  Flush();
}

void Connection::Release() {
  if (!corked_) return;
  corked_ = false;
  int off = 0;
  if (::setsockopt(PQsocket(conn_), IPPROTO_TCP, TCP_CORK, &off, sizeof off) != 0) {
    Broken("send");
  }
}

Connection::Ticket Connection::Send(const std::string& sql, const Params& params, bool may_evict,
                                    bool more) {
  return SendOne(sql, params, may_evict, more, false);
}

Connection::Ticket Connection::SendJoined(const std::string& sql, const Params& params) {
  return SendOne(sql, params, true, true, true);
}

// Picks one of three ways: a known text runs under its server-side name, a new one is prepared and
// run in the same batch, and with kMaxPrepared names in use and eviction not allowed it runs
// unnamed.
Connection::Ticket Connection::SendOne(const std::string& sql, const Params& params, bool may_evict,
                                       bool more, bool join) {
  if (cut_.load() || conn_ == nullptr) throw BrokenConnection("connection is closed");
  auto op = std::make_unique<Op>();
  op->query = sql;
  auto it = names_.find(sql);
  if (it != names_.end()) {
    if (PQsendQueryPrepared(conn_, it->second.c_str(), params.size(), params.data(), nullptr,
                            nullptr, 0) != 1) {
      Broken("send");
    }
    return Enqueue(std::move(op), more, join);
  }
  if (names_.size() >= kMaxPrepared) {
    if (!may_evict) return SendUnnamed(sql, params, more);
    // A skipped DEALLOCATE would leave the old statement on the server: it keeps a sync
    // point of its own.
    CloseSync();
    // order_ follows the order of preparing, not of use, so the text prepared longest ago goes
    // even if it ran a moment ago.
    std::string oldest = std::move(order_.front());
    order_.pop_front();
    auto old = names_.find(oldest);
    const std::string old_name = old->second;
    names_.erase(old);
    auto drop = std::make_unique<Op>();
    drop->drop = true;
    drop->query = "DEALLOCATE " + old_name;
    if (PQsendQueryParams(conn_, drop->query.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) !=
        1) {
      Broken("send");
    }
    Enqueue(std::move(drop), true);
  }
  // The counter only grows, so a new name cannot clash with an older one whose DEALLOCATE or
  // failed prepare is still unread.
  std::string name = "s" + std::to_string(++next_name_);
  if (PQsendPrepare(conn_, name.c_str(), sql.c_str(), 0, nullptr) != 1 ||
      PQsendQueryPrepared(conn_, name.c_str(), params.size(), params.data(), nullptr, nullptr, 0) !=
          1) {
    Broken("send");
  }
  // Prepare and execute answer separately: group 0 is the prepare's, group 1 the statement's.
  op->groups = 2;
  op->exec_group = 1;
  op->prepared = sql;
  // Remembered before the server has confirmed, so the same text can be sent again at once;
  // ReadOne forgets it if the prepare fails.
  names_.emplace(sql, std::move(name));
  order_.push_back(sql);
  return Enqueue(std::move(op), more, join);
}

Connection::Ticket Connection::SendUnnamed(std::string_view sql, const Params& params, bool more) {
  if (cut_.load() || conn_ == nullptr) throw BrokenConnection("connection is closed");
  auto op = std::make_unique<Op>();
  op->query = std::string(sql);
  if (PQsendQueryParams(conn_, op->query.c_str(), params.size(), nullptr, params.data(), nullptr,
                        nullptr, 0) != 1) {
    Broken("send");
  }
  return Enqueue(std::move(op), more);
}

// Reads the oldest statement's answer to its end and files it in done_ unless it was dropped.
// Connection errors are stored in the Op, not thrown, and come out of Await.
void Connection::ReadOne() {
  // The first read writes the sync point the last statement sent still waits for, while that
  // statement (perhaps this one) is in the queue to be marked; a failure to send it fails this
  // statement and those behind it.
  std::exception_ptr send_failure;
  try {
    CloseSync();
    Release();
  } catch (...) {
    send_failure = std::current_exception();
  }
  std::unique_ptr<Op> op = std::move(inflight_.front());
  inflight_.pop_front();
  auto next = [&]() -> PGresult* {
    while (PQisBusy(conn_)) {
      Wait(false);
      if (PQconsumeInput(conn_) != 1) Broken("receive");
    }
    return PQgetResult(conn_);
  };
  try {
    if (send_failure) std::rethrow_exception(send_failure);
    // Each group ends with a null. A first-time statement yields the prepare's result, null, its
    // own result, null.
    for (int g = 0; g < op->groups; ++g) {
      bool first = true;
      while (true) {
        PGresult* r = next();
        if (r == nullptr) {
          if (first && g == 0) continue;  // a stray end marker before the statement's results
          break;
        }
        first = false;
        ExecStatusType st = PQresultStatus(r);
        if (g == 0 && op->groups > 1 && (st == PGRES_FATAL_ERROR || st == PGRES_PIPELINE_ABORTED)) {
          op->unprepared = true;
        }
        if (st == PGRES_FATAL_ERROR) {
          if (op->error == nullptr) {
            op->error = r;
          } else {
            PQclear(r);
          }
        } else if (st == PGRES_PIPELINE_ABORTED) {
          op->skipped = true;
          PQclear(r);
        } else if (g != op->exec_group || op->result != nullptr) {
          PQclear(r);
        } else {
          op->result = r;
        }
      }
    }
    // The sync marker has to be consumed here, or the next statement would meet it as its own
    // first result.
    while (op->synced) {
      PGresult* r = next();
      if (r == nullptr) continue;
      ExecStatusType st = PQresultStatus(r);
      PQclear(r);
      if (st == PGRES_PIPELINE_SYNC) break;
    }
  } catch (...) {
    op->failure = std::current_exception();
    // Everything behind it fails the same way.
    for (auto& later : inflight_) later->failure = op->failure;
    for (auto& later : inflight_) {
      if (!later->drop) done_.emplace(later->ticket, std::move(later));
    }
    inflight_.clear();
  }
  if (op->unprepared && !op->prepared.empty()) {
    // The statement was not prepared: forget its name. One whose prepare went through keeps
    // it, even when it failed to run: the server holds the name.
    auto it = names_.find(op->prepared);
    if (it != names_.end()) {
      names_.erase(it);
      // order_ must lose the text too, or a later eviction would look up a name that is gone.
      order_.erase(std::find(order_.begin(), order_.end(), op->prepared));
    }
  }
  if (op->drop) return;
  done_.emplace(op->ticket, std::move(op));
}

// Reads as many answers as it takes to reach t; the others wait in done_. A ticket works once:
// asking again empties the queue and then throws. A connection failure is reported ahead of the
// statement's own error.
Result Connection::Await(Ticket t) {
  while (true) {
    auto it = done_.find(t);
    if (it != done_.end()) {
      std::unique_ptr<Op> op = std::move(it->second);
      done_.erase(it);
      if (op->failure) std::rethrow_exception(op->failure);
      if (op->error != nullptr) ThrowServerError(op->error, op->query);
      if (op->skipped) throw StatementSkipped(op->query);
      if (op->result == nullptr) throw Failure("no result for statement: " + op->query);
      PGresult* r = op->result;
      op->result = nullptr;
      return MakeResult(r);
    }
    if (inflight_.empty()) throw Failure("statement result already read");
    ReadOne();
  }
}

// An unread statement is only marked, because its answer still has to be read past to reach the
// ones behind it.
void Connection::Drop(Ticket t) {
  auto it = done_.find(t);
  if (it != done_.end()) {
    done_.erase(it);
    return;
  }
  for (auto& op : inflight_) {
    if (op->ticket == t) op->drop = true;
  }
}

// The pipeline accepts one statement per text, so this leaves it for the simple protocol, which
// takes several. That is possible only with no answers outstanding; those read here stay in done_
// for their tickets. The result is the last statement's, or the first error is thrown.
Result Connection::ExecSimple(std::string_view sql) {
  if (cut_.load() || conn_ == nullptr) throw BrokenConnection("connection is closed");
  while (!inflight_.empty()) ReadOne();
  Release();
  if (PQexitPipelineMode(conn_) != 1) Broken("leave pipeline mode");
  std::string text(sql);
  if (PQsendQuery(conn_, text.c_str()) != 1) Broken("send");
  Flush();
  PGresult* last = nullptr;
  PGresult* error = nullptr;
  while (true) {
    while (PQisBusy(conn_)) {
      Wait(false);
      if (PQconsumeInput(conn_) != 1) {
        if (last != nullptr) PQclear(last);
        if (error != nullptr) PQclear(error);
        Broken("receive");
      }
    }
    PGresult* r = PQgetResult(conn_);
    if (r == nullptr) break;
    // Reading goes on after an error until the null, since libpq must be idle before pipeline mode
    // can return.
    if (PQresultStatus(r) == PGRES_FATAL_ERROR && error == nullptr) {
      error = r;
      continue;
    }
    if (last != nullptr) PQclear(last);
    last = r;
  }
  // Restored before a server error is thrown, so the connection stays usable for later sends.
  if (PQenterPipelineMode(conn_) != 1) {
    if (last != nullptr) PQclear(last);
    if (error != nullptr) PQclear(error);
    Broken("enter pipeline mode");
  }
  if (error != nullptr) {
    if (last != nullptr) PQclear(last);
    std::unique_ptr<PGresult, void (*)(PGresult*)> hold(error, PQclear);
    ThrowServerError(error, text);
  }
  if (last == nullptr) return Result();
  return MakeResult(last);
}

// The name my"t comes back as "my""t", outer quotes included. The copy lets libpq's buffer be
// freed at once.
std::string Connection::quote_name(std::string_view name) const {
  char* q = PQescapeIdentifier(conn_, name.data(), name.size());
  if (q == nullptr) throw Failure("quote identifier: " + TrimTail(PQerrorMessage(conn_)));
  std::string out(q);
  PQfreemem(q);
  return out;
}

std::string Connection::quote(std::string_view text) const {
  char* q = PQescapeLiteral(conn_, text.data(), text.size());
  if (q == nullptr) throw Failure("quote literal: " + TrimTail(PQerrorMessage(conn_)));
  std::string out(q);
  PQfreemem(q);
  return out;
}

// PQcancel talks to the server over a connection of its own, so CancelAt can call this from its
// thread while the session waits for its answer.
void Connection::cancel_query() {
  PGcancel* c = PQgetCancel(conn_);
  if (c == nullptr) return;
  char err[256];
  PQcancel(c, err, sizeof err);
  PQfreeCancel(c);
}

// ---- Tx ----

Result Tx::exec(std::string_view sql) {
  if (HasSeveralStatements(sql)) return c_.ExecSimple(sql);
  return Run(std::string(sql), Params());
}

Result Tx::Run(const std::string& sql, const Params& params) { return c_.Exec(sql, params, true); }

Result Tx::RunUnnamed(std::string_view sql) { return c_.Await(c_.SendUnnamed(sql, Params())); }

Connection::Ticket Tx::Send(const std::string& sql, const Params& params) {
  // Inside a block nothing is evicted: after an error the server would refuse the DEALLOCATE until
  // the ROLLBACK.
  return c_.Send(sql, params, !in_block_);
}

Work::Work(Connection& c) : Work(c, "BEGIN") {}

Work::Work(Connection& c, std::string_view begin) : Tx(c) {
  in_block_ = true;
  // BEGIN goes to the server in one write with the transaction's first statement.
  begin_ = c_.SendUnnamed(begin, Params(), true);
  begin_pending_ = true;
}

void Work::Settle() {
  if (!begin_pending_) return;
  // Cleared first, because the ticket can be awaited only once, even when BEGIN fails.
  begin_pending_ = false;
  c_.Await(begin_);
}

// The statement is sent before BEGIN's answer is read, which saves a round trip. If BEGIN failed,
// the statement's answer is dropped so that it does not stay in done_.
Result Work::Run(const std::string& sql, const Params& params) {
  if (!open_) throw Failure("transaction is closed");
  Connection::Ticket t = c_.Send(sql, params, false);
  try {
    Settle();
  } catch (...) {
    c_.Drop(t);
    throw;
  }
  return c_.Await(t);
}

Result Work::RunUnnamed(std::string_view sql) {
  if (!open_) throw Failure("transaction is closed");
  Connection::Ticket t = c_.SendUnnamed(sql, Params());
  try {
    Settle();
  } catch (...) {
    c_.Drop(t);
    throw;
  }
  return c_.Await(t);
}

// Has to know the block's state first: PostgreSQL answers COMMIT in a failed block with a rollback
// and no error, so that case is caught and thrown as Failure.
void Work::commit() {
  if (!open_) throw Failure("transaction is closed");
  Settle();
  // Statements sent and never read: read them now so the transaction's state is known.
  c_.Drain();
  if (c_.TransactionFailed()) {
    open_ = false;
    c_.Exec("ROLLBACK", Params(), false);
    throw Failure("commit: the transaction had failed and was rolled back");
  }
  open_ = false;
  // The server may have committed before the connection was lost, so these two failures become
  // InDoubtError; a server error passes through as it is.
  try {
    c_.Await(c_.SendUnnamed("COMMIT", Params()));
  } catch (const BrokenConnection& e) {
    throw InDoubtError(std::string("connection lost while committing: ") + e.what());
  } catch (const StatementTimeout& e) {
    throw InDoubtError(std::string("connection lost while committing: ") + e.what());
  }
}

void Work::abort() {
  if (!open_) return;
  open_ = false;
  // A cut session is rolled back by the server itself when it ends. The same test follows Settle,
  // which can cut the connection.
  if (c_.cut()) return;
  try {
    Settle();
  } catch (const std::exception& e) {
    // A failed answer still ends the block: the ROLLBACK below (or the cut) closes it.
    log::Warn("transaction answer failed before rollback", {{"error", ErrorMessage(e)}});
  }
  if (c_.cut()) return;
  c_.Await(c_.SendUnnamed("ROLLBACK", Params()));
}

Work::~Work() {
  try {
    abort();
  } catch (const std::exception& e) {
    // A connection left in a failed block is cut on its next use.
    log::Warn("transaction rollback failed", {{"error", ErrorMessage(e)}});
  } catch (...) {
    log::Warn("transaction rollback failed", {{"error", "unknown error"}});
  }
}

// ---- Cursor ----

Cursor::Cursor(Tx& tx, std::string name, std::string_view query) : tx_(tx), name_(std::move(name)) {
  // Without WITH HOLD the cursor lives only inside the transaction that declares it.
  std::string declare = "DECLARE " + name_ + " NO SCROLL CURSOR FOR ";
  declare.append(query);
  tx_.exec_unprepared(declare);
}

// n below 1 is raised to 1: FETCH FORWARD 0 would return the current row again, and a negative
// count would go backwards. An empty result means the end.
Result Cursor::Fetch(int n) {
  return tx_.exec_unprepared("FETCH FORWARD " + std::to_string(std::max(n, 1)) + " FROM " + name_);
}

// ---- CancelAt ----

struct CancelAt::State {
  // Guards done and fired; the thread keeps it locked while it sends the cancel, so Stop cannot
  // return halfway through.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool fired = false;
  std::thread thread;
};

CancelAt::CancelAt(Connection& conn, Deadline deadline) : state_(std::make_shared<State>()) {
  State* s = state_.get();
  // conn is held by reference and must outlive this object. The raw state pointer stays valid
  // because Stop joins the thread before state_ goes.
  s->thread = std::thread([s, &conn, deadline] {
    std::unique_lock lk(s->mu);
    if (s->cv.wait_until(lk, deadline, [s] { return s->done; })) return;
    try {
      conn.cancel_query();
    } catch (const std::exception& e) {
      // A cancel that cannot be sent: the statement's own deadline cuts the connection.
      log::Warn("statement cancel not sent", {{"error", ErrorMessage(e)}});
    }
    // Says that the deadline came first, not that the server stopped the statement: it is set even
    // when the cancel could not be sent.
    s->fired = true;
  });
}

CancelAt::~CancelAt() { Stop(); }

// After the join fired can be read without the lock. A second call finds nothing to join and
// returns the same answer.
bool CancelAt::Stop() {
  {
    std::lock_guard lk(state_->mu);
    state_->done = true;
  }
  state_->cv.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
  return state_->fired;
}

}  // namespace orvella::pg
