// The wrong-question reports of an exam task over HTTP: the task report with its question, class
// and student lines, the class filter, one question's detail with its card content, the CSV, and
// the exact refusals. The fixture has two slots of one room group whose sessions share seat
// numbers, so a sheet credited to the other slot's candidate (or listed once per candidate)
// shows in every count.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Builds one exam whose totals can be worked out by hand, then reads its wrong-question report
// through the JSON, detail and CSV endpoints and compares exact values. SetUp writes the room, two
// slots with their sessions, four candidates, a two-item paper and four submitted sheets, and
// keeps the IDs in the fixture's members. Candidate finds a slot and Sheet a session by position
// in those lists, so the lists must be filled before either is called. The expected counts follow
// from those four sheets.
json Card(const std::string& id, const std::string& type, const std::string& title,
          const json& key) {
  // The question mark added to the title keeps stem and title different, so a check on the stem
  // cannot pass with the title's text. Options are bare strings; answers name them by position, so
  // the key "o2" means the second one, 乙.
  return {{"id", id},
          {"type", type},
          {"title", title},
          {"stem_segments", json::array({{{"type", "text"}, {"text", title + "？"}}})},
          {"options", json::array({"甲", "乙", "丙"})},
          {"standard_answer", key},
          {"explanation_segments", json::array({{{"type", "text"}, {"text", "解析" + id}}})}};
}

// Rows the store has no writer for in this shape (submitted sheets with set answers, slots
// holding sessions, candidates planned per slot) are written as SQL.
class ExamWrongQuestionReports : public ServerSuite {
 protected:
  void SetUp() override {
    // Tables holding another table's ID come before the table they point to, such as exam_slots
    // before exam_groups and sessions, so a foreign key cannot stop the delete. The item tables
    // must be empty because items 99, 100 and 7 are inserted under fixed IDs.
    DeleteRows({"session_exam_answers", "exam_checkins", "exam_candidates", "exam_slots",
                "exam_groups", "exam_tasks", "sessions", "question_pool_items",
                "question_bank_items", "question_banks", "seats", "labs"});
    const int64_t lab = Id("INSERT INTO labs (name) VALUES ('考场一') RETURNING id");
    for (const char* no : {"01", "02", "03"}) {
      seats_.push_back(Db().QueryRow("INSERT INTO seats (lab_id, seat_no) VALUES ($1, $2)"
                                     " RETURNING id",
                                     lab, std::string(no))[0]
                           .as<int64_t>());
    }
    task_ =
        Id("INSERT INTO exam_tasks (name, status) VALUES ('期中实验考', 'active') RETURNING id");
    const int64_t group = Db().QueryRow(
                                  "INSERT INTO exam_groups (exam_task_id, lab_id)"
                                  " VALUES ($1, $2) RETURNING id",
                                  task_, lab)[0]
                              .as<int64_t>();
    // Two slots of the room group, one after the other in the same room.
    for (int no : {1, 2}) {
      const int64_t session = Db().QueryRow(
                                      "INSERT INTO sessions (lab_id, session_type, status)"
                                      " VALUES ($1, 'exam', 'finished') RETURNING id",
                                      lab)[0]
                                  .as<int64_t>();
      const int64_t slot = Db().QueryRow(
                                   "INSERT INTO exam_slots (exam_task_id, exam_group_id,"
                                   " slot_no, session_id) VALUES ($1, $2, $3, $4)"
                                   " RETURNING id",
                                   task_, group, no, session)[0]
                               .as<int64_t>();
      // Both lists grow together, so one index names a slot in slots_ and that slot's session in
      // sessions_: Candidate(1, ...) and Sheet(1, ...) speak of the same sitting.
      sessions_.push_back(session);
      slots_.push_back(slot);
    }
    // Seat 01 has a candidate in each slot, 张三 and 赵六, so matching a sheet by task and seat number
    // alone would find two people. The spaces around 李四's class must be trimmed for S1 and S2 to
    // share a class line; 王五, who has no class, is reported as 未分班.
    Candidate(0, "01", "张三", "S1", "一班");
    Candidate(0, "02", "李四", "S2", " 一班 ");
    Candidate(0, "03", "王五", "S3", "");
    Candidate(1, "01", "赵六", "S4", "二班");

    paper_ =
        Id("INSERT INTO question_banks (name, subject) VALUES ('期中卷', 'physics')"
           " RETURNING id");
    // Items 99 and 100, so that their keys order by text ("…:100:…" before "…:99:…").
    body99_ = {{"card_questions", json::array({Card("q1", "single_choice", "电流的单位", "o1"),
                                               Card("q2", "true_false", "电压可以为零", true),
                                               Card("q3", "essay", "说明理由", "要点")})}};
    Db().Exec(
        "INSERT INTO question_bank_items (id, bank_id, title, body_json, sort_order)"
        " VALUES (99, $1, '第1题', $2::jsonb, 1), (100, $1, '第2题', $3::jsonb, 2)",
        paper_, body99_.dump(),
        json{{"card_questions", json::array({Card("q1", "single_choice", "电阻的单位", "o2")})}}
            .dump());

    // 99:q1 wrong, 99:q2 right, the essay answered anyhow, 100:q1 wrong.
    Sheet(0, 0, {{"99:q1", "o2"}, {"99:q2", true}, {"99:q3", "乱写"}, {"100:q1", "o1"}});
    // 99:q2 wrong only.
    Sheet(0, 1, {{"99:q1", "o1"}, {"99:q2", false}, {"100:q1", "o2"}});
    // Everything wrong; 99:q2 left unanswered.
    Sheet(0, 2, {{"99:q1", "o3"}, {"100:q1", "o1"}});
    // The second slot's seat 01: right on the one item delivered to it (item 100 was not).
    Sheet(1, 0, {{"99:q1", "o1"}, {"99:q2", true}},
          json::array({{{"id", 99}, {"title", "第1题"}, {"body_json", body99_}}}).dump());
  }

