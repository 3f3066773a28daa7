// The wrong-question book at the lab terminal, over HTTP: a hand-in of an exam sheet records
// the seat candidate's wrong objective questions once; in a later exam session the same
// student's terminal lists, reads and marks them mastered, with the stem, options and
// explanation of the card question; a seat without a candidate sees an empty book. While an
// exam runs, its terminals see nothing of it in the book (what it recorded, its papers, the
// questions delivered to its seats), and its explanations cannot be published.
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

class WrongBookTerminal : public ServerSuite {
 protected:
  static constexpr char kBook[] = "/api/v1/device/wrong-questions";

  void SetUp() override {
    DeleteRows({"student_wrong_questions", "session_exam_answers", "session_events",
                "session_devices", "exam_checkins", "exam_candidates", "exam_slots", "exam_groups",
                "exam_tasks", "sessions", "question_bank_items", "question_banks",
                "student_identities", "client_devices", "seats", "labs"});
    room_ = MakeClassroom(
        {.name = "考场一", .seat_nos = {"01", "02"}, .prefix = "wbook", .type = "exam"});
    task_ =
        Id("INSERT INTO exam_tasks (name, subject, status) VALUES ('期中实验考', 'physics',"
           " 'active') RETURNING id");
    group_ = Db().QueryRow(
                     "INSERT INTO exam_groups (exam_task_id, lab_id) VALUES ($1, $2)"
                     " RETURNING id",
                     task_, room_.lab)[0]
                 .as<int64_t>();
    Slot(room_.session, 1);
    const int64_t identity =
        Id("INSERT INTO student_identities (id_card_no, id_card_no_norm, name) VALUES"
           " ('110101200901010011', '110101200901010011', '张三') RETURNING id");
    candidate_ = Db().QueryRow(
                         "INSERT INTO exam_candidates (exam_task_id, exam_group_id, name,"
                         " student_no, seat_no, student_identity_id) VALUES ($1, $2,"
                         " '张三', 'S1', '01', $3) RETURNING id",
                         task_, group_, identity)[0]
                     .as<int64_t>();
    Db().Exec("UPDATE session_devices SET verified_candidate_id = $1 WHERE device_id = $2",
              candidate_, room_.devices[0]);
    bank_ =
        Id("INSERT INTO question_banks (name, subject, status) VALUES ('期中卷', 'physics',"
           " 'enabled') RETURNING id");
    const json cards = json::array(
        {{{"id", "q1"},
          {"type", "single_choice"},
          {"title", "电流的单位"},
          {"stem_segments", json::array({{{"type", "text"}, {"text", "电流的单位是"}}})},
          {"options", json::array({"安培", "伏特"})},
          {"standard_answer", "o1"},
          {"explanation_segments", json::array({{{"type", "text"}, {"text", "安培"}}})}},
         {{"id", "q2"},
          {"type", "single_choice"},
          {"title", "电压的单位"},
          {"options", json::array({"安培", "伏特"})},
          {"standard_answer", "o2"}}});
    item_ = Db().QueryRow(
                    "INSERT INTO question_bank_items (bank_id, title, body_json,"
                    " sort_order) VALUES ($1, '第1题', $2::jsonb, 1) RETURNING id",
                    bank_, json{{"card_questions", cards}}.dump())[0]
                .as<int64_t>();
    Db().Exec("UPDATE sessions SET question_bank_id = $1 WHERE id = $2", bank_, room_.session);
  }

