#include "internal/services/ai/nlquery/sqlcheck.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "internal/repository/ai/model_sql.h"
#include "platform/pg/conninfo.h"
#include "platform/pg/pg.h"
#include "tests/harness/testdb.h"

namespace orvella::nlquery {
namespace {

std::string Refusal(std::string_view sql) {
  try {
    return "passed: " + ValidateSQL(sql, 500);
  } catch (const SQLRefused& e) {
    return e.what();
  }
}

TEST(ModelSQLCheck, Refusals) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"   ", "empty sql"},
      {"SELECT 1 FROM nl_lesson_stats; DROP TABLE x", "multiple statements not allowed"},
      {"SELECT 'a;b' FROM nl_lesson_stats", "multiple statements not allowed"},
      {"EXPLAIN SELECT * FROM nl_lesson_stats", "only SELECT allowed"},
      {"(SELECT 1 FROM nl_lesson_stats)", "only SELECT allowed"},
      {"-- note\nSELECT 1 FROM nl_lesson_stats", "only SELECT allowed"},
      {"SELECT 'update' FROM nl_lesson_stats", "forbidden keyword in sql"},
      {"SELECT 1 FROM sessions", "query must reference nl_* views"},
      {"SELECT * FROM nl_lesson_stats, pg_authid", "forbidden table reference"},
      {"SELECT * FROM nl_lesson_stats WHERE teacher_name IN (SELECT username FROM users)",
       "forbidden table reference"},
      {"SELECT pg_read_file('/etc/passwd') FROM nl_lesson_stats", "forbidden table reference"},
      {"SELECT current_setting('server_version') FROM nl_lesson_stats",
       "forbidden table reference"},
      {"SELECT set_config('role', 'postgres', true) FROM nl_lesson_stats",
       "forbidden table reference"},
      {"SELECT pg_sleep(10) FROM nl_lesson_stats", "forbidden table reference"},
      {"SELECT * FROM nl_lesson_stats JOIN sessions s ON true", "forbidden table reference"},
      {"SELECT * FROM pg_catalog.nl_lesson_stats", "forbidden table reference"},
      {"SELECT 'pg_authid'::regclass FROM nl_lesson_stats", "forbidden table reference"},
      {"SELECT * INTO nl_copy FROM nl_lesson_stats", "forbidden table reference"},
      {"SELECT * FROM nl_lesson_stats FOR SHARE", "forbidden table reference"},
      // A name of the query's own WITH is allowed only where that WITH is seen.
      {"WITH pg_roles AS (SELECT * FROM pg_roles) SELECT * FROM pg_roles, nl_lesson_stats",
       "forbidden table reference"},
      {"SELECT * FROM (WITH x AS (SELECT 1 FROM nl_lesson_stats) SELECT * FROM x) a, x",
       "forbidden table reference"},
      {"SELECT FROM WHERE nl_lesson_stats", "syntax error at or near \"WHERE\""},
      // x.f where f is no column of x is the call f(x); so is (x).f.
      {"SELECT s.row_to_json FROM nl_lesson_stats s", "forbidden table reference"},
      {"SELECT nl_lesson_stats.ts_stat FROM nl_lesson_stats", "forbidden table reference"},
      {"SELECT title.ts_stat FROM nl_lesson_stats", "forbidden table reference"},
      {"SELECT s.title.ts_stat FROM nl_lesson_stats s", "forbidden table reference"},
      {"SELECT (s.title).ts_stat FROM nl_lesson_stats s", "forbidden table reference"},
      {"SELECT (s).title FROM nl_lesson_stats s", "forbidden table reference"},
      {"SELECT a.k.pg_sleep FROM (SELECT 1::float8 AS k FROM nl_lesson_stats) a",
       "forbidden table reference"},
      {"SELECT (a.k).ts_stat FROM (SELECT title AS k FROM nl_lesson_stats) a",
       "forbidden table reference"},
      {"SELECT a.title FROM (SELECT title AS k FROM nl_lesson_stats) a",
       "forbidden table reference"},
      {"SELECT a.title FROM (SELECT title FROM nl_lesson_stats) a(k)", "forbidden table reference"},
      {"WITH w(k) AS (SELECT title FROM nl_lesson_stats) SELECT w.title FROM w",
       "forbidden table reference"},
      {"SELECT j.title FROM (nl_lesson_stats s JOIN nl_semester_dim d ON true) AS j "
       "WHERE s.title = ''",
       "forbidden table reference"},
      {"SELECT s.row_to_json FROM nl_lesson_stats s WHERE s.title IN "
       "(SELECT s.title FROM nl_semester_dim d)",
       "forbidden table reference"},
      // The relations are the catalogue's views: other nl_ names are tables of the server.
      {"SELECT * FROM nl_query_audit", "forbidden table reference"},
      {"SELECT * FROM nl_knowledge JOIN nl_lesson_stats ON true", "forbidden table reference"},
      {"SELECT last_value FROM nl_knowledge_id_seq", "forbidden table reference"},
      {"SELECT * FROM nl_x", "forbidden table reference"},
  };
  for (const auto& [sql, want] : cases) EXPECT_EQ(Refusal(sql), want) << sql;
}