  static int64_t Id(const std::string& sql) { return Db().QueryRow(sql)[0].as<int64_t>(); }

  // Takes the task and group from the slot's own row, so a candidate cannot disagree with its
  // slot. A slot ID that matches no row would insert nothing and raise no error.
  void Candidate(size_t slot, const std::string& seat, const std::string& name,
                 const std::string& no, const std::string& cls) const {
    Db().Exec(
        "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, name,"
        " student_no, class_name, seat_no)"
        " SELECT exam_task_id, exam_group_id, id, $2, $3, $4, $5 FROM exam_slots"
        " WHERE id = $1",
        slots_[slot], name, no, cls, seat);
  }

  // Answers are keyed by item and question, as in 99:q1, without the paper ID that the report's
  // keys carry in front. When `delivered` is left out, NULLIF makes the column NULL before the
  // jsonb cast; when given, it lists the items that seat received.
  void Sheet(size_t session, size_t seat, const json& answers,
             const std::string& delivered = "") const {
    const std::string envelope = json{{"answers", answers}, {"version", 1}}.dump();
    Db().Exec(
        "INSERT INTO session_exam_answers (session_id, seat_id, device_id,"
        " question_bank_id, answers_json, delivered_items_json, status, submitted_at)"
        " VALUES ($1, $2, $3, $4, $5::jsonb, NULLIF($6, '')::jsonb, 'submitted', now())",
        sessions_[session], seats_[seat], "dev-" + std::to_string(seat), paper_, envelope,
        delivered);
  }

  std::string Path(const std::string& rest = "") const {
    return "/api/v1/exam-tasks/" + std::to_string(task_) + "/wrong-questions" + rest;
  }
  // With paper 5, 99:q1 becomes 5:99:q1. The database hands out the paper's ID, so expected keys
  // cannot be constants.
  std::string K(const std::string& item_question) const {
    return std::to_string(paper_) + ":" + item_question;
  }
  // The question lines as "key answered/wrong rate".
  static std::vector<std::string> QuestionLines(const json& report) {
    std::vector<std::string> out;
    // A null list and an empty one both come out as no lines; a test that must tell them apart
    // compares the raw body.
    if (report["questions"].is_null()) return out;
    for (const json& q : report["questions"]) {
      // The rate is printed as JSON text, which keeps the number's form: an integer dumps as 50, a
      // floating value as 50.0. An expected line ending in 50 therefore also requires a body
      // without the decimal point.
      out.push_back(
          q["key"].get<std::string>() + " " + std::to_string(q["answered_count"].get<int>()) + "/" +
          std::to_string(q["wrong_count"].get<int>()) + " " + json(q["wrong_rate"]).dump());
    }
    return out;
  }
  static std::vector<std::string> StudentLines(const json& report) {
    std::vector<std::string> out;
    if (report["students"].is_null()) return out;
    for (const json& s : report["students"]) {
      out.push_back(s["student_name"].get<std::string>() + " " +
                    s["class_name"].get<std::string>() + " " +
                    std::to_string(s["wrong_count"].get<int>()));
    }
    return out;
  }

