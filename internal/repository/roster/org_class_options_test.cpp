/*
 * Checks the class options against rows written with plain SQL: a college, a major of it, two
 * classes and three students. Parents go in first, since each child row takes its parent's id. The
 * options are then read through ListOrgClassOptions, cut down to the two classes made here, and
 * compared for order, label and count of active students.
 */
#include "internal/repository/roster/org_class_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// Every test makes classes of its own; nothing is emptied.
class OrgClassOptions : public testing::StoreSuite {
 protected:
  // The SQL must yield a row, as an INSERT with RETURNING id does, because the first column of
  // that row is read.
  template <typename... A>
  int64_t Id(const std::string& sql, A... args) {
    return pool().QueryRow(sql, args...)[0].template as<int64_t>();
  }
  int64_t NewClass(const std::string& grade, const std::string& name, int sort_order,
                   int64_t major) {
    return Id(
        "INSERT INTO org_classes (major_id, name, grade, sort_order) VALUES ($1, $2, $3, $4) "
        "RETURNING id",
        major, name, grade, sort_order);
  }
  void AddStudent(int64_t cls, const std::string& no, const std::string& name,
                  const std::string& card = "", bool active = true) {
    pool().Exec(
        "INSERT INTO org_students (org_class_id, student_no, name, id_card_no, gender, remark, "
        "is_active) VALUES ($1, $2, $3, $4, '男', 'r', $5)",
        cls, no, name, card, active);
  }
};

TEST_F(OrgClassOptions, LabelAndCountActiveStudents) {
  int64_t college = Id("INSERT INTO colleges (name) VALUES ('工学院') RETURNING id");
  int64_t major =
      Id("INSERT INTO majors (college_id, name) VALUES ($1, '机械') RETURNING id", college);
  int64_t later = NewClass(" 高二 ", "2班", 2, major);
  // Created second but with sort order 1, so a list ordered by id would put it in the wrong place.
  int64_t first = NewClass("   ", "实验班", 1, major);
  AddStudent(later, "1", "a");
  AddStudent(later, "2", "b");
  AddStudent(later, "3", "c", "", false);

  std::vector<OrgClassOption> mine;
  // Classes left by other tests may be in the list too. Filtering by id keeps the relative order,
  // so the positions in `mine` still show the sorting.
  for (const auto& o : ListOrgClassOptions(store())) {
    if (o.id == later || o.id == first) mine.push_back(o);
  }
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0].id, first);
  // A grade of blanks adds nothing to the label, not even a separating space.
  EXPECT_EQ(mine[0].label, "工学院 / 机械 / 实验班");
  EXPECT_EQ(mine[0].student_count, 0);
  EXPECT_EQ(mine[1].id, later);
  EXPECT_EQ(mine[1].label, "工学院 / 机械 / 高二 2班");
  EXPECT_EQ(mine[1].college_name, "工学院");
  EXPECT_EQ(mine[1].major_name, "机械");
  EXPECT_EQ(mine[1].class_name, "2班");
  // The label above holds the trimmed grade, while this field keeps the stored blanks.
  EXPECT_EQ(mine[1].grade, " 高二 ");
  EXPECT_EQ(mine[1].student_count, 2);
}

}  // namespace
}  // namespace orvella::repository
