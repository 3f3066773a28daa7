#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/pg/conninfo.h"
#include "platform/pg/pg.h"
#include "tests/harness/relay.h"
#include "tests/harness/testdb.h"

namespace orvella::pg {
namespace {

using testing::TestDatabase;
using namespace std::chrono_literals;

// Nothing listens on port 1 of the loopback address.
constexpr const char* kRefusedUrl = "postgresql://postgres@127.0.0.1:1/postgres?sslmode=disable";

void Terminate(int pid) {
  pg::Connection admin(ParseConnString(TestDatabase::AdminUrl()).ConnInfo());
  pg::NonTx tx(admin);
  // Waits until the backend has gone.
  ASSERT_TRUE(tx.exec_params("SELECT pg_terminate_backend($1, 5000)", pid)[0][0].as<bool>());
}

int SelectOne(pg::Connection& c) {
  pg::NonTx tx(c);
  return tx.exec("SELECT 1")[0][0].as<int>();
}

TEST(Pool, ReusesIdleConnectionsAndDiscardsBrokenOnes) {
  Pool pool(TestDatabase::AdminUrl());
  int first;
  {
    Pool::Conn c = pool.Acquire();
    first = c->backendpid();
  }
  EXPECT_EQ(pool.GetStats().idle, 1);
  {
    Pool::Conn c = pool.Acquire();
    EXPECT_EQ(c->backendpid(), first);

    // Broken while leased: the statement fails and the connection is not kept.
    Terminate(first);
    EXPECT_THROW(SelectOne(*c), pg::BrokenConnection);
  }
  EXPECT_EQ(pool.GetStats().total, 0);

  // Broken while idle: Acquire notices and hands out a working connection.
  int second;
  {
    Pool::Conn c = pool.Acquire();
    second = c->backendpid();
    EXPECT_NE(second, first);
  }
  Terminate(second);
  Pool::Conn c = pool.Acquire();
  EXPECT_NE(c->backendpid(), second);
  EXPECT_EQ(SelectOne(*c), 1);
  EXPECT_EQ(pool.GetStats().total, 1);
}

TEST(Pool, WaitsForAFreeConnectionUntilTheDeadline) {
  Pool pool(TestDatabase::AdminUrl(), 1);
  Pool::Conn held = pool.Acquire();
  const int pid = held->backendpid();
  EXPECT_THROW(pool.Acquire(DeadlineIn(100ms)), DeadlineExceeded);

  auto waiter = std::async(std::launch::async, [&] {
    Pool::Conn c = pool.Acquire(DeadlineIn(30s));
    return c->backendpid();
  });
  held.Release();
  EXPECT_EQ(waiter.get(), pid);
  EXPECT_EQ(pool.GetStats().total, 1);
}

TEST(Pool, FailedConnectionAttemptsFreeTheirPlace) {
  Pool pool(kRefusedUrl, 1);
  for (int i = 0; i < 2; ++i) {  // a leaked place would turn the second try into a time-out
    try {
      pool.Acquire(DeadlineIn(10s));
      ADD_FAILURE() << "connected";
    } catch (const pg::BrokenConnection& e) {
      EXPECT_NE(std::string(e.what()).find("Connection refused"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(pool.GetStats().total, 0);
}

TEST(Pool, CloseRefusesLaterAcquiresAndClosesReturnedConnections) {
  Pool pool(TestDatabase::AdminUrl());
  Pool::Conn leased = pool.Acquire();
  pool.Acquire().Release();
  EXPECT_EQ(pool.GetStats().total, 2);
  pool.Close();
  EXPECT_EQ(pool.GetStats().total, 1);
  try {
    pool.Acquire();
    ADD_FAILURE() << "acquired";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "pool closed");
  }
  leased.Release();
  EXPECT_EQ(pool.GetStats().total, 0);

  // A lease may outlive the pool object itself (workers still finishing at shutdown).
  auto short_lived = std::make_unique<Pool>(TestDatabase::AdminUrl());
  Pool::Conn late = short_lived->Acquire();
  short_lived.reset();
  EXPECT_EQ(SelectOne(*late), 1);
}

TEST(Pool, Ping) {
  Pool ok(TestDatabase::AdminUrl());
  EXPECT_NO_THROW(ok.Ping(DeadlineIn(3s)));
  EXPECT_THROW(ok.Ping(Clock::now() - 1ms), DeadlineExceeded);

  Pool refused(kRefusedUrl);
  try {
    refused.Ping(DeadlineIn(3s));
    ADD_FAILURE() << "pinged";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Connection refused"), std::string::npos) << e.what();
  }
}

TEST(CancelAt, CutsAStatementAtTheDeadlineOnly) {
  Pool pool(TestDatabase::AdminUrl());
  Pool::Conn c = pool.Acquire();
  {
    CancelAt cancel(*c, DeadlineIn(100ms));
    pg::NonTx tx(*c);
    EXPECT_THROW(tx.exec("SELECT pg_sleep(30)"), pg::SqlError);
    EXPECT_TRUE(cancel.Stop());
  }
  CancelAt cancel(*c, DeadlineIn(30s));
  EXPECT_EQ(SelectOne(*c), 1);
  EXPECT_FALSE(cancel.Stop());
}

class PoolQueries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = new TestDatabase(TestDatabase::Source::kEmpty);
    db_->Pool().Exec("CREATE TABLE items (k TEXT PRIMARY KEY, n INT)");
  }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }
  void SetUp() override { db_->Pool().Exec("DELETE FROM items"); }
  Pool& pool() { return db_->Pool(); }
  static TestDatabase* db_;
};
TestDatabase* PoolQueries::db_ = nullptr;

TEST_F(PoolQueries, WithTxCommitsOrRollsBackWhole) {
  int got = pool().WithTx([](pg::Work& tx) {
    tx.exec_params("INSERT INTO items VALUES ($1, $2)", "a", 1);
    tx.exec_params("INSERT INTO items VALUES ($1, $2)", "b", 2);
    return 7;
  });
  EXPECT_EQ(got, 7);
  EXPECT_THROW(pool().WithTx([](pg::Work& tx) {
    tx.exec_params("INSERT INTO items VALUES ($1, $2)", "c", 3);
    throw std::runtime_error("stop");
  }),
               std::runtime_error);
  EXPECT_EQ(pool().QueryRow("SELECT string_agg(k, ',' ORDER BY k) FROM items")[0].as<std::string>(),
            "a,b");
}

TEST_F(PoolQueries, SavepointTxSurvivesAFailedStatementButNeverCommitsOne) {
  pool().WithSavepointTx([](SavepointTx& tx) {
    tx.exec_params("INSERT INTO items VALUES ($1, $2)", "kept", 1);
    tx.exec("SAVEPOINT s_0");
    EXPECT_THROW(tx.exec("INSERT INTO missing_table VALUES (1)"), pg::SqlError);
    tx.exec("ROLLBACK TO SAVEPOINT s_0");
    tx.exec_params("INSERT INTO items VALUES ($1, $2)", "after", 2);
  });
  EXPECT_EQ(pool().QueryRow("SELECT string_agg(k, ',' ORDER BY k) FROM items")[0].as<std::string>(),
            "after,kept");

  // Without the rollback to a savepoint the transaction stays failed: commit refuses.
  EXPECT_THROW(pool().WithSavepointTx([](SavepointTx& tx) {
    tx.exec("DELETE FROM items");
    try {
      tx.exec("SELEC 1");
    } catch (const pg::SqlError&) {
      // the failure the transaction is left with
    }
  }),
               pg::Failure);
  EXPECT_EQ(pool().QueryRow("SELECT count(*) FROM items")[0].as<int>(), 2);
}

TEST_F(PoolQueries, ValuesAreBoundNotSpliced) {
  const std::string evil = "x'); DROP TABLE items; --";
  const std::optional<int> none;
  const std::string_view view = "v";
  EXPECT_EQ(pool().Exec("INSERT INTO items VALUES ($1, $2), ($3, $4)", evil, none, view, 5), 2u);

  Args args;
  EXPECT_EQ(args.Add(evil), 1);
  EXPECT_EQ(args.Add(std::optional<int>()), 2);
  pg::Row row =
      pool().QueryRow("SELECT k, n FROM items WHERE k = $1 AND n IS NOT DISTINCT FROM $2", args);
  EXPECT_EQ(row[0].as<std::string>(), evil);
  EXPECT_TRUE(row[1].is_null());

  // Fixed values and a built list share one numbering.
  Args more;
  more.Add(5);
  EXPECT_EQ(pool()
                .QueryRow("SELECT k FROM items WHERE k = $1 AND n = $2", "v", more)[0]
                .as<std::string>(),
            "v");

  EXPECT_THROW(pool().QueryRow("SELECT k FROM items WHERE k = $1", "absent"), NoRows);
  EXPECT_EQ(pool().Exec("UPDATE items SET n = 1 WHERE k = $1", "absent"), 0u);
}

TEST_F(PoolQueries, ServerErrorCodesSurviveWrapping) {
  pool().Exec("INSERT INTO items VALUES ('dup', 1)");
  auto insert_dup = [&] { pool().Exec("INSERT INTO items VALUES ('dup', 2)"); };
  try {
    insert_dup();
    FAIL() << "inserted";
  } catch (const std::exception& e) {
    EXPECT_EQ(SqlState(e), "23505");
    EXPECT_TRUE(IsUniqueViolation(e));
    EXPECT_EQ(ErrorMessage(e),
              "ERROR: duplicate key value violates unique constraint \"items_pkey\" "
              "(SQLSTATE 23505)");
  }
  try {
    try {
      insert_dup();
    } catch (...) {
      ThrowWrapped("create item");
    }
  } catch (const std::exception& e) {
    EXPECT_TRUE(IsUniqueViolation(e));
    EXPECT_EQ(ErrorMessage(e),
              "create item: ERROR: duplicate key value violates unique constraint "
              "\"items_pkey\" (SQLSTATE 23505)");
  }
  try {
    pool().Exec("SELEC 1");
  } catch (const std::exception& e) {
    EXPECT_EQ(SqlState(e), "42601");
    EXPECT_FALSE(IsUniqueViolation(e));
  }
  const std::runtime_error plain("duplicate key 23505");
  EXPECT_EQ(SqlState(plain), "");
  EXPECT_FALSE(IsUniqueViolation(plain));
}

}  // namespace
}  // namespace orvella::pg

