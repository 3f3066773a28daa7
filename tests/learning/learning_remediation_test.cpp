// Remediation of a weak curriculum node over HTTP: the node's experiments for the class, the
// remedial states, and a published class quiz in the class's running lesson or in a lesson the
// request opens in a free room.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/questionbanks/question_pool.h"
#include "internal/repository/questionbanks/question_tags.h"
#include "internal/repository/roster/semesters.h"
#include "internal/repository/roster/teacher_org.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/learning_rows.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Each request in this suite is a POST to this one route; the tests differ only in the JSON body
// and in who sends it.
constexpr char kAssign[] = "/api/v1/org/learning/assign-remediation";

// Fixture with one class of three students and one knowledge point that has two experiments.
// Body() builds a valid request for that pair, RunningLesson() supplies the lesson a quiz can land
// in, and the query helpers read back what the request wrote.
class LearningRemediationAPI : public ServerSuite {
 protected:
  void SetUp() override {
    // One test's pool and bank questions stay its own.
    Db().Exec("DELETE FROM question_pool_items");
    // The tests expect exact counts and sources, such as three questions from "template". An item
    // left here by another test would change both.
    Db().Exec("DELETE FROM question_bank_items");
    rows_ = SeedLearningRows(Db(), 3);
    // Class names are matched by containment: each test's class gets a name of its own.
    class_name_ = "补救班" + std::to_string(rows_.klass) + "号";
    // Grade and name are separate columns because a lesson is matched on both; the tests vary each
    // of them on the lesson's side.
    Db().Exec("UPDATE org_classes SET grade = '初二', name = $2 WHERE id = $1", rows_.klass,
              class_name_);
    // exp_a_ is handed to the knowledge point's seeder and exp_b_ is linked by hand with sort
    // order 20. The replies are expected to list them in that order.
    exp_a_ = SeedExperiment(Store(), {.name = "伏安法测电阻"});
    exp_b_ = SeedExperiment(Store(), {.name = "串联电路"});
    kp_ = SeedKnowledgePoint(Db(), rows_, "欧姆定律", rows_.sections[0], exp_a_);
    Db().Exec(
        "INSERT INTO curriculum_kp_experiments (knowledge_point_id, experiment_id,"
        " sort_order) VALUES ($1, $2, 20)",
        kp_, exp_b_);
  }
  // A valid request for the seeded class and node. Keys in `extra` replace the defaults or add to
  // them, so Body({{"node_id", 0}}) keeps the class, textbook and node type and spoils just the
  // node.
  json Body(json extra = json::object()) {
    json b = {{"org_class_id", rows_.klass},
              {"textbook_id", rows_.textbook},
              {"node_type", "knowledge_point"},
              {"node_id", kp_}};
    b.update(extra);
    return b;
  }
  // A running lesson in a new room, with the given grade and class name.
  int64_t RunningLesson(const std::string& grade, const std::string& class_name) {
    // The room's name is built from the class name. The session is created first and then started
    // by its id, because a lesson that is merely created is not yet a running one.
    repository::CreateSessionInput in;
    in.title = "进行中";
    in.experiment_id = exp_a_;
    in.lab_id = SeedLab(Store(), "实验室" + class_name);
    in.grade = grade;
    in.class_name = class_name;
    in.session_type = "lesson";
    const int64_t id = repository::CreateSession(Store(), in).id;
    repository::StartSessionWithOptions(Store(), id, false);
    return id;
  }
  // A quiz of five questions from `source`, published in the running lesson.
  json QuizInRunningLesson(int64_t lesson, const std::string& source, json extra = json::object()) {
    // These two keys are set last and win over the caller's, so the reply is about the quiz alone
    // and assigns no experiments.
    extra.update({{"assign_experiment", false}, {"publish_quiz", true}});
    HttpResult r = Post(kAssign, Body(extra));
    // EXPECT rather than ASSERT: a fatal gtest assertion needs a function that returns void, and
    // this one returns the reply.
    EXPECT_EQ(r.status, 200) << r.body;
    const json got = json::parse(r.body);
    EXPECT_EQ(got["quiz_session_id"], lesson) << r.body;
    EXPECT_EQ(got["quiz_source"], source);
    // The note is fixed at five questions, so a caller has to seed enough pool or bank items to
    // reach five, with templates filling the gap where they are expected.
    EXPECT_EQ(got["quiz_note"], "已在进行中课次发布随堂测（5 题，来源 " + source + "）");
    return got;
  }
  // sort order, type, title, options and answer of the reply's quiz, in order.
  pg::Result QuizQuestions(const json& reply) {
    // The answer is cast to text so that it can be parsed as JSON by the caller. A reply without
    // quiz_id asks for quiz 0, and the caller's check of the row count then reports the failure.
    return Db().Query(
        "SELECT sort_order, question_type, title, options_json, standard_answer::text"
        " FROM session_class_quiz_questions WHERE quiz_id = $1 ORDER BY sort_order",
        reply.value("quiz_id", int64_t{0}));
  }
  // Binds exactly one argument, so the SQL must use $1. A query with nothing to filter by passes a
  // condition such as `$1 > 0` with 1.
  int64_t Scalar(const std::string& sql, int64_t arg) {
    return Db().QueryRow(sql, arg)[0].as<int64_t>();
  }
  LearningRows rows_;
  std::string class_name_;
  // Filled by SetUp for each test, since gtest builds a new fixture object every time.
  int64_t exp_a_ = 0, exp_b_ = 0, kp_ = 0;
};

