// Texts holding a NUL character (U+0000) over HTTP: every JSON body and every CSV file that
// carries one is refused whole with the route's own invalid-input reply, and nothing of it is
// stored (the database would cut the text at the NUL, or refuse it inside a JSON column).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/submissions/submission.h"
#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// What the binder answers for such a body.
constexpr const char* kBinderNUL = "invalid character '\\x00' in string literal";

// "a", NUL, "b": nlohmann's dump writes the NUL as the escape \u0000.
std::string WithNUL(const std::string& a, const std::string& b) {
  // The count-and-character constructor is what gets the NUL in: a plain "\0" literal would be
  // read as a C string that ends at once and would add nothing. WithNUL("a", "b") is three bytes
  // long.
  return a + std::string(1, '\0') + b;
}

// Both tests prove refusal by counting rows after the request, so they depend on SetUp leaving the
// counted tables without matching rows.
class NulText : public ServerSuite {
 protected:
  void SetUp() override {
    // Rows that point at others are listed ahead of their targets: exam_slots before exam_groups,
    // exam_tasks and sessions, and client_devices before seats. Keep that order when adding a
    // table, so that foreign keys don't block a delete. The experiments table is not emptied here,
    // which is why its case counts only names with its own prefix.
    DeleteRows({"grading_disputes",
                "submission_step_markers",
                "session_exam_answers",
                "submission_files",
                "submissions",
                "session_devices",
                "exam_candidates",
                "exam_slots",
                "exam_groups",
                "exam_tasks",
                "sessions",
                "client_devices",
                "seats",
                "labs",
                "question_bank_items",
                "question_banks",
                "review_templates",
                "teacher_org_assignments",
                "org_students",
                "org_classes",
                "majors",
                "colleges",
                "student_identities"});
    // The backslash makes the underscore literal. Unescaped, it would match any one character, so
    // a name like "nullable" would go too. Usernames the cases try to create must start with
    // "nul_" to be cleared here; other accounts stay.
    Db().Exec("DELETE FROM users WHERE username LIKE 'nul\\_%'");
    // The mastery rules case expects no row under this key, so one left from earlier would look
    // like a stored body.
    Db().Exec("DELETE FROM system_config WHERE key = 'learning_mastery_rules'");
  }

  // The query must return a row whose first column is an integer, as count(*) does even over an
  // empty table.
  static int64_t Count(const std::string& sql) { return Db().QueryRow(sql)[0].as<int64_t>(); }

  // A submitted submission of a finished exam session of a task's room group.
  static int64_t ExamSubmission() {
    // The checks in this helper are EXPECT, not ASSERT, because a fatal assertion returns void and
    // can't be used in a function that returns a value.
    HttpResult r = Post("/api/v1/exam-tasks", {{"name", "物理实验考试"}});
    EXPECT_EQ(r.status, 201) << r.body;
    const int64_t task = r.Json()["id"].get<int64_t>();
    r = Post(ItemPath("exam-tasks", task, "/groups"), {{"name", "第一考场"}});
    EXPECT_EQ(r.status, 201) << r.body;
    const int64_t group = r.Json()["id"].get<int64_t>();
    const Classroom room =
        MakeClassroom({.seats = 1, .terminals = false, .type = "exam", .status = "finished"});
    // Exam day links a slot to its session; the test starts after exam day.
    Db().Exec(
        "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, session_id)"
        " VALUES ($1, $2, 1, $3)",
        task, group, room.session);
    const repository::Submission s =
        repository::GetOrCreateSubmissionBySeat(Store(), room.session, "01", "");
    // The device id comes from the submission just made for seat 01, so the row being finished is
    // that same one.
    repository::FinishSubmissionRow(Store(), room.session, s.device_id, std::nullopt);
    return s.id;
  }

  // The terminal of seat 01 in a running exam that has a paper (outside exam planning, so no
  // candidate needs verifying).
  static std::string ExamTerminal() {
    const int64_t lab = SeedLab(Store(), "化学实验室");
    const int64_t bank =
        Db().QueryRow("INSERT INTO question_banks (name) VALUES ('化学卷') RETURNING id")[0]
            .as<int64_t>();
    const int64_t session =
        Db().QueryRow(
                "INSERT INTO sessions (lab_id, session_type, status, title, started_at,"
                " question_bank_id) VALUES ($1, 'exam', 'running', '考试', now(), $2)"
                " RETURNING id",
                lab, bank)[0]
            .as<int64_t>();
    const std::string dev = RegisterSeatTerminal(Store(), lab, "01", "nul");
    // The seat id is copied from the terminal's own client_devices row. If no row had this device
    // id, the SELECT would be empty and the statement would insert nothing without an error.
    Db().Exec(
        "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, status)"
        " SELECT $1, d.device_id, d.seat_id, '01', 'running' FROM client_devices d"
        " WHERE d.device_id = $2",
        session, dev);
    return dev;
  }
};

