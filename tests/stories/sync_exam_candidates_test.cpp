// A district exam over HTTP across two nodes, from the upper node's candidate list to the
// school's learning records: the upper node publishes a task whose candidates carry their ID-card
// numbers; the school pulls it, and its candidates are linked to the school's own students as the
// school's candidate imports link theirs; the school runs the exam (candidates log in at the
// seat terminals, one hands in a wrong answer, both hand in their work), ends it and grades it
// to the final scores. Each student's class then holds the exam's learning evidence, and the
// wrong answer stands in the student's wrong-question book.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/suites.h"
#include "tests/harness/sync_nodes.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

class DistrictExamCandidates : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    upper_ = new UpperNode("J-DISTRICT");
    StartServer({.extra_yaml = SyncYaml(upper_->srv.BaseURL())});
    HttpResult r = LinkAndRegister(Srv(), admin_, upper_->srv.BaseURL(), "J-DISTRICT");
    ASSERT_EQ(r.status, 200) << r.body;
    child_ = upper_->srv.Db()
                 .Pool()
                 .QueryRow("SELECT id FROM registered_schools WHERE school_code = $1",
                           r.Json()["school_code"].get<std::string>())[0]
                 .as<int64_t>();
  }
  static void TearDownTestSuite() {
    StopServer();
    delete upper_;
    upper_ = nullptr;
  }

 protected:
  static int64_t Created(const HttpResult& r) {
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  static HttpResult AsTerminal(const std::string& method, const std::string& path,
                               const std::string& device, const json& body) {
    return Srv().Do(method, path, body.dump(), TerminalHeaders(device));
  }
  static std::string TaskPath(int64_t task, const std::string& rest) {
    return ItemPath("exam-tasks", task, rest);
  }

  static inline UpperNode* upper_ = nullptr;
  static inline int64_t child_ = 0;
};

