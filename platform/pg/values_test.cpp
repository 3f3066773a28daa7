/*
 * Checks, against a real server, the reading of values by column type, read-only transactions and
 * cursors. The tests share one database, made before the first test and deleted after the last,
 * with a table of the numbers 1 to 10. No test may leave that table changed, since two of them
 * rely on exactly those ten rows.
 */
#include "platform/pg/values.h"

#include <gtest/gtest.h>

#include "platform/pg/pg.h"
#include "tests/harness/testdb.h"

namespace orvella::pg {
namespace {

using testing::TestDatabase;
using json = nlohmann::ordered_json;

class RunTimeQueries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = new TestDatabase(TestDatabase::Source::kEmpty);
    db_->Pool().Exec("CREATE TABLE nums (n INT)");
    db_->Pool().Exec("INSERT INTO nums SELECT generate_series(1, 10)");
  }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }
  Pool& pool() { return db_->Pool(); }
  static TestDatabase* db_;
};
TestDatabase* RunTimeQueries::db_ = nullptr;

TEST_F(RunTimeQueries, ValuesReadByTheirColumnsTypes) {
  const json row = pool().WithReadOnlyTx([](ReadOnlyWork& tx) {
    // The server writes timestamptz in the session's zone, so this fixes the expected "+08:00";
    // LOCAL ends it with the transaction.
    tx.exec_unprepared("SET LOCAL TIME ZONE 'Asia/Shanghai'");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it shows that int8 is read as
    // an integer. AT TIME ZONE turns its timestamptz into a plain timestamp, hence the "Z"
    // expected for it.
    Result r = tx.exec_unprepared(
        "SELECT 7::int2 AS a, 70000::int4, 9007199254740993::int8, 2.50::numeric, 3::numeric, "
        "'NaN'::numeric, 1.5::float8, 'NaN'::float8, true, NULL::int, 'text'::text, "
        "DATE '2024-09-01', TIMESTAMP '2024-09-01 08:00:00.5', "
        "TIMESTAMPTZ '2024-09-01 08:00:00+08', TIMESTAMPTZ '2024-09-01 08:00:00.25+00' AT TIME "
        "ZONE 'UTC', "
        "'{\"k\":[1,\"x\"]}'::jsonb, 'infinity'::timestamptz, 1e30::numeric");
    EXPECT_EQ(std::string(r.column_name(0)), "a");
    EXPECT_EQ(r.column_type(0), kOidInt2);
    EXPECT_EQ(r.column_type(3), kOidNumeric);
    json out = json::array();
    for (const Field& f : r[0]) out.push_back(JSONValue(f));
    return out;
  });
  EXPECT_EQ(row.dump(),
            R"([7,70000,9007199254740993,2.5,3,"NaN",1.5,null,true,null,"text",)"
            R"("2024-09-01T00:00:00Z","2024-09-01T08:00:00.5Z","2024-09-01T08:00:00+08:00",)"
            R"("2024-09-01T08:00:00.25Z",{"k":[1,"x"]},"infinity",1e+30])");
}

TEST_F(RunTimeQueries, ReadOnlyTransactionRefusesWrites) {
  try {
    pool().WithReadOnlyTx([](ReadOnlyWork& tx) { tx.exec("INSERT INTO nums VALUES (11)"); });
    // Reached only when the insert did not throw.
    ADD_FAILURE() << "the write ran";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.sqlstate(), "25006");
  }
  EXPECT_EQ(pool().QueryRow("SELECT count(*) FROM nums")[0].as<int>(), 10);
}

TEST_F(RunTimeQueries, CursorReadsABoundedNumberOfRowsAndKeepsNoStatement) {
  const std::vector<size_t> sizes = pool().WithReadOnlyTx([](ReadOnlyWork& tx) {
    Cursor cur(tx, "c1", "SELECT n, n * 2 AS twice FROM nums ORDER BY n");
    std::vector<size_t> got;
    Result first = cur.Fetch(4);
    EXPECT_EQ(std::string(first.column_name(1)), "twice");
    // Fourth row, second column: n = 4, so twice = 8.
    EXPECT_EQ(first[3][1].as<int>(), 8);
    got.push_back(first.size());
    got.push_back(cur.Fetch(4).size());
    got.push_back(cur.Fetch(4).size());
    got.push_back(cur.Fetch(4).size());
    // Nothing written at run time stays prepared on the connection.
    EXPECT_EQ(tx.exec_unprepared("SELECT count(*) FROM pg_prepared_statements WHERE statement "
                                 "ILIKE '%twice%' OR statement ILIKE 'FETCH%'")[0][0]
                  .as<int>(),
              0);
    return got;
  });
  // Ten rows in steps of four: 4, 4, then the 2 left, then an empty result at the end.
  EXPECT_EQ(sizes, (std::vector<size_t>{4, 4, 2, 0}));
}

}  // namespace
}  // namespace orvella::pg