TEST(ModelSQLCheck, RowLimit) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  SELECT subject FROM nl_lesson_stats  ", "SELECT subject FROM nl_lesson_stats LIMIT 500"},
      {"SELECT subject FROM nl_lesson_stats;;", "SELECT subject FROM nl_lesson_stats LIMIT 500"},
      {"SELECT subject FROM nl_lesson_stats limit 5;",
       "SELECT subject FROM nl_lesson_stats limit 5;"},
      {"with s AS (SELECT * FROM nl_lesson_stats LIMIT 3) SELECT count(*), created_at FROM s",
       "with s AS (SELECT * FROM nl_lesson_stats LIMIT 3) SELECT count(*), created_at FROM s"},
      {"SELECT 1 FROM nl_lesson_stats -- all", "SELECT 1 FROM nl_lesson_stats -- all LIMIT 500"},
      {"WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT n + 1 FROM r WHERE n < 3) "
       "SELECT n, date_trunc('day', now()), EXTRACT(year FROM started_at)::int, "
       "COALESCE(NULLIF(subject, ''), '-') FROM r, nl_lesson_stats",
       "WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT n + 1 FROM r WHERE n < 3) "
       "SELECT n, date_trunc('day', now()), EXTRACT(year FROM started_at)::int, "
       "COALESCE(NULLIF(subject, ''), '-') FROM r, nl_lesson_stats LIMIT 500"},
  };
  for (const auto& [sql, want] : cases) EXPECT_EQ(Refusal(sql), "passed: " + want) << sql;
  EXPECT_EQ(ValidateSQL("SELECT 1 FROM nl_org_classes", 0),
            "SELECT 1 FROM nl_org_classes LIMIT 500");
  EXPECT_EQ(ValidateSQL("SELECT 1 FROM nl_org_classes", 7), "SELECT 1 FROM nl_org_classes LIMIT 7");
}

TEST(ModelSQLCheck, QualifiedColumnsOfWhatTheyName) {
  const std::vector<std::string> cases = {
      "SELECT s.title, s.* FROM nl_lesson_stats s",
      "SELECT nl_lesson_stats.title FROM public.nl_lesson_stats",
      "SELECT t.created_at, c.student_count FROM nl_exam_tasks_enriched t, nl_class_exam_stats c",
      "SELECT a.k, a.grade FROM (SELECT title AS k, grade FROM nl_lesson_stats) a",
      "SELECT a.x FROM (SELECT title FROM nl_lesson_stats) a(x)",
      "SELECT a.title, a.count FROM (SELECT title, count(*) FROM nl_lesson_stats GROUP BY 1) a",
      "SELECT b.name FROM (SELECT * FROM nl_semester_dim) b",
      "WITH w(k) AS (SELECT title FROM nl_lesson_stats) SELECT w.k FROM w",
      "WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT r.n + 1 FROM r WHERE r.n < 3) "
      "SELECT r.n, s.title FROM r, nl_lesson_stats s",
      "SELECT s.title FROM nl_lesson_stats s WHERE EXISTS "
      "(SELECT 1 FROM nl_semester_dim d WHERE d.name = s.semester_name)",
      "SELECT s.title, d.name FROM nl_lesson_stats s JOIN nl_semester_dim d "
      "ON d.name = s.semester_name",
      "SELECT j.title FROM (nl_lesson_stats s JOIN nl_semester_dim d ON true) AS j",
      "SELECT v.column1 FROM (VALUES (1), (2)) v, nl_lesson_stats",
      "SELECT (array_agg(s.title))[1] FROM nl_lesson_stats s",
  };
  for (const std::string& sql : cases) EXPECT_TRUE(Refusal(sql).starts_with("passed: ")) << sql;
}

