// Identifiers in every CSV file the server hands out, as a spreadsheet opens them: each export
// and template holding ID-card, student, seat, paper, admission ticket, registration or student
// record numbers is converted by LibreOffice Calc (its default CSV import, UTF-8 and comma) and
// every cell holding one of the rows' identifiers reads back as the same text, leading zeros and
// all eighteen digits kept.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "platform/crypto/crypto.h"
#include "platform/csv/csv.h"
#include "platform/pg/pg.h"
#include "tests/harness/exam_schedule_rows.h"
#include "tests/harness/spreadsheet.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Values that a spreadsheet would damage if it took them for numbers: 0012345 would become 12345,
// and the eighteen digits of the ID card are more than a double can hold exactly.
constexpr char kStudentNo[] = "0012345";
constexpr char kIDCard[] = "110101200801011234";
constexpr char kSeat[] = "01";
constexpr char kPaperNo[] = "0012";
constexpr char kRegistrationNo[] = "0099001";
constexpr char kTicketNo[] = "0088001";
constexpr char kRecordNo[] = "0077001";

// The identifiers a file may hold: the rows' below, and those of the templates' samples.
const std::set<std::string>& Identifiers() {
  // Cells are matched by value, whatever their column, so a new identifier in the seeded rows or
  // in a template sample is checked only once it is added here.
  static const std::set<std::string> ids = {kStudentNo,      kIDCard,   kSeat,     kPaperNo,
                                            kRegistrationNo, kTicketNo, kRecordNo, "02"};
  return ids;
}

// The name serves only to tell the files apart in failure messages.
struct Download {
  std::string name;
  HttpResult reply;
};

// Every identifier cell of each file reads back from its sheet as the file's text; each file has
// at least one.
void ExpectIdentifiersKeptAsText(const std::vector<Download>& files) {
  std::vector<std::string> bodies;
  for (const Download& f : files) {
    // EXPECT rather than ASSERT, so one refused download doesn't keep the others from being
    // checked. Its body still joins the list, which keeps bodies, files and sheets on the same
    // index.
    EXPECT_EQ(f.reply.status, 200) << f.name << ": " << f.reply.body;
    bodies.push_back(f.reply.body);
  }
  // All the files go to the spreadsheet in one call, and sheet i is taken to belong to file i.
  const std::vector<Sheet> sheets = OpenInSpreadsheet(bodies);
  ASSERT_EQ(sheets.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name);
    // In the raw file an identifier can stand as "=""0012345""", as the round trip below shows.
    // The lookup works on what ReadAll makes of it, and finds the cell only if that is the bare
    // 0012345.
    const std::vector<csv::Row> rows = csv::ReadAll(files[i].reply.body);
    int seen = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        if (Identifiers().count(rows[r][c]) == 0) continue;
        ++seen;
        // Row and column count from zero here and in the parsed file; the messages add one, as a
        // spreadsheet numbers them.
        const SheetCell cell = sheets[i].At(r, c);
        // The type is checked apart from the text, since a number without leading zeros could show
        // the right digits and still be a number.
        EXPECT_FALSE(cell.number) << "row " << r + 1 << ", column " << c + 1 << ": " << cell.text;
        EXPECT_EQ(cell.text, rows[r][c]) << "row " << r + 1 << ", column " << c + 1;
      }
    }
    // Without this a file with only a header, or one whose identifiers were already altered by the
    // server, would pass with nothing compared.
    EXPECT_GT(seen, 0) << files[i].reply.body;
  }
}