// The submission and the terminal are made before the table, since its paths and headers are built
// from their ids.
TEST_F(NulText, JSONBodiesHoldingNULAreRefusedWhole) {
  const int64_t sub = ExamSubmission();
  const std::string terminal = ExamTerminal();
  struct Case {
    const char* name;
    std::string method, path;
    json body;
    httpclient::Headers as;
    std::string error;   // the route's invalid-input text
    std::string stored;  // counts what must not have been stored
  };
  // Counts by name use a prefix so that a text cut at the NUL is caught as well: "导入", NUL, "卷"
  // cut short leaves "导入", which LIKE '导入%' still matches. The bank made for the terminal is named
  // "化学卷" and matches neither bank prefix. In the mastery rules case the NUL sits in an object
  // key, not in a value.
  const std::vector<Case> cases = {
      {"account display name",
       "POST",
       "/api/v1/users",
       {{"username", "nul_user"},
        {"password", "Good#Pass1"},
        {"display_name", WithNUL("张", "三")},
        {"role", "viewer"}},
       admin_,
       kBinderNUL,
       "SELECT count(*) FROM users WHERE username = 'nul_user'"},
      {"review template name",
       "POST",
       "/api/v1/review-templates",
       {{"name", WithNUL("评语", "模板")}, {"category", "submission"}},
       teacher_,
       kBinderNUL,
       "SELECT count(*) FROM review_templates"},
      {"dispute reason",
       "POST",
       ItemPath("submissions", sub, "/grading-disputes"),
       {{"reason_type", "score"}, {"reason_text", WithNUL("复核", "后半")}},
       admin_,
       kBinderNUL,
       "SELECT count(*) FROM grading_disputes"},
      {"step marker title",
       "PUT",
       ItemPath("submissions", sub, "/step-markers"),
       {{"items",
         {{{"step_order", 1},
           {"step_title", WithNUL("连接", "电路")},
           {"start_ms", 0},
           {"end_ms", 10}}}}},
       admin_,
       kBinderNUL,
       "SELECT count(*) FROM submission_step_markers"},
      {"answer draft",
       "PUT",
       "/api/v1/device/exam-answers",
       {{"answers", {{"q1", WithNUL("a", "b")}}}},
       TerminalHeaders(terminal),
       kBinderNUL,
       "SELECT count(*) FROM session_exam_answers"},
      {"mastery rules subject",
       "PUT",
       "/api/v1/org/learning/mastery-rules",
       {{"mastered_min_score", 80},
        {"by_subject", {{WithNUL("phys", "ics"), {{"mastered_min_score", 90}}}}}},
       admin_,
       kBinderNUL,
       "SELECT count(*) FROM system_config WHERE key = 'learning_mastery_rules'"},
      // Imported documents: the route's "invalid json".
      {"question bank template name",
       "POST",
       "/api/v1/question-banks/import-template",
       {{"bank", {{"name", WithNUL("模板", "卷")}}}, {"items", json::array()}},
       teacher_,
       "invalid json",
       "SELECT count(*) FROM question_banks WHERE name LIKE '模板%'"},
      {"question bank name",
       "POST",
       "/api/v1/question-banks/import",
       {{"bank", {{"name", WithNUL("导入", "卷")}}}},
       teacher_,
       "invalid json",
       "SELECT count(*) FROM question_banks WHERE name LIKE '导入%'"},
      {"experiment name",
       "POST",
       "/api/v1/experiments/import",
       {{"experiment", {{"name", WithNUL("导入", "实验")}}}},
       teacher_,
       "invalid json",
       "SELECT count(*) FROM experiments WHERE name LIKE '导入%'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.body.dump().find("\\u0000"), std::string::npos);
    HttpResult r = Send(c.method, c.path, c.body, c.as);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(Err(r), c.error);
    // The reply alone isn't enough: a route could answer 400 after writing part of the body.
    EXPECT_EQ(Count(c.stored), 0);
  }
}

// The class and the exam task exist only to give two of the import paths a valid id.
TEST_F(NulText, CSVFilesHoldingNULAreRefusedWhole) {
  const int64_t klass = SeedOrgClass(Store(), "理学院", "物理");
  HttpResult r = Post("/api/v1/exam-tasks", {{"name", "化学实验考试"}});
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t task = r.Json()["id"].get<int64_t>();
  struct Case {
    const char* name;
    std::string path;
    std::string header, row;  // the row holds the NUL
    std::string stored;
  };
  // Each row fills every column of its header and has its NUL inside the text of one field, so the
  // expected column differs from case to case.
  const std::vector<Case> cases = {
      {"accounts", "/api/v1/users/import", "username,password,display_name,role",
       "nul_csv,Passw0rd1," + WithNUL("张", "三") + ",viewer",
       "SELECT count(*) FROM users WHERE username = 'nul_csv'"},
      {"students", ItemPath("org/classes", klass, "/students/import"), "student_no,name",
       "S001," + WithNUL("李", "四"), "SELECT count(*) FROM org_students"},
      {"teacher assignments", "/api/v1/org/teacher-assignments/import", "username,college_name",
       "suite_teacher," + WithNUL("理", "学院"), "SELECT count(*) FROM teacher_org_assignments"},
      {"candidates", ItemPath("exam-tasks", task, "/candidates/import"), "student_no,name",
       "S001," + WithNUL("王", "五"), "SELECT count(*) FROM exam_candidates"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r = SendRaw("POST", c.path, c.header + "\n" + c.row + "\n", "text/csv");
    EXPECT_EQ(r.status, 400) << r.body;
    // The column is a byte position counted from 1, while find counts from 0. In the students row,
    // "S001," takes 5 bytes and "李" takes 3 in UTF-8, so the NUL is at offset 8 and the error says
    // column 9; counting characters would give 7.
    EXPECT_EQ(Err(r), "parse error on line 2, column " + std::to_string(c.row.find('\0') + 1) +
                          ": NUL character in field");
    EXPECT_EQ(Count(c.stored), 0);
  }
}

}  // namespace
}  // namespace orvella::testing