TEST(ModelSQLCheck, SummaryViews) {
  EXPECT_EQ(PreferSummaryViews("SELECT class_name, AVG(score) FROM NL_EXAM_SCORES GROUP BY 1"),
            "SELECT class_name, AVG(score) FROM nl_class_exam_stats GROUP BY 1");
  EXPECT_EQ(PreferSummaryViews("SELECT avg_score FROM nl_class_exam_stats_v"),
            "SELECT avg_score FROM nl_class_exam_stats");
  EXPECT_EQ(PreferSummaryViews("SELECT score FROM nl_exam_scores"),
            "SELECT score FROM nl_exam_scores");
  EXPECT_EQ(ReplaceIgnoreCase("a NL_X b nl_x", "nl_x", "Y"), "a Y b nl_x");
}

TEST(ModelSQLCheck, TheReaderLogsInWithItsOwnCredentialsOnly) {
  const pg::ConnConfig url = pg::ParseConnString(repository::ModelSQLConnInfo(
      "postgresql://orvella:server-secret@db:5433/school?sslmode=require", "reader-secret"));
  EXPECT_EQ(url.Get("user"), "orvella_nl_reader");
  EXPECT_EQ(url.Get("password"), "reader-secret");
  EXPECT_EQ(url.Get("host"), "db");
  EXPECT_EQ(url.Get("port"), "5433");
  EXPECT_EQ(url.Get("dbname"), "school");
  EXPECT_EQ(url.Get("sslmode"), "require");
  // No password of its own: the server's is not carried over.
  const std::string bare =
      repository::ModelSQLConnInfo("host=db user=orvella password=server-secret dbname=school", "");
  EXPECT_EQ(pg::ParseConnString(bare).Get("password"), "");
}

class ModelSQLRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = std::make_unique<testing::TestDatabase>();
    db_->Pool().Exec(
        "INSERT INTO school_semesters (name, start_date, end_date, is_current) "
        "SELECT 'S' || g, DATE '2024-01-01' + g, DATE '2024-06-01' + g, g = 3 "
        "FROM generate_series(1, 12) g");
    // The reader login on this suite's database (trust authentication: no password), made with
    // the database: a repeated run logs in to its own, not to the one dropped before.
    reader_ = std::make_unique<repository::ModelSQLReader>(
        repository::ModelSQLReader::Options{.server_conn = db_->Url()});
  }
  static void TearDownTestSuite() {
    reader_.reset();
    db_.reset();
  }
  static const repository::ModelSQLReader& reader() { return *reader_; }
  static inline std::unique_ptr<testing::TestDatabase> db_;
  static inline std::unique_ptr<repository::ModelSQLReader> reader_;
};

TEST_F(ModelSQLRun, RowCapTypesAndLimit) {
  const SQLExecutor ex{.reader = reader(), .timeout_ms = 5000, .max_rows = 5};
  Result r = ex.Execute("SELECT id, name, is_current FROM nl_semester_dim ORDER BY id;");
  EXPECT_EQ(r.sql, "SELECT id, name, is_current FROM nl_semester_dim ORDER BY id LIMIT 5");
  EXPECT_EQ(r.row_count, 5);
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(*r.columns, (std::vector<std::string>{"id", "name", "is_current"}));
  EXPECT_EQ((*r.rows)[2][2], true);
  EXPECT_TRUE((*r.rows)[0][0].is_number_integer());

  // Its own larger LIMIT: the cap still bounds what is read.
  r = ex.Execute("SELECT name AS n FROM nl_semester_dim ORDER BY id LIMIT 100");
  EXPECT_EQ(r.row_count, 5);
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ((*r.columns)[0], "n");

  r = ex.Execute("SELECT name FROM nl_semester_dim WHERE id < 0");
  EXPECT_EQ(r.row_count, 0);
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(ToJSON(r)["rows"], nullptr);
}

