/*
 * Runs the catalogue and scale functions against a real database and compares whole ordered
 * results. The grade fixture keeps a copy of the seeded catalogue and rebuilds both tables from it
 * before each test, so tests may add rows and flip flags without affecting one another. The scale
 * test uses a plain fixture, checks the counts at zero, then adds users, role groups and roster
 * rows chosen so that wrong filters change a total.
 */
#include "internal/repository/roster/school_stages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/repository/identity/rbac.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using testing::StoreSuite;

// Keeps the order of the list, so comparing codes checks the sorting as well as the filtering.
std::vector<std::string> Codes(const std::vector<SchoolGrade>& grades) {
  std::vector<std::string> out;
  for (const auto& g : grades) out.push_back(g.code);
  return out;
}

// The seeded catalogue with the junior stage and grade g2 switched off, and two extra primary
// grades: "a0" whose code sorts first but whose sort order puts it last, and "a1" which shares the
// sort order of g1 and goes before it by its code. Each test starts from the catalogue as the
// schema seeds it, kept aside once for the suite.
class SchoolGrades : public StoreSuite {
 public:
  static void SetUpTestSuite() {
    // The base set-up comes first, since the copies below are made from the seeded tables through
    // the pool.
    StoreSuite::SetUpTestSuite();
    pool().Exec("CREATE TABLE seeded_school_stages AS TABLE school_stages");
    pool().Exec("CREATE TABLE seeded_school_grades AS TABLE school_grades");
  }

 protected:
  void SetUp() override {
    // Grades are removed before the stages they name and restored after them, so no grade is ever
    // left pointing at a missing stage.
    pool().Exec("DELETE FROM school_grades");
    pool().Exec("DELETE FROM school_stages");
    pool().Exec("INSERT INTO school_stages SELECT * FROM seeded_school_stages");
    pool().Exec("INSERT INTO school_grades SELECT * FROM seeded_school_grades");
    // `enabled` is not given, so both rows take the column's default; the tests expect them to be
    // listed as enabled.
    pool().Exec(
        "INSERT INTO school_grades (code, name, stage_code, sort_order) "
        "VALUES ('a0', '附加', 'primary', 999), ('a1', '附加', 'primary', 10)");
    // Done through the functions under test, so a broken switch shows up in the list tests too.
    SetSchoolStageEnabled(store(), "junior", false);
    SetSchoolGradeEnabled(store(), "g2", false);
  }
};

TEST_F(SchoolGrades, ListFiltersByStageAndFlags) {
  // g2 is absent through its own flag, g7 to g9 through their stage. a1 precedes g1 on the tie at
  // 10, and a0 comes last with 999.
  const std::vector<std::string> enabled = {"a1", "g1",  "g3",  "g4",  "g5",
                                            "g6", "g10", "g11", "g12", "a0"};
  const std::vector<std::string> all = {"a1", "g1", "g2", "g3",  "g4",  "g5",  "g6",
                                        "g7", "g8", "g9", "g10", "g11", "g12", "a0"};
  struct Case {
    std::string stage;
    bool include_disabled;
    std::vector<std::string> want;
  } cases[] = {
      {"", false, enabled},
      {" \t\u3000", false, enabled},  // blank means every stage
      {"", true, all},
      {"junior", false, {}},  // a disabled stage hides its enabled grades
      {"junior", true, {"g7", "g8", "g9"}},
      {" primary ", false, {"a1", "g1", "g3", "g4", "g5", "g6", "a0"}},
      {"PRIMARY", true, {}},  // case counts
      {"nowhere", true, {}},
  };
  for (const auto& c : cases) {
    // The stage and flag are printed on failure, because all the cases share this one line.
    EXPECT_EQ(Codes(ListSchoolGrades(store(), c.stage, c.include_disabled)), c.want)
        << "stage '" << c.stage << "' include_disabled " << c.include_disabled;
  }
}