// One exam of one seat, its candidate carrying every kind of identifier, with a marked sheet
// on a paper with its number; a lesson of one seat whose submission is a roster student's.
// Sheets, marks and slots holding sessions are written by no single store function: SQL.
class SpreadsheetExports : public ServerSuite {
 public:
  // Seeds once for the whole suite. The tests only read these rows and put what they import under
  // a class and a task of their own, so they can run in either order.
  static void SetUpTestSuite() {
    StartServer();
    pg::Pool& db = Db();
    // Runs an INSERT ... RETURNING id or a SELECT and gives the first column of its row. The
    // parameter pack makes the result's type dependent, hence the "template" before as.
    auto id = [&db](const std::string& sql, auto... args) {
      return db.QueryRow(sql, args...)[0].template as<int64_t>();
    };
    task_ = SeedExamTask(db, "finished");
    const int64_t lab = SeedExamLab(db, 1);
    const int64_t group = SeedExamGroup(db, task_, "A组", lab);
    const int64_t slot = SeedExamSlot(db, task_, group, 1);
    exam_session_ =
        id("INSERT INTO sessions (session_type, status, title, lab_id, started_at)"
           " VALUES ('exam', 'finished', '场次', $1, now()) RETURNING id",
           lab);
    // The slot exists before the session, so the link between them is written afterwards. It leads
    // from the task through its slot to the sheet and the mark stored under the session.
    db.Exec("UPDATE exam_slots SET session_id = $2 WHERE id = $1", slot, exam_session_);
    const int64_t seat = id("SELECT id FROM seats WHERE lab_id = $1", lab);
    // The same device name and seat number come back in the answer sheet and the submission below;
    // they have to stay equal for the rows to describe one examinee.
    db.Exec(
        "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no)"
        " VALUES ($1, 'sheet-dev-01', $2, $3)",
        exam_session_, seat, std::string(kSeat));
    const int64_t paper =
        id("INSERT INTO question_banks (name, paper_no, subject, total_score)"
           " VALUES ('化学卷', $1, 'chemistry', 100) RETURNING id",
           std::string(kPaperNo));
    const int64_t item =
        id("INSERT INTO question_bank_items (bank_id, question_type, title, body_json) VALUES ($1,"
           " 'objective', '题', $2::jsonb) RETURNING id",
           paper,
           std::string(R"({"card_questions":[{"id":"q1","type":"single_choice","title":"单位",)"
                       R"("options":[{"id":"A","text":"欧姆"},{"id":"B","text":"伏特"}],)"
                       R"("standard_answer":"A"}]})"));
    // One candidate carries all five personal numbers, the seat and the paper, so that each export
    // has something to show.
    db.Exec(
        "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, seat_no,"
        " name, student_no, id_card_no, registration_no, admission_ticket_no,"
        " student_record_no, class_name, question_bank_id)"
        " VALUES ($1, $2, $3, $4, '张三', $5, $6, $7, $8, $9, '1班', $10)",
        task_, group, slot, std::string(kSeat), std::string(kStudentNo), std::string(kIDCard),
        std::string(kRegistrationNo), std::string(kTicketNo), std::string(kRecordNo), paper);
    // The seat-plan export gets its own row, with seat 01 and paper 0012, apart from the
    // candidate's.
    db.Exec(
        "INSERT INTO exam_group_seat_plans (exam_task_id, exam_group_id, seat_no,"
        " question_bank_id) VALUES ($1, $2, $3, $4)",
        task_, group, std::string(kSeat), paper);
    // An answer's key is the item's id and the question's id, so item 7 would give "7:q1". The
    // answer B differs from the standard answer A, which gives the wrong-question book a wrong
    // answer to list.
    const json sheet = {{"version", 1}, {"answers", {{std::to_string(item) + ":q1", "B"}}}};
    db.Exec(
        "INSERT INTO session_exam_answers (session_id, seat_id, device_id, question_bank_id,"
        " answers_json, status, submitted_at) VALUES ($1, $2, 'sheet-dev-01', $3, $4::jsonb,"
        " 'submitted', now())",
        exam_session_, seat, paper, sheet.dump());
    db.Exec(
        "INSERT INTO submissions (session_id, device_id, seat_no, status, score, final_score,"
        " grading_status, reviewed_at) VALUES ($1, 'sheet-dev-01', $2, 'reviewed', 60, 60,"
        " 'finalized', now())",
        exam_session_, std::string(kSeat));

    klass_ = SeedOrgClass(Store(), "理学院", "化学", "1班");
    // The same parameter fills the number as written and its normalised form: eighteen digits
    // without blanks are already normal.
    const int64_t identity =
        id("INSERT INTO student_identities (id_card_no, id_card_no_norm) VALUES ($1, $1)"
           " RETURNING id",
           std::string(kIDCard));
    db.Exec(
        "INSERT INTO org_students (org_class_id, student_no, name, id_card_no,"
        " student_identity_id) VALUES ($1, $2, '张三', $3, $4)",
        klass_, std::string(kStudentNo), std::string(kIDCard), identity);
    const int64_t experiment = SeedExperiment(Store(), {.name = "滴定", .subject = "chemistry"});
    const Classroom room = MakeClassroom({.name = "表格教室",
                                          .seat_nos = {kSeat},
                                          .prefix = "sheet",
                                          .experiment_id = experiment,
                                          .experiment = std::nullopt});
    lesson_ = room.session;
    // The submission holds neither a student number nor an ID number, only the identity's id. The
    // roster student seeded above has the same id, and that is the link from this lesson to
    // 0012345.
    db.Exec(
        "INSERT INTO submissions (session_id, device_id, seat_no, status, score,"
        " student_identity_id, submitted_at) VALUES ($1, $2, $3, 'submitted', 7, $4, now())",
        lesson_, room.devices[0], std::string(kSeat), identity);
  }

