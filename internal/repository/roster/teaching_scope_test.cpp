/*
 * Checks scope resolution against a small roster of two colleges, with one major each and three
 * classes in total. The fixture creates the roster and a teacher without assignments; each test
 * adds its own assignments and then compares the resolved scope and the access check. IDs and sort
 * orders deliberately disagree, so a result ordered by ID would fail.
 */
#include "internal/repository/roster/teaching_scope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/repository/roster/org.h"
#include "internal/repository/roster/teacher_org.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// Colleges sorted against their IDs: 理学院 (sort 2, created first) and 文学院 (sort 1).
class TeachingScopeStore : public testing::StoreSuite {
 protected:
  TeachingScopeStore()
      : StoreSuite({"teacher_org_assignments", "users", "org_students", "org_classes", "majors",
                    "colleges"}) {}
  void SetUp() override {
    StoreSuite::SetUp();
    science_ = CreateCollege(store(), "理学院", "", "", 2);
    arts_ = CreateCollege(store(), "文学院", "", "", 1);
    physics_ = CreateMajor(store(), science_.id, "物理", "", "", 0);
    chinese_ = CreateMajor(store(), arts_.id, "中文", "", "", 0);
    // 物理2班 is created before 物理1班 but has the higher sort value, which sets ID order against class
    // order.
    p2_ = CreateOrgClass(store(), physics_.id, "物理2班", "高二", 2023, "", 2);
    p1_ = CreateOrgClass(store(), physics_.id, "物理1班", "高一", 2024, "", 1);
    c1_ = CreateOrgClass(store(), chinese_.id, "中文1班", "", 0, "", 0);
    teacher_ = pool()
                   .QueryRow(
                       "INSERT INTO users (username, role) VALUES ('13800000001', "
                       "'teacher') RETURNING id")[0]
                   .as<int64_t>();
  }
  // A 0 leaves that level unnamed, so the assignment reaches classes at the deepest level given
  // above 0.
  void Assign(int64_t college, int64_t major, int64_t klass, const std::string& type) {
    AddTeacherOrgAssignment(store(), teacher_, college, major, klass, type, "");
  }

  College science_, arts_;
  Major physics_, chinese_;
  OrgClass p1_, p2_, c1_;
  int64_t teacher_ = 0;
};

TEST_F(TeachingScopeStore, ReachesEachClassOnceWithItsTypesInSortOrder) {
  // Reaches both physics classes, so 物理1班 is reached a second time by the next assignment.
  Assign(science_.id, 0, 0, "主讲");
  Assign(0, 0, p1_.id, "班主任");
  Assign(0, 0, c1_.id, "");
  Assign(0, chinese_.id, 0, "");  // reaches 中文1班 again with the same default type
  CreateOrgStudent(store(), p1_.id, "1", "甲", "", "", "", "");
  OrgStudent gone = CreateOrgStudent(store(), p1_.id, "2", "乙", "", "", "", "");
  // The false makes this student inactive, which leaves one of the two students of 物理1班 to be
  // counted.
  UpdateOrgStudent(store(), gone.id, "2", "乙", false, "", "", "", "");

  TeacherScope s = ResolveTeacherScope(store(), teacher_);
  EXPECT_EQ(s.user_id, teacher_);
  // Four rows give three classes: the college row reaches two, the 物理1班 row repeats one of them,
  // and the last two rows both reach 中文1班.
  EXPECT_EQ(s.assignment_count, 4);
  EXPECT_EQ(s.class_count, 3);
  // 文学院 sorts first; within 物理, class sort order puts 物理1班 before 物理2班.
  EXPECT_EQ(s.class_ids, (std::vector<int64_t>{c1_.id, p1_.id, p2_.id}));
  ASSERT_EQ(s.classes.size(), 3u);
  // Both rows reaching this class were stored with an empty type; the default replaces it in each,
  // and the set keeps one copy.
  EXPECT_EQ(s.classes[0].assignment_types, (std::vector<std::string>{"任教"}));
  // Byte order of the UTF-8 text puts 主 (E4...) before 班 (E7...), whichever assignment came first.
  EXPECT_EQ(s.classes[1].assignment_types, (std::vector<std::string>{"主讲", "班主任"}));
  EXPECT_EQ(s.classes[2].assignment_types, (std::vector<std::string>{"主讲"}));
  EXPECT_EQ(s.classes[1].student_count, 1);  // active students only
  EXPECT_EQ(s.classes[1].name, "物理1班");
  EXPECT_EQ(s.classes[1].grade, "高一");
  EXPECT_EQ(s.classes[1].enrollment_year, 2024);
  EXPECT_EQ(s.classes[1].major_id, physics_.id);
  EXPECT_EQ(s.classes[1].major_name, "物理");
  EXPECT_EQ(s.classes[1].college_id, science_.id);
  EXPECT_EQ(s.classes[1].college_name, "理学院");

  EXPECT_TRUE(TeacherCanAccessClass(store(), teacher_, p2_.id));
  EXPECT_FALSE(TeacherCanAccessClass(store(), teacher_, p2_.id + 100));
  EXPECT_FALSE(TeacherCanAccessClass(store(), 0, p2_.id));
  EXPECT_FALSE(TeacherCanAccessClass(store(), teacher_, 0));
}

TEST_F(TeachingScopeStore, AssignmentsReachingNoClassStillCount) {
  TeacherScope none = ResolveTeacherScope(store(), teacher_);
  EXPECT_EQ(none.assignment_count, 0);
  EXPECT_EQ(none.class_count, 0);
  EXPECT_TRUE(none.classes.empty());
  EXPECT_TRUE(none.class_ids.empty());
  EXPECT_FALSE(TeacherCanAccessClass(store(), teacher_, p1_.id));

  // A class assignment outlives its class; a major without classes reaches nothing.
  Assign(0, 0, p2_.id, "主讲");
  // The class ID still enters the map from the assignment row, and only the final query, finding
  // no such class, leaves the scope empty.
  pool().Exec("DELETE FROM org_classes WHERE id = $1", p2_.id);
  Major empty = CreateMajor(store(), arts_.id, "空专业", "", "", 0);
  Assign(0, empty.id, 0, "主讲");
  // Here the two rows end differently: one names a deleted class, the other expands to no class at
  // all, yet both are counted.
  TeacherScope s = ResolveTeacherScope(store(), teacher_);
  EXPECT_EQ(s.assignment_count, 2);
  EXPECT_EQ(s.class_count, 0);
  EXPECT_TRUE(s.class_ids.empty());

  // A negative ID is echoed in the result although no assignment is read for it.
  EXPECT_EQ(ResolveTeacherScope(store(), -5).user_id, -5);
  EXPECT_EQ(ResolveTeacherScope(store(), -5).assignment_count, 0);
}

}  // namespace
}  // namespace orvella::repository