TEST_F(LearningRemediationAPI, RefusalsOfTheRequest) {
  // A second class that teacher_ has no assignment for; it serves the scope case and the check
  // that nothing was written.
  const LearningRows other = SeedLearningRows(Db(), 1);
  struct Case {
    std::string name;
    json body;
    httpclient::Headers as;
    int status;
    std::string error;
  };
  // The first three cases run as the administrator, so the body alone causes the refusal; the last
  // has a valid body and fails on the teacher's scope. An id of 0 is reported like a missing
  // field, while -1 passes that check and gets a different message.
  const std::vector<Case> cases = {
      {"unit node", Body({{"node_type", "unit"}}), admin_, 400, "invalid learning node"},
      {"node 0", Body({{"node_id", 0}}), admin_, 400,
       "Key: 'node_id' Error:Field validation for 'node_id' failed on the 'required' tag"},
      {"negative class", Body({{"org_class_id", -1}}), admin_, 400, "class/textbook/node required"},
      {"outside the teaching scope", Body({{"org_class_id", other.klass}}), teacher_, 403,
       "class not in teaching scope"},
  };
  for (const Case& c : cases) {
    HttpResult r = Post(kAssign, c.body, c.as);
    EXPECT_EQ(r.status, c.status) << c.name << " " << r.body;
    EXPECT_EQ(Err(r), c.error) << c.name;
  }
  // The scope case names this class with a body that is otherwise valid, so a row here would mean
  // the assignment was written before the scope was checked.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM class_experiment_assignments WHERE org_class_id = $1",
                   other.klass),
            0);
}