 protected:
  // Static because SetUpTestSuite is static and gtest builds a new fixture object for each test;
  // plain members would not carry the ids over.
  static inline int64_t task_ = 0, exam_session_ = 0, klass_ = 0, lesson_ = 0;
};

TEST_F(SpreadsheetExports, IdentifiersOpenAsTheirText) {
  auto task = [](const std::string& rest) { return ItemPath("exam-tasks", task_, rest); };
  // The list is built in full before the check starts, so every download is made first and the
  // spreadsheet runs once for all of them.
  ExpectIdentifiersKeptAsText({
      {"student import template",
       Get(ItemPath("org/classes", klass_, "/students/import/template"))},
      {"candidate template", Get(task("/candidates/import/template"))},
      {"candidates", Get(task("/candidates/export.csv"))},
      {"schedule template", Get(task("/candidate-schedules/import/template"))},
      {"schedules", Get(task("/candidate-schedules/export.csv"))},
      {"seat-plan template", Get(task("/seat-plans/import/template"))},
      {"seat plans", Get(task("/seat-plans/export.csv"))},
      {"grades", Get(task("/grades/export.csv"))},
      {"score report", Get(task("/score-report/export.csv"))},
      {"wrong-question book", Get(task("/wrong-questions/export.csv"))},
      {"task analytics", Get(task("/analytics/export.csv"))},
      {"session analytics", Get(LessonPath(exam_session_, "/exam-analytics/export.csv"))},
      {"lesson", Get(LessonPath(lesson_, "/export.csv"))},
      {"lesson submissions", Get(LessonPath(lesson_, "/submissions/export.csv"))},
      {"lesson report", Get(LessonPath(lesson_, "/report/export.csv"))},
      {"grade summary", Get("/api/v1/org/grade-summary/export.csv")},
  });
}

