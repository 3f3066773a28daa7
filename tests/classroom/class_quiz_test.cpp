// Class quizzes over HTTP: the teacher's routes (drafts, edits, publish and close with their pushes
// to the targeted seats, statistics and their CSV file) and the terminal's routes (the seat's quiz,
// draft answers and the one submission), with real websocket terminals.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/teachinggroups/session_teaching_groups.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"
#include "tests/harness/table_away.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Drives class quizzes through the HTTP routes, as the teacher with the teacher_ headers and as a
// terminal with TerminalHeaders. A test makes its own rooms, creates quizzes with CreateQuiz or a
// plain Post, and then walks them from draft through publish and answers to close. Along the way
// it checks the replies, the websocket messages and the session's event log. Steps inside a test
// build on the state left by earlier ones, so moving a publish, a close or a status change alters
// what later assertions see.
class ClassQuizApi : public ServerSuite {
 protected:
  // The rest is appended as it stands, so it must bring its own slash; left empty, the path is the
  // collection used for creating and listing.
  static std::string QuizzesPath(int64_t session, const std::string& rest = "") {
    return LessonPath(session, "/class-quizzes" + rest);
  }
  // QuizPath(5, 7, "/publish") ends in "/class-quizzes/7/publish"; without a rest it addresses the
  // quiz itself, for reading and editing.
  static std::string QuizPath(int64_t session, int64_t quiz, const std::string& rest = "") {
    return QuizzesPath(session, "/" + std::to_string(quiz) + rest);
  }
  // The title is padded with blanks so that trimming shows, and the right option B has an empty
  // label so that statistics must cope with one. The expected option counts, labels and CSV text
  // further down depend on these exact values.
  static json Choice() {
    return {{"question_type", "single_choice"},
            {"title", " 空气中含量最多的气体 "},
            {"options", json::parse(R"([{"key":"A","label":"氧气"},{"key":"B","label":""}])")},
            {"standard_answer", "B"}};
  }
  // Uses EXPECT, because a gtest ASSERT cannot return from a function that yields a value. A reply
  // without an id gives 0, so the caller carries on and fails at its next request.
  static int64_t CreateQuiz(int64_t session, const json& body) {
    HttpResult r = Post(QuizzesPath(session), body, teacher_);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json().value("id", int64_t{0});
  }
};

TEST_F(ClassQuizApi, CreateNeedsARunningLesson) {
  // Two rooms fail the guard by their status and the third by its type; the same refusal is
  // expected for all three.
  const Classroom pending = MakeClassroom({.name = "Quiz pending", .status = "pending"});
  const Classroom finished = MakeClassroom({.name = "Quiz finished", .status = "finished"});
  const Classroom exam = MakeClassroom({.name = "Quiz exam", .type = "exam"});
  for (int64_t s : {pending.session, finished.session, exam.session}) {
    // Refused before the body is read.
    HttpResult r = SendRaw("POST", QuizzesPath(s), "not json", "application/json", teacher_);
    // An unparsable body would give 400 if it were looked at first, so 409 shows that the session
    // check wins.
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(Err(r), "session is not a running lesson");
    // No quiz was created in these sessions, yet the answer speaks of the lesson: the session is
    // checked before the quiz is looked up.
    EXPECT_EQ(Err(Post(QuizPath(s, 1, "/publish"), json::object(), teacher_)),
              "session is not a running lesson");
  }
  HttpResult r = Post(QuizzesPath(999999999), {{"title", "x"}}, teacher_);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
  // An ID that is not a number gets the same text as an unknown session, not a parse error.
  EXPECT_EQ(Err(Post("/api/v1/lessons/abc/class-quizzes", {{"title", "x"}}, teacher_)),
            "not found");
  // Readers may not write.
  httpclient::Headers viewer = SeedStaff("quiz_viewer", "viewer");
  // A writer would get 409 for this exam session, so 403 shows that the role is checked before the
  // lesson. Reading needs neither the writer's role nor a running lesson.
  EXPECT_EQ(Post(QuizzesPath(exam.session), {{"title", "x"}}, viewer).status, 403);
  EXPECT_EQ(Get(QuizzesPath(exam.session), viewer).status, 200);
}

