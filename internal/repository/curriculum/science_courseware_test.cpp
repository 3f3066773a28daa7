/*
 * Exercises the science library, own coursewares and shares against a real database through the
 * store functions. Library rows and users are put in with direct SQL, while coursewares and shares
 * go through the functions under test. Some cases then alter or read a row directly to set a time
 * or to see what was really stored. The cases cover filtering, paging, statistics, defaults,
 * ownership, copying and share expiry.
 */
#include "internal/repository/curriculum/science_courseware.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "internal/runtime/auth/auth.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using namespace std::chrono_literals;

// The defaults describe a published courseware for the third grade, so a test names only the
// fields it is about. Fields must be named in declaration order, as designated initializers
// require.
struct ResourceRow {
  std::string title;
  std::string type = "courseware";
  std::string domain = "matter";
  std::string grade = "三年级";
  std::string unit = "";
  std::string keywords = "";
  bool is_game = false;
  int sort = 0;
  std::string status = "published";
  std::string content = "[]";
};

class ScienceCoursewareStore : public testing::StoreSuite {
 protected:
  ScienceCoursewareStore()
      : StoreSuite({"courseware_shares", "my_coursewares", "science_resources", "users"}) {}

  // The server never writes the library; the operator's rows are put in with SQL.
  static int64_t Resource(const ResourceRow& r) {
    // All rows share the code 'C', so tests tell them apart by title or returned id. Columns not
    // listed here, such as summary and media_url, take the table's defaults.
    return pool()
        .QueryRow(
            "INSERT INTO science_resources (code, title, resource_type, domain, grade,"
            " unit_name, keywords, is_game, sort_order, status, content_json)"
            " VALUES ('C', $1, $2, $3, $4, $5, $6, $7, $8, $9, $10::json) RETURNING id",
            r.title, r.type, r.domain, r.grade, r.unit, r.keywords, r.is_game, r.sort, r.status,
            r.content)[0]
        .as<int64_t>();
  }
  static int64_t User(const std::string& name) {
    return pool()
        .QueryRow("INSERT INTO users (username, role) VALUES ($1, 'teacher') RETURNING id", name)[0]
        .as<int64_t>();
  }
  // Leaves domain, grade and status empty, so these coursewares carry the defaults of a create.
  static MyCourseware Create(int64_t user, const std::string& title,
                             const std::string& content = "[]") {
    return CreateMyCourseware(store(), user, {.title = title, .content_json = content});
  }
  // Keeps the order of the list, so one comparison checks both which rows came and how they were
  // sorted.
  static std::vector<std::string> Titles(const std::vector<ScienceResource>& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs) out.push_back(r.title);
    return out;
  }
};

