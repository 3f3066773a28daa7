/*
 * Runs against a real PostgreSQL server, so it checks the SQL that Micros builds and the array
 * literals as the server reads them, not only the C++ side. One row covers each reader with NULL
 * or a value; a list of awkward texts then makes a round trip through unnest.
 */
#include "platform/pg/rows.h"

#include <gtest/gtest.h>

#include "platform/pg/conninfo.h"
#include "platform/pg/pg.h"
#include "tests/harness/testdb.h"

namespace orvella::pg {
namespace {

TEST(Rows, ReadTimesAndNullableValuesAsRecordsHoldThem) {
  Pool pool(testing::TestDatabase::AdminUrl());
  pg::Result r = pool.Query(
      "SELECT " + Micros("'2026-12-17T10:22:56.123456+08:00'::timestamptz") + ", " +
      Micros("NULL::timestamptz") +
      ", NULL::text, 'x'::text, NULL::bigint, 7::bigint, NULL::float8, 2.5::float8, NULL::bool");
  ASSERT_EQ(r.size(), 1u);
  const auto row = r[0];
  const TimePoint want = FromMicros(1797474176123456);  // 2026-12-17T02:22:56.123456Z
  EXPECT_EQ(Time(row[0]), want);
  EXPECT_EQ(OptTime(row[0]), want);
  EXPECT_EQ(Time(row[1]), TimePoint{});
  EXPECT_EQ(OptTime(row[1]), std::nullopt);
  EXPECT_EQ(Text(row[2]), "");
  EXPECT_EQ(OptText(row[2]), std::nullopt);
  EXPECT_EQ(OptText(row[3]), "x");
  EXPECT_EQ(Int(row[4]), 0);
  EXPECT_EQ(OptInt(row[5]), 7);
  EXPECT_EQ(Float(row[6]), 0);
  EXPECT_EQ(OptFloat(row[7]), 2.5);
  EXPECT_FALSE(Bool(row[8]));
  // The comma, quote, backslash and empty text depend on the quoting; n keeps the list's order for
  // the comparison by index.
  const std::vector<std::string> texts = {"a", "b,c", "say \"x\"", "back\\slash", "中", ""};
  pg::Result arr =
      pool.Query("SELECT x FROM unnest($1::text[]) WITH ORDINALITY AS t(x, n) ORDER BY n",
                 ArrayLiteral(texts));
  ASSERT_EQ(arr.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(arr[i][0].as<std::string>(), texts[i]);
  EXPECT_EQ(pool.Query("SELECT cardinality($1::int[])", ArrayLiteral({}))[0][0].as<int>(), 0);
  EXPECT_EQ(NullIfZero(0), std::nullopt);
  // Only 0 turns into NULL; a negative number passes through.
  EXPECT_EQ(NullIfZero(-4), -4);
}

}  // namespace
}  // namespace orvella::pg