TEST_F(LearningRemediationAPI, TeacherAssignsExperimentsStatesAndAQuizInTheRunningLesson) {
  // Puts the class into the teacher's scope. Without it the requests below would end in the 403 of
  // the refusals test.
  repository::AddTeacherOrgAssignment(Store(), teacher_id_, 0, 0, rows_.klass, "class", "");
  // The states are looked up under the new semester's id further down. With the other semesters
  // gone, the request has no other one to choose.
  Db().Exec("DELETE FROM school_semesters");
  const int64_t semester =
      repository::CreateSchoolSemester(Store(), "2026 秋", std::chrono::system_clock::now(),
                                       std::chrono::system_clock::now(), true)
          .id;
  // A stored "mastered" state is replaced: remediation lowers it.
  Db().Exec(
      "INSERT INTO student_learning_states (org_class_id, org_student_id, textbook_id,"
      " semester_id, node_type, node_id, status) VALUES ($1, $2, $3, $4,"
      " 'knowledge_point', $5, 'mastered')",
      rows_.klass, rows_.students[0], rows_.textbook, semester, kp_);
  // An inactive student is not marked.
  Db().Exec("UPDATE org_students SET is_active = false WHERE id = $1", rows_.students[2]);
  // The lesson's class name wraps the real one in the grade and a suffix, so an exact comparison
  // would miss this lesson and containment finds it.
  const int64_t lesson = RunningLesson("初二", "初二" + class_name_ + "（物理）");

  // The title of two spaces counts as no title; the stored quiz is checked below for the default
  // one.
  HttpResult r =
      Post(kAssign, Body({{"mark_remedial", true}, {"publish_quiz", true}, {"quiz_title", "  "}}),
           teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // ordered_json keeps the keys as they arrive and compares them in order, so the comparison with
  // `want` pins the order of the keys as well as their values.
  const nlohmann::ordered_json got = nlohmann::ordered_json::parse(r.body);
  const int64_t quiz = got.value("quiz_id", int64_t{0});
  ASSERT_GT(quiz, 0) << r.body;
  // Two of the three students are active, hence remedial_students 2. Pool and bank are empty, so
  // the quiz consists of the three templates. lesson_class is the class's own name, not the longer
  // name stored on the lesson.
  const nlohmann::ordered_json want = {
      {"assigned_experiments", 2},
      {"remedial_students", 2},
      {"experiment_ids", {exp_a_, exp_b_}},
      {"quiz_session_id", lesson},
      {"quiz_id", quiz},
      {"quiz_published", true},
      {"quiz_note", "已在进行中课次发布随堂测（3 题，来源 template）"},
      {"quiz_source", "template"},
      {"quiz_question_count", 3},
      {"lesson_grade", "初二"},
      {"lesson_class", class_name_},
      {"lesson_experiment_id", exp_a_},
  };
  EXPECT_EQ(got, want);

  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM class_experiment_assignments WHERE org_class_id = $1"
                   " AND remark = '学情补救布置'",
                   rows_.klass),
            2);
  // Two rows mean the seeded "mastered" row was changed in place: a second row for that student
  // would make three, and so would marking the inactive one.
  pg::Result states = Db().Query(
      "SELECT org_student_id, status, source FROM student_learning_states"
      " WHERE node_id = $1 AND semester_id = $2 ORDER BY org_student_id",
      kp_, semester);
  ASSERT_EQ(states.size(), 2u);
  for (const pg::Row& s : states) {
    EXPECT_EQ(s[1].as<std::string>(), "remedial");
    EXPECT_EQ(s[2].as<std::string>(), "system");
  }
  // One event for each marked student, so the inactive student has none either.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM learning_evidence_events WHERE node_id = $1"
                   " AND title = '薄弱补救布置'",
                   kp_),
            2);
  pg::Row q = Db().QueryRow(
      "SELECT title, mode, status, published_at IS NOT NULL FROM session_class_quizzes"
      " WHERE id = $1",
      quiz);
  EXPECT_EQ(q[0].as<std::string>(), "学情补救随堂测");
  EXPECT_EQ(q[1].as<std::string>(), "test");
  EXPECT_EQ(q[2].as<std::string>(), "active");
  EXPECT_TRUE(q[3].as<bool>());
  pg::Result questions = Db().Query(
      "SELECT title FROM session_class_quiz_questions WHERE quiz_id = $1 ORDER BY sort_order",
      quiz);
  ASSERT_EQ(questions.size(), 3u);
  // The first template carries the node's path: the chapter text, a slash, then the knowledge
  // point's name.
  EXPECT_EQ(questions[0][0].as<std::string>(),
            "关于「第十八章 电功率 / 欧姆定律」，我已能独立完成相关实验/练习。");

  // Again, without assigning: nothing new is assigned, the node's experiments are still listed.
  r = Post(kAssign, Body({{"assign_experiment", false}}), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // The whole reply is compared, so a request without a quiz must answer with no quiz or lesson
  // keys except quiz_published.
  EXPECT_EQ(json::parse(r.body), json({{"assigned_experiments", 0},
                                       {"remedial_students", 0},
                                       {"experiment_ids", {exp_a_, exp_b_}},
                                       {"quiz_published", false}}));
  // Assigning again counts only what is new.
  r = Post(kAssign, Body({{"experiment_ids", {exp_b_, exp_a_, 0}}}), teacher_);
  EXPECT_EQ(json::parse(r.body)["assigned_experiments"], 0) << r.body;
  // Ids given in the request take the place of the node's own list and come back as sent, in their
  // order and with the 0. Both real experiments were assigned before and the 0 adds nothing, hence
  // the count of 0 above.
  EXPECT_EQ(json::parse(r.body)["experiment_ids"], json({exp_b_, exp_a_, 0}));
}