TEST_F(ScienceCoursewareStore, ListsPublishedResourcesByFilterInSortOrder) {
  // Inserted with sort 2 before the row with sort 1, so insertion order would fail the first case.
  Resource({.title = "磁铁", .unit = "Magnets 单元", .keywords = "吸引", .sort = 2});
  Resource({.title = "种子",
            .type = "observe_lab",
            .domain = "life",
            .grade = "四年级",
            .unit = "植物",
            .sort = 1});
  // The next two rows separate type from flag: this one is a game by type only, the one after it
  // by flag only, and only_games must find just the latter.
  Resource({.title = "拼图", .type = "game", .is_game = false, .sort = 3});
  Resource({.title = "迷宫", .type = "courseware", .is_game = true, .sort = 4});
  Resource({.title = "草稿", .status = "draft"});

  struct Case {
    const char* name;
    ScienceResourceFilter filter;
    std::vector<std::string> titles;
  };
  // The spaces around observe_lab check trimming. The draft is missing from each expected list,
  // even from those whose filter it would meet, such as its grade.
  const std::vector<Case> cases = {
      {"all published", {}, {"种子", "磁铁", "拼图", "迷宫"}},
      {"type", {.resource_type = " observe_lab "}, {"种子"}},
      {"domain", {.domain = "life"}, {"种子"}},
      {"grade", {.grade = "三年级"}, {"磁铁", "拼图", "迷宫"}},
      {"unit contains, any case", {.unit_name = "magnets"}, {"磁铁"}},
      {"only games by flag, not by type", {.only_games = true}, {"迷宫"}},
      {"search keywords", {.q = "吸引"}, {"磁铁"}},
      {"search unit", {.q = "植物"}, {"种子"}},
      {"percent is a wildcard", {.q = "%"}, {"种子", "磁铁", "拼图", "迷宫"}},
      {"conditions joined", {.grade = "三年级", .q = "迷", .only_games = true}, {"迷宫"}},
      {"nothing", {.q = "无此"}, {}},
  };
  for (const auto& tc : cases) {
    const ScienceResourcePage got = ListScienceResources(store(), tc.filter);
    EXPECT_EQ(Titles(got.items), tc.titles) << tc.name;
    // The total must match the filtered rows, which shows that the count runs under the same
    // conditions as the page.
    EXPECT_EQ(got.total, static_cast<int64_t>(tc.titles.size())) << tc.name;
  }
}

TEST_F(ScienceCoursewareStore, PagesOutsideTheRangeFallBackToTwenty) {
  // Titles run from R100 to R124 in sort order, so a title tells its offset: R120 is the row after
  // the first 20.
  for (int i = 0; i < 25; ++i) Resource({.title = "R" + std::to_string(100 + i), .sort = i});
  struct Case {
    int page, size;
    size_t rows;
    std::string first;
  };
  // Page 2 with size 0 becomes size 20, skips 20 rows and leaves 5. Page 3 of size 10 also skips
  // 20. Page -4 counts as page 1, and 200, the largest size allowed, returns all 25. Page 9 of
  // size 20 would start after 160 rows, so it is empty.
  for (const Case& tc : std::vector<Case>{{0, 0, 20, "R100"},
                                          {1, 500, 20, "R100"},
                                          {2, 0, 5, "R120"},
                                          {3, 10, 5, "R120"},
                                          {-4, 200, 25, "R100"},
                                          {9, 20, 0, ""}}) {
    const ScienceResourcePage got =
        ListScienceResources(store(), {.page = tc.page, .page_size = tc.size});
    // ASSERT ends the test on a wrong size, so front() below is never called on an empty list when
    // a row was expected.
    ASSERT_EQ(got.items.size(), tc.rows) << tc.page << "/" << tc.size;
    if (tc.rows > 0) {
      EXPECT_EQ(got.items.front().title, tc.first);
    }
    EXPECT_EQ(got.total, 25);
  }
}

