// The answer sheets of a session over HTTP: the list and the single sheet with their automatic
// marking, the teacher's grade and the publication of the answer explanations.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/pg/pg.h"
#include "tests/harness/failing_writes.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Drives the answer routes over sheets and papers written straight into the database. Tests build
// a Paper, a Session on it and a Sheet per seat, in that order, because GoodAnswers uses the item
// IDs that the last Paper left behind.
class ExamAnswers : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    viewer_ = SeedStaff("answers_viewer", "viewer");
  }
  void SetUp() override {
    DeleteRows({"session_exam_answers", "session_events", "sessions", "question_bank_items",
                "question_banks", "seats", "labs"});
    // Only the lab and its two seats are taken from the classroom. No terminals or experiment are
    // asked for, and each test writes its sessions through Session.
    const Classroom room = MakeClassroom({.name = "化学一室",
                                          .seat_nos = {"01", "02"},
                                          .terminals = false,
                                          .experiment = std::nullopt,
                                          .status = ""});
    lab_ = room.lab;
    seat1_ = room.seats[0];
    seat2_ = room.seats[1];
  }

  static int64_t Id(const std::string& sql) { return Db().QueryRow(sql)[0].as<int64_t>(); }
  // A running exam written straight: several run in one room here, none with a planned length,
  // which the lifecycle refuses.
  int64_t Session(std::optional<int64_t> bank = std::nullopt) const {
    return Db()
        .QueryRow(
            "INSERT INTO sessions (lab_id, session_type, status, title, question_bank_id)"
            " VALUES ($1, 'exam', 'running', '期末', $2) RETURNING id",
            lab_, bank)[0]
        .as<int64_t>();
  }
  void Sheet(int64_t session, int64_t seat, const std::string& status, const json& answers) const {
    // The parameters are numbered by argument, not by place: $5, the device, stands before $3 and
    // $4. The CASE has no ELSE, so a draft gets a NULL submission time.
    Db().Exec(
        "INSERT INTO session_exam_answers (session_id, seat_id, device_id, answers_json, status,"
        " student_name, submitted_at) VALUES ($1, $2, $5, $3::jsonb, $4, '学生',"
        " CASE WHEN $4 = 'submitted' THEN now() END)",
        session, seat, answers.dump(), status, "dev-" + std::to_string(seat));
  }
  // A paper: item 1 with a single choice, a fill-in blank and an essay whose explanation has a
  // picture; item 2 a practical task with a rubric.
  int64_t Paper() {
    // The bank is inserted first because its ID becomes part of the picture's object key below.
    const int64_t bank = Id("INSERT INTO question_banks (name) VALUES ('化学卷') RETURNING id");
    // The address "stale" is a marker: a test can tell by it whether the reply carries the stored
    // address or a newly made one.
    const json image = {{"bucket", "videos"},
                        {"object_key", "question-banks/" + std::to_string(bank) + "/a.png"},
                        {"url", "stale"}};
    const json body = {
        {"card_questions",
         {{{"id", "q1"},
           {"type", "single_choice"},
           {"title", "助燃气体"},
           {"options", {{{"id", "o1"}, {"text", "氮气"}}, {{"id", "o2"}, {"text", "氧气"}}}},
           {"standard_answer", "o2"}},
          {{"id", "q2"},
           {"type", "fill_blank"},
           {"title", "填空"},
           {"stem_segments", {{{"type", "blank"}, {"id", "b1"}, {"answer", "5"}}}}},
          {{"id", "q3"},
           {"type", "essay"},
           {"title", "论述"},
           {"explanation_segments", {{{"type", "image"}, {"image", image}}}}}}}};
    // Both item IDs are overwritten by each call, so after a second Paper the members describe
    // only the newer one. The sort orders 1 and 2 fix the order of the marked questions.
    item1_ = Db().QueryRow(
                     "INSERT INTO question_bank_items (bank_id, title, body_json, sort_order)"
                     " VALUES ($1, '综合', $2::jsonb, 1) RETURNING id",
                     bank, body.dump())[0]
                 .as<int64_t>();
    // The 5 marks of this rubric are the only scoring points of the paper, which makes 5 the
    // highest grade its sheets can get.
    item2_ = Db().QueryRow(
                     "INSERT INTO question_bank_items (bank_id, title, body_json,"
                     " scoring_points, sort_order) VALUES ($1, '配制溶液', '{}',"
                     " '[{\"title\":\"称量\",\"max_score\":5}]', 2) RETURNING id",
                     bank)[0]
                 .as<int64_t>();
    return bank;
  }
  // Answers are keyed by item ID and question ID, as in "12:q1" for item 12. The choice is given
  // as the option's text rather than its ID, and the blank has spaces around it, so both depend on
  // the marking to be matched.
  json GoodAnswers() const {
    const std::string i = std::to_string(item1_);
    return {{"version", 1},
            {"answers",
             {{i + ":q1", "氧气"},
              {i + ":q2", " 5 "},
              {i + ":q3", {{"object_key", "answers/essay.jpg"}}}}}};
  }

  static inline httpclient::Headers viewer_;
  int64_t lab_ = 0;
  int64_t seat1_ = 0;
  int64_t seat2_ = 0;
  int64_t item1_ = 0;
  int64_t item2_ = 0;
};