TEST_F(LearningRemediationAPI, PoolQuestionsComeFirstAndTemplatesComplete) {
  // The tag's name is part of the node's path "第十八章 电功率 / 欧姆定律", which is what ties the two items
  // to this node.
  const int64_t tag = repository::CreateQuestionTag(Store(), "电功率", "physics", "", 0).id;
  for (const char* title : {"电功率的单位", "电功率的计算"}) {
    repository::QuestionPoolItemInput in;
    in.subject = "physics";
    in.question_type = "single_choice";
    in.title = title;
    in.status = "enabled";
    // Option ids and the answer are numbers here. The quiz is expected to hold them as strings:
    // keys "1" and "2", answer "1".
    in.body_json =
        R"({"card_questions":[{"options":[{"id":1,"content":"瓦特"},{"id":2,"content":"焦耳"}],"standard_answer":1}]})";
    in.tag_ids = std::vector<int64_t>{tag};
    // A new item starts as a draft; the edit enables it.
    const int64_t id = repository::CreateQuestionPoolItem(Store(), admin_id_, in).id;
    repository::UpdateQuestionPoolItem(Store(), id, in);
  }
  const int64_t lesson = RunningLesson("初二年级", class_name_);  // the grade is contained
  // Two pool questions and three templates make the five. The title has a space on each side and
  // is expected back trimmed.
  const json got =
      QuizInRunningLesson(lesson, "question_pool+template", {{"quiz_title", " 补救测验 "}});
  pg::Result questions = QuizQuestions(got);
  ASSERT_EQ(questions.size(), 5u);
  EXPECT_EQ(questions[0][2].as<std::string>(), "电功率的计算");  // newest first
  EXPECT_EQ(json::parse(questions[0][3].as<std::string>()),
            json::parse(R"([{"key":"1","label":"瓦特"},{"key":"2","label":"焦耳"}])"));
  EXPECT_EQ(json::parse(questions[0][4].as<std::string>()), json("1"));
  // Sort order starts at 1 and runs on from the pool questions into the templates, so the third
  // question, the first template, has 3.
  EXPECT_EQ(questions[2][0].as<int>(), 3);
  EXPECT_EQ(questions[2][2].as<std::string>(),
            "关于「第十八章 电功率 / 欧姆定律」，我已能独立完成相关实验/练习。");
  EXPECT_EQ(Db().QueryRow("SELECT title FROM session_class_quizzes WHERE id = $1",
                          got["quiz_id"].get<int64_t>())[0]
                .as<std::string>(),
            "补救测验");
}

TEST_F(LearningRemediationAPI, WithoutARunningLessonTheQuizWaitsOrALessonIsOpened) {
  // No lesson and no opening: the quiz is skipped.
  HttpResult r = Post(kAssign, Body({{"assign_experiment", false}, {"publish_quiz", true}}));
  // A quiz that finds no lesson is not an error: the request still succeeds, and need_open_lesson
  // tells the client what is lacking.
  ASSERT_EQ(r.status, 200) << r.body;
  json got = json::parse(r.body);
  EXPECT_EQ(got["quiz_published"], false);
  EXPECT_EQ(got["need_open_lesson"], true);
  EXPECT_EQ(got["quiz_note"], "未找到匹配的进行中课次");
  EXPECT_FALSE(got.contains("quiz_id"));

  // A free room: a 45-minute lesson is opened, started, and the quiz goes there.
  const int64_t free_lab = SeedLab(Store(), "空闲实验室");
  // The request names exp_b_ alone. The node's list starts with exp_a_, so the opened lesson shows
  // which of the two lists it was taken from.
  r = Post(kAssign, Body({{"assign_experiment", false},
                          {"publish_quiz", true},
                          {"auto_open_lesson", true},
                          {"lab_id", free_lab},
                          {"experiment_ids", {exp_b_}}}));
  ASSERT_EQ(r.status, 200) << r.body;
  got = json::parse(r.body);
  const int64_t opened = got.value("opened_session_id", int64_t{0});
  ASSERT_GT(opened, 0) << r.body;
  EXPECT_EQ(got["quiz_session_id"], opened);
  EXPECT_EQ(got["quiz_published"], true);
  EXPECT_FALSE(got.contains("need_open_lesson"));
  EXPECT_EQ(got["quiz_note"], "已自动开课并发布随堂测（3 题，来源 template）");
  EXPECT_EQ(got["lesson_experiment_id"], exp_b_);
  pg::Row s = Db().QueryRow(
      "SELECT title, status, session_type, duration_minutes, lab_id, experiment_id, grade,"
      " class_name, teacher_user_id FROM sessions WHERE id = $1",
      opened);
  EXPECT_EQ(s[0].as<std::string>(), "补救课·初二" + class_name_);
  EXPECT_EQ(s[1].as<std::string>(), "running");
  EXPECT_EQ(s[2].as<std::string>(), "lesson");
  EXPECT_EQ(s[3].as<int>(), 45);
  EXPECT_EQ(s[4].as<int64_t>(), free_lab);
  EXPECT_EQ(s[5].as<int64_t>(), exp_b_);
  // The lesson belongs to the user who sent the request, here the administrator, as no teacher is
  // named in the body.
  EXPECT_EQ(s[8].as<int64_t>(), admin_id_);

  // That lesson now runs for the class: the next quiz goes there without opening another.
  r = Post(kAssign, Body({{"assign_experiment", false},
                          {"publish_quiz", true},
                          {"auto_open_lesson", true},
                          {"lab_id", free_lab}}));
  got = json::parse(r.body);
  // The room is occupied by the first lesson now, so an attempt to open another would be refused.
  // Getting the same session back shows that the running lesson is looked for first.
  EXPECT_EQ(got["quiz_session_id"], opened) << r.body;
  EXPECT_FALSE(got.contains("opened_session_id"));
}

