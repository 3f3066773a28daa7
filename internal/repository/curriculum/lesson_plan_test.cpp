/*
 * Runs the lesson plan repository functions against PostgreSQL and checks both what they return
 * and what they leave in the tables. The fixture's helpers write rows by plain SQL through pool(),
 * which gives the tests plans and sessions in states chosen independently of the functions under
 * test. The tests then call those functions through store() and read the result back, either with
 * GetLessonPlan or with a direct query where the returned plan does not show the detail. One test
 * also uses a second thread and an open transaction to fix the order of two competing changes.
 */
#include "internal/repository/curriculum/lesson_plan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "internal/repository/sessions/session.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// The names handed to StoreSuite are the tables these tests write to, with referring tables such
// as sessions and lesson_plan_experiments listed ahead of the tables they refer to. A test that
// writes to a further table has to add it here.
class LessonPlanStore : public testing::StoreSuite {
 protected:
  LessonPlanStore()
      : StoreSuite({"sessions", "lesson_plan_experiments", "lesson_plans", "experiments", "labs",
                    "users"}) {}

  // An empty display name is the default because it exercises the fallback in creator_name:
  // User("t1") is expected to read back as "t1".
  static int64_t User(const std::string& name, const std::string& display = "") {
    return pool()
        .QueryRow(
            "INSERT INTO users (username, display_name, password_hash, role)"
            " VALUES ($1, $2, 'x', 'teacher') RETURNING id",
            name, display)[0]
        .as<int64_t>();
  }
  // The position of an id in experiments matters, since it becomes the sort order of its link.
  // design_type is left alone, so a test that needs "project" sets it on the returned input.
  static LessonPlanInput Input(const std::string& name, std::vector<int64_t> experiments = {},
                               const std::string& sections = "") {
    LessonPlanInput in;
    in.name = name;
    in.subject = "physics";
    in.grade_level = "8";
    in.summary = "s";
    in.experiment_ids = std::move(experiments);
    in.sections_json = sections;
    return in;
  }
  // Counts the link rows directly, so it still works once the plan is deleted and GetLessonPlan
  // would throw.
  static int64_t Links(int64_t plan) {
    return pool()
        .QueryRow("SELECT count(*) FROM lesson_plan_experiments WHERE lesson_plan_id = $1", plan)[0]
        .as<int64_t>();
  }