// The templates, with their identifiers in the text form, import as they stand; an export
// imports back with its identifiers as they were.
TEST_F(SpreadsheetExports, FilesWithIdentifiersInTheTextFormImportBack) {
  HttpResult t = Get(ItemPath("org/classes", klass_, "/students/import/template"));
  // CSV quoting doubles the inner quotes: the cell read from this is ="110101200801011234", a
  // formula whose result is text. The check makes sure that the import below is really given that
  // form.
  ASSERT_NE(t.body.find("\"=\"\"110101200801011234\"\"\""), std::string::npos) << t.body;
  // A class of its own keeps the template's sample students apart from the one seeded in klass_.
  const int64_t other = SeedOrgClass(Store(), "文学院", "中文", "2班");
  HttpResult r =
      SendRaw("POST", ItemPath("org/classes", other, "/students/import"), t.body, "text/csv");
  ASSERT_EQ(r.status, 200) << r.body;
  // The template holds two sample students. The one numbered 2024001 has the ID-card number
  // checked next, which must be stored without the formula around it.
  EXPECT_EQ(r.Json()["imported"], 2);
  EXPECT_EQ(Db().QueryRow("SELECT id_card_no FROM org_students WHERE org_class_id = $1"
                          " AND student_no = '2024001'",
                          other)[0]
                .as<std::string>(),
            kIDCard);

  const HttpResult exported = Get(ItemPath("exam-tasks", task_, "/candidates/export.csv"));
  ASSERT_NE(exported.body.find("\"=\"\"0012345\"\"\""), std::string::npos) << exported.body;
  const int64_t again = SeedExamTask(Db(), "draft");
  // The new task gets a group with the same name as the exported candidate's, here without a lab.
  SeedExamGroup(Db(), again, "A组", std::nullopt);
  r = SendRaw("POST", ItemPath("exam-tasks", again, "/candidates/import"), exported.body,
              "text/csv");
  ASSERT_EQ(r.status, 200) << r.body;
  // The first task has a single candidate, so the import leaves one row to read.
  const pg::Row c = Db().QueryRow(
      "SELECT student_no, seat_no, id_card_no, registration_no, admission_ticket_no,"
      " student_record_no FROM exam_candidates WHERE exam_task_id = $1",
      again);
  // The expected values follow the order of the SELECT's columns; a column added to one has to be
  // added to the other.
  EXPECT_EQ((std::vector<std::string>{c[0].as<std::string>(), c[1].as<std::string>(),
                                      c[2].as<std::string>(), c[3].as<std::string>(),
                                      c[4].as<std::string>(), c[5].as<std::string>()}),
            (std::vector<std::string>{kStudentNo, kSeat, kIDCard, kRegistrationNo, kTicketNo,
                                      kRecordNo}));
}

// The exam analytics of one child on an upper node, with the child's paper number.
class UpperSpreadsheetExports : public ServerSuite {
 public:
  // The mode is set when the server starts, and a suite starts its server once, so the upper node
  // needs a fixture of its own.
  static void SetUpTestSuite() { StartServer({.mode = "upper"}); }
};

TEST_F(UpperSpreadsheetExports, PaperNumbersOpenAsTheirText) {
  // The table holds the SHA-256 hex of the child's token, while the push below sends the token
  // itself as its bearer. The two must be made from the same string, and the school code must
  // match the header.
  const int64_t child = Db().QueryRow(
                                "INSERT INTO registered_schools (school_code, name, api_key_hash)"
                                " VALUES ('SHEET-A', '一中', $1) RETURNING id",
                                crypto::Sha256Hex("tok-SHEET-A"))[0]
                            .as<int64_t>();
  // The district task was published to the child: only then are its analytics taken.
  Db().Exec("INSERT INTO exam_task_publications (exam_task_id, school_id) VALUES (12, $1)", child);
  // Task 1 is the child's own number for the exam and 12 the upper node's. The extra braces around
  // the paper make "papers" an array of one object; its paper_no is the identifier this test looks
  // for.
  const json report = {{"scope", "exam_task"},
                       {"exam_task_id", 1},
                       {"examined_count", 1},
                       {"papers",
                        {{{"question_bank_id", 5},
                          {"paper_no", kPaperNo},
                          {"name", "化学卷"},
                          {"questions", json::array()}}}}};
  // upper_exam_task_id must be the task published above and the one in the export's path;
  // external_exam_task_id repeats the number inside the report.
  HttpResult r = Post("/api/v1/sync/push",
                      {{"event_id", "SHEET-A-1"},
                       {"event_type", "exam.analytics.report"},
                       {"payload",
                        {{"external_exam_task_id", 1},
                         {"upper_exam_task_id", 12},
                         {"task_name", "统考"},
                         {"report", report}}}},
                      {{"Authorization", "Bearer tok-SHEET-A"}, {"X-School-Code", "SHEET-A"}});
  // ASSERT, because without a stored report the export would have no paper number to check.
  ASSERT_EQ(r.status, 200) << r.body;
  ExpectIdentifiersKeptAsText({{"upper analytics of a child",
                                Get("/api/v1/upper/exam-tasks/12/analytics/export.csv?school_id=" +
                                    std::to_string(child))}});
}

}  // namespace
}  // namespace orvella::testing
