#include "internal/repository/curriculum/lesson_plan.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/repository/sessions/session.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class LessonPlanStore : public testing::StoreSuite {
 protected:
  LessonPlanStore()
      : StoreSuite({"sessions", "lesson_plan_experiments", "lesson_plans", "experiments", "labs"}) {}

  static int64_t Plan(const std::string& sections, int64_t experiment = 0) {
    return pool()
        .QueryRow("INSERT INTO lesson_plans (name, sections_json, experiment_id, design_type)"
                  " VALUES ('电路', $1::json, NULLIF($2, 0), '') RETURNING id",
                  sections, experiment)[0]
        .as<int64_t>();
  }
  static int64_t Experiment(const std::string& name) {
    return pool()
        .QueryRow("INSERT INTO experiments (name) VALUES ($1) RETURNING id", name)[0]
        .as<int64_t>();
  }
  static int64_t Session(int64_t plan) {
    const int64_t lab =
        pool().QueryRow("INSERT INTO labs (name) VALUES ('L') RETURNING id")[0].as<int64_t>();
    return pool()
        .QueryRow("INSERT INTO sessions (lab_id, title, lesson_plan_id) VALUES ($1, 'T',"
                  " NULLIF($2, 0)) RETURNING id",
                  lab, plan)[0]
        .as<int64_t>();
  }
};

TEST_F(LessonPlanStore, ReadsThePlanWithItsLinkedExperimentsFirst) {
  const int64_t own = Experiment("自带");
  const int64_t a = Experiment("甲");
  const int64_t b = Experiment("乙");
  const int64_t plan = Plan("[{\"type\":\"intro\"}]", own);
  LessonPlan p = GetLessonPlan(store(), plan);
  EXPECT_EQ(p.name, "电路");
  EXPECT_EQ(p.design_type, "subject");
  EXPECT_EQ(p.status, "draft");
  EXPECT_EQ(p.experiment_id, own);
  EXPECT_EQ(p.experiment_name, "自带");
  EXPECT_TRUE(p.experiment_ids.empty());
  EXPECT_EQ(nlohmann::json::parse(p.sections_json), nlohmann::json::parse("[{\"type\":\"intro\"}]"));

  pool().Exec("INSERT INTO lesson_plan_experiments (lesson_plan_id, experiment_id, sort_order)"
              " VALUES ($1, $2, 1), ($1, $3, 0)",
              plan, a, b);
  p = GetLessonPlan(store(), plan);
  EXPECT_EQ(p.experiment_ids, (std::vector<int64_t>{b, a}));
  EXPECT_EQ(p.experiment_names, (std::vector<std::string>{"乙", "甲"}));
  EXPECT_EQ(p.experiment_id, b);
  EXPECT_EQ(p.experiment_name, "乙");

  try {
    GetLessonPlan(store(), plan + 100);
    ADD_FAILURE() << "no error";
  } catch (const NotFound& e) {
    EXPECT_STREQ(e.what(), "lesson plan not found");
  }
}

TEST_F(LessonPlanStore, SectionOrderIsCheckedAgainstTheStoredSections) {
  const int64_t plan = Plan("[{},{},{}]");
  const int64_t s = Session(plan);
  struct Case {
    int order;
    const char* error;  // nullptr: stored
  };
  for (const Case& c : {Case{3, nullptr}, Case{4, "section_order out of range"},
                        Case{-1, "invalid section_order"}, Case{0, nullptr}, Case{1, nullptr}}) {
    SCOPED_TRACE(c.order);
    if (c.error == nullptr) {
      EXPECT_EQ(SetSessionLessonPlanSection(store(), s, c.order).lesson_plan_section_order, c.order);
    } else {
      try {
        SetSessionLessonPlanSection(store(), s, c.order);
        ADD_FAILURE() << "no error";
      } catch (const LessonPlanSectionError& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    }
  }
  EXPECT_EQ(GetSession(store(), s).lesson_plan_section_order, 1);

  // Without a plan every order is refused; a missing session is NotFound.
  const int64_t bare = Session(0);
  try {
    SetSessionLessonPlanSection(store(), bare, 0);
    ADD_FAILURE() << "no error";
  } catch (const LessonPlanSectionError& e) {
    EXPECT_STREQ(e.what(), "session has no lesson plan");
  }
  EXPECT_THROW(SetSessionLessonPlanSection(store(), bare + 100, 1), NotFound);

  // A plan deleted since: 0 is still accepted, a positive order is not.
  pool().Exec("DELETE FROM lesson_plans WHERE id = $1", plan);
  pool().Exec("UPDATE sessions SET lesson_plan_id = $2 WHERE id = $1", s, plan);
  EXPECT_EQ(SetSessionLessonPlanSection(store(), s, 0).lesson_plan_section_order, 0);
  EXPECT_THROW(SetSessionLessonPlanSection(store(), s, 1), LessonPlanNotFound);
}

}  // namespace
}  // namespace orvella::repository