TEST_F(LearningRemediationAPI, ALessonWhoseStartIsRefusedIsRemoved) {
  // The classroom comes with a session already running in its room, which the checks at the end
  // rely on.
  const Classroom busy = MakeClassroom({.name = "忙碌实验室", .seats = 1});
  struct Case {
    std::string name;
    json extra;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"busy room", {{"lab_id", busy.lab}}, "自动开课失败：lab already has a running session"},
      {"missing room", {{"lab_id", 99999999}}, "自动开课失败：not found"},
  };
  for (const Case& c : cases) {
    json extra = {{"assign_experiment", false}, {"publish_quiz", true}, {"auto_open_lesson", true}};
    extra.update(c.extra);
    // The whole table is counted because the missing room has no sessions to filter by. `$1 > 0`
    // is true for each row and just uses up the argument Scalar() binds.
    const int64_t before = Scalar("SELECT COUNT(*) FROM sessions WHERE $1 > 0", 1);
    HttpResult r = Post(kAssign, Body(extra));
    // A failed opening does not fail the request; the reason follows the fixed prefix in
    // quiz_note.
    ASSERT_EQ(r.status, 200) << c.name << " " << r.body;
    const json got = json::parse(r.body);
    EXPECT_EQ(got["need_open_lesson"], true) << c.name;
    EXPECT_EQ(got["quiz_note"], c.note) << c.name;
    EXPECT_EQ(got["quiz_published"], false) << c.name;
    EXPECT_FALSE(got.contains("opened_session_id")) << c.name;
    // An equal count shows that no session created for the attempt stays behind when it cannot be
    // started.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sessions WHERE $1 > 0", 1), before) << c.name;
  }
  // The lesson that was in the way must go on undisturbed, and the room must still have just that
  // one.
  EXPECT_EQ(
      Db().QueryRow("SELECT status FROM sessions WHERE id = $1", busy.session)[0].as<std::string>(),
      "running");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sessions WHERE lab_id = $1", busy.lab), 1);
}