TEST_F(DistrictExamCandidates, PulledCandidatesAreTheSchoolsStudentsThroughToTheirRecords) {
  // ---- The school's roster: two students of one class, with their ID-card numbers.
  const int64_t college = Created(Post("/api/v1/org/colleges", {{"name", "初中部"}}));
  const int64_t major =
      Created(Post("/api/v1/org/majors", {{"college_id", college}, {"name", "理科"}}));
  const int64_t klass = Created(
      Post("/api/v1/org/classes", {{"major_id", major}, {"name", "3班"}, {"grade", "初三"}}));
  struct Pupil {
    std::string no, name, card, district_card;
    int64_t row = 0, identity = 0;
  };
  // The district writes the numbers its own way: a lower-case x, blanks inside.
  std::vector<Pupil> pupils = {{"S01", "张三", "11010120080101001X", "11010120080101001x"},
                               {"S02", "李四", "110101200801010027", "1101 0120 0801 0100 27"}};
  for (Pupil& p : pupils) {
    p.row = Created(Post(ItemPath("org/classes", klass, "/students"),
                         {{"student_no", p.no}, {"name", p.name}, {"id_card_no", p.card}}));
    p.identity =
        Db().QueryRow("SELECT student_identity_id FROM org_students WHERE id = $1", p.row)[0]
            .as<int64_t>();
    ASSERT_GT(p.identity, 0);
  }

  // ---- The district plans the exam with its own exam numbers and publishes it to the school.
  const int64_t tmpl = Created(
      upper_->Post("/api/v1/experiments",
                   {{"name", "酸碱中和"}, {"subject", "chemistry"}, {"grade_level", "junior"}}));
  const int64_t upper_task =
      Created(upper_->Post("/api/v1/exam-tasks", {{"name", "区化学实验统考"},
                                                  {"subject", "chemistry"},
                                                  {"experiment_id", tmpl},
                                                  {"duration_minutes", 30},
                                                  {"identity_auth_mode", "account"}}));
  // Candidates log in at the seat terminals; the district's planning routes have no admission
  // mode of their own, the task row keeps the one the district chose.
  upper_->srv.Db().Pool().Exec(
      "UPDATE exam_tasks SET admission_mode = 'walkin_start' WHERE id = $1", upper_task);
  const int64_t upper_group =
      Created(upper_->Post(TaskPath(upper_task, "/groups"), {{"name", "第一考场"}}));
  for (size_t i = 0; i < pupils.size(); ++i) {
    Created(upper_->Post(TaskPath(upper_task, "/candidates"),
                         {{"name", pupils[i].name},
                          {"student_no", "K0" + std::to_string(i + 1)},
                          {"exam_group_id", upper_group},
                          {"seat_no", "0" + std::to_string(i + 1)},
                          {"id_card_no", pupils[i].district_card}}));
  }
  ASSERT_EQ(upper_
                ->Post("/api/v1/upper/templates/publish",
                       {{"experiment_id", tmpl}, {"school_ids", {child_}}, {"auto_enable", true}})
                .status,
            201);
  ASSERT_EQ(upper_
                ->Post("/api/v1/upper/exam-tasks/" + std::to_string(upper_task) + "/publish",
                       {{"school_ids", {child_}}})
                .status,
            201);
  ASSERT_EQ(Post("/api/v1/sync/pull-templates", json::object()).Json(), json({{"imported", 1}}));
  ASSERT_EQ(Post("/api/v1/sync/pull-exam-tasks", json::object()).Json(),
            json({{"imported", 1}, {"failed", 0}}));

  // ---- Pulled: each candidate is the school's student of that ID-card number.
  const int64_t task =
      Db().QueryRow("SELECT id FROM exam_tasks WHERE upper_exam_task_id = $1", upper_task)[0]
          .as<int64_t>();
  HttpResult listed = Get(TaskPath(task, "/candidates"));
  ASSERT_EQ(listed.status, 200) << listed.body;
  const json cands = listed.Json()["items"];
  ASSERT_EQ(cands.size(), pupils.size()) << listed.body;
  std::vector<int64_t> cand_ids;
  for (size_t i = 0; i < pupils.size(); ++i) {
    EXPECT_EQ(cands[i]["student_no"], "K0" + std::to_string(i + 1));
    EXPECT_EQ(cands[i].value("student_identity_id", int64_t{0}), pupils[i].identity)
        << cands[i].dump();
    cand_ids.push_back(cands[i]["id"].get<int64_t>());
  }

  // ---- Exam day at the school: its room, its paper (one single choice, key o1), one slot.
  const Classroom room = MakeClassroom(
      {.name = "化学考场", .seat_nos = {"01", "02"}, .prefix = "district", .status = ""});
  const int64_t group = cands[0]["exam_group_id"].get<int64_t>();
  ASSERT_EQ(
      Put(ItemPath("exam-groups", group), {{"name", "第一考场"}, {"lab_id", room.lab}}).status,
      200);
  const int64_t bank = Db().QueryRow(
                               "INSERT INTO question_banks (name, subject, status)"
                               " VALUES ('中和反应', 'chemistry', 'enabled') RETURNING id")[0]
                           .as<int64_t>();
  const json body = {{"card_questions", json::array({{{"id", "q1"},
                                                      {"type", "single_choice"},
                                                      {"title", "酚酞遇碱"},
                                                      {"options", json::array({"变红", "无色"})},
                                                      {"standard_answer", "o1"}}})}};
  const int64_t item = Db().QueryRow(
                               "INSERT INTO question_bank_items (bank_id, title, body_json,"
                               " sort_order) VALUES ($1, '第1题', $2::jsonb, 1) RETURNING id",
                               bank, body.dump())[0]
                           .as<int64_t>();
  HttpResult papers =
      Put(TaskPath(task, "/papers"),
          {{"papers",
            {{{"paper_subject", "chemistry"}, {"question_bank_id", bank}, {"sort_order", 1}}}}});
  ASSERT_EQ(papers.status, 200) << papers.body;
  const int64_t slot =
      Created(Post(TaskPath(task, "/slots"), {{"exam_group_id", group},
                                              {"slot_no", 1},
                                              {"title", "上午场"},
                                              {"scheduled_start_at", "2099-06-01T09:00:00Z"}}));
  HttpResult scheduled = Post(TaskPath(task, "/candidate-schedules/batch"),
                              {{"exam_slot_id", slot}, {"candidate_ids", cand_ids}});
  ASSERT_EQ(scheduled.status, 200) << scheduled.body;
  HttpResult confirmed = Post(TaskPath(task, "/confirm-schedule"), json::object());
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  HttpResult started = Post(TaskPath(task, "/start"), json::object());
  ASSERT_EQ(started.status, 200) << started.body;
  EXPECT_EQ(started.Json()["started"], 1) << started.body;

  // ---- The candidates log in with their exam numbers; seat 01 answers wrong; both hand in.
  for (size_t i = 0; i < pupils.size(); ++i) {
    HttpResult in =
        AsTerminal("POST", "/api/v1/device/exam-candidate/verify", room.devices[i],
                   {{"student_no", "K0" + std::to_string(i + 1)}, {"name", pupils[i].name}});
    ASSERT_EQ(in.status, 200) << in.body;
  }
  HttpResult sheet = AsTerminal("POST", "/api/v1/device/exam-answers/submit", room.devices[0],
                                {{"answers", {{std::to_string(item) + ":q1", "o2"}}}});
  ASSERT_EQ(sheet.status, 200) << sheet.body;
  for (const std::string& device : room.devices) {
    HttpResult done =
        AsTerminal("POST", "/api/v1/device/submissions/finish", device, json::object());
    ASSERT_EQ(done.status, 200) << done.body;
  }
  HttpResult ended = Post(TaskPath(task, "/end"), json::object());
  ASSERT_EQ(ended.status, 200) << ended.body;

  // ---- Graded to the final scores by one grader.
  int64_t grader_id = 0;
  const httpclient::Headers grader = SeedStaff("district_grader", "grader", &grader_id);
  ASSERT_EQ(Put(TaskPath(task, "/grading-config"), {{"grading_review_policy", "single"}}).status,
            200);
  ASSERT_EQ(
      Post(TaskPath(task, "/graders"), {{"user_id", grader_id}, {"grading_role", "grader"}}).status,
      201);
  HttpResult assigned = Post(TaskPath(task, "/grading/assign-round1"), json::object(), grader);
  ASSERT_EQ(assigned.status, 200) << assigned.body;
  const pg::Result work = Db().Query(
      "SELECT a.id, b.seat_no FROM grading_assignments a JOIN submissions b"
      " ON b.id = a.submission_id WHERE a.exam_task_id = $1 AND a.user_id = $2 ORDER BY b.seat_no",
      task, grader_id);
  ASSERT_EQ(work.size(), pupils.size());
  for (size_t i = 0; i < work.size(); ++i) {
    HttpResult marked =
        Post("/api/v1/grading-assignments/" + std::to_string(work[i][0].as<int64_t>()) + "/submit",
             {{"score", 60 + 20 * static_cast<int>(i)}}, grader);
    ASSERT_EQ(marked.status, 200) << marked.body;
  }

  // ---- The class's learning evidence holds each student's exam, with the final score.
  HttpResult evidence = Get(ItemPath("org/classes", klass, "/learning-evidence"));
  ASSERT_EQ(evidence.status, 200) << evidence.body;
  std::vector<std::string> titles(pupils.size());
  const json lines = evidence.Json()["items"];
  for (const json& line : lines) {
    for (size_t i = 0; i < pupils.size(); ++i) {
      const std::string title = line.value("title", "");
      if (line["org_student_id"] == pupils[i].row && title.find("成绩") != std::string::npos) {
        titles[i] = title;
      }
    }
  }
  EXPECT_EQ(titles, std::vector<std::string>(
                        {"完成实验：酸碱中和（成绩 60）", "完成实验：酸碱中和（成绩 80）"}))
      << evidence.body;

  // ---- The wrong answer stands in the first student's book.
  const pg::Result book = Db().Query(
      "SELECT student_identity_id, question_id FROM student_wrong_questions"
      " WHERE last_exam_task_id = $1",
      task);
  ASSERT_EQ(book.size(), 1u);
  EXPECT_EQ(book[0][0].as<int64_t>(), pupils[0].identity);
  EXPECT_EQ(book[0][1].as<std::string>(), "q1");
}

}  // namespace
}  // namespace orvella::testing