TEST_F(ExamAnswers, ListWithoutPaper) {
  const int64_t s = Session();
  // The sheet of seat 02 is written first, so the order checked below comes from the seat number.
  Sheet(s, seat2_, "draft", json::object());
  Sheet(s, seat1_, "submitted", {{"version", 1}, {"answers", {{"x", 1}}}});
  HttpResult r = Get(LessonPath(s, "/exam-answers"), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json body = r.Json();
  ASSERT_EQ(body["items"].size(), 2u);
  EXPECT_EQ(body["items"][0]["seat_no"], "01");
  EXPECT_EQ(body["items"][0]["answers_json"], json({{"answers", {{"x", 1}}}, {"version", 1}}));
  EXPECT_TRUE(body["items"][0]["delivered_items_json"].is_null());
  EXPECT_EQ(body["items"][0]["grade_question_scores"], json::object());
  EXPECT_EQ(body["items"][0]["student_name"], "学生");
  // An ungraded sheet has no score key at all, while its question scores are an empty object.
  EXPECT_FALSE(body["items"][0].contains("grade_score"));
  EXPECT_EQ(body["items"][1]["seat_no"], "02");
  // Without a paper there is nothing to mark against, so the key is present with null.
  EXPECT_TRUE(body["graded"].is_null());

  // A paper but no sheets: an empty list and no marking.
  const int64_t empty = Session(Paper());
  r = Get(LessonPath(empty, "/exam-answers"), teacher_);
  EXPECT_EQ(r.Json(), json({{"items", json::array()}, {"graded", nullptr}}));
  // Unknown session; teachers only.
  EXPECT_EQ(Err(Get(LessonPath(s + 1000, "/exam-answers"), teacher_)), "not found");
  EXPECT_EQ(Get(LessonPath(s, "/exam-answers"), viewer_).status, 403);
}

TEST_F(ExamAnswers, ListMarksEverySheet) {
  const int64_t s = Session(Paper());
  Sheet(s, seat1_, "submitted", GoodAnswers());
  Sheet(s, seat2_, "draft", json::object());
  HttpResult r = Get(LessonPath(s, "/exam-answers"), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json graded = r.Json()["graded"];
  ASSERT_EQ(graded.size(), 2u);
  EXPECT_EQ(graded[0]["answer"]["seat_id"], seat1_);
  const json g = graded[0]["grade"];
  // Two units are marked automatically: the single choice and the one blank. The essay and the
  // practical task are not counted.
  EXPECT_EQ(g["total_objective"], 2);
  EXPECT_EQ(g["correct_count"], 2);
  // Three card questions of the first item and one entry for the practical item.
  ASSERT_EQ(g["questions"].size(), 4u);
  const json q1 = g["questions"][0];
  EXPECT_EQ(q1["key"], std::to_string(item1_) + ":q1");
  // The pupil's text is shown as given while the standard answer is the option's ID. The two still
  // match, because "o2" is the option with that text.
  EXPECT_EQ(q1["user_answer"], "氧气");
  EXPECT_EQ(q1["standard_answer"], "o2");
  EXPECT_EQ(q1["correct"], true);
  // The bare text " 5 " comes back trimmed and under the ID of its blank.
  EXPECT_EQ(g["questions"][1]["user_answer"], json({{"b1", "5"}}));
  const json q3 = g["questions"][2];
  // The essay has no verdict at all; a false here would read as a wrong answer.
  EXPECT_FALSE(q3.contains("correct"));
  // The media answer carries a download address; the explanation's picture a fresh one.
  EXPECT_NE(q3["user_answer"].value("play_url", ""), "");
  const std::string pic = q3["explanation_segments"][0]["image"]["url"];
  EXPECT_NE(pic, "stale");
  EXPECT_NE(pic.find("question-banks/"), std::string::npos);
  const json practical = g["questions"][3];
  EXPECT_EQ(practical["key"], "practical_" + std::to_string(item2_));
  EXPECT_EQ(practical["type"], "true_false");
  EXPECT_EQ(practical["title"], "配制溶液");
  // The rubric becomes readable text: each scoring point gives a bulleted line followed by a
  // break.
  EXPECT_EQ(practical["description_segments"],
            json::parse(R"([{"type":"text","text":"· 称量"},{"type":"break"}])"));
  // The draft without answers: every objective unit wrong.
  EXPECT_EQ(graded[1]["grade"]["total_objective"], 2);
  EXPECT_EQ(graded[1]["grade"]["correct_count"], 0);
}

TEST_F(ExamAnswers, SingleSheet) {
  const int64_t plain = Session();
  Sheet(plain, seat1_, "draft", json::object());
  HttpResult r = Get(LessonPath(plain, "/exam-answers/" + std::to_string(seat1_)), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["item"]["status"], "draft");
  // The single sheet leaves "grade" out when there is no paper, unlike the list, which answers
  // null.
  EXPECT_FALSE(r.Json().contains("grade"));
  // The seat exists in the room but has no sheet in this session, which reads the same as an
  // unknown session.
  EXPECT_EQ(Err(Get(LessonPath(plain, "/exam-answers/" + std::to_string(seat2_)), teacher_)),
            "not found");
  EXPECT_EQ(Get(LessonPath(plain, "/exam-answers/abc"), teacher_).status, 404);
  EXPECT_EQ(Err(Get(LessonPath(plain + 1000, "/exam-answers/" + std::to_string(seat1_)), teacher_)),
            "not found");

  // With a paper: marked against the items as stored (the picture keeps its stored address).
  const int64_t s = Session(Paper());
  Sheet(s, seat1_, "submitted", GoodAnswers());
  r = Get(LessonPath(s, "/exam-answers/" + std::to_string(seat1_)), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json g = r.Json()["grade"];
  EXPECT_EQ(g["correct_count"], 2);
  // Unlike the list, this route does not replace the picture's address, so the marker from Paper
  // comes through.
  EXPECT_EQ(g["questions"][2]["explanation_segments"][0]["image"]["url"], "stale");
}

TEST_F(ExamAnswers, Grade) {
  const int64_t s = Session(Paper());
  Sheet(s, seat1_, "submitted", GoodAnswers());
  Sheet(s, seat2_, "draft", json::object());
  const std::string one = LessonPath(s, "/exam-answers/" + std::to_string(seat1_) + "/grade");
  const std::string two = LessonPath(s, "/exam-answers/" + std::to_string(seat2_) + "/grade");
  // The draft is tried with 5, a mark within range, so only its status can refuse it. The
  // submitted sheet is tried just above the limit, below zero, with a very large integer, and with
  // a float and a text for which only the status is asserted.
  const struct {
    std::string path;
    json body;
    int status;
    std::string error;
  } refusals[] = {
      {two, {{"score", 5}}, 400, "exam answer is not submitted"},
      {one, {{"score", 6}}, 400, "score out of range"},  // the paper's scoring points give 5
      {one, {{"score", 1001}}, 400, "score out of range"},
      {one, {{"score", -1}}, 400, "score out of range"},
      {one, {{"score", 1000000000000LL}}, 400, "score out of range"},
      {one, {{"score", 1e12}}, 400, ""},
      {LessonPath(s, "/exam-answers/999999/grade"), {{"score", 1}}, 404, "not found"},
      {one, {{"score", "many"}}, 400, ""},
  };
  for (const auto& t : refusals) {
    SCOPED_TRACE(t.body.dump());
    HttpResult r = Put(t.path, t.body, teacher_);
    EXPECT_EQ(r.status, t.status) << r.body;
    if (!t.error.empty()) {
      EXPECT_EQ(Err(r), t.error);
    }
  }

  // The score is still NULL after all the refusals, so none of them wrote a part of the grade.
  EXPECT_TRUE(Db().QueryRow("SELECT grade_score IS NULL FROM session_exam_answers"
                            " WHERE session_id = $1 AND seat_id = $2",
                            s, seat1_)[0]
                  .as<bool>());
  // The highest mark allowed, 5, is accepted. The comment is stored without its outer blanks, and
  // the question scores are kept as sent.
  HttpResult r =
      Put(one, {{"score", 5}, {"grade_comment", "  很好 "}, {"grade_question_scores", {{"q1", 2}}}},
          teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json item = r.Json()["item"];
  EXPECT_EQ(item["grade_score"], 5);
  EXPECT_EQ(item["grade_comment"], "很好");
  EXPECT_EQ(item["grade_question_scores"], json({{"q1", 2}}));
  EXPECT_EQ(item["graded_by"], teacher_id_);
  EXPECT_TRUE(item.contains("graded_at"));
  // The automatic marking is returned beside the teacher's grade and is not changed by it.
  EXPECT_EQ(r.Json()["grade"]["correct_count"], 2);

  // A grade without score clears it and still stamps the grader.
  r = Put(one, json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  item = r.Json()["item"];
  EXPECT_FALSE(item.contains("grade_score"));
  // The request without a body replaces the question scores too, so the earlier mark for q1 is
  // gone.
  EXPECT_EQ(item["grade_question_scores"], json::object());
  EXPECT_EQ(item["graded_by"], teacher_id_);

  const json events = Get(LessonPath(s, "/events")).Json()["items"];
  int graded = 0;
  for (const auto& e : events) {
    if (e["event_type"] != "exam_answer_graded") continue;
    ++graded;
    EXPECT_EQ(e["payload_json"]["seat_id"], seat1_);
    EXPECT_EQ(e["payload_json"]["seat_no"], "01");
  }
  // One event for each grade that went through, the clearing one included; the refused requests
  // recorded none.
  EXPECT_EQ(graded, 2);
  EXPECT_EQ(Put(one, {{"score", 1}}, viewer_).status, 403);
}

TEST_F(ExamAnswers, AGradeIsOutOfTheMarksOfTheSheetsPaper) {
  // Without a paper a sheet is out of 100.
  const int64_t plain = Session();
  Sheet(plain, seat1_, "submitted", json::object());
  const std::string path = LessonPath(plain, "/exam-answers/" + std::to_string(seat1_) + "/grade");
  // 101 and 100 are the two sides of the limit that holds without a paper.
  EXPECT_EQ(Err(Put(path, {{"score", 101}}, teacher_)), "score out of range");
  EXPECT_EQ(Put(path, {{"score", 100}}, teacher_).status, 200);
  // The sheet's own paper counts before the session's.
  const int64_t own = Paper();  // scoring points of 5 marks
  const int64_t wide = Id("INSERT INTO question_banks (name) VALUES ('大卷') RETURNING id");
  Db().Exec(
      "INSERT INTO question_bank_items (bank_id, title, body_json, scoring_points,"
      " sort_order) VALUES ($1, '实验', '{}', '[{\"title\":\"全程\",\"max_score\":40}]', 1)",
      wide);
  // The session is out of 40, from its own paper, while the sheet of seat 01 is then pointed at
  // the paper of 5 marks.
  const int64_t s = Session(wide);
  Sheet(s, seat1_, "submitted", json::object());
  Sheet(s, seat2_, "submitted", json::object());
  Db().Exec(
      "UPDATE session_exam_answers SET question_bank_id = $2 WHERE session_id = $1"
      " AND seat_id = $3",
      s, own, seat1_);
  const std::string mine = LessonPath(s, "/exam-answers/" + std::to_string(seat1_) + "/grade");
  const std::string theirs = LessonPath(s, "/exam-answers/" + std::to_string(seat2_) + "/grade");
  // A score of 6 would fit the session's 40, so this refusal shows that the sheet's own paper sets
  // the limit.
  EXPECT_EQ(Err(Put(mine, {{"score", 6}}, teacher_)), "score out of range");
  EXPECT_EQ(Put(mine, {{"score", 5}}, teacher_).status, 200);
  // This sheet names no paper of its own and falls back to the session's: 41 is refused and 40
  // accepted.
  EXPECT_EQ(Err(Put(theirs, {{"score", 41}}, teacher_)), "score out of range");
  EXPECT_EQ(Put(theirs, {{"score", 40}}, teacher_).status, 200);
}

TEST_F(ExamAnswers, AFailedGradeAnswersTheRouteText) {
  // A failed statement answers the route's 500 text, never the statement's own message.
  const int64_t s = Session();
  Sheet(s, seat1_, "submitted", json::object());
  const std::string path = LessonPath(s, "/exam-answers/" + std::to_string(seat1_) + "/grade");
  {
    // Updates of the sheets fail only within this block. The same request after it must succeed,
    // which shows that the request itself was valid.
    FailingWrites fail(Db(), "session_exam_answers", "UPDATE");
    HttpResult r = Put(path, {{"score", 5}}, teacher_);
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(Err(r), "grade failed");
  }
  EXPECT_TRUE(
      Db().QueryRow("SELECT grade_score IS NULL FROM session_exam_answers WHERE session_id = $1",
                    s)[0]
          .as<bool>());
  // No event is left behind by the failed grade, so the history does not report a mark that was
  // never stored.
  EXPECT_EQ(Get(LessonPath(s, "/events")).Json()["items"], json::array());
  EXPECT_EQ(Put(path, {{"score", 5}}, teacher_).status, 200);
}

TEST_F(ExamAnswers, PublishExplanations) {
  const int64_t plain = Session();
  EXPECT_EQ(Err(Post(LessonPath(plain, "/publish-exam-explanations"), json::object(), teacher_)),
            "session has no question bank");
  EXPECT_EQ(
      Err(Post(LessonPath(plain + 1000, "/publish-exam-explanations"), json::object(), teacher_)),
      "not found");

  // A running exam's key waits for its end.
  const int64_t s = Session(Paper());
  HttpResult r = Post(LessonPath(s, "/publish-exam-explanations"), json::object(), teacher_);
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_EQ(Err(r), "exam still running");
  // The refusal comes before anything is recorded.
  EXPECT_EQ(Get(LessonPath(s, "/events")).Json()["items"], json::array());
  // Ends the exam directly in the database, since only its status matters to the next request.
  Db().Exec("UPDATE sessions SET status = 'finished', ended_at = now() WHERE id = $1", s);

  HttpResult first = Post(LessonPath(s, "/publish-exam-explanations"), json::object(), teacher_);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.Json()["id"], s);
  const std::string stamp = first.Json()["exam_explanations_published_at"];
  HttpResult second = Post(LessonPath(s, "/publish-exam-explanations"), json::object(), teacher_);
  ASSERT_EQ(second.status, 200) << second.body;
  // Publishing again succeeds and keeps the time of the first publication.
  EXPECT_EQ(second.Json()["exam_explanations_published_at"], stamp);
  int published = 0;
  const json events = Get(LessonPath(s, "/events")).Json()["items"];
  for (const auto& e : events) {
    if (e["event_type"] == "exam_explanations_published") {
      ++published;
      EXPECT_EQ(e["payload_json"], json::object());
    }
  }
  // The second call left the time alone but still wrote its own event, so events count the
  // requests, not the changes.
  EXPECT_EQ(published, 2);

  // A lesson's practice paper is published while the lesson runs.
  const int64_t lesson = Db().QueryRow(
                                 "INSERT INTO sessions (lab_id, session_type, status, title,"
                                 " question_bank_id) VALUES ($1, 'lesson', 'running', '练习',"
                                 " $2) RETURNING id",
                                 lab_, Paper())[0]
                             .as<int64_t>();
  // The same request that got 409 for the running exam is accepted here; the session type makes
  // the difference.
  r = Post(LessonPath(lesson, "/publish-exam-explanations"), json::object(), teacher_);
  EXPECT_EQ(r.status, 200) << r.body;
}

}  // namespace
}  // namespace orvella::testing
