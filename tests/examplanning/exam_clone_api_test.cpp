// The copy of an exam task over HTTP: every part of the plan is copied into a new local task
// (groups, slots without sessions, candidates with their seats, slots, papers and photo keys,
// proctors, graders, draw-desk staff of the groups, seat plans, the task's papers), the copy's
// name, plan window and status, the optional body, a missing source, and the upper node's row.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Posts to the clone endpoint of a running server, then checks the outcome twice: in the JSON
// reply and by reading the copy's rows straight from the database. Staff accounts are seeded once
// per suite into static members, while SetUp empties the plan tables before each test. A test
// therefore builds its own source with Task and raw inserts, calls Clone, and compares flattened
// rows from Rows against literals. A second fixture repeats a small part of this against a server
// started in upper mode, where the caller's role decides differently.
class ExamCloneApi : public ServerSuite {
 protected:
  // The manager and the second proctor are kept as request headers, because they call the API. The
  // other three accounts matter only as user ids in staff rows, so their headers are dropped.
  static void SetUpTestSuite() {
    StartServer();
    manager_ = SeedStaff("ec_exam_staff", "exam_staff", &manager_id_);
    SeedStaff("ec_proctor", "proctor", &proctor_id_);
    SeedStaff("ec_grader", "grader", &grader_id_);
    SeedStaff("ec_draw", "draw_staff", &draw_id_);
    proctor_ = SeedStaff("ec_proctor2", "proctor");
  }
  void SetUp() override {
    // Dependent tables are named before the ones they refer to: staff, seats and candidates before
    // slots and groups, those before tasks, and sessions before labs. The staff accounts are not
    // listed, since they are seeded once and used by later tests. MissingSourceAndRoles counts all
    // tasks and relies on this emptying.
    DeleteRows({"exam_group_seat_plans", "exam_group_draw_staff", "exam_group_graders",
                "exam_group_proctors", "exam_candidates", "exam_slots", "exam_groups",
                "exam_task_papers", "exam_tasks", "question_banks", "sessions", "labs"});
  }

  // Runs a statement that yields an id in its first column, here an INSERT with RETURNING id. It
  // takes no bind parameters, so callers splice numeric ids into the text.
  static int64_t Id(const std::string& sql) { return Db().QueryRow(sql)[0].as<int64_t>(); }
  // Fills the columns with distinctive values so that a lost one shows up in the copy. Source
  // 'upper' and grading mode 'live' deliberately differ from the 'local' and 'post_exam' expected
  // of a copy, so carrying them over would fail the test.
  static int64_t Task(const std::string& name, const std::string& status = "draft") {
    // A task taken over from an upper node: each has an upper task of its own.
    static int64_t upper_task = 77;
    // The counter is raised before use, so the first task gets 78, and being static it keeps
    // rising across tests instead of repeating a value.
    return Db()
        .QueryRow(
            "INSERT INTO exam_tasks (name, subject, grade_level, duration_minutes, remark,"
            " plan_start_at, plan_end_at, identity_auth_mode, organizer, exam_type,"
            " runtime_mode, recording_enabled, require_answer_card_upload, status, source,"
            " grading_mode, upper_exam_task_id)"
            " VALUES ($1, 'physics', '初二', 60, '备注', '2026-05-01T08:00:00Z',"
            " '2026-05-01T10:00:00Z', 'face', '区教育局', 'mock', 'practical', false, true,"
            " $2, 'upper', 'live', $3) RETURNING id",
            name, status, ++upper_task)[0]
        .as<int64_t>();
  }
  // The default for the caller is evaluated at each call, so it picks up admin_ as it stands then,
  // not as it was when the class was defined.
  static HttpResult Clone(int64_t task, const json& body = json::object(),
                          const httpclient::Headers& as = admin_) {
    return Send("POST", ItemPath("exam-tasks", task, "/clone"), body, as);
  }
  // Turns each row into one string so a whole result can be compared with literals. The query must
  // take the task id as $1. NULL becomes "-" and an empty string stays empty, which keeps the two
  // apart as long as no seeded text is a bare dash. Booleans arrive as Postgres text, t or f.
  static std::vector<std::string> Rows(const std::string& sql, int64_t task) {
    std::vector<std::string> out;
    for (const auto& r : Db().Query(sql, task)) {
      std::vector<std::string> cells;
      for (size_t i = 0; i < r.size(); ++i) {
        cells.push_back(r[i].is_null() ? "-" : r[i].as<std::string>());
      }
      out.push_back(Join(cells));
    }
    return out;
  }