  // Bypasses CreateLessonPlan to obtain a row with no creator, an empty design type and, if
  // wanted, an experiment in the row itself without any link. NULLIF turns the default 0 into
  // NULL, so Plan("[]") has no experiment at all.
  static int64_t Plan(const std::string& sections, int64_t experiment = 0) {
    return pool()
        .QueryRow(
            "INSERT INTO lesson_plans (name, sections_json, experiment_id, design_type)"
            " VALUES ('电路', $1::json, NULLIF($2, 0), '') RETURNING id",
            sections, experiment)[0]
        .as<int64_t>();
  }
  static int64_t Experiment(const std::string& name) {
    return pool()
        .QueryRow("INSERT INTO experiments (name) VALUES ($1) RETURNING id", name)[0]
        .as<int64_t>();
  }
  // Makes a new lab for every session, and stores NULL for plan 0, which is how a session without
  // a lesson plan is set up.
  static int64_t Session(int64_t plan) {
    const int64_t lab =
        pool().QueryRow("INSERT INTO labs (name) VALUES ('L') RETURNING id")[0].as<int64_t>();
    return pool()
        .QueryRow(
            "INSERT INTO sessions (lab_id, title, lesson_plan_id) VALUES ($1, 'T',"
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
  // The row was inserted with an empty design type, so "subject" is supplied when the plan is
  // read.
  EXPECT_EQ(p.design_type, "subject");
  EXPECT_EQ(p.status, "draft");
  EXPECT_EQ(p.experiment_id, own);
  EXPECT_EQ(p.experiment_name, "自带");
  EXPECT_TRUE(p.experiment_ids.empty());
  // Both sides are parsed so that spacing in the returned JSON text does not matter.
  EXPECT_EQ(nlohmann::json::parse(p.sections_json),
            nlohmann::json::parse("[{\"type\":\"intro\"}]"));

  // The sort orders run against the insertion order: a gets 1 and b gets 0, so the expected list
  // is {b, a}. A reader that sorted by id or by insertion would return {a, b} and fail.
  pool().Exec(
      "INSERT INTO lesson_plan_experiments (lesson_plan_id, experiment_id, sort_order)"
      " VALUES ($1, $2, 1), ($1, $3, 0)",
      plan, a, b);
  p = GetLessonPlan(store(), plan);
  EXPECT_EQ(p.experiment_ids, (std::vector<int64_t>{b, a}));
  EXPECT_EQ(p.experiment_names, (std::vector<std::string>{"乙", "甲"}));
  // Once links exist, the first of them replaces the row's own experiment in experiment_id and
  // experiment_name.
  EXPECT_EQ(p.experiment_id, b);
  EXPECT_EQ(p.experiment_name, "乙");

  try {
    GetLessonPlan(store(), plan + 100);
    // ADD_FAILURE records the failure and goes on, so a missing exception is reported here while
    // the handler below checks the text of one that does arrive.
    ADD_FAILURE() << "no error";
  } catch (const NotFound& e) {
    EXPECT_STREQ(e.what(), "lesson plan not found");
  }
}

TEST_F(LessonPlanStore, SectionOrderIsCheckedAgainstTheStoredSections) {
  // Three sections make 3 the highest accepted order and 4 the first one refused. 0 is accepted
  // too, so the valid range has one more value than there are sections.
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
      EXPECT_EQ(SetSessionLessonPlanSection(store(), s, c.order).lesson_plan_section_order,
                c.order);
    } else {
      try {
        SetSessionLessonPlanSection(store(), s, c.order);
        ADD_FAILURE() << "no error";
      } catch (const LessonPlanSectionError& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    }
  }
  // The last accepted case was 1, so reading the session again shows that the value was stored and
  // not merely returned.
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
  // The id is written back after the delete, so the session names a plan that has no row, whatever
  // the delete did to this column.
  pool().Exec("UPDATE sessions SET lesson_plan_id = $2 WHERE id = $1", s, plan);
  EXPECT_EQ(SetSessionLessonPlanSection(store(), s, 0).lesson_plan_section_order, 0);
  EXPECT_THROW(SetSessionLessonPlanSection(store(), s, 1), LessonPlanNotFound);
}

TEST_F(LessonPlanStore, CreateNormalisesAndLinksByPosition) {
  const int64_t owner = User("t1", "");
  const int64_t e5 = Experiment("五");
  const int64_t e7 = Experiment("七");
  // Only the exact lower-case "project" is kept. "Project", the empty text and an unknown word all
  // become "subject" without an error.
  const struct {
    const char* design;
    const char* stored;
  } designs[] = {{"project", "project"}, {"Project", "subject"}, {"", "subject"}, {"x", "subject"}};
  for (const auto& d : designs) {
    LessonPlanInput in = Input("A");
    in.design_type = d.design;
    EXPECT_EQ(CreateLessonPlan(store(), in, owner).design_type, d.stored) << d.design;
  }

  // 0, e5, e5, e7: links (e5 at 1) and (e7 at 3); the row's own experiment is NULL (first is 0).
  const LessonPlan p = CreateLessonPlan(store(), Input("B", {0, e5, e5, e7}), owner);
  EXPECT_EQ(p.status, "draft");
  EXPECT_FALSE(p.is_sample);
  EXPECT_EQ(p.sections_json, "[]");
  EXPECT_EQ(p.created_by, owner);
  EXPECT_EQ(p.creator_name, "t1");  // no display name: the user name
  EXPECT_EQ(p.experiment_ids, (std::vector<int64_t>{e5, e7}));
  EXPECT_EQ(p.experiment_names, (std::vector<std::string>{"五", "七"}));
  // Comes from the first link, because the column in the plan's own row is NULL, as the last check
  // of this test shows.
  EXPECT_EQ(p.experiment_id, e5);
  // The link rows are read directly because the plan lists only the ids. Positions count from 0 in
  // the input as given: the 0 at the front and the second e5 make no row, yet they use up
  // positions 0 and 2, which leaves 1 and 3.
  pg::Result rows = pool().Query(
      "SELECT experiment_id, sort_order FROM lesson_plan_experiments WHERE lesson_plan_id = $1"
      " ORDER BY sort_order",
      p.id);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1].as<int>(), 1);
  EXPECT_EQ(rows[1][1].as<int>(), 3);
  EXPECT_TRUE(
      pool().QueryRow("SELECT experiment_id FROM lesson_plans WHERE id = $1", p.id)[0].is_null());
}