  static int64_t Id(const std::string& sql) { return Db().QueryRow(sql)[0].as<int64_t>(); }
  void Slot(int64_t session, int no) const {
    Db().Exec(
        "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, session_id)"
        " VALUES ($1, $2, $3, $4)",
        task_, group_, no, session);
  }
  static HttpResult As(const std::string& device, const std::string& method,
                       const std::string& path, const json& body = nullptr) {
    return Srv().Do(method, path, body.is_null() ? "" : body.dump(), TerminalHeaders(device));
  }
  // Seat 01 hands in q1 wrong and q2 right.
  void HandIn() const {
    const json answers = {{std::to_string(item_) + ":q1", "o2"},
                          {std::to_string(item_) + ":q2", "o2"}};
    HttpResult r =
        As(room_.devices[0], "POST", "/api/v1/device/exam-answers/submit", {{"answers", answers}});
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // The room's next exam: the first session ends, a new one runs with the same terminals and
  // the same candidate verified at seat 01.
  void NextExam() {
    Db().Exec("UPDATE sessions SET status = 'finished', ended_at = now() WHERE id = $1",
              room_.session);
    const Classroom next = MakeClassroom({.lab_id = room_.lab,
                                          .terminals = false,
                                          .experiment_id = room_.experiment,
                                          .type = "exam"});
    Slot(next.session, 2);
    Db().Exec(
        "UPDATE session_devices SET verified_candidate_id = $1 WHERE session_id = $2"
        " AND device_id = $3",
        candidate_, next.session, room_.devices[0]);
  }

  // Seat 01's book as its terminal sees it: the list's question IDs, and the statuses of reading
  // and marking the question `id`.
  struct Seen {
    std::vector<int64_t> listed;
    json subjects;
    int read = 0, mark = 0;
    std::string read_error, mark_error;
  };
  Seen Book(int64_t id) const {
    const std::string me = room_.devices[0];
    Seen s;
    const json list = As(me, "GET", std::string(kBook) + "?include_mastered=true").Json();
    for (const json& q : list["items"]) s.listed.push_back(q["id"].get<int64_t>());
    s.subjects = list["subjects"];
    const std::string one = std::string(kBook) + "/" + std::to_string(id);
    HttpResult r = As(me, "GET", one);
    s.read = r.status;
    s.read_error = r.status == 200 ? "" : Err(r);
    r = As(me, "PUT", one + "/mastered", {{"mastered", true}});
    s.mark = r.status;
    s.mark_error = r.status == 200 ? "" : Err(r);
    return s;
  }
  static void ExpectWithheld(const Seen& s, const std::string& why) {
    EXPECT_EQ(s.listed, std::vector<int64_t>{}) << why;
    EXPECT_EQ(s.subjects, json::array()) << why;
    EXPECT_EQ(s.read, 404) << why;
    EXPECT_EQ(s.read_error, "not found") << why;
    EXPECT_EQ(s.mark, 403) << why;
    EXPECT_EQ(s.mark_error, "identity required") << why;
  }
  static int64_t OnlyWrongQuestion() { return Id("SELECT id FROM student_wrong_questions"); }
  static bool Mastered(int64_t id) {
    return !Db().QueryRow("SELECT mastered_at FROM student_wrong_questions WHERE id = $1", id)[0]
                .is_null();
  }
  static HttpResult Publish(int64_t session) {
    return Post(LessonPath(session, "/publish-exam-explanations"), json::object());
  }

  Classroom room_;
  int64_t task_ = 0, group_ = 0, candidate_ = 0, bank_ = 0, item_ = 0;
};

TEST_F(WrongBookTerminal, AHandInFillsTheBookThatALaterExamShows) {
  HandIn();
  HandIn();  // a second submit records nothing twice
  NextExam();
  const std::string me = room_.devices[0];

  HttpResult r = As(me, "GET", kBook);
  ASSERT_EQ(r.status, 200) << r.body;
  json j = r.Json();
  EXPECT_EQ(j["subjects"], json::array({"physics"}));
  ASSERT_EQ(j["items"].size(), 1u) << r.body;
  const json q = j["items"][0];
  EXPECT_EQ(q["question_id"], "q1");
  EXPECT_EQ(q["title"], "电流的单位");
  EXPECT_EQ(q["user_answer_json"], "o2");
  EXPECT_EQ(q["standard_answer_json"], "o1");
  EXPECT_EQ(q["wrong_count"], 1);
  EXPECT_EQ(q["last_exam_task_id"], task_);
  EXPECT_EQ(q["question_bank_name"], "期中卷");
  EXPECT_EQ(q["mastered"], false);
  EXPECT_EQ(q["stem_segments"][0]["text"], "电流的单位是");
  EXPECT_EQ(q["explanation_segments"][0]["text"], "安培");
  EXPECT_EQ(q["options"], json::parse(R"([{"id":"o1","text":"安培"},{"id":"o2","text":"伏特"}])"));
  const std::string one = std::string(kBook) + "/" + std::to_string(q["id"].get<int64_t>());

  r = As(me, "GET", one);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["item"]["id"], q["id"]);

