/*
 * Checks connection string parsing, the pool size taken from it and the replacing of the database
 * name, without a server. Rebuilt or changed strings are parsed again, so the tests compare what
 * libpq reads and not only the text.
 */
#include "platform/pg/conninfo.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/pg/pg.h"

namespace orvella::pg {
namespace {

TEST(ConnString, MalformedStringsFailWithTheParsersMessage) {
  struct Case {
    const char* conn;
    const char* message;
  };
  // The first four messages come from libpq, which shows that the stripping step passes broken
  // input on to its parser. The last two come from the check of pool_max_conns, once in each form
  // of string.
  const Case cases[] = {
      {"postgresql://h/db?foo=bar", "invalid URI query parameter: \"foo\""},
      {"host=h bogus=1", "invalid connection option \"bogus\""},
      {"not a url", "missing \"=\" after \"not\" in connection info string"},
      {"host='unterminated", "unterminated quoted string in connection info string"},
      {"postgres://h/db?pool_max_conns=abc", "cannot parse pool_max_conns: \"abc\""},
      {"host=h pool_max_conns=0", "cannot parse pool_max_conns: \"0\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conn);
    try {
      ParseConnString(c.conn);
      ADD_FAILURE() << "parsed";
    } catch (const std::runtime_error& e) {
      // Compares the whole text, so a trailing newline left from libpq's message would fail here.
      EXPECT_EQ(e.what(), std::string(c.message));
    }
    // The pool validates on construction and connects nothing.
    EXPECT_THROW(Pool{c.conn}, std::runtime_error);
  }
}

TEST(ConnString, ReadsBothFormsAndTakesOutPoolSettings) {
  struct Case {
    const char* conn;
    const char* host;
    const char* dbname;
    std::optional<int> max_conns;
  };
  // The third case has an escaped quote and a space inside a quoted value, next to pool settings
  // that must go without disturbing it.
  const Case cases[] = {
      {"postgresql://u@db.local:5433/orv?sslmode=disable&pool_max_conns=7&pool_min_conns=2",
       "db.local", "orv", 7},
      {"postgres://u@h/x", "h", "x", std::nullopt},
      {"host=h port=5 dbname='a b\\'c' pool_max_conns=3 pool_max_conn_lifetime=1h", "h", "a b'c",
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conn);
    ConnConfig cfg = ParseConnString(c.conn);
    EXPECT_EQ(cfg.Get("host"), c.host);
    EXPECT_EQ(cfg.Get("dbname"), c.dbname);
    EXPECT_EQ(cfg.pool_max_conns, c.max_conns);
    // The rebuilt string parses back to the same settings, overrides applied.
    ConnConfig again = ParseConnString(cfg.ConnInfo({{"connect_timeout", "4"}}));
    EXPECT_EQ(again.Get("host"), c.host);
    EXPECT_EQ(again.Get("dbname"), c.dbname);
    EXPECT_EQ(again.Get("connect_timeout"), "4");
  }
  // A size passed to the constructor wins over the one in the string, and the default applies when
  // neither is given.
  EXPECT_EQ(Pool("postgresql://h/d?pool_max_conns=5").MaxConns(), 5);
  EXPECT_EQ(Pool("postgresql://h/d?pool_max_conns=5", 2).MaxConns(), 2);
  EXPECT_EQ(Pool("postgresql://h/d").MaxConns(), Pool::kDefaultMaxConns);
}

TEST(ConnString, ReplaceDatabase) {
  struct Case {
    const char* conn;
    const char* want;
  };
  // Covers a path with and without a query, no path at all, an empty path, a query directly behind
  // the host, and several hosts with an encoded slash in the password, which must not be taken for
  // the start of the path.
  const Case cases[] = {
      {"postgresql://u@h:5434/postgres?sslmode=disable",
       "postgresql://u@h:5434/t_1?sslmode=disable"},
      {"postgres://h", "postgres://h/t_1"},
      {"postgres://h/", "postgres://h/t_1"},
      {"postgresql://h?sslmode=disable", "postgresql://h/t_1?sslmode=disable"},
      {"postgresql://u:p%2Fw@h1:1,h2:2/old", "postgresql://u:p%2Fw@h1:1,h2:2/t_1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceDatabase(c.conn, "t_1"), c.want) << c.conn;
  }
  // Names with a space, a slash or a quote must come back unchanged, through percent-encoding in a
  // URL and through quoting in key=value form.
  EXPECT_EQ(ParseConnString(ReplaceDatabase("postgresql://h/x", "a b/c")).Get("dbname"), "a b/c");
  EXPECT_EQ(ParseConnString(ReplaceDatabase("host=h dbname=old", "it's")).Get("dbname"), "it's");
}

}  // namespace
}  // namespace orvella::pg