TEST_F(ClassQuizApi, DraftsAndEdits) {
  const Classroom room =
      MakeClassroom({.name = "Quiz drafts", .seat_nos = {"01"}, .prefix = "quiz"});
  const int64_t s = room.session;

  struct Bad {
    json body;
    std::string error;
  };
  // A row breaks one rule and keeps the rest valid, so that the check in question is the one that
  // answers. A title of blanks counts as missing, and a type error names the field by its path
  // without the question's index.
  const std::vector<Bad> bad = {
      {{{"title", "  "}}, "title required"},
      {json::object(), "title required"},
      {{{"title", 5}}, "json: cannot unmarshal number into field title of type string"},
      {{{"title", "x"}, {"questions", "no"}},
       "json: cannot unmarshal string into field questions of type []object"},
      {json::parse(R"({"title":"x","questions":[{"required":"yes"}]})"),
       "json: cannot unmarshal string into field questions.required of type bool"},
      {{{"title", "x"}, {"teaching_group_id", 987654}}, "teaching group not found"},
  };
  for (const Bad& b : bad) {
    HttpResult r = Post(QuizzesPath(s), b.body, teacher_);
    EXPECT_EQ(r.status, 400) << b.body.dump() << " " << r.body;
    EXPECT_EQ(Err(r), b.error) << b.body.dump();
  }
  // A body cut off after its first brace has its own text, apart from the type errors above.
  EXPECT_EQ(Err(SendRaw("POST", QuizzesPath(s), "{", "application/json", teacher_)),
            "unexpected EOF");

  // Targets cleaned, modes, required flags, group 0 kept, sort orders.
  HttpResult c = Post(QuizzesPath(s),
                      {{"title", " 随堂测一 "},
                       {"mode", " survey "},
                       {"target_seat_nos", {" 03", "03", "", "05"}},
                       {"teaching_group_id", 0},
                       {"anonymous", true},
                       {"questions",
                        {Choice(),
                         {{"question_type", " essay "}, {"title", "谈谈"}, {"required", false}},
                         {{"question_type", "true_false"}, {"title", "对吗"}, {"sort_order", 9}},
                         {{"question_type", "ranking"}, {"title", "排序"}}}}},
                      teacher_);
  ASSERT_EQ(c.status, 200) << c.body;
  json q = c.Json();
  EXPECT_EQ(q["title"], "随堂测一");
  EXPECT_EQ(q["mode"], "survey");
  EXPECT_EQ(q["status"], "draft");
  // The list " 03", "03", "", "05" is trimmed first, which makes the first two equal; the
  // duplicate and the blank then drop out. The room only has seat 01, so targets are not checked
  // against existing seats.
  EXPECT_EQ(q["target_seat_nos"], json({"03", "05"}));
  // Group 0 is stored without a lookup, while the unknown 987654 above was refused. A quiz created
  // with no group at all leaves the field out, as the edit below shows.
  EXPECT_EQ(q["teaching_group_id"], 0);
  EXPECT_EQ(q["anonymous"], true);
  EXPECT_EQ(q["created_by"], teacher_id_);
  EXPECT_FALSE(q.contains("published_at"));
  ASSERT_EQ(q["questions"].size(), 4u);
  EXPECT_EQ(q["questions"][0]["title"], "空气中含量最多的气体");
  EXPECT_EQ(q["questions"][0]["standard_answer"], "B");
  // Choice() sends no required flag, so this is the default; only the essay question switches it
  // off.
  EXPECT_EQ(q["questions"][0]["required"], true);
  EXPECT_EQ(q["questions"][1]["question_type"], "essay");
  EXPECT_EQ(q["questions"][1]["required"], false);
  // Missing options come back as an empty array, but a missing standard answer is left out of the
  // reply.
  EXPECT_EQ(q["questions"][1]["options"], json::array());
  EXPECT_FALSE(q["questions"][1].contains("standard_answer"));
  // The ranking question was sent last without a sort order and takes its zero-based index, 3. The
  // true/false question asked for 9 and so moves behind it: places in the reply are not places in
  // the request.
  EXPECT_EQ(q["questions"][2]["question_type"], "ranking");  // sort order 3 before 9
  EXPECT_EQ(q["questions"][3]["sort_order"], 9);
  // The request gave no options for the true/false question; the server fills in this fixed pair.
  EXPECT_EQ(q["questions"][3]["options"],
            json::parse(R"([{"key":"true","label":"正确"},{"key":"false","label":"错误"}])"));
  const int64_t id = q["id"];

  // A teaching group of the session gives the targets; the seat list is then ignored.
  const int64_t group =
      repository::ReplaceTeachingGroups(Store(), s, {{"甲组", "", {"02", " 01"}}})[0].id;
  HttpResult g = Post(
      QuizzesPath(s),
      {{"title", "组测"}, {"teaching_group_id", group}, {"target_seat_nos", {"09"}}}, teacher_);
  ASSERT_EQ(g.status, 200) << g.body;
  EXPECT_EQ(g.Json()["teaching_group_id"], group);
  // The group's members "02" and " 01" come back trimmed and in order, and the "09" sent along is
  // gone.
  EXPECT_EQ(g.Json()["target_seat_nos"], json({"01", "02"}));
  const Classroom elsewhere = MakeClassroom({.name = "Quiz drafts-group"});
  // This group exists, but in another session. It gets the same error as a group that does not
  // exist, so the lookup is bound to the quiz's session.
  const int64_t foreign =
      repository::ReplaceTeachingGroups(Store(), elsewhere.session, {{"乙组", "", {"05"}}})[0].id;
  HttpResult fg = Post(QuizzesPath(s), {{"title", "x"}, {"teaching_group_id", foreign}}, teacher_);
  EXPECT_EQ(fg.status, 400);
  EXPECT_EQ(Err(fg), "teaching group not found");

  // Mode names are matched by exact case, so "Survey" is as unknown as "exam"; unknown and empty
  // modes fall back to "test" instead of being refused.
  for (const auto& [mode, want] : std::vector<std::pair<std::string, std::string>>{
           {"Survey", "test"}, {"exam", "test"}, {"", "test"}}) {
    EXPECT_EQ(Post(QuizzesPath(s), {{"title", "m"}, {"mode", mode}}, teacher_).Json()["mode"], want)
        << mode;
  }

  // The edit replaces settings and questions and writes no event.
  const size_t events = SessionEventLog(s).size();
  HttpResult e = Put(QuizPath(s, id), {{"title", "改过"}, {"questions", {Choice()}}}, teacher_);
  ASSERT_EQ(e.status, 200) << e.body;
  EXPECT_EQ(e.Json()["title"], "改过");
  // The edit did not mention mode, targets or group, and they return to their defaults: "survey"
  // becomes "test", the two seats become none and group 0 disappears. A client must therefore send
  // the full settings with an edit.
  EXPECT_EQ(e.Json()["mode"], "test");
  EXPECT_EQ(e.Json()["target_seat_nos"], json::array());
  EXPECT_FALSE(e.Json().contains("teaching_group_id"));
  EXPECT_EQ(e.Json()["questions"].size(), 1u);
  EXPECT_EQ(SessionEventLog(s).size(), events);
  EXPECT_EQ(Err(Put(QuizPath(s, 999999), {{"title", "x"}}, teacher_)), "not found");
  EXPECT_EQ(Put(QuizPath(s, 999999), {{"title", "x"}}, teacher_).status, 404);

  // Reads.
  HttpResult one = Get(QuizPath(s, id), teacher_);
  ASSERT_EQ(one.status, 200);
  EXPECT_EQ(one.Json()["questions"][0]["standard_answer"], "B");
  EXPECT_EQ(Get(QuizPath(s, id + 100000)).status, 404);
  const Classroom other = MakeClassroom({.name = "Quiz drafts-other"});
  // The quiz exists, but not under this session, and a read must not reach across.
  EXPECT_EQ(Err(Get(QuizPath(other.session, id))), "not found");
  json list = Get(QuizzesPath(s)).Json();
  ASSERT_GE(list["items"].size(), 4u);
  // The list runs from the newest ID down.
  EXPECT_GT(list["items"][0]["id"].get<int64_t>(), list["items"][1]["id"].get<int64_t>());
  // In that order the last item is the quiz edited above, which has one question, so the missing
  // field means that the list leaves questions out.
  EXPECT_FALSE(list["items"].back().contains("questions"));
  EXPECT_EQ(Get(QuizzesPath(other.session)).Json(), json({{"items", json::array()}}));

  // A quiz without questions cannot be published; publishing twice is refused; a published quiz
  // is no longer editable; a draft cannot be closed.
  const int64_t empty = CreateQuiz(s, {{"title", "空"}});
  EXPECT_EQ(Err(Post(QuizPath(s, empty, "/publish"), json::object(), teacher_)),
            "quiz has no questions");
  // Must come before the publish below, since the quiz is still a draft here.
  EXPECT_EQ(Err(Post(QuizPath(s, id, "/close"), json::object(), teacher_)), "quiz is not active");
  EXPECT_EQ(Post(QuizPath(s, id, "/publish"), json::object(), teacher_).status, 200);
  HttpResult again = Post(QuizPath(s, id, "/publish"), json::object(), teacher_);
  // A second publish is a 400, whereas editing a published quiz is a 409; clients that look at the
  // status see two kinds of refusal.
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(Err(again), "quiz is not draft");
  HttpResult locked = Put(QuizPath(s, id), {{"title", "x"}}, teacher_);
  EXPECT_EQ(locked.status, 409);
  EXPECT_EQ(Err(locked), "quiz is not editable");
  EXPECT_EQ(Err(Post(QuizPath(other.session, id, "/publish"), json::object(), teacher_)),
            "class quiz not found");
  // The quiz is active at this point, only in another session. Close does not tell a foreign quiz
  // from an inactive one, while publish reports it as not found.
  EXPECT_EQ(Err(Post(QuizPath(other.session, id, "/close"), json::object(), teacher_)),
            "quiz is not active");

  // Editing a draft still works after the lesson ended.
  Db().Exec("UPDATE sessions SET status = 'finished' WHERE id = $1", s);
  EXPECT_EQ(Put(QuizPath(s, empty), {{"title", "课后"}}, teacher_).status, 200);
  // So does closing.
  EXPECT_EQ(Post(QuizPath(s, id, "/close"), json::object(), teacher_).Json()["status"], "closed");

  const std::vector<json> ev = SessionEventLog(s);
  // The event keeps the title from the creation, although the quiz has been renamed since.
  const json created = {{"type", "class_quiz_created"},
                        {"payload", {{"quiz_id", id}, {"title", "随堂测一"}}}};
  EXPECT_EQ(std::count(ev.begin(), ev.end(), created), 1);
  // One entry despite the repeated publish and the one through the other session: refused attempts
  // are not logged.
  EXPECT_EQ(std::count(ev.begin(), ev.end(),
                       json{{"type", "class_quiz_published"}, {"payload", {{"quiz_id", id}}}}),
            1);
  EXPECT_EQ(std::count(ev.begin(), ev.end(),
                       json{{"type", "class_quiz_closed"}, {"payload", {{"quiz_id", id}}}}),
            1);
}