  std::vector<int64_t> seats_, sessions_, slots_;
  int64_t task_ = 0, paper_ = 0;
  // Kept after the insert because the second slot's sheet stores a copy of this item as its
  // delivered content.
  json body99_;
};

// The four sheets answer 99:q1 with o2, o1, o3 and o1 against the key o1: 4 answered, 2 wrong.
// 99:q2 gets true, false, nothing and true against true, and the missing answer counts as answered
// and wrong, again 4 and 2. 100:q1 reached three seats, with o1, o2 and o1 against o2, so 2 of 3
// gives 66.7.
TEST_F(ExamWrongQuestionReports, TheTaskReportCountsEachSheetOnceForItsOwnSlotsCandidate) {
  HttpResult r = Get(Path());
  ASSERT_EQ(r.status, 200) << r.body;
  const json j = r.Json();
  EXPECT_EQ(j["exam_task_id"], task_);
  EXPECT_EQ(j["title"], "期中实验考");
  // Equal wrong counts order by the key's text; the essay has no line; item 100 was not
  // delivered to the second slot's seat.
  EXPECT_EQ(QuestionLines(j),
            (std::vector<std::string>{K("100:q1") + " 3/2 66.7", K("99:q1") + " 4/2 50",
                                      K("99:q2") + " 4/2 50"}));
  // Plain json sorts object keys, so the order of the fields shows only through ordered_json and a
  // text comparison.
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(r.body);
  EXPECT_EQ(ordered["questions"][0].dump(),
            R"({"key":")" + K("100:q1") +
                R"(","item_id":100,"question_id":"q1","type":"single_choice","title":"电阻的单位",)"
                R"("question_bank_id":)" +
                std::to_string(paper_) +
                R"(,"paper_name":"期中卷","answered_count":3,"wrong_count":2,"wrong_rate":66.7})")
      << "keys in their documented order";
  // wrong_total adds up wrong answers, question_count the different questions among them. In 一班,
  // 张三 has two wrong and 李四 one: three in total over three different questions.
  EXPECT_EQ(j["by_class"], json::parse(R"([
              {"class_name": "一班", "student_count": 2, "wrong_total": 3, "question_count": 3},
              {"class_name": "二班", "student_count": 1, "wrong_total": 0, "question_count": 0},
              {"class_name": "未分班", "student_count": 1, "wrong_total": 3, "question_count": 3}
            ])"));
  // 赵六 got nothing wrong: no line, though 二班 counts them.
  EXPECT_EQ(StudentLines(j),
            (std::vector<std::string>{"王五 未分班 3", "张三 一班 2", "李四 一班 1"}));
  EXPECT_EQ(ordered["students"][0].dump(),
            R"({"student_no":"S3","student_name":"王五","class_name":"未分班","wrong_count":3})");
}

TEST_F(ExamWrongQuestionReports, TheClassFilterKeepsOnlyThatClassesSheets) {
  struct Case {
    std::string filter;
    std::vector<std::string> questions;
    std::vector<std::string> students;
  };
  // Rates are worked out from the sheets left by the filter: in 一班, 99:q1 is wrong on one sheet of
  // two, so 50. 二班 lists questions nobody got wrong, since a counted sheet is enough for a line,
  // but not 100:q1, which its seat never received.
  const std::vector<Case> cases = {
      {"一班",
       {K("100:q1") + " 2/1 50", K("99:q1") + " 2/1 50", K("99:q2") + " 2/1 50"},
       {"张三 一班 2", "李四 一班 1"}},
      {"  一班 ",
       {K("100:q1") + " 2/1 50", K("99:q1") + " 2/1 50", K("99:q2") + " 2/1 50"},
       {"张三 一班 2", "李四 一班 1"}},
      {"未分班",
       {K("100:q1") + " 1/1 100", K("99:q1") + " 1/1 100", K("99:q2") + " 1/1 100"},
       {"王五 未分班 3"}},
      {"二班", {K("99:q1") + " 1/0 0", K("99:q2") + " 1/0 0"}, {}},
  };
  for (const Case& c : cases) {
    HttpResult r = Get(Path("?class_name=" + httpclient::QueryEscape(c.filter)));
    ASSERT_EQ(r.status, 200) << c.filter << r.body;
    const json j = r.Json();
    EXPECT_EQ(QuestionLines(j), c.questions) << c.filter;
    EXPECT_EQ(StudentLines(j), c.students) << c.filter;
    EXPECT_EQ(j["by_class"].size(), 1u) << c.filter;
  }

  HttpResult none = Get(Path("?class_name=" + httpclient::QueryEscape("三班")));
  ASSERT_EQ(none.status, 200) << none.body;
  // With no matching sheet the three lists are null, not [], and the request still succeeds with
  // the task's title.
  EXPECT_EQ(none.body,
            R"({"exam_task_id":)" + std::to_string(task_) +
                R"(,"title":"期中实验考","questions":null,"by_class":null,"students":null})");
}

