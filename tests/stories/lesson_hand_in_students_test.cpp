// A lesson's hand-ins reach the class's learning records over HTTP: students type their student
// number and name on the practice sheet at the terminal, hand in, and the teacher reviews. A
// hand-in whose sheet names a number exactly one active student of the lesson's class holds
// belongs to that student and shows in the class's learning evidence; a lesson naming no class,
// a number nobody holds and a number two students hold leave the hand-in unlinked.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

class LessonHandInStudents : public ServerSuite {
 protected:
  static int64_t Created(const HttpResult& r) {
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  // A class of the roster, in a college and major of its own.
  static int64_t Class(const std::string& college, const std::string& grade,
                       const std::string& name) {
    const int64_t c = Created(Post("/api/v1/org/colleges", {{"name", college}}));
    const int64_t m = Created(Post("/api/v1/org/majors", {{"college_id", c}, {"name", "理科"}}));
    return Created(
        Post("/api/v1/org/classes", {{"major_id", m}, {"name", name}, {"grade", grade}}));
  }
  // An active student with an ID-card number; the student's identity.
  static int64_t Student(int64_t klass, const std::string& no, const std::string& name,
                         const std::string& card) {
    const int64_t id = Created(Post(ItemPath("org/classes", klass, "/students"),
                                    {{"student_no", no}, {"name", name}, {"id_card_no", card}}));
    return Db()
        .QueryRow("SELECT student_identity_id FROM org_students WHERE id = $1", id)[0]
        .as<int64_t>();
  }
  static HttpResult AsTerminal(const std::string& method, const std::string& path,
                               const std::string& device, const json& body) {
    return Srv().Do(method, path, body.dump(), TerminalHeaders(device));
  }
  // A lesson of the class in a room of its own with one terminal, its practice paper started;
  // the terminal hands in a sheet naming `student_no` and the teacher reviews the hand-in. The
  // submission's ID.
  static int64_t ReviewedHandIn(const std::string& grade, const std::string& class_name,
                                const std::string& student_no, int64_t bank) {
    const Classroom room = MakeClassroom({.name = "实验室" + class_name + student_no,
                                          .seat_nos = {"01"},
                                          .prefix = "handin",
                                          .status = ""});
    const int64_t lesson = Created(Post("/api/v1/lessons",
                                        {{"title", "电路连接"},
                                         {"experiment_id", room.experiment},
                                         {"lab_id", room.lab},
                                         {"grade", grade},
                                         {"class_name", class_name}},
                                        teacher_));
    EXPECT_EQ(Post(LessonPath(lesson, "/start"), json::object(), teacher_).status, 200);
    EXPECT_EQ(Post(LessonPath(lesson, "/classroom-practice/select"), {{"question_bank_id", bank}},
                   teacher_)
                  .status,
              200);
    EXPECT_EQ(
        Post(LessonPath(lesson, "/classroom-practice/start"), json::object(), teacher_).status,
        200);
    const std::string& device = room.devices[0];
    HttpResult sheet = AsTerminal("POST", "/api/v1/device/exam-answers/submit", device,
                                  {{"answers", json::object()},
                                   {"student_no", " " + student_no + " "},
                                   {"student_name", "学生" + student_no}});
    EXPECT_EQ(sheet.status, 200) << sheet.body;
    HttpResult done =
        AsTerminal("POST", "/api/v1/device/submissions/finish", device, json::object());
    EXPECT_EQ(done.status, 200) << done.body;
    const int64_t sub =
        Db().QueryRow("SELECT id FROM submissions WHERE session_id = $1", lesson)[0].as<int64_t>();
    HttpResult reviewed = Put(ItemPath("submissions", sub, "/review"), {{"score", 90}}, teacher_);
    EXPECT_EQ(reviewed.status, 200) << reviewed.body;
    return sub;
  }
  static std::optional<int64_t> SubmissionIdentity(int64_t sub) {
    pg::Result r = Db().Query(
        "SELECT student_identity_id FROM submissions WHERE id = $1 AND"
        " student_identity_id IS NOT NULL",
        sub);
    if (r.empty()) return std::nullopt;
    return r[0][0].as<int64_t>();
  }
  // The class's evidence lines of the submission, as the class learning API lists them: the
  // student of each.
  static std::vector<int64_t> EvidenceOf(int64_t klass, int64_t sub) {
    HttpResult r = Get(ItemPath("org/classes", klass, "/learning-evidence"));
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<int64_t> students;
    const std::string mark = "submission_id=" + std::to_string(sub) + " ";
    const json lines = r.Json()["items"];
    for (const json& line : lines) {
      if (line.value("detail", "").rfind(mark, 0) == 0) {
        students.push_back(line["org_student_id"].get<int64_t>());
      }
    }
    return students;
  }
};

TEST_F(LessonHandInStudents, TheSheetsStudentNumberLinksTheHandInWhenOneStudentHoldsIt) {
  const int64_t class1 = Class("初中部", "初二", "1班");
  const int64_t zhang = Student(class1, "S01", "张三", "110101200801010011");
  Student(class1, "S02", "李四", "110101200801010022");
  // Two classes named "2班" in the grade, each with a student S07.
  const int64_t class2a = Class("东校区", "初二", "2班");
  const int64_t class2b = Class("西校区", "初二", "2班");
  Student(class2a, "S07", "王五", "110101200801010033");
  Student(class2b, "S07", "赵六", "110101200801010044");
  const int64_t zhang_row =
      Db().QueryRow("SELECT id FROM org_students WHERE org_class_id = $1 AND student_no = 'S01'",
                    class1)[0]
          .as<int64_t>();
  const int64_t bank = Db().QueryRow(
                               "INSERT INTO question_banks (name, status) VALUES"
                               " ('课堂练习', 'enabled') RETURNING id")[0]
                           .as<int64_t>();

  struct Case {
    std::string name;
    std::string grade, class_name, student_no;
    std::optional<int64_t> identity;  // the hand-in's student, none: left unlinked
    int64_t klass;                    // the class whose evidence is read
    std::vector<int64_t> evidence;    // the students of its lines of the hand-in
  };
  const std::vector<Case> cases = {
      {"one student of the class", "初二", "1班", "S01", zhang, class1, {zhang_row}},
      {"a lesson naming no class", "初二", "", "S01", std::nullopt, class1, {}},
      {"a number nobody of the class holds", "初二", "1班", "S99", std::nullopt, class1, {}},
      {"a number two students hold", "初二", "2班", "S07", std::nullopt, class2a, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t sub = ReviewedHandIn(c.grade, c.class_name, c.student_no, bank);
    EXPECT_EQ(SubmissionIdentity(sub), c.identity);
    EXPECT_EQ(EvidenceOf(c.klass, sub), c.evidence);
  }
}

}  // namespace
}  // namespace orvella::testing
