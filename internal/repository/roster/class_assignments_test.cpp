#include "internal/repository/roster/class_assignments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "tests/harness/testdb.h"

namespace orvella::repository {
namespace {

using testing::TestDatabase;
using ojson = nlohmann::ordered_json;

class ClassAssignments : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { db_ = new TestDatabase(); }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }

  pg::Pool& P() { return db_->Pool(); }
  int64_t Id(const std::string& sql) { return P().QueryRow(sql)[0].as<int64_t>(); }
  int64_t NewClass() {
    int64_t college = Id("INSERT INTO colleges (name) VALUES ('C') RETURNING id");
    int64_t major =
        P().QueryRow("INSERT INTO majors (college_id, name) VALUES ($1, 'M') RETURNING id",
                     college)[0]
            .as<int64_t>();
    return P()
        .QueryRow("INSERT INTO org_classes (major_id, name) VALUES ($1, 'K') RETURNING id",
                  major)[0]
        .as<int64_t>();
  }
  int64_t NewExperiment(const std::string& name, const std::string& subject = "") {
    return P()
        .QueryRow("INSERT INTO experiments (name, subject) VALUES ($1, $2) RETURNING id", name,
                  subject)[0]
        .as<int64_t>();
  }
  int64_t NewPlan(const std::string& name) {
    return P()
        .QueryRow("INSERT INTO lesson_plans (name) VALUES ($1) RETURNING id", name)[0]
        .as<int64_t>();
  }
  // Codes are unique: PHY-1, PHY-2, ...
  int64_t NewTextbook(const std::string& name) {
    static int n = 0;
    return P()
        .QueryRow(
            "INSERT INTO curriculum_textbooks (code, name, subject_code, grade, volume, publisher, "
            "school_segment) VALUES ($1, $2, 'physics', '八年级', '上册', '人教', 'junior') "
            "RETURNING id",
            "PHY-" + std::to_string(++n), name)[0]
        .as<int64_t>();
  }
  int64_t StudentIn(int64_t cls, const std::string& no, int64_t identity, bool active) {
    return P()
        .QueryRow(
            "INSERT INTO org_students (org_class_id, student_no, name, student_identity_id, "
            "is_active) VALUES ($1, $2, 'S', $3, $4) RETURNING id",
            cls, no, identity, active)[0]
        .as<int64_t>();
  }
  int64_t Count(const std::string& table) {
    return P().QueryRow("SELECT count(*) FROM " + table)[0].as<int64_t>();
  }

  Store store_{db_->Pool()};
  static TestDatabase* db_;
};
TestDatabase* ClassAssignments::db_ = nullptr;

TEST_F(ClassAssignments, ExperimentsAreListedBySortOrderWithTheirNames) {
  int64_t cls = NewClass();
  int64_t alpha = NewExperiment("Alpha", "physics");
  int64_t unnamed = NewExperiment("");
  int64_t plan = NewPlan("Plan A");

  ClassExperimentAssignment a =
      CreateClassExperimentAssignment(store_, cls, alpha, plan, 2, "  keep blanks ");
  EXPECT_EQ(a.experiment_name, "Alpha");
  EXPECT_EQ(a.subject, "physics");
  EXPECT_EQ(a.lesson_plan_id, plan);
  EXPECT_EQ(a.lesson_plan_name, "Plan A");
  EXPECT_EQ(a.remark, "  keep blanks ");
  ClassExperimentAssignment b = CreateClassExperimentAssignment(store_, cls, unnamed, 0, 1, "");
  EXPECT_EQ(b.lesson_plan_id, std::nullopt);

  std::vector<ClassExperimentAssignment> list = ListClassExperimentAssignments(store_, cls);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, b.id);
  EXPECT_EQ(list[0].experiment_name, "未命名实验");
  EXPECT_EQ(list[1].id, a.id);

  ojson with_plan = list[1];
  std::vector<std::string> keys;
  for (const auto& [k, v] : with_plan.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "org_class_id", "experiment_id", "experiment_name",
                                      "subject", "lesson_plan_id", "lesson_plan_name", "sort_order",
                                      "remark", "created_at", "updated_at"}));
  ojson without_plan = list[0];
  EXPECT_FALSE(without_plan.contains("lesson_plan_id"));
  EXPECT_EQ(without_plan["lesson_plan_name"], "");

  // A removed plan leaves the assignment without one.
  P().Exec("DELETE FROM lesson_plans WHERE id = $1", plan);
  list = ListClassExperimentAssignments(store_, cls);
  EXPECT_EQ(list[1].lesson_plan_id, std::nullopt);
  EXPECT_EQ(list[1].lesson_plan_name, "");

  EXPECT_TRUE(ListClassExperimentAssignments(store_, cls + 1000).empty());
}