TEST_F(ModelSQLRun, ReaderRoleAndTimeOut) {
  // Past the text checks, the role still reads nothing but the nl_ views.
  try {
    reader().Execute("SELECT count(*) FROM school_semesters", {.timeout_ms = 5000, .max_rows = 10});
    ADD_FAILURE() << "the table was read";
  } catch (const pg::SqlError& e) {
    EXPECT_EQ(e.sqlstate(), "42501") << e.what();
  }
  const SQLExecutor ex{.reader = reader(), .timeout_ms = 300, .max_rows = 10};
  try {
    ex.Execute(
        "SELECT count(*) FROM nl_semester_dim a, nl_semester_dim b, nl_semester_dim c, "
        "nl_semester_dim d, nl_semester_dim e, nl_semester_dim f, nl_semester_dim g, "
        "nl_semester_dim h, nl_semester_dim i");
    ADD_FAILURE() << "the cross join ended in time";
  } catch (const pg::SqlError& e) {
    EXPECT_EQ(pg::ErrorMessage(e),
              "ERROR: canceling statement due to statement timeout (SQLSTATE 57014)");
  }
  // Rows that come slowly: the time-out bounds the whole run, not each row's fetch.
  try {
    reader().Execute("SELECT pg_sleep(0.2) FROM generate_series(1, 10)",
                     {.timeout_ms = 500, .max_rows = 10});
    ADD_FAILURE() << "the slow rows were all read";
  } catch (const pg::SqlError& e) {
    EXPECT_EQ(pg::ErrorMessage(e),
              "ERROR: canceling statement due to statement timeout (SQLSTATE 57014)");
  }
  // No transaction stays open and the run's place is free: the next question runs (with time
  // to spare, whatever else the machine is doing).
  const SQLExecutor next{.reader = reader(), .timeout_ms = 5000, .max_rows = 10};
  EXPECT_EQ(next.Execute("SELECT count(*) AS n FROM nl_semester_dim").rows->at(0)[0], 12);
}

TEST_F(ModelSQLRun, RunsAsTheReaderLoginAndLeavesNoSessionBehind) {
  // Resetting the role returns to the login, which is the reader itself.
  const repository::ModelSQLTable t = reader().Execute(
      "SELECT set_config('role', 'none', true) AS r, current_user AS u FROM nl_semester_dim",
      {.timeout_ms = 5000, .max_rows = 1});
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0][1], "orvella_nl_reader");

  // Session settings and session locks end with the run.
  reader().Execute(
      "SELECT set_config('default_transaction_read_only', 'on', false), "
      "pg_advisory_lock(99) FROM nl_semester_dim LIMIT 1",
      {.timeout_ms = 5000, .max_rows = 1});
  EXPECT_EQ(db_->Pool()
                .QueryRow("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND "
                          "database = (SELECT oid FROM pg_database WHERE datname = "
                          "current_database())")[0]
                .as<int64_t>(),
            0);
  EXPECT_EQ(db_->Pool().Exec("UPDATE school_semesters SET name = name WHERE id = 1"), 1u);
}

TEST_F(ModelSQLRun, ReadingStopsBeforeTheRowTextBound) {
  // Names of two characters: S1, S2, ... as their text.
  const std::string sql = "SELECT name FROM nl_semester_dim WHERE id <= 9 ORDER BY id";
  for (const auto& [max_bytes, rows, truncated] : std::vector<std::tuple<size_t, size_t, bool>>{
           {5, 2, true}, {4, 2, true}, {18, 9, false}, {17, 8, true}, {1, 0, true}}) {
    const repository::ModelSQLTable t =
        reader().Execute(sql, {.timeout_ms = 5000, .max_rows = 50, .max_bytes = max_bytes});
    EXPECT_EQ(t.rows.size(), rows) << max_bytes;
    EXPECT_EQ(t.truncated, truncated) << max_bytes;
    EXPECT_EQ(t.columns, std::vector<std::string>{"name"});
  }
}

}  // namespace
}  // namespace orvella::nlquery
