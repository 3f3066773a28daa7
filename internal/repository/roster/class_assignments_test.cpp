/*
 * Runs the assignment functions against a real database through the store suite. The fixture's
 * helpers insert the parent rows with plain SQL, and the tests then create, list and delete
 * assignments through the functions under test. As rows are left in place, expectations rest on
 * ids made within the test or on counts compared before and after, not on absolute table sizes.
 * Sort orders are chosen to differ from creation order, so that a list sorted by id alone would
 * fail.
 */
#include "internal/repository/roster/class_assignments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// Every test makes classes, experiments and textbooks of its own; nothing is emptied.
class ClassAssignments : public testing::StoreSuite {
 protected:
  // For statements without parameters that return one integer in the first column of one row.
  int64_t Id(const std::string& sql) { return pool().QueryRow(sql)[0].as<int64_t>(); }
  // A class needs a major and a major needs a college, so each call builds a whole chain. The
  // names are the same every time; tests tell classes apart by id.
  int64_t NewClass() {
    int64_t college = Id("INSERT INTO colleges (name) VALUES ('C') RETURNING id");
    int64_t major =
        pool()
            .QueryRow("INSERT INTO majors (college_id, name) VALUES ($1, 'M') RETURNING id",
                      college)[0]
            .as<int64_t>();
    return pool()
        .QueryRow("INSERT INTO org_classes (major_id, name) VALUES ($1, 'K') RETURNING id",
                  major)[0]
        .as<int64_t>();
  }
  int64_t NewExperiment(const std::string& name, const std::string& subject = "") {
    return pool()
        .QueryRow("INSERT INTO experiments (name, subject) VALUES ($1, $2) RETURNING id", name,
                  subject)[0]
        .as<int64_t>();
  }
  int64_t NewPlan(const std::string& name) {
    return pool()
        .QueryRow("INSERT INTO lesson_plans (name) VALUES ($1) RETURNING id", name)[0]
        .as<int64_t>();
  }
  // Codes are unique: PHY-1, PHY-2, ...
  int64_t NewTextbook(const std::string& name) {
    // Static, so numbering goes on from test to test within the process. A counter restarted in
    // each test would produce PHY-1 again while the earlier row may still be there.
    static int n = 0;
    return pool()
        .QueryRow(
            "INSERT INTO curriculum_textbooks (code, name, subject_code, grade, volume, publisher, "
            "school_segment) VALUES ($1, $2, 'physics', '八年级', '上册', '人教', 'junior') "
            "RETURNING id",
            "PHY-" + std::to_string(++n), name)[0]
        .as<int64_t>();
  }
  // The student number and the identity are separate: one identity can have rows in several
  // classes, which is what the student lookups rely on.
  int64_t StudentIn(int64_t cls, const std::string& no, int64_t identity, bool active) {
    return pool()
        .QueryRow(
            "INSERT INTO org_students (org_class_id, student_no, name, student_identity_id, "
            "is_active) VALUES ($1, $2, 'S', $3, $4) RETURNING id",
            cls, no, identity, active)[0]
        .as<int64_t>();
  }
};

TEST_F(ClassAssignments, ExperimentsAreListedBySortOrderWithTheirNames) {
  int64_t cls = NewClass();
  int64_t alpha = NewExperiment("Alpha", "physics");
  int64_t unnamed = NewExperiment("");
  int64_t plan = NewPlan("Plan A");

  // Created first but with sort_order 2, while the next one gets 1, so the list must return them
  // in reverse order of creation.
  ClassExperimentAssignment a =
      CreateClassExperimentAssignment(store(), cls, alpha, plan, 2, "  keep blanks ");
  EXPECT_EQ(a.experiment_name, "Alpha");
  EXPECT_EQ(a.subject, "physics");
  EXPECT_EQ(a.lesson_plan_id, plan);
  EXPECT_EQ(a.lesson_plan_name, "Plan A");
  EXPECT_EQ(a.remark, "  keep blanks ");
  // The 0 arrives as an optional that holds a value, so this goes through the "0 or below" rule
  // and not the "no value" case.
  ClassExperimentAssignment b = CreateClassExperimentAssignment(store(), cls, unnamed, 0, 1, "");
  EXPECT_EQ(b.lesson_plan_id, std::nullopt);

  std::vector<ClassExperimentAssignment> list = ListClassExperimentAssignments(store(), cls);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, b.id);
  EXPECT_EQ(list[0].experiment_name, "未命名实验");
  EXPECT_EQ(list[1].id, a.id);

  EXPECT_EQ(list[1].lesson_plan_id, plan);
  EXPECT_EQ(list[1].lesson_plan_name, "Plan A");
  EXPECT_EQ(list[0].lesson_plan_id, std::nullopt);
  EXPECT_EQ(list[0].lesson_plan_name, "");

  // A removed plan leaves the assignment without one.
  pool().Exec("DELETE FROM lesson_plans WHERE id = $1", plan);
  // The id itself now reads as none, not just the name. The LEFT JOIN alone would empty only the
  // name, so this relies on the database clearing the column when the plan is deleted.
  list = ListClassExperimentAssignments(store(), cls);
  EXPECT_EQ(list[1].lesson_plan_id, std::nullopt);
  EXPECT_EQ(list[1].lesson_plan_name, "");

  // Listing does not check the class, so an unknown id gives an empty list where a create would
  // throw NotFound.
  EXPECT_TRUE(ListClassExperimentAssignments(store(), cls + 1000).empty());
}