TEST_F(ScienceCoursewareStore, StatisticsCountGamesTwiceAndOrderGrades) {
  // An empty library must give zeros and empty lists, not an error.
  ScienceResourceStats empty = GetScienceResourceStats(store());
  EXPECT_EQ(empty.total, 0);
  EXPECT_EQ(empty.courseware + empty.game + empty.observe_lab + empty.hands_on_lab, 0);
  EXPECT_TRUE(empty.by_grade.empty());
  EXPECT_TRUE(empty.by_domain.empty());

  // The draft e counts nowhere. Of the other four, a and b are coursewares, b by its type and d by
  // its flag are games, and c and d are the two labs: 2 + 1 + 1 + 2 makes 6 over a total of 4.
  Resource({.title = "a", .type = "courseware", .grade = "五年级"});
  Resource({.title = "b", .type = "game", .domain = "life", .grade = "一年级"});
  Resource({.title = "c", .type = "observe_lab", .domain = "space", .grade = "初一"});
  Resource({.title = "d", .type = "hands_on_lab", .grade = "五年级", .is_game = true});
  Resource({.title = "e", .type = "game", .grade = "一年级", .status = "draft"});

  const ScienceResourceStats s = GetScienceResourceStats(store());
  EXPECT_EQ(s.courseware, 2);
  EXPECT_EQ(s.observe_lab, 1);
  EXPECT_EQ(s.hands_on_lab, 1);
  EXPECT_EQ(s.game, 2);
  EXPECT_EQ(s.total, 4);
  // The first grade ranks 1 and the fifth ranks 5, while 初一 is not in the list and ranks last. The
  // size is asserted first because the lines below index into the vector.
  ASSERT_EQ(s.by_grade.size(), 3u);
  EXPECT_EQ(s.by_grade[0].key, "一年级");
  EXPECT_EQ(s.by_grade[0].label, "一年级");
  EXPECT_EQ(s.by_grade[1].key, "五年级");
  EXPECT_EQ(s.by_grade[1].count, 2);
  EXPECT_EQ(s.by_grade[2].key, "初一");
  ASSERT_EQ(s.by_domain.size(), 3u);
  EXPECT_EQ(s.by_domain[0].key, "life");
  EXPECT_EQ(s.by_domain[0].label, "生命科学");
  EXPECT_EQ(s.by_domain[1].key, "matter");
  EXPECT_EQ(s.by_domain[1].label, "物质科学");
  // "space" is not a key of the label table, so it is still counted but has an empty label.
  EXPECT_EQ(s.by_domain[2].key, "space");
  EXPECT_EQ(s.by_domain[2].label, "");
}

TEST_F(ScienceCoursewareStore, CreateAndUpdateApplyTheirOwnDefaults) {
  const int64_t u = User("t1");
  // The surrounding spaces must survive: trimming decides only whether the title is blank.
  const MyCourseware made = CreateMyCourseware(store(), u, {.title = "  水的三态 "});
  EXPECT_EQ(made.title, "  水的三态 ");
  EXPECT_EQ(made.domain, "matter");
  EXPECT_EQ(made.grade, "三年级");
  EXPECT_EQ(made.content_json, "[]");
  EXPECT_EQ(made.status, "draft");
  EXPECT_EQ(made.user_id, u);
  EXPECT_FALSE(made.source_resource_id.has_value());

  // Domain and grade are left out on purpose. The update must store them empty, neither keeping
  // the old values nor filling in the defaults of a create.
  const MyCourseware changed = UpdateMyCourseware(
      store(), made.id, u, {.title = "新", .content_json = "{\"a\": 1}", .status = "ready"});
  EXPECT_EQ(changed.domain, "");
  EXPECT_EQ(changed.grade, "");
  EXPECT_EQ(changed.content_json, "{\"a\": 1}");
  EXPECT_EQ(changed.status, "ready");
  // Equality is allowed because both writes could fall on the same clock reading.
  EXPECT_GE(changed.updated_at, made.updated_at);

  EXPECT_THROW(CreateMyCourseware(store(), u, {.title = " \t "}), CoursewareTitleRequired);
  EXPECT_THROW(UpdateMyCourseware(store(), made.id, u, {.title = ""}), CoursewareTitleRequired);
  // One row and the title "新" show that neither refused call wrote anything.
  EXPECT_EQ(Count("my_coursewares"), 1);
  EXPECT_EQ(GetMyCourseware(store(), made.id, u).title, "新");
}