TEST_F(ExamWrongQuestionReports, TheDetailListsTheWrongAnswersWithTheCardContent) {
  // The question ID arrives with an encoded space on each side and must be trimmed before the
  // lookup.
  HttpResult r = Get(Path("/detail?question_bank_id=" + std::to_string(paper_) +
                          "&item_id=99&question_id=%20q1%20"));
  ASSERT_EQ(r.status, 200) << r.body;
  const json j = r.Json();
  EXPECT_EQ(j["exam_task_id"], task_);
  const json& q = j["question"];
  EXPECT_EQ(q["key"], K("99:q1"));
  EXPECT_EQ(q["question_id"], "q1");
  EXPECT_EQ(q["type"], "single_choice");
  EXPECT_EQ(q["title"], "电流的单位");
  EXPECT_EQ(q["question_bank_id"], paper_);
  EXPECT_EQ(q["paper_name"], "期中卷");
  EXPECT_EQ(q["answered_count"], 4);
  EXPECT_EQ(q["wrong_count"], 2);
  EXPECT_EQ(q["wrong_rate"], 50.0);
  EXPECT_EQ(q["stem_segments"][0]["text"], "电流的单位？");
  EXPECT_EQ(q["explanation_segments"][0]["text"], "解析q1");
  EXPECT_FALSE(q.contains("hint_segments"));
  EXPECT_EQ(q["options"][1], json({{"id", "o2"}, {"text", "乙"}}));
  EXPECT_EQ(j["wrong_students"], json::parse(R"([
    {"student_no": "S1", "student_name": "张三", "class_name": "一班", "seat_no": "01",
     "user_answer": "o2", "standard_answer": "o1"},
    {"student_no": "S3", "student_name": "王五", "class_name": "未分班", "seat_no": "03",
     "user_answer": "o3", "standard_answer": "o1"}
  ])"));

  // An unanswered question is wrong without a user answer.
  HttpResult blank =
      Get(Path("/detail?question_bank_id=" + std::to_string(paper_) +
               "&item_id=99&question_id=q2&class_name=" + httpclient::QueryEscape("未分班")));
  ASSERT_EQ(blank.status, 200) << blank.body;
  // The exact text shows that user_answer is left out altogether, not sent as null, and that a
  // true/false key stays a JSON boolean.
  EXPECT_EQ(
      nlohmann::ordered_json::parse(blank.body)["wrong_students"][0].dump(),
      R"({"student_no":"S3","student_name":"王五","class_name":"未分班","seat_no":"03","standard_answer":true})");
}

// The card content cannot come from a wrong sheet here: item 100 was not delivered to 二班's only
// seat, and pool item 7, asked for as -7, is on no sheet. The list is then an empty array, unlike
// the null lists of the task report.
TEST_F(ExamWrongQuestionReports, ADetailWithoutWrongAnswersStillShowsItsCard) {
  // A question-pool item, named by the item ID's negative.
  Db().Exec(
      "INSERT INTO question_pool_items (id, title, body_json) VALUES (7, '池题', $1::jsonb)",
      json{{"card_questions", json::array({Card("p1", "single_choice", "池中题", "o3")})}}.dump());
  struct Case {
    std::string query;
    std::string title;
    std::string stem;
  };
  const std::vector<Case> cases = {
      {"item_id=100&question_id=q1&class_name=" + httpclient::QueryEscape("二班"), "电阻的单位",
       "电阻的单位？"},
      {"item_id=-7&question_id=p1", "池中题", "池中题？"},
  };
  for (const Case& c : cases) {
    HttpResult r = Get(Path("/detail?question_bank_id=" + std::to_string(paper_) + "&" + c.query));
    ASSERT_EQ(r.status, 200) << c.query << r.body;
    const json j = r.Json();
    EXPECT_EQ(j["wrong_students"], json::array()) << c.query;
    EXPECT_EQ(j["question"]["wrong_count"], 0) << c.query;
    EXPECT_EQ(j["question"]["wrong_rate"], 0) << c.query;
    EXPECT_EQ(j["question"]["title"], c.title) << c.query;
    EXPECT_EQ(j["question"]["stem_segments"][0]["text"], c.stem) << c.query;
  }
}