namespace orvella::pg {
namespace {

using testing::TestDatabase;

int64_t PreparedCount(Pool& pool) {
  return pool.Query("SELECT count(*) FROM pg_prepared_statements")[0][0].as<int64_t>();
}

TEST(PoolStatements, EachStatementIsPreparedOncePerConnectionAndTheCacheIsBounded) {
  Pool pool(TestDatabase::AdminUrl(), PoolOptions{.max_conns = 1});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pool.Query("SELECT $1::int", i)[0][0].as<int>(), i);
  // The SELECT and the count itself, each once.
  EXPECT_EQ(PreparedCount(pool), 2);
  // Inside a transaction the same statement reuses its name; results are the same.
  pool.WithTx([](pg::Work& tx) { EXPECT_EQ(Exec(tx, "SELECT $1::int", 7)[0][0].as<int>(), 7); });
  EXPECT_EQ(PreparedCount(pool), 2);
  for (size_t i = 0; i < Connection::kMaxPrepared + 10; ++i) {
    pool.Query("SELECT " + std::to_string(i) + " + $1::int", 1);
  }
  EXPECT_LE(PreparedCount(pool), static_cast<int64_t>(Connection::kMaxPrepared));
  // A full cache inside a transaction runs the statement unnamed.
  pool.WithTx([](pg::Work& tx) {
    EXPECT_EQ(Exec(tx, "SELECT 'new' || $1", "x")[0][0].as<std::string>(), "newx");
  });
  // A connection that is not the pool's runs it unnamed as well.
  pg::Connection raw(ParseConnString(TestDatabase::AdminUrl()).ConnInfo());
  pg::Work tx(raw);
  EXPECT_EQ(Exec(tx, "SELECT $1::int + 1", 1)[0][0].as<int>(), 2);
}

TEST(PoolStatements, AFullPoolAnswersBusyAfterItsWait) {
  Pool pool(TestDatabase::AdminUrl(),
            PoolOptions{.max_conns = 1, .acquire_wait = std::chrono::milliseconds(100)});
  Pool::Conn held = pool.Acquire();
  EXPECT_THROW(pool.Acquire(), PoolBusy);
  EXPECT_THROW(pool.Query("SELECT 1"), PoolBusy);
  held.Release();
  EXPECT_EQ(pool.Query("SELECT 1")[0][0].as<int>(), 1);
}

TEST(PoolStatements, AStatementPastItsDeadlineEndsOnALiveServerAndOnAHungOne) {
  // A live server ends it by itself.
  Pool live(TestDatabase::AdminUrl(),
            PoolOptions{.max_conns = 1, .statement_timeout = std::chrono::milliseconds(200)});
  try {
    live.Query("SELECT pg_sleep(5)");
    ADD_FAILURE() << "no timeout";
  } catch (const pg::SqlError& e) {
    EXPECT_EQ(e.sqlstate(), "57014");
  }
  EXPECT_EQ(live.Query("SELECT 1")[0][0].as<int>(), 1);

  // A server that stops answering: the watchdog cuts the connection.
  testing::FreezingRelay relay(TestDatabase::AdminUrl());
  ConnConfig cfg = ParseConnString(TestDatabase::AdminUrl());
  std::string url = cfg.ConnInfo({{"host", "127.0.0.1"}, {"port", std::to_string(relay.port())}});
  Pool hung(url, PoolOptions{.max_conns = 2, .statement_timeout = std::chrono::milliseconds(200)});
  EXPECT_EQ(hung.Query("SELECT 1")[0][0].as<int>(), 1);
  relay.Freeze();
  EXPECT_THROW(hung.Query("SELECT 2"), StatementTimeout);
  EXPECT_THROW(hung.WithTx([](pg::Work& tx) { Exec(tx, "SELECT 3"); }), std::exception);
  EXPECT_EQ(hung.GetStats().idle, 0);  // cut connections are not kept
}

}  // namespace
}  // namespace orvella::pg

