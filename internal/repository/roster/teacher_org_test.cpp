/*
 * Checks teacher assignments against a database holding a small roster that is rebuilt for each
 * test. The tests follow an assignment from adding, where missing upper levels are filled in and
 * bad targets refused, through its side effect on the user's account, to listing, deleting and
 * bulk import. Users are inserted with plain SQL, so a test can choose the role and start with an
 * account that has no college or major. Refusals are mostly compared by message text, with a few
 * checks of the exception type.
 */
#include "internal/repository/roster/teacher_org.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/identity/users.h"
#include "internal/repository/roster/org.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// A roster of two colleges: 信息学院 > 软件 > 1班, 2班 and 机电学院 > 机械 > 1班.
class TeacherOrgStore : public testing::StoreSuite {
 protected:
  // teacher_org_assignments stands before the users, classes, majors and colleges that its rows
  // point to.
  TeacherOrgStore()
      : StoreSuite({"teacher_org_assignments", "user_role_groups", "role_groups", "users",
                    "org_students", "org_classes", "majors", "colleges"}) {}
  void SetUp() override {
    StoreSuite::SetUp();
    info_ = CreateCollege(store(), "信息学院", "", "", 0);
    mech_ = CreateCollege(store(), "机电学院", "", "", 1);
    soft_ = CreateMajor(store(), info_.id, "软件", "", "", 0);
    machine_ = CreateMajor(store(), mech_.id, "机械", "", "", 0);
    // The class name 1班 exists under both colleges, so a class can be told apart just by its
    // major.
    soft1_ = CreateOrgClass(store(), soft_.id, "1班", "", 0, "", 0);
    soft2_ = CreateOrgClass(store(), soft_.id, "2班", "", 0, "", 1);
    machine1_ = CreateOrgClass(store(), machine_.id, "1班", "", 0, "", 0);
  }