  r = As(me, "PUT", one + "/mastered", {{"mastered", true}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["item"]["mastered"], true);
  EXPECT_TRUE(r.Json()["item"].contains("mastered_at"));
  EXPECT_EQ(As(me, "GET", kBook).Json()["items"], json::array());
  j = As(me, "GET", std::string(kBook) + "?include_mastered=true").Json();
  EXPECT_EQ(j["items"].size(), 1u);
  EXPECT_EQ(j["subjects"], json::array({"physics"}));
  EXPECT_EQ(As(me, "GET", std::string(kBook) + "?include_mastered=1").Json()["items"],
            json::array());
  // An empty body unmarks.
  r = As(me, "PUT", one + "/mastered", json::object());
  EXPECT_EQ(r.Json()["item"]["mastered"], false) << r.body;

  // Seat 02 has no candidate: an empty book, nothing to read or mark.
  const std::string other = room_.devices[1];
  j = As(other, "GET", kBook).Json();
  EXPECT_EQ(j, json::parse(R"({"items":[],"subjects":[]})"));
  r = As(other, "GET", one);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
  r = As(other, "PUT", one + "/mastered", {{"mastered", true}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "identity required");

  // Another student's question, an unknown one, and a terminal without credentials.
  r = As(me, "GET", std::string(kBook) + "/999999");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
  r = Srv().Do("GET", kBook, "", {});
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(Err(r), "missing device credentials");
}

TEST_F(WrongBookTerminal, ARunningExamShowsNothingOfItself) {
  HandIn();
  const int64_t q = OnlyWrongQuestion();
  // Handed in, the seat still sits in the running exam: what it recorded stays out of sight,
  // so no answer key reaches a seat that may hand in again.
  ExpectWithheld(Book(q), "recorded from the running session");
  EXPECT_FALSE(Mastered(q));
  // Nor is the key published through the review while the exam runs (or before it starts).
  HttpResult r = Publish(room_.session);
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_EQ(Err(r), "exam still running");
  const int64_t pending = MakeClassroom({.lab_id = room_.lab,
                                         .terminals = false,
                                         .experiment = std::nullopt,
                                         .type = "exam",
                                         .status = "pending"})
                              .session;
  Db().Exec("UPDATE sessions SET question_bank_id = $1 WHERE id = $2", bank_, pending);
  r = Publish(pending);
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_EQ(Err(r), "exam still running");
  EXPECT_EQ(Id("SELECT count(*) FROM sessions WHERE exam_explanations_published_at IS NOT NULL"),
            0);

  // In the next exam the question is shown unless that exam uses its paper, in whichever way
  // a seat may get it, or delivers the question itself.
  NextExam();
  const int64_t next =
      Id("SELECT max(id) FROM sessions WHERE session_type = 'exam'"
         " AND status = 'running'");
  const int64_t other_bank =
      Id("INSERT INTO question_banks (name, subject, status) VALUES"
         " ('补考卷', 'physics', 'enabled') RETURNING id");
  const json delivered = json::array({{{"id", item_}, {"title", "第1题"}}});
  const struct {
    const char* why;
    std::string link, unlink;
  } uses[] = {
      {"the session's paper",
       "UPDATE sessions SET question_bank_id = " + std::to_string(bank_) +
           " WHERE id = " + std::to_string(next),
       "UPDATE sessions SET question_bank_id = NULL WHERE id = " + std::to_string(next)},
      {"a paper of the session's task",
       "INSERT INTO exam_task_papers (exam_task_id, question_bank_id) VALUES (" +
           std::to_string(task_) + ", " + std::to_string(bank_) + ")",
       "DELETE FROM exam_task_papers"},
      {"the task's paper", "UPDATE exam_tasks SET question_bank_id = " + std::to_string(bank_),
       "UPDATE exam_tasks SET question_bank_id = NULL"},
      {"a candidate's drawn paper",
       "UPDATE exam_candidates SET question_bank_id = " + std::to_string(bank_),
       "UPDATE exam_candidates SET question_bank_id = NULL"},
      {"a seat plan's paper",
       "INSERT INTO exam_group_seat_plans (exam_task_id, exam_group_id, seat_no,"
       " question_bank_id) VALUES (" +
           std::to_string(task_) + ", " + std::to_string(group_) + ", '02', " +
           std::to_string(bank_) + ")",
       "DELETE FROM exam_group_seat_plans"},
      {"a sheet's paper",
       "INSERT INTO session_exam_answers (session_id, seat_id, device_id, question_bank_id)"
       " VALUES (" +
           std::to_string(next) + ", " + std::to_string(room_.seats[1]) + ", 'x', " +
           std::to_string(bank_) + ")",
       "DELETE FROM session_exam_answers WHERE session_id = " + std::to_string(next)},
      {"a question delivered to a seat under another paper",
       "INSERT INTO session_exam_answers (session_id, seat_id, device_id, question_bank_id,"
       " delivered_items_json) VALUES (" +
           std::to_string(next) + ", " + std::to_string(room_.seats[1]) + ", 'x', " +
           std::to_string(other_bank) + ", '" + delivered.dump() + "')",
       "DELETE FROM session_exam_answers WHERE session_id = " + std::to_string(next)},
  };
  for (const auto& use : uses) {
    Db().Exec(use.link);
    ExpectWithheld(Book(q), use.why);
    EXPECT_FALSE(Mastered(q)) << use.why;
    Db().Exec(use.unlink);
  }
  const Seen shown = Book(q);
  EXPECT_EQ(shown.listed, std::vector<int64_t>{q});
  EXPECT_EQ(shown.subjects, json::array({"physics"}));
  EXPECT_EQ(shown.read, 200);
  EXPECT_EQ(shown.mark, 200);
  EXPECT_TRUE(Mastered(q));

  // Once the first exam is over, its explanations are published.
  r = Publish(room_.session);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.Json().contains("exam_explanations_published_at")) << r.body;
}

}  // namespace
}  // namespace orvella::testing