TEST_F(ScienceCoursewareStore, AnotherUsersCoursewareIsNotFound) {
  const int64_t owner = User("owner");
  const int64_t other = User("other");
  const int64_t id = Create(owner, "我的").id;
  // Each operation on an own courseware runs as the wrong user and must report not found, which
  // does not reveal that the id exists.
  const std::vector<std::pair<const char*, std::function<void()>>> ops = {
      {"get", [&] { GetMyCourseware(store(), id, other); }},
      {"update", [&] { UpdateMyCourseware(store(), id, other, {.title = "x"}); }},
      {"delete", [&] { DeleteMyCourseware(store(), id, other); }},
      {"copy", [&] { CopyMyCourseware(store(), id, other); }},
      {"share", [&] { CreateCoursewareShare(store(), id, other, 3); }},
  };
  for (const auto& [name, op] : ops) EXPECT_THROW(op(), MyCoursewareNotFound) << name;
  EXPECT_EQ(Count("my_coursewares"), 1);
  EXPECT_EQ(Count("courseware_shares"), 0);
  // Reads without an owner to prove that the refused update and delete left the row as it was.
  EXPECT_EQ(GetMyCoursewareByID(store(), id).title, "我的");
  EXPECT_TRUE(ListMyCoursewares(store(), other, "").empty());

  DeleteMyCourseware(store(), id, owner);
  EXPECT_THROW(GetMyCoursewareByID(store(), id), MyCoursewareNotFound);
  // A second delete matches no row, so deleting is not silently repeatable.
  EXPECT_THROW(DeleteMyCourseware(store(), id, owner), MyCoursewareNotFound);
}

TEST_F(ScienceCoursewareStore, ListsOwnNewestFirstWithSearch) {
  const int64_t u = User("t");
  const int64_t a = Create(u, "Sound 声音").id;
  const int64_t b =
      CreateMyCourseware(store(), u, {.title = "光", .unit_name = "第二单元 SOUND"}).id;
  const int64_t c = Create(u, "热").id;
  // Matches the search text but belongs to another user, so it must appear in neither list.
  Create(User("x"), "sound of others");
  // Moves the oldest courseware a minute ahead. Sorting by id or creation would give c, b, a;
  // sorting by update gives a, c, b.
  pool().Exec("UPDATE my_coursewares SET updated_at = now() + interval '1 minute' WHERE id = $1",
              a);
  std::vector<int64_t> all, found;
  // A search of spaces only is trimmed to nothing and lists everything the user has.
  for (const auto& m : ListMyCoursewares(store(), u, "  ")) all.push_back(m.id);
  // Finds a by its title and b only by its unit name, written SOUND, so both columns and the
  // ignored case are covered.
  for (const auto& m : ListMyCoursewares(store(), u, " sound ")) found.push_back(m.id);
  EXPECT_EQ(all, (std::vector<int64_t>{a, c, b}));
  EXPECT_EQ(found, (std::vector<int64_t>{a, b}));
}

TEST_F(ScienceCoursewareStore, CopiesAndImportsAreDraftsNamingTheSameContent) {
  const int64_t u = User("t");
  const std::string content =
      "[{\"type\":\"media\",\"object_key\":\"science/coursewares/1/x.mp4\"}]";
  // The status is offline to show that an import, unlike the list, does not require a published
  // resource.
  const int64_t res = Resource({.title = "月相",
                                .domain = "earth_space",
                                .grade = "六年级",
                                .unit = "月球",
                                .status = "offline",
                                .content = content});
  const MyCourseware imported = ImportScienceResourceToMyCourseware(store(), u, res);
  EXPECT_EQ(imported.title, "月相");
  EXPECT_EQ(imported.source_resource_id, res);
  EXPECT_EQ(imported.domain, "earth_space");
  EXPECT_EQ(imported.grade, "六年级");
  EXPECT_EQ(imported.unit_name, "月球");
  EXPECT_EQ(imported.content_json, content);
  EXPECT_EQ(imported.status, "draft");
  EXPECT_THROW(ImportScienceResourceToMyCourseware(store(), u, res + 100), ScienceResourceNotFound);

  // Publishes the import first, so that the draft status of the copy below cannot simply have been
  // carried over.
  UpdateMyCourseware(
      store(), imported.id, u,
      {.title = "月相", .domain = "earth_space", .content_json = content, .status = "published"});
  const MyCourseware copy = CopyMyCourseware(store(), imported.id, u);
  const MyCourseware copy2 = CopyMyCourseware(store(), copy.id, u);
  EXPECT_EQ(copy.title, "月相（副本）");
  EXPECT_EQ(copy2.title, "月相（副本）（副本）");
  EXPECT_EQ(copy.status, "draft");
  // After import, copy and copy of the copy, the source still names the library resource.
  EXPECT_EQ(copy2.source_resource_id, res);
  EXPECT_EQ(copy2.content_json, content);
  EXPECT_EQ(copy2.domain, "earth_space");
  EXPECT_THROW(CopyMyCourseware(store(), copy2.id + 100, u), MyCoursewareNotFound);
  // The import and the two copies make three; the calls that threw added no row.
  EXPECT_EQ(Count("my_coursewares"), 3);
}