TEST_F(ClassAssignments, RefusedExperimentAssignmentsWriteNothing) {
  int64_t cls = NewClass();
  int64_t other = NewClass();
  int64_t exp = NewExperiment("Alpha");
  int64_t plan = NewPlan("P");
  CreateClassExperimentAssignment(store_, cls, exp, std::nullopt, 0, "");
  const int64_t before = Count("class_experiment_assignments");

  struct Case {
    const char* name;
    std::function<void()> call;
    std::string error;
    bool not_found;
  };
  std::vector<Case> cases = {
      {"same experiment, other plan",
       [&] { CreateClassExperimentAssignment(store_, cls, exp, plan, 0, ""); },
       "experiment already assigned to this class", false},
      {"missing class",
       [&] { CreateClassExperimentAssignment(store_, other + 1000, exp, std::nullopt, 0, ""); },
       "not found", true},
      {"missing experiment",
       [&] { CreateClassExperimentAssignment(store_, cls, exp + 1000, std::nullopt, 0, ""); },
       "not found", true},
      {"missing lesson plan",
       [&] { CreateClassExperimentAssignment(store_, other, exp, plan + 1000, 0, ""); },
       "lesson plan not found", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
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
  ClassExperimentAssignment a = CreateClassExperimentAssignment(store_, other, exp, -3, 0, "");
  EXPECT_EQ(a.lesson_plan_id, std::nullopt);
}

TEST_F(ClassAssignments, DeleteRemovesOnce) {
  int64_t cls = NewClass();
  ClassExperimentAssignment e =
      CreateClassExperimentAssignment(store_, cls, NewExperiment("X"), std::nullopt, 0, "");
  ClassTextbookAssignment t = CreateClassTextbookAssignment(store_, cls, NewTextbook("T"), 0, "");
  DeleteClassExperimentAssignment(store_, e.id);
  DeleteClassTextbookAssignment(store_, t.id);
  EXPECT_TRUE(ListClassExperimentAssignments(store_, cls).empty());
  EXPECT_TRUE(ListClassTextbookAssignments(store_, cls).empty());
  EXPECT_THROW(DeleteClassExperimentAssignment(store_, e.id), NotFound);
  EXPECT_THROW(DeleteClassTextbookAssignment(store_, t.id), NotFound);
}

TEST_F(ClassAssignments, TextbooksCarryTheirFieldsAndRefuseDuplicates) {
  int64_t cls = NewClass();
  int64_t named = NewTextbook("物理");
  int64_t unnamed = NewTextbook("");
  ClassTextbookAssignment a = CreateClassTextbookAssignment(store_, cls, named, 5, " r ");
  CreateClassTextbookAssignment(store_, cls, unnamed, 1, "");

  std::vector<ClassTextbookAssignment> list = ListClassTextbookAssignments(store_, cls);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].textbook_name, "未命名教材");
  EXPECT_EQ(list[1].id, a.id);
  ojson j = list[1];
  EXPECT_EQ(j["textbook_code"].get<std::string>().rfind("PHY-", 0), 0u);
  EXPECT_EQ(j.dump(), ojson({{"id", a.id},
                             {"org_class_id", cls},
                             {"textbook_id", named},
                             {"textbook_name", "物理"},
                             {"textbook_code", j["textbook_code"]},
                             {"subject_code", "physics"},
                             {"grade", "八年级"},
                             {"volume", "上册"},
                             {"publisher", "人教"},
                             {"school_segment", "junior"},
                             {"sort_order", 5},
                             {"remark", " r "},
                             {"created_at", j["created_at"]},
                             {"updated_at", j["updated_at"]}})
                          .dump());

  const int64_t before = Count("class_textbook_assignments");
  try {
    CreateClassTextbookAssignment(store_, cls, named, 0, "");
    ADD_FAILURE() << "duplicate accepted";
  } catch (const TextbookAlreadyAssigned& e) {
    EXPECT_STREQ(e.what(), "textbook already assigned to this class");
  }
  EXPECT_THROW(CreateClassTextbookAssignment(store_, cls, named + 1000, 0, ""), NotFound);
  EXPECT_THROW(CreateClassTextbookAssignment(store_, cls + 1000, named, 0, ""), NotFound);
  EXPECT_EQ(Count("class_textbook_assignments"), before);
}