// Publish reaches only the targeted seats, without a test's standard answers; the seat answers,
// submits once and then sees the answers; close reaches the same seats with them.
TEST_F(ClassQuizApi, TerminalsAnswerTheirSeatsQuiz) {
  // The three seats play different parts: 01 is a target with a websocket, 02 has a websocket but
  // is no target, and 03 is a target without one.
  const Classroom room =
      MakeClassroom({.name = "Quiz flow", .seat_nos = {"01", "02", "03"}, .prefix = "quiz"});
  const int64_t s = room.session;
  WsClient t1, t2;
  ASSERT_TRUE(t1.Connect(Srv().Port(), "/api/v1/device/ws", TerminalHeaders(room.devices[0])));
  ASSERT_TRUE(t2.Connect(Srv().Port(), "/api/v1/device/ws", TerminalHeaders(room.devices[1])));
  // Taking the greeting off both sockets first means that the server has answered them before
  // anything is pushed.
  ASSERT_EQ(t1.ReadJSON()["type"], "connected");
  ASSERT_EQ(t2.ReadJSON()["type"], "connected");

  // Nothing yet.
  const json none = {{"quiz", nullptr}, {"response", nullptr}};
  EXPECT_EQ(Get("/api/v1/device/class-quiz", TerminalHeaders(room.devices[0])).Json(), none);

  // A fill-in question keys its standard answer by the number of the blank; the submitted answer
  // below has the same shape.
  json fill = {{"question_type", "fill_blank"},
               {"title", "填空"},
               {"standard_answer", {{"1", "氧气"}, {"2", "水"}}}};
  const int64_t quiz = CreateQuiz(
      s, {{"title", "测一"}, {"target_seat_nos", {"01", " 03 "}}, {"questions", {Choice(), fill}}});
  // A draft is not active for terminals.
  HttpResult early = Put("/api/v1/device/class-quiz/" + std::to_string(quiz),
                         {{"answers", json::object()}}, TerminalHeaders(room.devices[0]));
  // Seat 01 is a target, so the refusal comes from the draft status and not from the seat.
  EXPECT_EQ(early.status, 409);
  EXPECT_EQ(Err(early), "quiz is not active");

  HttpResult pub = Post(QuizPath(s, quiz, "/publish"), json::object(), teacher_);
  ASSERT_EQ(pub.status, 200) << pub.body;
  EXPECT_EQ(pub.Json()["status"], "active");
  EXPECT_TRUE(pub.Json().contains("published_at"));
  EXPECT_FALSE(pub.Json().contains("push"));
  // The teacher's reply keeps the standard answers.
  EXPECT_EQ(pub.Json()["questions"][0]["standard_answer"], "B");
  const json qs = pub.Json()["questions"];
  // Answers are keyed by "q" and the question's ID, so an ID of 41 gives "q41". The IDs are known
  // only from a reply, hence the detour through the published quiz.
  const std::string q1 = "q" + std::to_string(qs[0]["id"].get<int64_t>());
  const std::string q2 = "q" + std::to_string(qs[1]["id"].get<int64_t>());

  json m = t1.ReadType("lesson.class_quiz");
  // ReadType passes over messages of other types, and a null result means that none of this type
  // came.
  ASSERT_FALSE(m.is_null());
  EXPECT_EQ(m["payload"]["action"], "publish");
  EXPECT_EQ(m["payload"]["target_seat_nos"], json({"01", "03"}));
  EXPECT_EQ(m["payload"]["quiz"]["id"], quiz);
  // The same publish gave the teacher the answers; the copy for terminals must have them taken out
  // of all its questions.
  for (const auto& q : m["payload"]["quiz"]["questions"]) {
    EXPECT_FALSE(q.contains("standard_answer")) << q.dump();
  }

  // The seat's quiz, without answers before the seat submits.
  const std::string dev1 = room.devices[0];
  json got = Get("/api/v1/device/class-quiz", TerminalHeaders(dev1)).Json();
  EXPECT_EQ(got["quiz"]["id"], quiz);
  EXPECT_FALSE(got["quiz"]["questions"][0].contains("standard_answer"));
  EXPECT_TRUE(got["response"].is_null());

  // Seat 02 is not a target.
  const std::string qpath = "/api/v1/device/class-quiz/" + std::to_string(quiz);
  // To an untargeted seat the running quiz looks the same as no quiz at all.
  EXPECT_EQ(Get("/api/v1/device/class-quiz", TerminalHeaders(room.devices[1])).Json(), none);
  // Both writes must check the seat for themselves, since a terminal can name a quiz ID that it
  // was not given.
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"PUT", qpath}, {"POST", qpath + "/submit"}}) {
    HttpResult r =
        Send(method, path, {{"answers", json::object()}}, TerminalHeaders(room.devices[1]));
    EXPECT_EQ(r.status, 403) << method;
    EXPECT_EQ(Err(r), "quiz not assigned to this seat");
  }

  // Terminal refusals.
  EXPECT_EQ(Err(Get("/api/v1/device/class-quiz")), "missing device credentials");
  // With a device ID but an unacceptable token the request is forbidden; without either header it
  // counts as missing credentials.
  EXPECT_EQ(
      Get("/api/v1/device/class-quiz", {{"X-Device-ID", dev1}, {"Authorization", "x"}}).status,
      403);
  HttpResult no_answers = Put(qpath, json::object(), TerminalHeaders(dev1));
  EXPECT_EQ(no_answers.status, 400);
  // Only absence is refused: an empty answers object is accepted below as a first draft.
  EXPECT_EQ(Err(no_answers),
            "Key: 'answers' Error:Field validation for 'answers' failed on the 'required' tag");
  EXPECT_EQ(Put(qpath, {{"answers", "A"}}, TerminalHeaders(dev1)).status, 400);
  EXPECT_EQ(Err(Put("/api/v1/device/class-quiz/999999", {{"answers", json::object()}},
                    TerminalHeaders(dev1))),
            "quiz not found");
  EXPECT_EQ(Put("/api/v1/device/class-quiz/x", {{"answers", json::object()}}, TerminalHeaders(dev1))
                .status,
            404);

  // Draft, then submit (from the terminal's body ID), then a repeat.
  HttpResult d = Put(qpath, {{"answers", json::object()}}, TerminalHeaders(dev1));
  ASSERT_EQ(d.status, 200) << d.body;
  // The stored form wraps the answers and adds a version, so clients must read them one level
  // down.
  EXPECT_EQ(d.Json()["answers_json"], json::parse(R"({"answers":{},"version":1})"));
  EXPECT_EQ(d.Json()["status"], "draft");
  EXPECT_EQ(d.Json()["seat_no"], "01");
  // A second save goes to the same response; the submission below is compared with this ID.
  d = Put(qpath, {{"answers", {{q1, "A"}}}}, TerminalHeaders(dev1));
  EXPECT_EQ(d.Json()["answers_json"]["answers"][q1], "A");
  got = Get("/api/v1/device/class-quiz", TerminalHeaders(dev1)).Json();
  EXPECT_EQ(got["response"]["status"], "draft");
  // Saving a draft must not reveal the answers, or a seat could look them up and still change its
  // own.
  EXPECT_FALSE(got["quiz"]["questions"][0].contains("standard_answer"));

  // The device ID travels in the body here and only the token in a header. The first blank's
  // answer is padded with spaces and is still counted as right in the statistics.
  HttpResult sub = SendRaw(
      "POST", qpath + "/submit",
      json({{"device_id", dev1}, {"answers", {{q1, "B"}, {q2, {{"1", " 氧气 "}, {"2", "水"}}}}}})
          .dump(),
      "application/json", {{"Authorization", "Bearer tok-" + dev1}});
  ASSERT_EQ(sub.status, 200) << sub.body;
  const json first = sub.Json();
  EXPECT_EQ(first["status"], "submitted");
  // Submitting turns the draft into the submission instead of adding a second response.
  EXPECT_EQ(first["id"], d.Json()["id"]);
  EXPECT_TRUE(first.contains("submitted_at"));
  EXPECT_EQ(first["device_id"], dev1);
  // The repeat carries a different answer but gets 200 with the first submission unchanged, so a
  // terminal that lost the reply can send again without harm.
  HttpResult repeat = Post(qpath + "/submit", {{"answers", {{q1, "A"}}}}, TerminalHeaders(dev1));
  ASSERT_EQ(repeat.status, 200);
  EXPECT_EQ(repeat.Json()["answers_json"], first["answers_json"]);
  EXPECT_EQ(repeat.Json()["submitted_at"], first["submitted_at"]);
  HttpResult late = Put(qpath, {{"answers", {{q1, "A"}}}}, TerminalHeaders(dev1));
  // Unlike a repeated submit, a draft save after submission is an error and not a silent success.
  EXPECT_EQ(late.status, 409);
  EXPECT_EQ(Err(late), "already submitted");

  // Submitted: the seat now sees the standard answers.
  got = Get("/api/v1/device/class-quiz", TerminalHeaders(dev1)).Json();
  EXPECT_EQ(got["quiz"]["questions"][0]["standard_answer"], "B");
  EXPECT_EQ(got["response"]["status"], "submitted");

  // Seat 03 (no websocket) submits a wrong answer.
  ASSERT_EQ(Post(qpath + "/submit", {{"answers", {{q1, "氧气"}}}}, TerminalHeaders(room.devices[2]))
                .status,
            200);

  // Statistics: targets 01 and 03, both submitted.
  HttpResult st = Get(QuizPath(s, quiz, "/stats"));
  ASSERT_EQ(st.status, 200) << st.body;
  json stats = st.Json();
  EXPECT_EQ(stats["target_count"], 2);
  EXPECT_EQ(stats["submitted_count"], 2);
  EXPECT_EQ(stats["draft_count"], 0);
  // Rates are percentages, not fractions: two submissions for two targets give 100.
  EXPECT_EQ(stats["participation_rate"], 100);
  EXPECT_EQ(stats["quiz"]["questions"][0]["standard_answer"], "B");
  const json& s1 = stats["questions"][0];
  EXPECT_EQ(s1["response_count"], 2);
  EXPECT_EQ(s1["option_counts"], json({{"A", 1}, {"B", 1}}));
  EXPECT_EQ(s1["option_labels"], json({{"A", "氧气"}, {"B", ""}}));
  EXPECT_EQ(s1["correct_count"], 1);
  // Seat 01 chose B and seat 03 chose A, so one of two answers is right.
  EXPECT_EQ(s1["correct_rate"], 50);
  const json& s2 = stats["questions"][1];
  EXPECT_EQ(s2["response_count"], 1);
  // The rate is taken over the answers to this question, not over all submissions: seat 01 alone
  // answered, giving 1 of 1 and not 1 of 2.
  EXPECT_EQ(s2["correct_rate"], 100);
  // One response with two blanks yields two text answers, so this size can exceed response_count.
  EXPECT_EQ(s2["text_answers"].size(), 2u);
  EXPECT_FALSE(s2.contains("option_counts"));
  EXPECT_EQ(Err(Get(QuizPath(s + 100000, quiz, "/stats"))), "not found");

  HttpResult file = Get(QuizPath(s, quiz, "/stats/export.csv"));
  ASSERT_EQ(file.status, 200);
  EXPECT_EQ(file.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(file.headers.Get("Content-Disposition"),
            "attachment; filename=\"class_quiz_" + std::to_string(quiz) + "_stats.csv\"");
  // The file opens with the UTF-8 byte order mark and compares byte for byte, so line ends and the
  // blank line count too. Options appear by label, "氧气:1", but B has an empty label and falls back
  // to its key. Rates have one decimal.
  EXPECT_EQ(file.body,
            "\xEF\xBB\xBF"
            "测验标题,测一\n"
            "模式,test\n"
            "目标人数,2\n"
            "已提交,2\n"
            "参与率,100.0%\n"
            "\n"
            "题号,题型,题目,作答数,正确率,选项统计\n"
            "1,single_choice,空气中含量最多的气体,2,50.0%,\"氧气:1; B:1\"\n"  // ";" is quoted
            "2,fill_blank,填空,1,100.0%,\n");
  HttpResult missing = Get(QuizPath(s + 100000, quiz, "/stats/export.csv"));
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(Err(missing), "export failed");

  // Close: the same seats hear it, now with the answers; writes are refused and the quiz is gone.
  ASSERT_EQ(Post(QuizPath(s, quiz, "/close"), json::object(), teacher_).status, 200);
  m = t1.ReadType("lesson.class_quiz");
  ASSERT_FALSE(m.is_null());
  EXPECT_EQ(m["payload"]["action"], "close");
  EXPECT_EQ(m["payload"]["quiz"]["status"], "closed");
  // Once the quiz is closed nobody can answer any more, so the message may carry the answers that
  // the publish left out.
  EXPECT_EQ(m["payload"]["quiz"]["questions"][0]["standard_answer"], "B");
  // Seat 03 has already submitted, yet the text speaks of the quiz: its status is checked before
  // the seat's response.
  HttpResult shut = Put(qpath, {{"answers", json::object()}}, TerminalHeaders(room.devices[2]));
  EXPECT_EQ(shut.status, 409);
  EXPECT_EQ(Err(shut), "quiz is not active");
  // Seat 01's submission is no longer shown either; a closed quiz takes its response with it.
  EXPECT_EQ(Get("/api/v1/device/class-quiz", TerminalHeaders(dev1)).Json(), none);

  // A quiz for every seat reaches seat 02, whose first class-quiz message it is.
  const int64_t all = CreateQuiz(s, {{"title", "全班"}, {"questions", {Choice()}}});
  ASSERT_EQ(Post(QuizPath(s, all, "/publish"), json::object(), teacher_).status, 200);
  m = t2.ReadType("lesson.class_quiz");
  ASSERT_FALSE(m.is_null());
  // Had the first quiz's publish or close been sent to seat 02, ReadType would have returned that
  // message first, with the other ID.
  EXPECT_EQ(m["payload"]["quiz"]["id"], all);
  EXPECT_EQ(m["payload"]["target_seat_nos"], json::array());
  for (const json& skipped : t2.skipped()) EXPECT_NE(skipped["type"], "lesson.class_quiz");
  m = t1.ReadType("lesson.class_quiz");
  ASSERT_FALSE(m.is_null());
  EXPECT_EQ(m["payload"]["quiz"]["id"], all);
  // Without targets every seat is counted against the session's terminals.
  EXPECT_EQ(Get(QuizPath(s, all, "/stats")).Json()["target_count"], 3);
}