#include "platform/fiber/testing_loop.h"

namespace orvella::pg {
namespace {

using testing::TestDatabase;
using namespace std::chrono_literals;

TEST(PoolPipeline, SentStatementsShareOneConnectionAndKeepTheirOwnResults) {
  Pool pool(TestDatabase::AdminUrl(), PoolOptions{.max_conns = 2});
  fiber::testing::PollLoop loop;
  int a = 0, b = 0, c = 0, pids = 0;
  std::string failed_state;
  loop.RunFiber([&] {
    Pending first = pool.Send("SELECT $1::int, pg_backend_pid()", 1);
    Pending bad = pool.Send("SELECT 1 / $1::int", 0);
    Pending second = pool.Send("SELECT $1::int, pg_backend_pid()", 2);
    // A statement run meanwhile by the same fiber travels behind them.
    Row third = pool.QueryRow("SELECT $1::int, pg_backend_pid()", 3);
    Row r2 = second.Get()[0];
    Row r1 = first.Get()[0];
    a = r1[0].as<int>();
    b = r2[0].as<int>();
    c = third[0].as<int>();
    pids = (r1[1].as<int>() == r2[1].as<int>()) + (r2[1].as<int>() == third[1].as<int>());
    try {
      bad.Get();
    } catch (const SqlError& e) {
      failed_state = e.sqlstate();
    }
    // An unread one is dropped, and the connection goes back ready.
    Pending unread = pool.Send("SELECT 4");
  });
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);
  EXPECT_EQ(pids, 2);                // one connection for all of them
  EXPECT_EQ(failed_state, "22012");  // division by zero; its neighbours were not affected
  EXPECT_EQ(pool.Query("SELECT 5")[0][0].as<int>(), 5);
}

TEST(PoolFibers, FibersOfOneThreadWaitForTheirLoopsConnectionsWithoutBlockingIt) {
  // A pool of one connection, which this loop opens.
  Pool pool(TestDatabase::AdminUrl(),
            PoolOptions{.max_conns = 1, .acquire_wait = std::chrono::milliseconds(300)});
  fiber::testing::PollLoop loop(0, 2);
  std::vector<std::string> events;
  bool busy = false;
  int ticks = 0;
  loop.RunFiber([&] {
    loop.Go([&] {
      pool.Query("SELECT pg_sleep(0.1)");
      events.push_back("sleeper done");
    });
    loop.Go([&] {
      // The loop's only connection is out: this waits, then gets it.
      events.push_back("second waits");
      EXPECT_EQ(pool.Query("SELECT 7")[0][0].as<int>(), 7);
      events.push_back("second done");
    });
    loop.Go([&] {
      // Meanwhile the thread goes on serving other fibers.
      for (int i = 0; i < 5; ++i) {
        ++ticks;
        fiber::SleepFor(10ms);
      }
    });
    loop.Go([&] {
      Pool::Conn held = pool.Acquire();
      try {
        pool.Acquire();  // the pool's only connection is out until the wait ends
      } catch (const PoolBusy&) {
        busy = true;
      }
    });
  });
  EXPECT_EQ(ticks, 5);
  EXPECT_TRUE(busy);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], "second waits");
  EXPECT_EQ(events[1], "sleeper done");
  EXPECT_EQ(events[2], "second done");
}