TEST_F(ClassAssignments, StudentAssignmentsComeFromActiveClasses) {
  int64_t identity =
      Id("INSERT INTO student_identities (id_card_no, id_card_no_norm) VALUES ('S1', 'S1') "
         "RETURNING id");
  int64_t loner =
      Id("INSERT INTO student_identities (id_card_no, id_card_no_norm) VALUES ('S2', 'S2') "
         "RETURNING id");
  int64_t c1 = NewClass(), c2 = NewClass(), gone = NewClass();
  StudentIn(c1, "1", identity, true);
  StudentIn(c2, "1", identity, true);
  StudentIn(gone, "1", identity, false);
  StudentIn(gone, "2", loner, false);

  int64_t e1 = NewExperiment("E1"), e2 = NewExperiment("E2"), e3 = NewExperiment("E3");
  int64_t plan_late = NewPlan("late"), plan_early = NewPlan("early");
  auto a1 = CreateClassExperimentAssignment(store_, c1, e1, plan_late, 3, "");
  auto a2 = CreateClassExperimentAssignment(store_, c2, e2, std::nullopt, 1, "");
  auto a3 = CreateClassExperimentAssignment(store_, c2, e1, plan_early, 2, "");
  CreateClassExperimentAssignment(store_, gone, e3, plan_early, 0, "");  // inactive row
  auto a0 = CreateClassExperimentAssignment(store_, c1, e2, std::nullopt, 0, "");

  std::vector<int64_t> classes = ListStudentOrgClassIDs(store_, identity);
  std::sort(classes.begin(), classes.end());
  EXPECT_EQ(classes, (std::vector<int64_t>{c1, c2}));
  EXPECT_TRUE(ListStudentOrgClassIDs(store_, loner).empty());

  std::vector<int64_t> ids;
  for (const auto& a : ListAssignmentsForOrgClasses(store_, classes)) ids.push_back(a.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{a0.id, a2.id, a3.id, a1.id}));
  EXPECT_TRUE(ListAssignmentsForOrgClasses(store_, {}).empty());

  // The first assignment with a plan by sort order wins; no plan is no error.
  EXPECT_EQ(GetClassExperimentAssignmentLessonPlanID(store_, identity, e1), plan_early);
  EXPECT_EQ(GetClassExperimentAssignmentLessonPlanID(store_, identity, e2), std::nullopt);
  EXPECT_EQ(GetClassExperimentAssignmentLessonPlanID(store_, identity, e3), std::nullopt);
  EXPECT_EQ(GetClassExperimentAssignmentLessonPlanID(store_, loner, e3), std::nullopt);
}

}  // namespace
}  // namespace orvella::repository