TEST_F(ClassQuizApi, TerminalOutsideARunningLesson) {
  const Classroom exam = MakeClassroom(
      {.name = "Quiz exam-term", .seat_nos = {"01"}, .prefix = "quiz", .type = "exam"});
  const std::string dev = exam.devices[0];
  // Reading in an exam is not an error, merely no quiz, while the writes below are refused.
  EXPECT_EQ(Get("/api/v1/device/class-quiz", TerminalHeaders(dev)).Json(),
            json({{"quiz", nullptr}, {"response", nullptr}}));
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"PUT", "/api/v1/device/class-quiz/1"},
           {"POST", "/api/v1/device/class-quiz/1/submit"}}) {
    // Quiz 1 was not created here; as on the teacher's side, the session is checked before the
    // quiz.
    HttpResult r = Send(method, path, {{"answers", json::object()}}, TerminalHeaders(dev));
    EXPECT_EQ(r.status, 409) << method;
    EXPECT_EQ(Err(r), "session is not a running lesson");
  }
  // No running session at all.
  Db().Exec("UPDATE sessions SET status = 'finished' WHERE id = $1", exam.session);
  HttpResult r = Get("/api/v1/device/class-quiz", TerminalHeaders(dev));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "no active session");
  // A terminal row without a seat.
  const Classroom bare = MakeClassroom({.name = "Quiz bare", .seat_nos = {"01"}, .prefix = "quiz"});
  // The terminal still belongs to the session, but without a seat there is nothing to match
  // against a quiz's targets.
  Db().Exec("UPDATE session_devices SET seat_id = NULL WHERE session_id = $1", bare.session);
  r = Get("/api/v1/device/class-quiz", TerminalHeaders(bare.devices[0]));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "device not bound to seat");
}