TEST(Connection, CloseReturnsOnceTheServerHasEndedTheSession) {
  for (const bool in_fiber : {false, true}) {
    int pid = 0;
    auto run = [&] {
      try {
        pg::Connection c(ParseConnString(TestDatabase::AdminUrl()).ConnInfo());
        {
          pg::NonTx tx(c);
          pid = tx.exec("SELECT pg_backend_pid()")[0][0].as<int>();
          // Temporary tables, which the server drops as the session ends: the end takes a while.
          tx.exec(
              "DO $$ BEGIN FOR i IN 1..300 LOOP "
              "EXECUTE format('CREATE TEMP TABLE t%s (a int)', i); END LOOP; END $$");
        }
        c.Close(DeadlineIn(30s));
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();  // not out of the fiber: its loop would never end
      }
    };
    if (in_fiber) {
      fiber::testing::PollLoop loop(0, 1);
      loop.RunFiber(run);
    } else {
      run();
    }
    pg::Connection admin(ParseConnString(TestDatabase::AdminUrl()).ConnInfo());
    pg::NonTx tx(admin);
    EXPECT_EQ(
        tx.exec_params("SELECT count(*) FROM pg_stat_activity WHERE pid = $1", pid)[0][0].as<int>(),
        0)
        << (in_fiber ? "in a fiber" : "on a thread");
  }
}

