/*
 * Checks the paging rules with tables of cases, then runs the query builder's output against a
 * real table. The last test depends on its own seed rows: the expected counts and pages follow
 * from which labels contain the digit 1.
 */
#include "internal/repository/core/paging.h"

#include <gtest/gtest.h>

#include <climits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/query_builder.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using std::nullopt;

// The rules need no database; the query builder's binding is checked on one.
class Paging : public testing::StoreSuite {};

TEST_F(Paging, PageFromQuery) {
  struct Case {
    std::optional<std::string_view> page, size;
    PageReq want;
  };
  // A missing key and a bad value differ: no page gives 1, while an empty one gives 0. Spaces are
  // not trimmed, so " 2" is no number. Signs are kept at this stage, and Normalize deals with -3
  // later.
  const Case cases[] = {
      {nullopt, nullopt, {0, 0}},
      {"2", nullopt, {2, 20}},
      {nullopt, "abc", {1, 0}},
      {nullopt, "50", {1, 50}},
      {"-3", "+7", {-3, 7}},
      {"", "1.5", {0, 0}},
      {" 2", "2 ", {0, 0}},
      {"99999999999999999999", "-99999999999999999999", {INT_MAX, INT_MIN}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PageFromQuery(c.page, c.size), c.want)
        << c.page.value_or("<none>") << " / " << c.size.value_or("<none>");
  }
}

TEST_F(Paging, NormalizeAndWhatTheReplyReports) {
  struct Case {
    PageReq in;
    PageReq normal;
    size_t rows;
    PageReq reported;
  };
  // An unpaged request needs both values at 0 or below, so {-1, -5} becomes {0, 0} but {0, 5} is
  // page 1 of size 5. The row count shows in the reply only when unpaged: 3 rows under size 200
  // still report 200.
  const Case cases[] = {
      {{0, 0}, {0, 0}, 7, {1, 7}},         {{-1, -5}, {0, 0}, 0, {1, 20}},
      {{0, 5}, {1, 5}, 5, {1, 5}},         {{3, 0}, {3, 20}, 0, {3, 20}},
      {{1, 500}, {1, 200}, 200, {1, 200}}, {{1, 200}, {1, 200}, 3, {1, 200}},
      {{1, 201}, {1, 200}, 3, {1, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.in.page) + "/" + std::to_string(c.in.page_size));
    PageReq n = Normalize(c.in);
    EXPECT_EQ(n, c.normal);
    EXPECT_EQ(ReportedPage(n, c.rows), c.reported);
  }
  EXPECT_EQ(PageOffset({3, 20}), 40);
}

TEST_F(Paging, SlicePage) {
  std::vector<int> ten(10);
  std::iota(ten.begin(), ten.end(), 1);
  struct Case {
    std::vector<int> items;
    int page, size;
    std::vector<int> want;
    int64_t total;
    int want_page, want_size;
  };
  // With ten items in pages of 4, page 3 starts at offset 8 and its end is cut from 12 to 10,
  // leaving 9 and 10. Page 4 starts at 12, past the end, so it is empty but keeps its total and
  // page number.
  const Case cases[] = {
      {{}, 0, 0, {}, 0, 1, 20},
      {ten, 0, 0, ten, 10, 1, 10},
      {ten, 2, 4, {5, 6, 7, 8}, 10, 2, 4},
      {ten, 3, 4, {9, 10}, 10, 3, 4},
      {ten, 4, 4, {}, 10, 4, 4},
      {ten, 0, 3, {1, 2, 3}, 10, 1, 3},
      {ten, 1, 0, ten, 10, 1, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.size));
    PageOf<int> p = SlicePage(c.items, c.page, c.size);
    EXPECT_EQ(p.items, c.want);
    EXPECT_EQ(p.total, c.total);
    EXPECT_EQ(p.page, c.want_page);
    EXPECT_EQ(p.page_size, c.want_size);
  }
}

TEST_F(Paging, FiltersAndLimitBindEveryValue) {
  pg::Pool& pool = StoreSuite::pool();
  pool.Exec(
      "CREATE TABLE things AS SELECT n, CASE WHEN n % 2 = 0 THEN 'even' ELSE 'odd' END AS kind, "
      "'thing ' || n AS label FROM generate_series(1, 25) n");
  // This row is odd, but its label has no 1, so the first filter leaves it out and the total stays
  // 7.
  pool.Exec("INSERT INTO things VALUES (100, 'odd', 'x''; DROP TABLE things; --')");

  Filters f;
  f.Equal("kind", std::string("odd")).Search({"label", "kind"}, "1");
  EXPECT_EQ(f.Where(), " WHERE 1=1 AND kind = $1 AND (label ILIKE $2 OR kind ILIKE $2)");
  const int64_t total =
      pool.QueryRow("SELECT count(*) FROM things" + f.Where(), f.args())[0].as<int64_t>();
  EXPECT_EQ(total, 7);  // 1 11 13 15 17 19 21

  std::string sql = "SELECT n FROM things" + f.Where() + " ORDER BY n";
  pg::Args args = f.args();
  // Page 2 of size 3 skips 1, 11 and 13. The filters already hold $1 and $2, so the limit and
  // offset must take $3 and $4.
  AppendLimitOffset(sql, args, Normalize({2, 3}));
  EXPECT_TRUE(sql.ends_with(" ORDER BY n LIMIT $3 OFFSET $4")) << sql;
  std::vector<int> got;
  for (const auto& row : pool.Query(sql, args)) got.push_back(row[0].as<int>());
  EXPECT_EQ(got, (std::vector<int>{15, 17, 19}));

  // The search text is a value, never SQL.
  Filters evil;
  // The label of row 100 contains this text with its quote, so a count of 1 shows that it was
  // matched as data and that the table is still there.
  evil.Search({"label"}, "'; DROP TABLE things; --");
  EXPECT_EQ(pool.QueryRow("SELECT count(*) FROM things" + evil.Where(), evil.args())[0].as<int>(),
            1);

  // Unpaged: nothing appended.
  std::string all = "SELECT n FROM things";
  pg::Args none;
  AppendLimitOffset(all, none, Normalize({0, 0}));
  EXPECT_EQ(all, "SELECT n FROM things");
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace orvella::repository