TEST_F(ClassAssignments, RefusedExperimentAssignmentsWriteNothing) {
  int64_t cls = NewClass();
  int64_t other = NewClass();
  int64_t exp = NewExperiment("Alpha");
  int64_t plan = NewPlan("P");
  CreateClassExperimentAssignment(store(), cls, exp, std::nullopt, 0, "");
  // Taken after the one assignment that is meant to succeed, so every refused call below must
  // leave the count at this value.
  const int64_t before = Count("class_experiment_assignments");

  // error is the exact message expected, and not_found says which of the two handlers below must
  // receive it.
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string error;
    bool not_found;
  };
  // Each case breaks a single rule. The duplicate uses an existing plan, so it passes the plan
  // check and reaches the unique key; the missing plan is tried on the other class, where the
  // experiment is not yet assigned and no duplicate can be the cause.
  std::vector<Case> cases = {
      {"same experiment, other plan",
       [&] { CreateClassExperimentAssignment(store(), cls, exp, plan, 0, ""); },
       "experiment already assigned to this class", false},
      {"missing class",
       [&] { CreateClassExperimentAssignment(store(), other + 1000, exp, std::nullopt, 0, ""); },
       "not found", true},
      {"missing experiment",
       [&] { CreateClassExperimentAssignment(store(), cls, exp + 1000, std::nullopt, 0, ""); },
       "not found", true},
      {"missing lesson plan",
       [&] { CreateClassExperimentAssignment(store(), other, exp, plan + 1000, 0, ""); },
       "lesson plan not found", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Handlers are tried in order, so NotFound has to stand before the wider std::exception for
    // the two kinds to be told apart. ADD_FAILURE records the failure and carries on, so the
    // remaining cases still run.
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const NotFound& e) {
      EXPECT_TRUE(c.not_found) << e.what();
      EXPECT_EQ(std::string(e.what()), c.error);
    } catch (const std::exception& e) {
      EXPECT_FALSE(c.not_found) << e.what();
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  EXPECT_EQ(Count("class_experiment_assignments"), before);

  // The same experiment in another class is fine; a negative plan means none.
  ClassExperimentAssignment a = CreateClassExperimentAssignment(store(), other, exp, -3, 0, "");
  EXPECT_EQ(a.lesson_plan_id, std::nullopt);
}

TEST_F(ClassAssignments, DeleteRemovesOnce) {
  int64_t cls = NewClass();
  ClassExperimentAssignment e =
      CreateClassExperimentAssignment(store(), cls, NewExperiment("X"), std::nullopt, 0, "");
  // Both kinds of assignment are put on the same class, so each list being empty afterwards shows
  // that each delete reached its own table.
  ClassTextbookAssignment t = CreateClassTextbookAssignment(store(), cls, NewTextbook("T"), 0, "");
  DeleteClassExperimentAssignment(store(), e.id);
  DeleteClassTextbookAssignment(store(), t.id);
  EXPECT_TRUE(ListClassExperimentAssignments(store(), cls).empty());
  EXPECT_TRUE(ListClassTextbookAssignments(store(), cls).empty());
  // The ids were valid a moment ago; the second delete finds no row and must say so instead of
  // passing quietly.
  EXPECT_THROW(DeleteClassExperimentAssignment(store(), e.id), NotFound);
  EXPECT_THROW(DeleteClassTextbookAssignment(store(), t.id), NotFound);
}

TEST_F(ClassAssignments, TextbooksCarryTheirFieldsAndRefuseDuplicates) {
  int64_t cls = NewClass();
  int64_t named = NewTextbook("物理");
  int64_t unnamed = NewTextbook("");
  // sort_order 5 against 1 for the unnamed book puts this one at index 1 of the list, although it
  // was created first.
  ClassTextbookAssignment a = CreateClassTextbookAssignment(store(), cls, named, 5, " r ");
  CreateClassTextbookAssignment(store(), cls, unnamed, 1, "");

  std::vector<ClassTextbookAssignment> list = ListClassTextbookAssignments(store(), cls);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].textbook_name, "未命名教材");
  const ClassTextbookAssignment& t = list[1];
  EXPECT_EQ(t.id, a.id);
  EXPECT_EQ(t.org_class_id, cls);
  EXPECT_EQ(t.textbook_id, named);
  EXPECT_EQ(t.textbook_name, "物理");
  // rfind with position 0 tests for a prefix. The number after it depends on how many textbooks
  // earlier tests made, so it is not compared.
  EXPECT_EQ(t.textbook_code.rfind("PHY-", 0), 0u);
  EXPECT_EQ(t.subject_code, "physics");
  EXPECT_EQ(t.grade, "八年级");
  EXPECT_EQ(t.volume, "上册");
  EXPECT_EQ(t.publisher, "人教");
  EXPECT_EQ(t.school_segment, "junior");
  EXPECT_EQ(t.sort_order, 5);
  EXPECT_EQ(t.remark, " r ");
  // The create returns a row read by the same list query, so the times must match exactly.
  EXPECT_EQ(t.created_at, a.created_at);
  EXPECT_EQ(t.updated_at, a.updated_at);

  const int64_t before = Count("class_textbook_assignments");
  try {
    // The sort order and remark differ from the first assignment, yet it is refused, because the
    // key covers class and textbook alone.
    CreateClassTextbookAssignment(store(), cls, named, 0, "");
    ADD_FAILURE() << "duplicate accepted";
  } catch (const TextbookAlreadyAssigned& e) {
    EXPECT_STREQ(e.what(), "textbook already assigned to this class");
  }
  EXPECT_THROW(CreateClassTextbookAssignment(store(), cls, named + 1000, 0, ""), NotFound);
  EXPECT_THROW(CreateClassTextbookAssignment(store(), cls + 1000, named, 0, ""), NotFound);
  EXPECT_EQ(Count("class_textbook_assignments"), before);
}