// The loops of the engine, each on a thread of its own, share one pool: what one loop opened and
// left idle serves the others, and the threads outside the loops, and a fiber waiting for a
// connection is woken by whichever loop gives one back.
class PoolLoops : public ::testing::Test {
 protected:
  // Runs `fn` in a fiber of loop `index` (of two) on a thread of its own; waits until every
  // fiber of the loop has ended.
  static void OnLoop(int index, const std::function<void(fiber::testing::PollLoop&)>& fn) {
    std::thread([&] {
      fiber::testing::PollLoop loop(index, 2);
      loop.RunFiber([&] { Checked([&] { fn(loop); }); });
    }).join();
  }
  // Runs `fn`, a failure of it failing the test (a fiber's exception would stop its loop's count
  // of live fibers, and the loop would never end).
  static void Checked(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  static int Pid(Pool& pool) { return pool.QueryRow("SELECT pg_backend_pid()")[0].as<int>(); }
};

TEST_F(PoolLoops, AnIdleConnectionServesWhicheverLoopOrThreadAsks) {
  // One connection: no loop may open another, so every later use is the first one moved.
  Pool pool(TestDatabase::AdminUrl(),
            PoolOptions{.max_conns = 1, .acquire_wait = std::chrono::milliseconds(2000)});
  int first = 0;
  OnLoop(0, [&](auto&) { first = Pid(pool); });

  // Loop 1 takes it, and waits on its socket by yielding: the loop's other fiber goes on
  // meanwhile (a connection still watched by loop 0 would be polled, blocking this thread).
  std::vector<std::string> events;
  int on_other_loop = 0;
  OnLoop(1, [&](fiber::testing::PollLoop& loop) {
    loop.Go([&] {
      Checked([&] {
        on_other_loop = pool.QueryRow("SELECT pg_backend_pid() FROM pg_sleep(0.3)")[0].as<int>();
      });
      events.push_back("query done");
    });
    for (int i = 0; i < 3; ++i) fiber::SleepFor(10ms);
    events.push_back("ticks done");
  });
  EXPECT_EQ(on_other_loop, first);
  EXPECT_EQ(events, (std::vector<std::string>{"ticks done", "query done"}));

  // A thread outside the loops takes it from loop 1, and loop 0 takes it back from the thread.
  EXPECT_EQ(Pid(pool), first);
  int back = 0;
  OnLoop(0, [&](auto&) { back = Pid(pool); });
  EXPECT_EQ(back, first);
}

TEST_F(PoolLoops, AFiberWaitingForAConnectionIsWokenByAnotherLoopsReturn) {
  Pool pool(TestDatabase::AdminUrl(),
            PoolOptions{.max_conns = 1, .acquire_wait = std::chrono::milliseconds(5000)});
  std::promise<void> held, waiting;
  int holder = 0, waiter = 0;
  std::thread a([&] {
    fiber::testing::PollLoop(0, 2).RunFiber([&] {
      Checked([&] {
        Pool::Conn c = pool.Acquire();
        holder = c->backendpid();
        held.set_value();
        // Given back once the other loop waits for it (and a little after, for it to suspend).
        std::future<void> w = waiting.get_future();
        while (w.wait_for(0s) != std::future_status::ready) fiber::SleepFor(5ms);
        fiber::SleepFor(50ms);
      });
    });
  });
  if (held.get_future().wait_for(30s) != std::future_status::ready) {
    a.join();
    FAIL() << "no connection";
  }
  std::thread b([&] {
    fiber::testing::PollLoop(1, 2).RunFiber([&] {
      waiting.set_value();
      // The pool is full and nothing is idle: this waits, and a lost wake would end in PoolBusy.
      try {
        waiter = Pid(pool);
      } catch (const PoolBusy&) {
        waiter = -1;
      }
    });
  });
  a.join();
  b.join();
  EXPECT_EQ(waiter, holder);
}

TEST(PoolFibers, TransactionsAndDeadlinesBehaveAsOutsideFibers) {
  testing::FreezingRelay relay(TestDatabase::AdminUrl());
  ConnConfig cfg = ParseConnString(TestDatabase::AdminUrl());
  std::string url = cfg.ConnInfo({{"host", "127.0.0.1"}, {"port", std::to_string(relay.port())}});
  // A bound the transaction's small statements meet on a busy machine; pg_sleep(5) does not.
  Pool pool(url, PoolOptions{.max_conns = 2, .statement_timeout = std::chrono::milliseconds(1000)});
  fiber::testing::PollLoop loop;
  int in_tx = 0;
  bool timed_out = false, server_cancelled = false;
  loop.RunFiber([&] {
    in_tx = pool.WithTx([](Work& tx) {
      Exec(tx, "CREATE TEMP TABLE t (n int)");
      Exec(tx, "INSERT INTO t VALUES ($1)", 4);
      return Exec(tx, "SELECT sum(n) FROM t")[0][0].as<int>();
    });
    try {
      pool.Query("SELECT pg_sleep(5)");
    } catch (const SqlError& e) {
      server_cancelled = e.sqlstate() == "57014";
    }
    relay.Freeze();
    try {
      pool.Query("SELECT 2");
    } catch (const StatementTimeout&) {
      timed_out = true;
    }
  });
  EXPECT_EQ(in_tx, 4);
  EXPECT_TRUE(server_cancelled);
  EXPECT_TRUE(timed_out);
}

}  // namespace
}  // namespace orvella::pg