TEST_F(ClassQuizApi, AFailedStatementIsTheRoutesFailure) {
  const Classroom room = MakeClassroom({.name = "Quiz store"});
  const int64_t s = room.session;
  // Both quizzes must exist, and one must be published, before the table is taken away, since
  // these steps need it themselves.
  const int64_t draft = CreateQuiz(s, {{"title", "草稿"}, {"questions", {Choice()}}});
  const int64_t open = CreateQuiz(s, {{"title", "进行中"}, {"questions", {Choice()}}});
  ASSERT_EQ(Post(QuizPath(s, open, "/publish"), json::object(), teacher_).status, 200);
  // Not a refusal with the database's text (400): the route's failure.
  TableAway away(Db(), "session_class_quizzes");
  struct Case {
    std::string method;
    std::string path;
    json body;
    std::string error;
  };
  // These requests would succeed with the table in place: the draft has a question and can be
  // published, and the open quiz can be closed. A failure can therefore come only from the missing
  // table.
  for (const Case& c :
       {Case{"POST", QuizzesPath(s), {{"title", "新"}}, "create failed"},
        Case{"PUT", QuizPath(s, draft), {{"title", "改"}}, "update failed"},
        Case{"POST", QuizPath(s, draft, "/publish"), json::object(), "publish failed"},
        Case{"POST", QuizPath(s, open, "/close"), json::object(), "close failed"}}) {
    HttpResult r = Send(c.method, c.path, c.body, teacher_);
    // The same routes refuse bad requests with 400 or 409, so 500 with a fixed text per route
    // keeps the two apart for the client.
    EXPECT_EQ(r.status, 500) << c.method << " " << c.path;
    EXPECT_EQ(Err(r), c.error) << c.method << " " << c.path;
  }
}

}  // namespace
}  // namespace orvella::testing