  // Puts the bar before every cell but the first, so empty cells still hold their place: {"a", "",
  // "c"} gives "a||c".
  static std::string Join(const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) line += (i ? "|" : "") + cells[i];
    return line;
  }

  // Static because SetUpTestSuite fills them before any fixture object exists.
  static inline httpclient::Headers manager_, proctor_;
  static inline int64_t manager_id_ = 0, proctor_id_ = 0, grader_id_ = 0, draw_id_ = 0;
};

TEST_F(ExamCloneApi, CopiesEveryPartOfThePlan) {
  // A finished source makes a status that was merely copied visible.
  const int64_t src = Task("期末物理实验", "finished");
  const int64_t lab = Id("INSERT INTO labs (name) VALUES ('物理一室') RETURNING id");
  // The bank has to be enabled for its paper to be carried over; the next test shows a disabled
  // one being left out.
  const int64_t bank =
      Id("INSERT INTO question_banks (name, subject, status)"
         " VALUES ('物理卷', 'physics', 'enabled') RETURNING id");
  // A second bank, distinct from the paper's, so the seat plan check proves that the seat kept its
  // own.
  const int64_t seat_bank =
      Id("INSERT INTO question_banks (name, subject) VALUES ('座位卷',"
         " 'physics') RETURNING id");
  // Sort order 3 on the only paper would reveal a copy that renumbers from 0 or 1.
  Db().Exec(
      "INSERT INTO exam_task_papers (exam_task_id, paper_subject, question_bank_id,"
      " sort_order) VALUES ($1, 'physics', $2, 3)",
      src, bank);
  const std::string ts = std::to_string(src), ls = std::to_string(lab);
  // The group with sort order 2 is inserted first, so its id is lower than that of the group with
  // sort order 1. Id order and sort order disagree on purpose, which lets the later query tell
  // which one the copy followed.
  const int64_t g2 =
      Id("INSERT INTO exam_groups (exam_task_id, name, grade, class_name, lab_id,"
         " paper_subject, student_count, sort_order, remark, plan_start_at) VALUES (" +
         ts + ", '第二考场', '初二', '2班', " + ls +
         ", 'physics', 30, 2, '二', '2026-05-01T09:00:00Z') RETURNING id");
  // Leaves the optional columns out, to check that defaults and NULLs survive the copy.
  const int64_t g1 = Id("INSERT INTO exam_groups (exam_task_id, name, sort_order) VALUES (" + ts +
                        ", '第一考场', 1) RETURNING id");
  const int64_t session = Id("INSERT INTO sessions (lab_id, status, session_type) VALUES (" + ls +
                             ", 'finished', 'exam') RETURNING id");
  // Status, session, check-in and venue pool all hold values from a slot that has already run;
  // each must be gone from the copied slot.
  const int64_t slot = Db().QueryRow(
                               "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no,"
                               " title, scheduled_start_at, status, session_id,"
                               " checkin_status, venue_pool) VALUES ($1, $2, 4, '上午场',"
                               " '2026-05-01T08:30:00Z', 'finished', $3, 'closed', true)"
                               " RETURNING id",
                               src, g2, session)[0]
                           .as<int64_t>();
  // The first candidate has every listed column filled and both flags true, so a reset to false
  // can be seen. The second has no group, slot or bank, which checks that missing references stay
  // NULL.
  Db().Exec(
      "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, student_no,"
      " name, grade, class_name, seat_no, draw_order, exam_subject, question_bank_id,"
      " exam_site_name, home_school_name, id_card_no, registration_no, admission_ticket_no,"
      " student_record_no, gender, ethnicity, remark, photo_object_key, late_added,"
      " field_corrected) VALUES"
      " ($1, $2, $3, 'S1', '张三', '初二', '2班', '05', 2, 'physics', $4, '一中', '二中',"
      "  '110101200801011234', 'R1', 'T1', 'X1', '男', '汉', '注', 'exam-candidates/a.jpg',"
      "  true, true),"
      " ($1, NULL, NULL, 'S2', '李四', '', '', '', 0, '', NULL, '', '', '', '', '', '', '',"
      "  '', '', '', false, false)",
      src, g2, slot, bank);
  Db().Exec(
      "INSERT INTO exam_group_proctors (exam_task_id, exam_group_id, user_id, role)"
      " VALUES ($1, $2, $3, 'chief')",
      src, g1, proctor_id_);
  // The second grader row has no group and a blank role: the group must stay NULL, while the role
  // comes out as 'grader'.
  Db().Exec(
      "INSERT INTO exam_group_graders (exam_task_id, exam_group_id, user_id, grading_role)"
      " VALUES ($1, $2, $3, 'leader'), ($1, NULL, $3, ' ')",
      src, g2, grader_id_);
  // Only the row tied to a group is expected in the copy; the one with a NULL group is the central
  // desk.
  Db().Exec(
      "INSERT INTO exam_group_draw_staff (exam_task_id, exam_group_id, user_id)"
      " VALUES ($1, $2, $3), ($1, NULL, $3)",
      src, g1, draw_id_);
  Db().Exec(
      "INSERT INTO exam_group_seat_plans (exam_task_id, exam_group_id, seat_no,"
      " question_bank_id, remark) VALUES ($1, $2, '05', $3, '靠窗'), ($1, $2, '06', NULL, '')",
      src, g2, seat_bank);

  // Sent as the manager rather than the default administrator, so created_by can be matched to a
  // known id.
  HttpResult r = Clone(src, json::object(), manager_);
  ASSERT_EQ(r.status, 201) << r.body;
  const json t = r.Json();
  const int64_t copy = t["id"];
  EXPECT_NE(copy, src);
  EXPECT_EQ(t["name"], "期末物理实验（副本）");
  // A plan with a slot comes out as scheduled here. NameWindowAndStatusOfTheCopy gets grouping
  // from groups or candidates alone, and draft from an empty plan.
  EXPECT_EQ(t["status"], "scheduled");
  EXPECT_EQ(t["source"], "local");
  EXPECT_EQ(t["created_by"], manager_id_);
  EXPECT_EQ(t["subject"], "physics");
  EXPECT_EQ(t["grade_level"], "初二");
  EXPECT_EQ(t["duration_minutes"], 60);
  EXPECT_EQ(t["remark"], "备注");
  EXPECT_EQ(t["plan_start_at"], "2026-05-01T08:00:00Z");
  EXPECT_EQ(t["plan_end_at"], "2026-05-01T10:00:00Z");
  EXPECT_EQ(t["identity_auth_mode"], "face");
  EXPECT_EQ(t["organizer"], "区教育局");
  EXPECT_EQ(t["exam_type"], "mock");
  EXPECT_EQ(t["runtime_mode"], "practical");
  EXPECT_EQ(t["recording_enabled"], false);
  EXPECT_EQ(t["require_answer_card_upload"], true);
  EXPECT_EQ(t["grading_mode"], "post_exam");  // grading settings are not copied
  // Task always sets this link on the source, so its absence means the copy dropped it.
  EXPECT_FALSE(t.contains("upper_exam_task_id"));
  EXPECT_EQ(t["question_bank_id"], bank);  // the first paper's bank
  EXPECT_EQ(t["group_count"], 2);
  EXPECT_EQ(t["slot_count"], 1);
  EXPECT_EQ(t["session_count"], 0);
  EXPECT_EQ(t["candidate_count"], 2);

  // The start time is compared inside SQL, giving t, or NULL for a group without one, so the
  // result does not depend on how the database prints timestamps. Ordering by id exposes the order
  // in which the copies were inserted.
  const std::string group_cols =
      "SELECT name, grade, class_name, lab_id, paper_subject, student_count, sort_order, remark,"
      " plan_start_at = '2026-05-01T09:00:00Z' FROM exam_groups WHERE exam_task_id = $1 ORDER BY "
      "id";
  EXPECT_EQ(Rows(group_cols, copy),
            (std::vector<std::string>{"第一考场|||-||0|1||-",
                                      "第二考场|初二|2班|" + ls + "|physics|30|2|二|t"}))
      << "groups in their order";
  // The copied groups have new ids, so they are looked up by name. The checks below use them to
  // prove that references point into the copy and not back at the source's groups.
  const int64_t new_g2 = Db().QueryRow(
                                 "SELECT id FROM exam_groups WHERE exam_task_id = $1"
                                 " AND name = '第二考场'",
                                 copy)[0]
                             .as<int64_t>();
  const int64_t new_g1 = Db().QueryRow(
                                 "SELECT id FROM exam_groups WHERE exam_task_id = $1"
                                 " AND name = '第一考场'",
                                 copy)[0]
                             .as<int64_t>();
  const int64_t new_slot =
      Db().QueryRow("SELECT id FROM exam_slots WHERE exam_task_id = $1", copy)[0].as<int64_t>();
  // Number, title and start time are kept and the group is remapped, while the status returns to
  // planned and session, check-in and venue pool become NULL.
  EXPECT_EQ(
      Rows("SELECT exam_group_id, slot_no, title, scheduled_start_at = '2026-05-01T08:30:00Z',"
           " status, session_id, checkin_status, venue_pool FROM exam_slots"
           " WHERE exam_task_id = $1",
           copy),
      std::vector<std::string>{std::to_string(new_g2) + "|4|上午场|t|planned|-|-|-"});
  // Group and slot ids are remapped to the copy, but the bank id and photo key stay as they were,
  // so both tasks refer to the same bank and the same stored photo. Both flags fall back to false.
  EXPECT_EQ(
      Rows("SELECT exam_group_id, exam_slot_id, student_no, name, grade, class_name,"
           " seat_no, draw_order, exam_subject, question_bank_id, exam_site_name,"
           " home_school_name, id_card_no, registration_no, admission_ticket_no,"
           " student_record_no, gender, ethnicity, remark, photo_object_key, late_added,"
           " field_corrected, student_identity_id FROM exam_candidates"
           " WHERE exam_task_id = $1 ORDER BY id",
           copy),
      (std::vector<std::string>{Join({std::to_string(new_g2),
                                      std::to_string(new_slot),
                                      "S1",
                                      "张三",
                                      "初二",
                                      "2班",
                                      "05",
                                      "2",
                                      "physics",
                                      std::to_string(bank),
                                      "一中",
                                      "二中",
                                      "110101200801011234",
                                      "R1",
                                      "T1",
                                      "X1",
                                      "男",
                                      "汉",
                                      "注",
                                      "exam-candidates/a.jpg",
                                      "f",
                                      "f",
                                      "-"}),
                                Join({"-", "-", "S2", "李四", "", "", "", "0", "",  "-", "", "",
                                      "",  "",  "",   "",     "", "", "", "",  "f", "f", "-"})}));
  EXPECT_EQ(Rows("SELECT exam_group_id, user_id, role FROM exam_group_proctors"
                 " WHERE exam_task_id = $1",
                 copy),
            std::vector<std::string>{std::to_string(new_g1) + "|" + std::to_string(proctor_id_) +
                                     "|chief"});
  EXPECT_EQ(Rows("SELECT exam_group_id, user_id, grading_role FROM exam_group_graders"
                 " WHERE exam_task_id = $1 ORDER BY id",
                 copy),
            (std::vector<std::string>{std::to_string(new_g2) + "|" + std::to_string(grader_id_) +
                                          "|leader",
                                      "-|" + std::to_string(grader_id_) + "|grader"}));
  EXPECT_EQ(Rows("SELECT exam_group_id, user_id FROM exam_group_draw_staff"
                 " WHERE exam_task_id = $1",
                 copy),
            std::vector<std::string>{std::to_string(new_g1) + "|" + std::to_string(draw_id_)})
      << "the central draw desk stays behind";
  EXPECT_EQ(Rows("SELECT exam_group_id, seat_no, question_bank_id, remark FROM"
                 " exam_group_seat_plans WHERE exam_task_id = $1 ORDER BY seat_no",
                 copy),
            (std::vector<std::string>{std::to_string(new_g2) + "|05|" + std::to_string(seat_bank) +
                                          "|靠窗",
                                      std::to_string(new_g2) + "|06|-|"}));
  EXPECT_EQ(Rows("SELECT paper_subject, question_bank_id, sort_order FROM exam_task_papers"
                 " WHERE exam_task_id = $1",
                 copy),
            std::vector<std::string>{"physics|" + std::to_string(bank) + "|3"});

  // The source is only read.
  EXPECT_EQ(Db().QueryRow("SELECT status, source FROM exam_tasks WHERE id = $1", src)[0]
                .as<std::string>(),
            "finished");
  // Still two, so the candidates were duplicated and not moved.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM exam_candidates WHERE exam_task_id = $1", src)[0]
                .as<int64_t>(),
            2);
}