namespace orvella::pg {
namespace {

// Statements sent with `more` wait in the socket for the next one (or the first read) and
// still keep their own results and failures; nothing is lost when no statement follows.
TEST(PoolStatements, StatementsHeldForOneWriteKeepTheirOwnResults) {
  Pool pool(TestDatabase::AdminUrl(), PoolOptions{.max_conns = 1});
  {
    Pool::Conn c = pool.Acquire();
    auto ok = c->Send("SELECT $1::int", Params::Of(1), true, true);
    auto bad = c->Send("SELECT 1 / $1::int", Params::Of(0), true, true);
    auto also = c->Send("SELECT $1::int + 1", Params::Of(1), true, false);
    EXPECT_EQ(c->Await(also)[0][0].as<int>(), 2);
    EXPECT_EQ(c->Await(ok)[0][0].as<int>(), 1);
    EXPECT_THROW(c->Await(bad), SqlError);
    // Only held statements: the read lets them go.
    auto last = c->SendUnnamed("SELECT 9", Params(), true);
    EXPECT_EQ(c->Await(last)[0][0].as<int>(), 9);
    EXPECT_TRUE(c->Idle());
    auto dropped = c->Send("SELECT 10", Params(), true, true);
    c->Drop(dropped);
    EXPECT_EQ(c->ExecSimple("SELECT 11; SELECT 12")[0][0].as<int>(), 12);
  }
  // A transaction's BEGIN travels with its first statement; a failing statement fails alone
  // and the block rolls back.
  EXPECT_THROW(pool.WithTx([](Work& tx) { tx.exec("SELECT 1 / 0"); }), SqlError);
  EXPECT_EQ(pool.WithTx([](Work& tx) { return tx.exec("SELECT 6")[0][0].as<int>(); }), 6);
  EXPECT_EQ(pool.Query("SELECT 5")[0][0].as<int>(), 5);
}

// A joined statement and the one after it run in one implicit transaction; the first one's
// failure skips the second and nothing further; the second one's failure leaves the first alone.
TEST(PoolStatements, JoinedStatementsShareATransactionAndSkipOnlyTheirNextOnFailure) {
  Pool pool(TestDatabase::AdminUrl(), PoolOptions{.max_conns = 1});
  Pool::Conn c = pool.Acquire();
  const std::string stamp = "SELECT $1::int, transaction_timestamp()::text";
  auto a = c->SendJoined(stamp, Params::Of(1));
  auto b = c->Send(stamp, Params::Of(2), true, false);
  Result rb = c->Await(b);
  Result ra = c->Await(a);
  EXPECT_EQ(ra[0][0].as<int>(), 1);
  EXPECT_EQ(rb[0][0].as<int>(), 2);
  EXPECT_EQ(ra[0][1].as<std::string>(), rb[0][1].as<std::string>());

  // The first fails: the second (a text not prepared yet) is skipped, the third runs.
  auto bad = c->SendJoined("SELECT 1 / $1::int", Params::Of(0));
  auto skipped = c->Send("SELECT $1::int * 7", Params::Of(3), true, true);
  auto third = c->Send("SELECT $1::int", Params::Of(4), true, false);
  EXPECT_EQ(c->Await(third)[0][0].as<int>(), 4);
  EXPECT_THROW(c->Await(bad), SqlError);
  EXPECT_THROW(c->Await(skipped), StatementSkipped);
  // Its text was never prepared on the server: it is prepared anew.
  EXPECT_EQ(c->Exec("SELECT $1::int * 7", Params::Of(3), true)[0][0].as<int>(), 21);

  // The second fails: the first keeps its result.
  auto good = c->SendJoined("SELECT $1::int", Params::Of(5));
  auto fails = c->Send("SELECT 1 / $1::int", Params::Of(0), true, false);
  EXPECT_THROW(c->Await(fails), SqlError);
  EXPECT_EQ(c->Await(good)[0][0].as<int>(), 5);

  // With nothing after it, the first read writes its sync point.
  auto alone = c->SendJoined("SELECT $1::int", Params::Of(6));
  EXPECT_EQ(c->Await(alone)[0][0].as<int>(), 6);
  EXPECT_TRUE(c->Idle());
  // Unread and dropped, the connection still comes back ready.
  c->Drop(c->SendJoined("SELECT $1::int", Params::Of(7)));
  EXPECT_EQ(c->ExecSimple("SELECT 8")[0][0].as<int>(), 8);
}

// Making room for a new prepared statement drops the oldest with a sync point of its own, so a
// failing joined statement cannot skip the drop and leave the old statement on the server.
TEST(PoolStatements, JoinedFailureNeverSkipsTheDropOfAnOldPreparedStatement) {
  Pool pool(TestDatabase::AdminUrl(), PoolOptions{.max_conns = 1});
  Pool::Conn c = pool.Acquire();
  for (size_t i = 0; i < Connection::kMaxPrepared; ++i) {
    c->Exec("SELECT " + std::to_string(i) + " + $1::int", Params::Of(0), true);
  }
  auto bad = c->SendJoined("SELECT 1 / $1::int", Params::Of(0));
  auto next = c->Send("SELECT $1::int + 1000", Params::Of(1), true, false);
  EXPECT_EQ(c->Await(next)[0][0].as<int>(), 1001);
  EXPECT_THROW(c->Await(bad), SqlError);
  const int64_t on_server =
      c->Exec("SELECT count(*) FROM pg_prepared_statements", Params(), true)[0][0].as<int64_t>();
  EXPECT_EQ(static_cast<size_t>(on_server), c->PreparedCount());
}

}  // namespace
}  // namespace orvella::pg