  // The insert names neither college nor major, which leaves the account open to being filled by
  // the first assignment. Without a display name the user name is used, and the subject is fixed
  // so the joined column can be checked.
  int64_t SeedUser(const std::string& username, const std::string& role,
                   const std::string& display_name = "") {
    return pool()
        .QueryRow(
            "INSERT INTO users (username, display_name, role, subject) VALUES ($1, $2, $3, "
            "'physics') RETURNING id",
            username, display_name.empty() ? username : display_name, role)[0]
        .as<int64_t>();
  }
  // An unset college or major reads as 0.
  std::pair<int64_t, int64_t> UserOrg(int64_t user_id) {
    pg::Row r = pool().QueryRow(
        "SELECT COALESCE(college_id, 0), COALESCE(major_id, 0) FROM users WHERE id = $1", user_id);
    return {r[0].as<int64_t>(), r[1].as<int64_t>()};
  }
  // Turns the outcome into text so that one table of cases can cover every refusal. "<added>"
  // matches no expected message, so an unwanted success shows up as a mismatch.
  std::string AddError(int64_t user, int64_t college, int64_t major, int64_t klass) {
    try {
      AddTeacherOrgAssignment(store(), user, college, major, klass, "", "");
      return "<added>";
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  College info_, mech_;
  Major soft_, machine_;
  OrgClass soft1_, soft2_, machine1_;
};

TEST_F(TeacherOrgStore, AddFillsTheChainAboveTheDeepestLevel) {
  const int64_t t = SeedUser("13800000001", "teacher", "张老师");
  const int64_t group =
      pool()
          .QueryRow("INSERT INTO role_groups (name) VALUES ('教师组') RETURNING id")[0]
          .as<int64_t>();
  // The row must be marked primary, because the assignment select joins no other role group.
  pool().Exec(
      "INSERT INTO user_role_groups (user_id, role_group_id, is_primary) VALUES ($1, $2, TRUE)", t,
      group);

  // The class's own major and college win over a wrong major.
  TeacherOrgAssignment a =
      AddTeacherOrgAssignment(store(), t, 0, machine_.id, soft1_.id, " 主讲 ", " r ");
  EXPECT_EQ(a.org_class_id, soft1_.id);
  EXPECT_EQ(a.major_id, soft_.id);
  EXPECT_EQ(a.college_id, info_.id);
  EXPECT_EQ(a.class_name, "1班");
  EXPECT_EQ(a.major_name, "软件");
  EXPECT_EQ(a.college_name, "信息学院");
  EXPECT_EQ(a.assignment_type, "主讲");
  EXPECT_EQ(a.remark, "r");
  EXPECT_EQ(a.username, "13800000001");
  EXPECT_EQ(a.display_name, "张老师");
  EXPECT_EQ(a.subject, "physics");
  EXPECT_EQ(a.role, "teacher");
  EXPECT_EQ(a.primary_role_group_id, group);
  EXPECT_EQ(a.primary_role_group_name, "教师组");

  // The same teacher may hold several places as long as the targets differ. Here the major alone
  // is given and its college is derived.
  TeacherOrgAssignment m = AddTeacherOrgAssignment(store(), t, 0, machine_.id, 0, "", "");
  EXPECT_EQ(m.college_id, mech_.id);
  EXPECT_EQ(m.org_class_id, 0);
  EXPECT_EQ(m.assignment_type, "");
  EXPECT_EQ(GetTeacherOrgAssignment(store(), m.id).major_name, "机械");
}

TEST_F(TeacherOrgStore, AddRefusesBadUsersTargetsAndDuplicates) {
  const int64_t t = SeedUser("13800000001", "teacher");
  const int64_t admin = SeedUser("root", "admin");
  // The row that the two duplicate cases below run into.
  AddTeacherOrgAssignment(store(), t, 0, soft_.id, 0, "主讲", "");

  struct Case {
    int64_t user, college, major, klass;
    std::string want;
  };
  // Adding 100 to an ID gives one that was not created here. In the fifth case the class fixes
  // major 软件 and so college 信息学院, which contradicts the 机电学院 passed in. The last two cases name
  // one target in two ways: with the college given or derived, both complete to 信息学院 > 软件.
  const Case cases[] = {
      {t + 100, info_.id, 0, 0, "user not found"},
      {admin, info_.id, 0, 0, "user is not a teacher"},
      {t, 0, 0, 0, "college, major or class required"},
      {t, mech_.id, soft_.id, 0, "major does not belong to college"},
      {t, mech_.id, 0, soft1_.id, "major does not belong to college"},
      {t, 0, 0, soft2_.id + 100, "not found"},
      {t, 0, soft_.id + 100, 0, "not found"},
      {t, info_.id + 100, 0, 0, "not found"},
      {t, -1, 0, 0, "not found"},
      {t, info_.id, soft_.id, 0, "teacher assignment already exists"},  // type is not in the key
      {t, 0, soft_.id, 0, "teacher assignment already exists"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddError(c.user, c.college, c.major, c.klass), c.want)
        << c.college << "/" << c.major << "/" << c.klass;
  }
  // Still the one row from the start: no refusal left anything behind.
  EXPECT_EQ(Count("teacher_org_assignments"), 1);
  // The messages alone do not prove the exception types, which callers such as the import tell
  // apart.
  EXPECT_THROW(AddTeacherOrgAssignment(store(), t + 100, info_.id, 0, 0, "", ""), UserNotFound);
  EXPECT_THROW(AddTeacherOrgAssignment(store(), t, info_.id, soft_.id, 0, "", ""),
               TeacherAssignmentExists);
}

TEST_F(TeacherOrgStore, FirstAssignmentSetsTheAccountsCollegeAndMajor) {
  const int64_t by_major = SeedUser("13800000001", "teacher");
  const int64_t by_college = SeedUser("13800000002", "teacher");

  AddTeacherOrgAssignment(store(), by_major, 0, soft_.id, 0, "", "");
  EXPECT_EQ(UserOrg(by_major), std::make_pair(info_.id, soft_.id));
  // This class lies in the other college, so an account that followed its latest assignment would
  // now show 机电学院 > 机械.
  AddTeacherOrgAssignment(store(), by_major, 0, 0, machine1_.id, "", "");
  EXPECT_EQ(UserOrg(by_major), std::make_pair(info_.id, soft_.id));  // kept

  // With a college and no major, the account's major stays unset.
  TeacherOrgAssignment a = AddTeacherOrgAssignment(store(), by_college, mech_.id, 0, 0, "", "");
  EXPECT_EQ(UserOrg(by_college), std::make_pair(mech_.id, int64_t{0}));
  DeleteTeacherOrgAssignment(store(), a.id);
  EXPECT_EQ(UserOrg(by_college), std::make_pair(mech_.id, int64_t{0}));  // delete keeps it
  // A second delete finds no row and must say so instead of passing silently.
  EXPECT_THROW(DeleteTeacherOrgAssignment(store(), a.id), NotFound);
  EXPECT_THROW(GetTeacherOrgAssignment(store(), a.id), NotFound);
}

TEST_F(TeacherOrgStore, ListsByCollegeAndMajorHoldDeeperAssignmentsOfTeachersOnly) {
  const int64_t zhao = SeedUser("13800000001", "teacher", "赵");
  const int64_t an = SeedUser("13800000002", "teacher", "安");
  const int64_t former = SeedUser("13800000003", "teacher", "前");
  const int64_t a1 = AddTeacherOrgAssignment(store(), zhao, 0, 0, soft1_.id, "", "").id;
  const int64_t a2 = AddTeacherOrgAssignment(store(), zhao, info_.id, 0, 0, "", "").id;
  const int64_t a3 = AddTeacherOrgAssignment(store(), an, 0, soft_.id, 0, "", "").id;
  AddTeacherOrgAssignment(store(), an, mech_.id, 0, 0, "", "");
  // Added while the user is still a teacher, since the add refuses other roles; the update below
  // then changes the role.
  AddTeacherOrgAssignment(store(), former, info_.id, 0, 0, "", "");
  pool().Exec("UPDATE users SET role = 'viewer' WHERE id = $1", former);

  auto ids = [](const std::vector<TeacherOrgAssignment>& v) {
    std::vector<int64_t> out;
    for (const auto& a : v) out.push_back(a.id);
    return out;
  };
  // By display name ("安" sorts before "赵" in byte order and in the usual collations), then id.
  EXPECT_EQ(ids(ListTeacherAssignmentsByCollege(store(), info_.id)),
            (std::vector<int64_t>{a3, a1, a2}));
  // a2 is missing because it names the college alone.
  EXPECT_EQ(ids(ListTeacherAssignmentsByMajor(store(), soft_.id)), (std::vector<int64_t>{a3, a1}));
  EXPECT_TRUE(ListTeacherAssignmentsByMajor(store(), machine_.id).empty());
  EXPECT_TRUE(ListTeacherAssignmentsByCollege(store(), 999).empty());
}

TEST_F(TeacherOrgStore, ImportRowsResolveByNames) {
  const int64_t t = SeedUser("13800000001", "teacher");
  SeedUser("13800000009", "viewer");
  // Rows naming 信息学院 with 软件 must still resolve to info_, the college that has that major.
  CreateCollege(store(), "信息学院", "", "", 5);  // a second college of the same name, no majors

  struct Case {
    TeacherAssignmentImportRow row;
    std::string want;  // error text, or "" for success
    // Left at 0 by the refusal cases, where no target is compared.
    int64_t college = 0, major = 0, klass = 0;
  };
  // Fields left out of a row are empty strings. 软件 under 机电学院 is refused although a major of that
  // name exists, because the search stays within the college named. The three "required" cases are
  // refused on their shape, before any college is looked up.
  const std::vector<Case> cases = {
      {{"13800000001", "信息学院", "软件", "2班"}, "", info_.id, soft_.id, soft2_.id},
      {{"13800000001", "机电学院", "机械"}, "", mech_.id, machine_.id, 0},
      {{"13800000001", "机电学院"}, "", mech_.id, 0, 0},
      {{"nobody", "信息学院"}, "teacher not found: nobody"},
      {{"", "信息学院"}, "teacher not found: "},
      {{"13800000009", "信息学院"}, "user is not a teacher: 13800000009"},
      {{"13800000001", "信息学院", "", "1班"}, "major_name required when class_name is set"},
      {{"13800000001", "", "软件", "1班"}, "college_name required when class_name is set"},
      {{"13800000001", "", "软件"}, "college_name required when major_name is set"},
      {{"13800000001"}, "college, major or class required"},
      {{"13800000001", "外语学院"}, "college not found: 外语学院"},
      {{"13800000001", "机电学院", "软件"}, "major not found: 软件"},
      {{"13800000001", "信息学院", "软件", "9班"}, "class not found: 9班"},
  };
  for (const Case& c : cases) {
    try {
      ResolvedTeacherAssignment r = ResolveTeacherAssignmentImportRow(store(), c.row);
      // Reaching this line with an expected message means a bad row was accepted. The reverse, a
      // good row that throws, fails in the handler, where the message is compared with "".
      EXPECT_EQ(c.want, "") << "resolved " << c.row.username << "/" << c.row.college_name;
      EXPECT_EQ(r.user_id, t);
      EXPECT_EQ(r.college_id, c.college);
      EXPECT_EQ(r.major_id, c.major);
      EXPECT_EQ(r.org_class_id, c.klass);
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.want);
    }
  }
}

TEST_F(TeacherOrgStore, ImportCountsEachRowAndKeepsFiftyErrors) {
  SeedUser("13800000001", "teacher");
  // Two new targets, then the first one again with another type, which must count as skipped since
  // the type does not make it a different assignment.
  std::vector<TeacherAssignmentImportRow> rows = {
      {"13800000001", "信息学院", "软件", "", "主讲", ""},
      {"13800000001", "信息学院", "软件", "1班", "班主任", ""},
      {"13800000001", "信息学院", "软件", "", "又一次", ""},  // same target as the first
  };
  // Sixty unknown users exceed the limit of 50 messages by ten.
  for (int i = 0; i < 60; ++i) rows.push_back({"ghost" + std::to_string(i), "信息学院"});
  // Their lines of a file with a header: each message names its row's line.
  for (size_t i = 0; i < rows.size(); ++i) rows[i].line = static_cast<int>(i) + 2;

  TeacherAssignmentImportResult r = ImportTeacherOrgAssignments(store(), rows);
  EXPECT_EQ(r.imported, 2);
  EXPECT_EQ(r.skipped, 1);
  EXPECT_EQ(r.failed, 60);
  // Stops the test here on a wrong size, because front() and back() need a non-empty vector.
  ASSERT_EQ(r.errors.size(), 50u);
  EXPECT_EQ(r.errors.front(), "line 5: teacher not found: ghost0");
  EXPECT_EQ(r.errors.back(), "line 54: teacher not found: ghost49");

  // Importing the two good rows again must add nothing, so a file can be repeated without creating
  // duplicates.
  rows.resize(2);
  r = ImportTeacherOrgAssignments(store(), rows);
  EXPECT_EQ(r.imported, 0);
  EXPECT_EQ(r.skipped, 2);
  EXPECT_EQ(r.failed, 0);
  EXPECT_TRUE(r.errors.empty());
}

}  // namespace
}  // namespace orvella::repository