TEST_F(SchoolGrades, RowsCarryTheirStageAndOwnFlag) {
  std::vector<SchoolGrade> junior = ListSchoolGrades(store(), "junior", true);
  // ASSERT rather than EXPECT: the test stops here instead of indexing into a list that is too
  // short.
  ASSERT_EQ(junior.size(), 3u);
  EXPECT_EQ(junior[0].name, "七年级");
  EXPECT_EQ(junior[0].stage_code, "junior");
  EXPECT_EQ(junior[0].stage_name, "初中");
  EXPECT_EQ(junior[0].sort_order, 70);
  EXPECT_TRUE(junior[0].enabled);  // the stage is off, the grade keeps its own flag

  // Switching the stage back brings its grades back unchanged.
  SchoolStage st = SetSchoolStageEnabled(store(), "junior", true);
  EXPECT_TRUE(st.enabled);
  EXPECT_EQ(Codes(ListSchoolGrades(store(), "junior", false)),
            (std::vector<std::string>{"g7", "g8", "g9"}));
}

TEST_F(SchoolGrades, SwitchesTrimAndCompareExactly) {
  // The fixture switched g2 off, so a true flag in the result comes from this call.
  SchoolGrade g = SetSchoolGradeEnabled(store(), "  g2 ", true);
  EXPECT_EQ(g.code, "g2");
  EXPECT_EQ(g.stage_name, "小学");
  EXPECT_TRUE(g.enabled);
  EXPECT_THROW(SetSchoolGradeEnabled(store(), "G2", false), SchoolGradeNotFound);
  // An empty code matches no grade here, whereas an empty stage code in ListSchoolGrades means
  // every stage.
  EXPECT_THROW(SetSchoolGradeEnabled(store(), "", false), SchoolGradeNotFound);

  // U+3000 is the ideographic space, so trimming has to cover more than ASCII blanks.
  SchoolStage s = SetSchoolStageEnabled(store(), "\u3000senior ", false);
  EXPECT_EQ(s.code, "senior");
  EXPECT_FALSE(s.enabled);
  EXPECT_THROW(SetSchoolStageEnabled(store(), "Senior", true), SchoolStageNotFound);
  // Catching the base type shows that a caller handling NotFound in general also gets this error,
  // with its specific message intact.
  try {
    SetSchoolStageEnabled(store(), "x", true);
    FAIL() << "no throw";
  } catch (const NotFound& e) {
    EXPECT_STREQ(e.what(), "school stage not found");
  }
}

TEST_F(SchoolGrades, StageListOrderFlagsAndNullRemark) {
  // Both share sort order 20 and b_extra is inserted first, so finding a_extra ahead of it proves
  // the tie is settled by code. The NULL remark must read back as an empty string.
  pool().Exec(
      "INSERT INTO school_stages (code, name, sort_order, remark) VALUES "
      "('b_extra', '', 20, NULL), ('a_extra', 'A', 20, 'note')");
  std::vector<SchoolStage> all = ListSchoolStages(store(), true);
  std::vector<std::string> codes;
  for (const auto& s : all) codes.push_back(s.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"primary", "a_extra", "b_extra", "junior", "senior"}));
  EXPECT_EQ(all[2].remark, "");
  EXPECT_EQ(all[1].remark, "note");
  codes.clear();
  // Only junior drops out, switched off by the fixture; the two added stages are enabled by
  // default.
  for (const auto& s : ListSchoolStages(store(), false)) codes.push_back(s.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"primary", "a_extra", "b_extra", "senior"}));

  // A grade of a stage without a name has an empty stage name.
  pool().Exec(
      "INSERT INTO school_grades (code, name, stage_code, sort_order, remark) "
      "VALUES ('bx', 'X', 'b_extra', 1, NULL)");
  std::vector<SchoolGrade> bx = ListSchoolGrades(store(), "b_extra", false);
  ASSERT_EQ(bx.size(), 1u);
  EXPECT_EQ(bx[0].code, "bx");
  EXPECT_EQ(bx[0].name, "X");
  EXPECT_EQ(bx[0].stage_code, "b_extra");
  EXPECT_EQ(bx[0].stage_name, "");
  EXPECT_EQ(bx[0].sort_order, 1);
  EXPECT_TRUE(bx[0].enabled);
  EXPECT_EQ(bx[0].remark, "");
  // The same field-by-field check on a seeded grade; include_disabled is needed because junior is
  // off.
  SchoolGrade g7 = ListSchoolGrades(store(), "junior", true)[0];
  EXPECT_EQ(g7.code, "g7");
  EXPECT_EQ(g7.name, "七年级");
  EXPECT_EQ(g7.stage_code, "junior");
  EXPECT_EQ(g7.stage_name, "初中");
  EXPECT_EQ(g7.sort_order, 70);
  EXPECT_TRUE(g7.enabled);
  EXPECT_EQ(g7.remark, "");
}