TEST_F(LearningRemediationAPI, TheNodesExperimentsInLinkOrderAtMostEight) {
  // Ten links to a knowledge point, their sort order the reverse of their creation.
  const int64_t kp = SeedKnowledgePoint(Db(), rows_, "焦耳定律实验", rows_.sections[2], 0);
  std::vector<int64_t> by_order;
  for (int i = 0; i < 10; ++i) {
    const int64_t e = SeedExperiment(Store(), {.name = "链接" + std::to_string(i)});
    Db().Exec(
        "INSERT INTO curriculum_kp_experiments (knowledge_point_id, experiment_id,"
        " sort_order) VALUES ($1, $2, $3)",
        kp, e, 100 - i);
    // Link i gets sort order 100 - i, so the newest link has the lowest. Putting each at the front
    // keeps the list in ascending sort order.
    by_order.insert(by_order.begin(), e);
  }
  // Keeps links 9 down to 2, with sort orders 91 to 98; links 1 and 0, with 99 and 100, fall off
  // the end.
  by_order.resize(8);
  HttpResult r = Post(kAssign, Body({{"node_id", kp}, {"assign_experiment", false}}));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body)["experiment_ids"], json(by_order));

  // A section: the pairs of its knowledge points and of its unit's knowledge points without a
  // section, by experiment; one experiment through two knowledge points is listed twice.
  const int64_t loose = SeedKnowledgePoint(Db(), rows_, "单元知识点", 0, exp_b_);
  // A second knowledge point in the same section and a third in another one. The third links
  // exp_a_, so including it by mistake would list exp_a_ twice.
  SeedKnowledgePoint(Db(), rows_, "第二个", rows_.sections[0], exp_b_);
  SeedKnowledgePoint(Db(), rows_, "别节", rows_.sections[1], exp_a_);
  (void)loose;
  r = Post(kAssign, Body({{"node_type", "section"},
                          {"node_id", rows_.sections[0]},
                          {"assign_experiment", false}}));
  ASSERT_EQ(r.status, 200) << r.body;
  // exp_a_ and the first exp_b_ come from the fixture's knowledge point, the other two from the
  // one without a section and from "第二个". The ten links made above sit in another section and stay
  // out.
  EXPECT_EQ(json::parse(r.body)["experiment_ids"], json({exp_a_, exp_b_, exp_b_, exp_b_}));
}

TEST_F(LearningRemediationAPI, BankItemsFollowThePoolQuestions) {
  const int64_t tag = repository::CreateQuestionTag(Store(), "欧姆定律", "physics", "", 0).id;
  for (int i = 0; i < 3; ++i) {
    // The items get no body. The quiz is still expected to show the two fixed options and the
    // answer "true" for this type.
    repository::QuestionPoolItemInput in;
    in.subject = "physics";
    in.question_type = "true_false";
    in.title = "欧姆定律判断" + std::to_string(i);
    in.status = "enabled";
    in.tag_ids = std::vector<int64_t>{tag};
    const int64_t id = repository::CreateQuestionPoolItem(Store(), admin_id_, in).id;
    repository::UpdateQuestionPoolItem(Store(), id, in);
  }
  // The bank search takes the first keyword, "第十八章"; an essay item is not objective.
  const int64_t bank = Db().QueryRow(
                               "INSERT INTO question_banks (name) VALUES ('补救题库')"
                               " RETURNING id")[0]
                           .as<int64_t>();
  // The essay item has the keyword too, so its type alone keeps it out. Two bank items remain, and
  // with the three pool items they make five without a template.
  for (const char* type : {"single_choice", "essay", "fill_blank"}) {
    Db().Exec(
        "INSERT INTO question_bank_items (bank_id, question_type, title) VALUES ($1, $2,"
        " $3)",
        bank, std::string(type), std::string("第十八章 ") + type);
  }
  const int64_t lesson = RunningLesson("初二", class_name_);
  // The expected source names the bank alone, although three pool questions come before its items.
  pg::Result questions = QuizQuestions(QuizInRunningLesson(lesson, "question_bank"));
  ASSERT_EQ(questions.size(), 5u);
  EXPECT_EQ(questions[0][2].as<std::string>(), "欧姆定律判断2");
  EXPECT_EQ(questions[0][1].as<std::string>(), "true_false");
  EXPECT_EQ(json::parse(questions[0][3].as<std::string>()),
            json::parse(R"([{"key":"true","label":"正确"},{"key":"false","label":"错误"}])"));
  EXPECT_EQ(json::parse(questions[0][4].as<std::string>()), json("true"));
  // Bank items are also taken newest first: fill_blank was inserted last, the essay is passed
  // over, and single_choice follows.
  EXPECT_EQ(questions[3][2].as<std::string>(), "第十八章 fill_blank");
  EXPECT_EQ(questions[4][2].as<std::string>(), "第十八章 single_choice");
}

}  // namespace
}  // namespace orvella::testing