TEST_F(ExamWrongQuestionReports, RefusalsAnswerTheirExactTexts) {
  const std::string bank = "question_bank_id=" + std::to_string(paper_);
  const std::string missing = "/api/v1/exam-tasks/999999999/wrong-questions";
  struct Case {
    std::string path;
    int status;
    std::string error;
  };
  // The bare detail path of an unknown task answers 404 and not 400, so the task is looked up
  // before the parameters are checked. item_id may be negative but not 0, while a negative
  // question_bank_id is refused. The export answers an unknown task with 500 where the JSON
  // endpoints give 404.
  const std::vector<Case> cases = {
      {missing, 404, "not found"},
      {"/api/v1/exam-tasks/abc/wrong-questions", 404, "not found"},
      {missing + "/detail?" + bank + "&item_id=99&question_id=q1", 404, "not found"},
      {missing + "/detail", 404, "not found"},
      {missing + "/export.csv", 500, "export failed"},
      {Path("/detail?item_id=99&question_id=q1"), 400,
       "question_bank_id, item_id and question_id are required"},
      {Path("/detail?question_bank_id=abc&item_id=99&question_id=q1"), 400,
       "question_bank_id, item_id and question_id are required"},
      {Path("/detail?question_bank_id=-3&item_id=99&question_id=q1"), 400,
       "question_bank_id, item_id and question_id are required"},
      {Path("/detail?" + bank + "&question_id=q1"), 400,
       "question_bank_id, item_id and question_id are required"},
      {Path("/detail?" + bank + "&item_id=0&question_id=q1"), 400,
       "question_bank_id, item_id and question_id are required"},
      {Path("/detail?" + bank + "&item_id=x&question_id=q1"), 400,
       "question_bank_id, item_id and question_id are required"},
      {Path("/detail?" + bank + "&item_id=99&question_id=%20%20"), 400,
       "question_bank_id, item_id and question_id are required"},
      // A pool item that does not exist is a failed card lookup.
      {Path("/detail?" + bank + "&item_id=-8&question_id=q1"), 500, "wrong question detail failed"},
  };
  for (const Case& c : cases) {
    HttpResult r = Get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
    EXPECT_EQ(Err(r), c.error) << c.path;
  }

  // A staff account is not enough by itself: the teacher role is refused while a grader reads the
  // same report.
  const auto teacher = SeedStaff("wq_teacher", "teacher");
  EXPECT_EQ(Get(Path(), teacher).status, 403);
  const auto grader = SeedStaff("wq_grader", "grader");
  EXPECT_EQ(Get(Path(), grader).status, 200);
}

TEST_F(ExamWrongQuestionReports, TheCsvHoldsTheReportsLinesUnderElevenHeaders) {
  HttpResult r = Get(Path("/export.csv"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(r.headers.Get("Content-Disposition"),
            "attachment; filename=\"wrong_question_book_task_" + std::to_string(task_) + ".csv\"");
  const std::string p = std::to_string(paper_);
  // Each row fills eleven columns and leaves the unused ones blank. Class lines put their number
  // of candidates in the title column; student lines have only a wrong count after the name. Rates
  // carry one decimal here, 50.0, where the JSON body has 50.
  EXPECT_EQ(r.body,
            "类型,班级,学号,姓名,试卷,题目标识,题型,题干,作答人数,错误人数,错误率%\n"
            "题目,,,,期中卷," +
                p +
                ":100:q1,single_choice,电阻的单位,3,2,66.7\n"
                "题目,,,,期中卷," +
                p +
                ":99:q1,single_choice,电流的单位,4,2,50.0\n"
                "题目,,,,期中卷," +
                p +
                ":99:q2,true_false,电压可以为零,4,2,50.0\n"
                "班级,一班,,,,,,考生2人,3,3,\n"
                "班级,二班,,,,,,考生1人,0,0,\n"
                "班级,未分班,,,,,,考生1人,3,3,\n"
                "学生,未分班,S3,王五,,,,,,3,\n"
                "学生,一班,S1,张三,,,,,,2,\n"
                "学生,一班,S2,李四,,,,,,1,\n");

  HttpResult none = Get(Path("/export.csv?class_name=" + httpclient::QueryEscape("三班")));
  ASSERT_EQ(none.status, 200) << none.body;
  EXPECT_EQ(none.body, "类型,班级,学号,姓名,试卷,题目标识,题型,题干,作答人数,错误人数,错误率%\n");
}

}  // namespace
}  // namespace orvella::testing