// Has no set-up of its own, as the counts do not depend on the stage and grade catalogue.
class SchoolOrgScaleTest : public StoreSuite {};

// Teachers are the users holding a role group whose legacy role is "teacher", active or not.
TEST_F(SchoolOrgScaleTest, CountsRosterAndTeacherGroups) {
  pg::Pool& p = pool();
  // Creates the role groups that `hold` looks up by code below. The zero counts that follow show
  // that seeding adds no teacher or roster row of its own.
  EnsureRBACSeed(store(), pg::DeadlineIn(std::chrono::seconds(60)));
  SchoolOrgScale none = GetSchoolOrgScale(store());
  EXPECT_EQ(none.class_count, 0);
  EXPECT_EQ(none.student_count, 0);
  EXPECT_EQ(none.teacher_count, 0);
  EXPECT_EQ(none.college_count, 0);

  auto user = [&](const std::string& name, const std::string& role, bool active) {
    return p
        .QueryRow(
            "INSERT INTO users (username, role, is_active) VALUES ($1, $2, $3) "
            "RETURNING id",
            name, role, active)[0]
        .as<int64_t>();
  };
  // An unknown group code inserts nothing and raises no error; a mistyped teacher code would
  // surface only as a wrong teacher count.
  auto hold = [&](int64_t uid, const std::string& group_code) {
    p.Exec(
        "INSERT INTO user_role_groups (user_id, role_group_id) "
        "SELECT $1, id FROM role_groups WHERE code = $2",
        uid, group_code);
  };
  int64_t custom =
      p.QueryRow("INSERT INTO role_groups (name) VALUES ('教研组') RETURNING id")[0].as<int64_t>();
  hold(user("t1", "teacher", true), "system_teacher");
  hold(user("t2", "teacher", false), "system_teacher");  // deactivated, still counted
  // t3 holds a teacher group and the custom one, and must add one to the count, not two.
  int64_t both = user("t3", "teacher", true);
  hold(both, "system_teacher");
  p.Exec("INSERT INTO user_role_groups (user_id, role_group_id) VALUES ($1, $2)", both, custom);
  int64_t only_custom = user("t4", "teacher", true);  // a teacher by role, not by group
  p.Exec("INSERT INTO user_role_groups (user_id, role_group_id) VALUES ($1, $2)", only_custom,
         custom);
  hold(user("a1", "admin", true), "system_admin");

  int64_t c1 =
      p.QueryRow("INSERT INTO colleges (name) VALUES ('c1') RETURNING id")[0].as<int64_t>();
  // c2 gets no majors or classes but still counts as a college.
  p.Exec("INSERT INTO colleges (name) VALUES ('c2')");
  int64_t m =
      p.QueryRow("INSERT INTO majors (college_id, name) VALUES ($1, 'm') RETURNING id", c1)[0]
          .as<int64_t>();
  p.Exec(
      "INSERT INTO org_classes (major_id, name) SELECT $1, 'k' || g FROM generate_series(1, 3) g",
      m);
  // s1 to s3 all go into the class with the lowest id, and `g <> 3` makes s3 inactive. That leaves
  // two students to count, and two classes with none.
  p.Exec(
      "INSERT INTO org_students (org_class_id, student_no, name, is_active) "
      "SELECT (SELECT min(id) FROM org_classes), 's' || g, 'n', g <> 3 "
      "FROM generate_series(1, 3) g");

  SchoolOrgScale s = GetSchoolOrgScale(store());
  EXPECT_EQ(s.class_count, 3);
  EXPECT_EQ(s.student_count, 2);
  // t1, t2 and t3 count; t4 holds just the custom group and a1 an admin group.
  EXPECT_EQ(s.teacher_count, 3);
  EXPECT_EQ(s.college_count, 2);
}

}  // namespace
}  // namespace orvella::repository