TEST_F(ScienceCoursewareStore, SharesKeepOnlyTheTokenDigest) {
  const int64_t u = User("t");
  const int64_t id = Create(u, "分享").id;
  const CoursewareShare s = CreateCoursewareShare(store(), id, u, 0);
  // 16 random bytes give 32 lowercase hex digits.
  ASSERT_EQ(s.token.size(), 32u);
  EXPECT_EQ(s.token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(s.created_by, u);
  EXPECT_EQ(s.my_courseware_id, id);
  // Reads the column directly, since the store functions return the token the caller holds and not
  // the stored value.
  const std::string stored =
      pool()
          .QueryRow("SELECT token FROM courseware_shares WHERE id = $1", s.id)[0]
          .as<std::string>();
  EXPECT_EQ(stored, auth::HashToken(s.token));

  const SharedCourseware got = GetCoursewareShareByToken(store(), s.token);
  EXPECT_EQ(got.share.id, s.id);
  EXPECT_EQ(got.share.token, s.token);
  EXPECT_EQ(got.courseware.title, "分享");
  // The digest itself is no token.
  EXPECT_THROW(GetCoursewareShareByToken(store(), stored), CoursewareShareNotFound);
  // Has the right length and digits but was never issued, so it fails on the lookup and not on its
  // form.
  EXPECT_THROW(GetCoursewareShareByToken(store(), "00000000000000000000000000000000"),
               CoursewareShareNotFound);
  // Every share is new; the earlier one stays valid.
  const CoursewareShare again = CreateCoursewareShare(store(), id, u, 0);
  EXPECT_NE(again.token, s.token);
  EXPECT_EQ(GetCoursewareShareByToken(store(), s.token).share.id, s.id);
}

TEST_F(ScienceCoursewareStore, ShareDaysSetTheExpiry) {
  const int64_t u = User("t");
  const int64_t id = Create(u, "分享").id;
  // Zero and negative days both mean no expiry, not a share that has already run out.
  for (int64_t days : {0, -3}) {
    const CoursewareShare s = CreateCoursewareShare(store(), id, u, days);
    EXPECT_FALSE(s.expires_at.has_value()) << days;
  }
  for (int64_t days : {1, 30}) {
    const CoursewareShare s = CreateCoursewareShare(store(), id, u, days);
    ASSERT_TRUE(s.expires_at.has_value()) << days;
    // The match is exact, without tolerance: PostgreSQL's now() stays fixed within a transaction,
    // so creation and expiry count from the same instant. 30 days must be 720 hours.
    EXPECT_EQ(*s.expires_at - s.created_at, std::chrono::hours(24 * days)) << days;
  }

  const CoursewareShare old = CreateCoursewareShare(store(), id, u, 1);
  // Sets the expiry one second into the past, so the test need not wait for a share to run out.
  pool().Exec(
      "UPDATE courseware_shares SET expires_at = now() - interval '1 second'"
      " WHERE id = $1",
      old.id);
  EXPECT_THROW(GetCoursewareShareByToken(store(), old.token), CoursewareShareExpired);
}

}  // namespace
}  // namespace orvella::repository