// A paper whose bank is disabled does not fail the request: the clone still answers 201 and the
// paper is skipped.
TEST_F(ExamCloneApi, PapersThatNoLongerPassTheirChecksAreLeftOut) {
  const int64_t src = Task("物理");
  const int64_t bank =
      Id("INSERT INTO question_banks (name, subject, status)"
         " VALUES ('旧卷', 'physics', 'disabled') RETURNING id");
  Db().Exec(
      "INSERT INTO exam_task_papers (exam_task_id, paper_subject, question_bank_id)"
      " VALUES ($1, 'physics', $2)",
      src, bank);
  HttpResult r = Clone(src);
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(Get(ItemPath("exam-tasks", r.Json()["id"].get<int64_t>(), "/papers")).body,
            R"({"items":[]})");
}

TEST_F(ExamCloneApi, NameWindowAndStatusOfTheCopy) {
  // Names are trimmed before use, and a blank one counts as none. The suffix is added only to a
  // name taken from the source, and only once, so a copy's copy keeps the same name. A given name
  // gets no suffix: " 补考 " becomes "补考". A source whose own name is blank falls back to a fixed
  // name.
  const struct {
    const char* name;
    std::string source_name;
    json body;
    std::string want;
  } names[] = {
      {"no name", "  物理实验 ", json::object(), "物理实验（副本）"},
      {"a copy's copy", "物理实验（副本）", json::object(), "物理实验（副本）"},
      {"blank name", "物理实验", {{"name", "   "}}, "物理实验（副本）"},
      {"given name", "物理实验", {{"name", " 补考 "}}, "补考"},
      {"blank source", " ", json::object(), "考务副本"},
  };
  for (const auto& c : names) {
    SCOPED_TRACE(c.name);
    // Each case clones a fresh task without groups, slots or candidates, which is why the status
    // below is draft every time.
    HttpResult r = Clone(Task(c.source_name), c.body);
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(r.Json()["name"], c.want);
    EXPECT_EQ(r.Json()["status"], "draft");  // nothing to copy
  }

  // A requested window end replaces the source's; the start stays the source's.
  HttpResult r = Clone(Task("物理"), {{"plan_end_at", "2026-06-01T12:00:00+08:00"}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.Json()["plan_start_at"], "2026-05-01T08:00:00Z");
  // The reply is in UTC: 12:00 at +08:00 is 04:00Z.
  EXPECT_EQ(r.Json()["plan_end_at"], "2026-06-01T04:00:00Z");
  // An unreadable time is refused with the field's name, unlike a body that is not JSON at all,
  // which is ignored.
  r = Clone(Task("物理"), {{"plan_start_at", "soon"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "invalid plan_start_at");

  // A body that is not JSON is passed over.
  r = SendRaw("POST", ItemPath("exam-tasks", Task("化学"), "/clone"), "not json", "text/plain");
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.Json()["name"], "化学（副本）");

  // Groups or candidates alone make a grouping task.
  const int64_t with_group = Task("分组");
  Db().Exec("INSERT INTO exam_groups (exam_task_id) VALUES ($1)", with_group);
  const int64_t with_candidate = Task("考生");
  Db().Exec("INSERT INTO exam_candidates (exam_task_id, name) VALUES ($1, '王五')", with_candidate);
  // Either kind of row is enough by itself, so the two tasks are cloned separately.
  for (int64_t task : {with_group, with_candidate}) {
    r = Clone(task);
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(r.Json()["status"], "grouping");
  }
}

TEST_F(ExamCloneApi, MissingSourceAndRoles) {
  const int64_t src = Task("物理");
  // The first id is well formed but belongs to no task; the second is not a number. Both get the
  // same 404, not a 400 for the malformed one.
  for (const std::string& path : {ItemPath("exam-tasks", src + 1000, "/clone"),
                                  std::string("/api/v1/exam-tasks/abc/clone")}) {
    HttpResult r = Post(path, json::object());
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(Err(r), "not found");
  }
  // The source exists here, so the refusal comes from the proctor's role.
  EXPECT_EQ(Clone(src, json::object(), proctor_).status, 403);
  // Only the seeded source is left, so none of the refused requests wrote a task.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM exam_tasks")[0].as<int64_t>(), 1);
}

// An upper node copies tasks for its administrators only.
class ExamCloneUpperApi : public ServerSuite {
 protected:
  // The mode is chosen when the server starts, which is why these checks need a fixture of their
  // own.
  static void SetUpTestSuite() { StartServer({.mode = "upper"}); }
};

TEST_F(ExamCloneUpperApi, AdministratorsCopyTasks) {
  const int64_t src =
      Db().QueryRow("INSERT INTO exam_tasks (name) VALUES ('区统考') RETURNING id")[0]
          .as<int64_t>();
  HttpResult r = Post(ItemPath("exam-tasks", src, "/clone"), json::object());
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.Json()["name"], "区统考（副本）");
  // Task and body are the same as in the successful call above; only the caller differs.
  EXPECT_EQ(Post(ItemPath("exam-tasks", src, "/clone"), json::object(), teacher_).status, 403);
  // Papers are not served on an upper node.
  EXPECT_EQ(Get(ItemPath("exam-tasks", src, "/papers")).status, 404);
}

}  // namespace
}  // namespace orvella::testing