TEST_F(ClassAssignments, StudentAssignmentsComeFromActiveClasses) {
  int64_t identity =
      Id("INSERT INTO student_identities (id_card_no, id_card_no_norm) VALUES ('S1', 'S1') "
         "RETURNING id");
  int64_t loner =
      Id("INSERT INTO student_identities (id_card_no, id_card_no_norm) VALUES ('S2', 'S2') "
         "RETURNING id");
  // Declared left to right, so c1 gets the lower id; the comparison with the sorted class list
  // below depends on that.
  int64_t c1 = NewClass(), c2 = NewClass(), gone = NewClass();
  StudentIn(c1, "1", identity, true);
  StudentIn(c2, "1", identity, true);
  // The identity has a roster row in this class too, but an inactive one, so nothing assigned to
  // the class may show up for the student.
  StudentIn(gone, "1", identity, false);
  StudentIn(gone, "2", loner, false);

  int64_t e1 = NewExperiment("E1"), e2 = NewExperiment("E2"), e3 = NewExperiment("E3");
  int64_t plan_late = NewPlan("late"), plan_early = NewPlan("early");
  // By sort_order the four assignments of the active classes run a0 (0), a2 (1), a3 (2), a1 (3),
  // switching between c1 and c2. Grouping by class or ordering by id would give another sequence.
  auto a1 = CreateClassExperimentAssignment(store(), c1, e1, plan_late, 3, "");
  auto a2 = CreateClassExperimentAssignment(store(), c2, e2, std::nullopt, 1, "");
  auto a3 = CreateClassExperimentAssignment(store(), c2, e1, plan_early, 2, "");
  CreateClassExperimentAssignment(store(), gone, e3, plan_early, 0, "");  // inactive row
  auto a0 = CreateClassExperimentAssignment(store(), c1, e2, std::nullopt, 0, "");

  std::vector<int64_t> classes = ListStudentOrgClassIDs(store(), identity);
  // The query returns the classes in no fixed order, so they are sorted before the comparison.
  std::sort(classes.begin(), classes.end());
  EXPECT_EQ(classes, (std::vector<int64_t>{c1, c2}));
  EXPECT_TRUE(ListStudentOrgClassIDs(store(), loner).empty());

  std::vector<int64_t> ids;
  for (const auto& a : ListAssignmentsForOrgClasses(store(), classes)) ids.push_back(a.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{a0.id, a2.id, a3.id, a1.id}));
  EXPECT_TRUE(ListAssignmentsForOrgClasses(store(), {}).empty());

  // The first assignment with a plan by sort order wins; no plan is no error.
  EXPECT_EQ(GetClassExperimentAssignmentLessonPlanID(store(), identity, e1), plan_early);
  // e2 is assigned in both active classes, each time without a plan. e3 does have one, but just in
  // the class where the student is inactive, and loner has no active class at all.
  EXPECT_EQ(GetClassExperimentAssignmentLessonPlanID(store(), identity, e2), std::nullopt);
  EXPECT_EQ(GetClassExperimentAssignmentLessonPlanID(store(), identity, e3), std::nullopt);
  EXPECT_EQ(GetClassExperimentAssignmentLessonPlanID(store(), loner, e3), std::nullopt);
}

}  // namespace
}  // namespace orvella::repository