TEST_F(LessonPlanStore, UpdateRewritesADraftWhole) {
  const int64_t owner = User("t1");
  const int64_t a = Experiment("a");
  const int64_t b = Experiment("b");
  const LessonPlan p = CreateLessonPlan(store(), Input("A", {a, b}, "[{\"title\":\"x\"}]"), owner);

  LessonPlanInput next = Input("A2", {b});
  next.design_type = "project";
  const LessonPlan u = UpdateLessonPlan(store(), p.id, next, CreatorCheck{.user_id = owner});
  EXPECT_EQ(u.name, "A2");
  EXPECT_EQ(u.design_type, "project");
  // The new input carries no sections, and the old ones are gone: an update replaces the whole
  // draft and does not merge, so a caller must send everything it wants to keep.
  EXPECT_EQ(u.sections_json, "[]");
  EXPECT_EQ(u.experiment_ids, (std::vector<int64_t>{b}));
  EXPECT_EQ(u.created_by, owner);

  // An empty list removes every link and the row's own experiment.
  const LessonPlan bare = UpdateLessonPlan(store(), p.id, Input("A3"));
  EXPECT_TRUE(bare.experiment_ids.empty());
  EXPECT_FALSE(bare.experiment_id);

  // A rewrite whose row is refused after its links were replaced changes nothing.
  UpdateLessonPlan(store(), p.id, Input("A4", {a}));
  // "[bad" is not valid JSON, so the database refuses the row. The list {b} differs from the
  // stored {a} on purpose, so that a link change that outlived the failure would show in the last
  // check.
  EXPECT_THROW(UpdateLessonPlan(store(), p.id, Input("A5", {b}, "[bad")), pg::SqlError);
  const LessonPlan kept = GetLessonPlan(store(), p.id);
  EXPECT_EQ(kept.name, "A4");
  EXPECT_EQ(kept.experiment_ids, (std::vector<int64_t>{a}));
}

TEST_F(LessonPlanStore, ChangesAreForTheCreatorOrAnAdministrator) {
  const int64_t owner = User("owner");
  const int64_t other = User("other");
  const int64_t e = Experiment("e");
  // Each case carries the editor passed to update, publish and delete alike, so the three calls
  // are held to the same rule.
  const struct {
    const char* who;
    CreatorCheck editor;
    bool allowed;
  } cases[] = {
      {"creator", {.user_id = owner}, true},
      {"administrator", {.user_id = other, .admin = true}, true},
      {"another teacher", {.user_id = other}, false},
      {"no account", {.user_id = 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    // Every case starts from its own new draft, because an allowed case publishes the plan and a
    // published plan can no longer be edited. The experiment is there because publishing requires
    // one.
    const int64_t id = CreateLessonPlan(store(), Input("P", {e}), owner).id;
    if (c.allowed) {
      EXPECT_EQ(UpdateLessonPlan(store(), id, Input("Q", {e}), c.editor).name, "Q");
      EXPECT_EQ(PublishLessonPlan(store(), id, c.editor).status, "published");
      // The plan above is published by now and can't be deleted, so deletion is tried on a second
      // draft, which needs no experiment.
      const int64_t draft = CreateLessonPlan(store(), Input("D"), owner).id;
      DeleteLessonPlan(store(), draft, c.editor);
      EXPECT_THROW(GetLessonPlan(store(), draft), LessonPlanNotFound);
    } else {
      EXPECT_THROW(UpdateLessonPlan(store(), id, Input("Q", {e}), c.editor), PermissionDenied);
      EXPECT_THROW(PublishLessonPlan(store(), id, c.editor), PermissionDenied);
      EXPECT_THROW(DeleteLessonPlan(store(), id, c.editor), PermissionDenied);
      // A refusal must also leave no trace: the name is still "P" and not "Q", and the status is
      // still draft.
      const LessonPlan kept = GetLessonPlan(store(), id);
      EXPECT_EQ(kept.name, "P");
      EXPECT_EQ(kept.status, "draft");
    }
  }
  // A plan without a creator (a sample) is changed by administrators only.
  const int64_t sample = Plan("[]");
  // The plan has no experiment either, and still the expected error is the one about the creator.
  EXPECT_THROW(PublishLessonPlan(store(), sample, CreatorCheck{.user_id = owner}),
               PermissionDenied);
}

// The calls here pass no CreatorCheck, so the refusals depend on the state of the plan and not on
// who asks.
TEST_F(LessonPlanStore, StatusRules) {
  const int64_t e = Experiment("e");
  const int64_t p = CreateLessonPlan(store(), Input("P", {e}), 0).id;

  // Publishing needs an experiment unless the plan is a sample; again renews the time.
  const int64_t empty = CreateLessonPlan(store(), Input("E"), 0).id;
  try {
    PublishLessonPlan(store(), empty);
    ADD_FAILURE() << "no error";
  } catch (const LessonPlanRefused& err) {
    EXPECT_EQ(err.reason(), LessonPlanRefused::kNeedsExperiment);
    EXPECT_STREQ(err.what(), "experiment required to publish");
  }
  EXPECT_EQ(GetLessonPlan(store(), empty).status, "draft");
  const int64_t own = Plan("[]", e);  // only the row's own experiment
  // An experiment held only in the plan's row, with no link, is enough to publish.
  EXPECT_EQ(PublishLessonPlan(store(), own).status, "published");
  const int64_t sample = Plan("[]");
  pool().Exec("UPDATE lesson_plans SET is_sample = TRUE WHERE id = $1", sample);
  EXPECT_EQ(PublishLessonPlan(store(), sample).status, "published");

  const LessonPlan first = PublishLessonPlan(store(), p);
  // Moving the stored time back an hour makes a renewal visible. If the second publish kept the
  // old time, it would read first minus 60 minutes and fall below the limit of first minus 30; a
  // renewed time lies well above it.
  pool().Exec(
      "UPDATE lesson_plans SET published_at = published_at - interval '1 hour' WHERE id = $1", p);
  const LessonPlan again = PublishLessonPlan(store(), p);
  EXPECT_GT(*again.published_at, *first.published_at - std::chrono::minutes(30));

  // A published plan is neither edited nor deleted.
  try {
    UpdateLessonPlan(store(), p, Input("X", {e}));
    ADD_FAILURE() << "no error";
  } catch (const LessonPlanRefused& err) {
    EXPECT_STREQ(err.what(), "published lesson plan cannot be edited");
  }
  EXPECT_EQ(GetLessonPlan(store(), p).name, "P");
  try {
    DeleteLessonPlan(store(), p);
    ADD_FAILURE() << "no error";
  } catch (const LessonPlanRefused& err) {
    EXPECT_STREQ(err.what(), "only draft lesson plans can be deleted");
  }
  EXPECT_THROW(DeleteLessonPlan(store(), p + 1000), LessonPlanNotFound);
  EXPECT_THROW(UpdateLessonPlan(store(), p + 1000, Input("X")), LessonPlanNotFound);
  EXPECT_THROW(PublishLessonPlan(store(), p + 1000), LessonPlanNotFound);
  EXPECT_THROW(CopyLessonPlan(store(), p + 1000, 0), LessonPlanNotFound);

  // Deleting a draft removes its links with it.
  const int64_t draft = CreateLessonPlan(store(), Input("D", {e}), 0).id;
  DeleteLessonPlan(store(), draft);
  // Asked of the link table itself, as the plan can no longer be read.
  EXPECT_EQ(Links(draft), 0);
}

TEST_F(LessonPlanStore, APlanPublishedMeanwhileIsNeverEdited) {
  const int64_t e = Experiment("e");
  const int64_t id = CreateLessonPlan(store(), Input("P", {e}), 0).id;
  // A transaction of the test publishes the plan and holds its row until the update waits.
  pg::Pool::Conn holder = pool().Acquire();
  // The transaction stays on this one acquired connection, apart from the async update. Its
  // uncommitted change keeps the row locked until the commit below.
  pg::Work hold(*holder);
  hold.exec("UPDATE lesson_plans SET status = 'published' WHERE id = " + std::to_string(id));
  // The update has to run on its own thread, since it blocks on the locked row while this thread
  // still has to commit. The refusal is turned into its text so that the future delivers a plain
  // string either way.
  auto update = std::async(std::launch::async, [&] {
    try {
      UpdateLessonPlan(store(), id, Input("edited", {}));
      return std::string("edited");
    } catch (const LessonPlanRefused& err) {
      return std::string(err.what());
    }
  });
  // Waits until some backend of this database is blocked on a lock, which is the sign that the
  // update has reached the row. The wait is bounded: 500 rounds of 10 ms, about five seconds,
  // after which the test goes on regardless.
  for (int i = 0; i < 500 && pool().QueryRow("SELECT count(*) FROM pg_stat_activity WHERE datname ="
                                             " current_database() AND wait_event_type = 'Lock'")[0]
                                     .as<int64_t>() < 1;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  hold.commit();
  // The update must judge the status as it stands after the wait. A status read before the commit
  // would still have been draft and would have let the edit through.
  EXPECT_EQ(update.get(), "published lesson plan cannot be edited");
  const LessonPlan kept = GetLessonPlan(store(), id);
  EXPECT_EQ(kept.name, "P");
  // The refused input had an empty list, so the surviving link shows that the links were not
  // cleared either.
  EXPECT_EQ(kept.experiment_ids, (std::vector<int64_t>{e}));
}

TEST_F(LessonPlanStore, CopiesAreDraftsOfTheCopier) {
  const int64_t owner = User("owner");
  const int64_t copier = User("copier", "复制者");
  const int64_t a = Experiment("a");
  const int64_t b = Experiment("b");
  LessonPlanInput in = Input(
      "A", {0, b, a}, R"([{"title":"s","video_object_key":"lesson-plans/1/sections/u.mp4"}])");
  in.design_type = "project";
  // The source is published before it is copied, so that the draft status and the missing
  // publication time of the copy are real changes.
  const LessonPlan src = PublishLessonPlan(store(), CreateLessonPlan(store(), in, owner).id);

  const LessonPlan copy = CopyLessonPlan(store(), src.id, copier);
  EXPECT_EQ(copy.name, "A（副本）");
  EXPECT_EQ(copy.status, "draft");
  EXPECT_FALSE(copy.published_at);
  EXPECT_EQ(copy.created_by, copier);
  EXPECT_EQ(copy.creator_name, "复制者");
  EXPECT_EQ(copy.design_type, "project");
  EXPECT_EQ(copy.subject, "physics");
  EXPECT_EQ(copy.experiment_ids, (std::vector<int64_t>{b, a}));
  EXPECT_EQ(copy.experiment_id, b);
  EXPECT_EQ(nlohmann::json::parse(copy.sections_json), nlohmann::json::parse(src.sections_json));
  // The suffix is added on every copy, with no check for one already there.
  EXPECT_EQ(CopyLessonPlan(store(), copy.id, copier).name, "A（副本）（副本）");

  // A sample's copy is no sample; the row's own experiment is not carried without links.
  const int64_t sample = Plan("[]", a);
  pool().Exec("UPDATE lesson_plans SET is_sample = TRUE, name = 'S' WHERE id = $1", sample);
  const LessonPlan mine = CopyLessonPlan(store(), sample, copier);
  // A copy of a sample gets a different suffix from that of an ordinary copy.
  EXPECT_EQ(mine.name, "S（我的教案）");
  EXPECT_FALSE(mine.is_sample);
  EXPECT_FALSE(mine.experiment_id);
}

TEST_F(LessonPlanStore, ListsFilterAndPage) {
  const int64_t e = Experiment("e");
  for (int i = 0; i < 5; ++i) {
    LessonPlanInput in = Input("Plan " + std::to_string(i), {e});
    // Plans 0, 2 and 4 get "b-physics", and 1 and 3 get "a-chem", so the subject order differs
    // from the order of creation.
    in.subject = i % 2 == 0 ? "b-physics" : "a-chem";
    CreateLessonPlan(store(), in, 0);
  }
  const int64_t sample = Plan("[]");
  pool().Exec("UPDATE lesson_plans SET is_sample = TRUE, subject = 'z' WHERE id = $1", sample);

  const LessonPlanListPage all = ListLessonPlansPaged(store(), {}, {});
  ASSERT_EQ(all.items.size(), 6u);
  EXPECT_EQ(all.total, 6);
  EXPECT_EQ(all.page, 1);
  EXPECT_EQ(all.page_size, 6);
  EXPECT_EQ(all.items[0].id, sample);           // samples first
  EXPECT_EQ(all.items[1].subject, "a-chem");    // then by subject
  EXPECT_GT(all.items[1].id, all.items[2].id);  // then newest first
  // Index 3 is the first "b-physics" plan, after the sample and two "a-chem" plans. Its links are
  // filled in for lists too.
  EXPECT_EQ(all.items[3].experiment_ids, (std::vector<int64_t>{e}));

  // PageReq holds the page, then the size. An empty one returns everything and reports the number
  // of items as the size, or 20 when nothing matched; a size of 500 becomes 200 and page -3
  // becomes 1. The total ignores paging, so page 2 of size 2 still reports 6. In a keyword "_"
  // matches any one character, so "Plan _" finds all five plans. Only "1" and "0" select by sample
  // here, and "true" finds nothing.
  const struct {
    const char* what;
    PageReq page;
    LessonPlanFilter f;
    size_t items;
    int64_t total;
    int page_no;
    int page_size;
  } cases[] = {
      {"page of 2", {2, 2}, {}, 2, 6, 2, 2},
      {"size capped", {1, 500}, {}, 6, 6, 1, 200},
      {"page below 1", {-3, 10}, {}, 6, 6, 1, 10},
      {"subject", {}, {.subject = "a-chem"}, 2, 2, 1, 2},
      {"keyword, any case", {}, {.keyword = "PLAN 3"}, 1, 1, 1, 1},
      {"keyword wildcard", {}, {.keyword = "Plan _"}, 5, 5, 1, 5},
      {"samples", {}, {.sample = "1"}, 1, 1, 1, 1},
      {"others", {}, {.sample = "0"}, 5, 5, 1, 5},
      {"sample true", {}, {.sample = "true"}, 0, 0, 1, 20},
      {"status", {}, {.status = "published"}, 0, 0, 1, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LessonPlanListPage p = ListLessonPlansPaged(store(), c.page, c.f);
    EXPECT_EQ(p.items.size(), c.items);
    EXPECT_EQ(p.total, c.total);
    EXPECT_EQ(p.page, c.page_no);
    EXPECT_EQ(p.page_size, c.page_size);
  }
}

}  // namespace
}  // namespace orvella::repository
