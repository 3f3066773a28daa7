// Step events of a lesson recorded on the terminal's submission over HTTP: step flow quizzes
// graded once per flow item, step hints charged once per step and kind, demo autoplay charged once
// per video, their refusals, and concurrent reports of one terminal losing no charge.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

constexpr char kSteps[] = R"([
  {"order":0,"title":"s1","flash_hint_text":"看这里","flash_deduct_score":0.5,
   "operation_hint_text":"这样做","view_hint_deduct_score":1.25},
  {"order":0,"title":"s2","flash_hint_text":"f2","flash_deduct_score":0.5,
   "operation_hint_text":"o2","view_hint_deduct_score":2},
  {"order":0,"title":"s3","flash_hint_text":"  ","flash_deduct_score":3,
   "operation_hint_text":"o3","view_hint_deduct_score":0}])";

constexpr char kMedia[] = R"({"demo_autoplay_enabled":true,"demo_videos":[
  {"id":"v1","title":" 演示一 ","autoplay_deduct_score":1.5,"object_key":"experiments/1/demo-videos/a.mp4"},
  {"id":"v2","title":"free"},
  {"id":"v3","autoplay_deduct_score":0.25}]})";

constexpr char kFlow[] = R"({"items":[
  {"id":"q1","type":"quiz","step_order":2,"sort_order":1,"trigger":"on_enter","title":"进入测验",
   "questions":[
     {"id":"a","question_type":"single_choice","title":"A?","options":[{"key":"A","label":"x"},{"key":"B","label":"y"}],"standard_answer":"B","score":2},
     {"id":" b ","question_type":"single_choice","title":"B?","options":[{"key":"A","label":"x"},{"key":"B","label":"y"}],"standard_answer":"A","score":3},
     {"id":"c","question_type":"essay","title":"C?","score":4},
     {"id":"  ","question_type":"single_choice","title":"skipped","standard_answer":"A","score":9}]},
  {"id":"q2","type":"quiz","step_order":3,"trigger":"on_complete","title":"完成",
   "questions":[{"id":"t","question_type":"true_false","title":"T?","standard_answer":"true","score":0.125}]},
  {"id":"q3","type":"quiz","step_order":1,"trigger":"on_enter","questions":[
     {"id":"x","question_type":"fill_blank","title":"X","standard_answer":"y","score":1}]},
  {"id":"blank-trigger","type":"quiz","trigger":"","questions":[{"id":"a","question_type":"essay","title":"a"}]},
  {"id":"other-trigger","type":"quiz","trigger":"on_exit","questions":[{"id":"a","question_type":"essay","title":"a"}]},
  {"id":"note","type":"note","trigger":"on_enter","content":"read","questions":[{"id":"a","question_type":"essay","title":"a"}]},
  {"id":"empty","type":"quiz","trigger":"on_enter","questions":[]}]})";

class StepEventsApi : public ServerSuite {
 protected:
  static int64_t Experiment(const std::string& media = kMedia) {
    return SeedExperiment(Store(), {.name = "Flow",
                                    .subject = "",
                                    .steps_json = kSteps,
                                    .media_json = media,
                                    .flow_json = kFlow});
  }
  struct Room {
    int64_t session = 0;
    std::string device;
  };
  // A running session of the given kind in a new room whose one seat holds a registered terminal,
  // taking part unless `join` is off; experiment 0 for none.
  static Room MakeRoom(const std::string& tag, const std::string& type = "lesson",
                       std::optional<int64_t> experiment = std::nullopt, bool join = true) {
    const Classroom c =
        MakeClassroom({.name = "Steps " + tag,
                       .seat_nos = {"01"},
                       .terminals = join,
                       .prefix = "steps",
                       .experiment_id = experiment.value_or(0) > 0 ? *experiment : Experiment(),
                       .type = type});
    Room r{c.session, join ? c.devices[0] : TerminalID("steps", tag)};
    if (!join) RegisterTerminal(Store(), r.device, c.seats[0]);  // after the start: not in it
    if (experiment == 0) {
      // A lesson without experiment, which the lifecycle refuses: written straight.
      Db().Exec("UPDATE sessions SET experiment_id = NULL WHERE id = $1", c.session);
    }
    return r;
  }
  static int64_t Submissions(int64_t session) {
    return Db()
        .QueryRow("SELECT count(*) FROM submissions WHERE session_id = $1", session)[0]
        .as<int64_t>();
  }
  // The submission's usage column as JSON and its total.
  static std::pair<json, double> Column(int64_t session, const std::string& col,
                                        const std::string& total) {
    auto row = Db().QueryRow(
        "SELECT " + col + "::text, " + total + " FROM submissions WHERE session_id = $1", session);
    return {row[0].is_null() ? json() : json::parse(row[0].as<std::string>()), row[1].as<double>()};
  }
  static HttpResult Quiz(const Room& r, const std::string& item, const json& answers) {
    return Post("/api/v1/device/step-flow-quizzes", {{"flow_item_id", item}, {"answers", answers}},
                TerminalHeaders(r.device));
  }
  static HttpResult Hint(const Room& r, int64_t step, const std::string& event) {
    return Post("/api/v1/device/step-hints", {{"step_order", step}, {"event", event}},
                TerminalHeaders(r.device));
  }
  static HttpResult Autoplay(const Room& r, const std::string& video) {
    return Post("/api/v1/device/demo-autoplay", {{"video_id", video}}, TerminalHeaders(r.device));
  }
};

TEST_F(StepEventsApi, FlowQuizGradedAndRecordedOnce) {
  const Room r = MakeRoom("quiz");
  HttpResult res = Quiz(r, " q1 ", {{"a", "B"}, {"b", "B"}, {"c", "长答案"}});
  ASSERT_EQ(res.status, 200) << res.body;
  const json want = json::parse(R"({"item":{"flow_item_id":"q1","step_order":2,"trigger":"on_enter",
    "title":"进入测验","answers":[
      {"question_id":"a","user_answer":"B","score":2,"max_score":2,"correct":true},
      {"question_id":"b","user_answer":"B","score":0,"max_score":3,"correct":false},
      {"question_id":"c","user_answer":"长答案","score":0,"max_score":4}],
    "score_total":2,"max_score":9},"step_flow_quiz_score_total":2})");
  EXPECT_EQ(res.Json(), want);

  // The first answers are final: other answers give the first record, and no event.
  res = Quiz(r, "q1", {{"a", "A"}, {"b", "A"}});
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.Json(), want);

  // A true_false question without options takes 正确; 0.125 rounds to 0.13; a question left out
  // has no user_answer.
  res = Quiz(r, "q2", {{"t", "正确"}});
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.Json()["item"]["score_total"], 0.13);
  EXPECT_EQ(res.Json()["step_flow_quiz_score_total"], 2.13);
  res = Quiz(r, "q3", json::object());
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.Json()["item"]["answers"],
            json::parse(R"([{"question_id":"x","score":0,"max_score":1,"correct":false}])"));

  auto [usage, total] = Column(r.session, "step_flow_quiz_usage", "step_flow_quiz_score_total");
  ASSERT_EQ(usage.size(), 3u);
  EXPECT_EQ(usage[0], want["item"]);
  EXPECT_EQ(usage[1]["flow_item_id"], "q2");
  EXPECT_EQ(total, 2.13);
  const auto events = SessionEvents(r.session, "step_flow_quiz_submitted");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], json({{"device_id", r.device},
                             {"flow_item_id", "q1"},
                             {"step_order", 2},
                             {"trigger", "on_enter"},
                             {"score_total", 2},
                             {"max_score", 9}}));
}

TEST_F(StepEventsApi, FlowQuizRefusals) {
  const Room r = MakeRoom("quiz-bad");
  for (const char* item :
       {"blank-trigger", "other-trigger", "note", "empty", "unknown", "Q1", "   "}) {
    HttpResult res = Quiz(r, item, json::object());
    EXPECT_EQ(res.status, 400) << item;
    EXPECT_EQ(Err(res), "invalid flow quiz") << item;
  }
  struct Bad {
    json body;
    std::string error;
  };
  const std::vector<Bad> bad = {
      {{{"answers", json::object()}},
       "Key: 'flow_item_id' Error:Field validation for 'flow_item_id' failed on the 'required' "
       "tag"},
      {{{"flow_item_id", "q1"}},
       "Key: 'answers' Error:Field validation for 'answers' failed on the 'required' tag"},
      {{{"flow_item_id", "q1"}, {"answers", nullptr}},
       "Key: 'answers' Error:Field validation for 'answers' failed on the 'required' tag"},
      {{{"flow_item_id", "q1"}, {"answers", "B"}},
       "json: cannot unmarshal string into field answers of type map[string]any"},
  };
  for (const Bad& b : bad) {
    HttpResult res = Post("/api/v1/device/step-flow-quizzes", b.body, TerminalHeaders(r.device));
    EXPECT_EQ(res.status, 400) << b.body.dump();
    EXPECT_EQ(Err(res), b.error);
  }
  EXPECT_EQ(Submissions(r.session), 0);  // refusals create no submission

  const Room exam = MakeRoom("quiz-exam", "exam");
  HttpResult res = Quiz(exam, "q1", json::object());
  EXPECT_EQ(res.status, 409);
  EXPECT_EQ(Err(res), "step flow quiz not available for exam sessions");
  const Room none = MakeRoom("quiz-none", "lesson", std::nullopt, false);
  res = Quiz(none, "q1", json::object());
  EXPECT_EQ(res.status, 409);
  EXPECT_EQ(Err(res), "no active session");
  const Room bare = MakeRoom("quiz-bare", "lesson", int64_t{0});
  res = Quiz(bare, "q1", json::object());
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(Err(res), "record failed");
  res = Post("/api/v1/device/step-flow-quizzes",
             {{"flow_item_id", "q1"}, {"answers", json::object()}});
  EXPECT_EQ(res.status, 401);
  EXPECT_EQ(Err(res), "missing device credentials");
}

TEST_F(StepEventsApi, StepHintsChargedOncePerStepAndKind) {
  const Room r = MakeRoom("hints");
  // A free or hint-less report on a new step: the step's blank item, nothing stored.
  HttpResult res = Hint(r, 3, "flash");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.Json(), json::parse(R"({"item":{"step_order":3,"flash_used":false,
    "view_hint_used":false,"flash_deduct":0,"view_deduct":0},"step_hint_deduct_total":0})"));
  EXPECT_EQ(Hint(r, 3, "view").Json()["item"]["view_hint_used"], false);
  EXPECT_EQ(Submissions(r.session), 1);  // the step passed its checks; nothing written on it
  EXPECT_EQ(Column(r.session, "step_hint_usage", "step_hint_deduct_total").first, json());

  res = Hint(r, 1, " flash ");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.Json()["step_hint_deduct_total"], 0.5);
  res = Hint(r, 1, "step_flash_hint_shown");  // the same kind: charged once
  EXPECT_EQ(res.Json()["item"]["flash_used"], true);
  EXPECT_EQ(res.Json()["step_hint_deduct_total"], 0.5);
  res = Hint(r, 1, "view");
  EXPECT_EQ(res.Json(), json::parse(R"({"item":{"step_order":1,"flash_used":true,
    "view_hint_used":true,"flash_deduct":0.5,"view_deduct":1.25},"step_hint_deduct_total":1.75})"));
  EXPECT_EQ(Hint(r, 1, "operation").Json()["step_hint_deduct_total"], 1.75);
  EXPECT_EQ(Hint(r, 2, "step_operation_hint_viewed").Json()["step_hint_deduct_total"], 3.75);

  auto [usage, total] = Column(r.session, "step_hint_usage", "step_hint_deduct_total");
  ASSERT_EQ(usage.size(), 2u);
  EXPECT_EQ(usage[0]["step_order"], 1);
  EXPECT_EQ(usage[1], json::parse(R"({"step_order":2,"flash_used":false,"view_hint_used":true,
    "flash_deduct":0,"view_deduct":2})"));
  EXPECT_EQ(total, 3.75);
  EXPECT_EQ(SessionEvents(r.session, "step_flash_hint_shown"),
            std::vector<json>{json({{"device_id", r.device}, {"step_order", 1}, {"deduct", 0.5}})});
  EXPECT_EQ(SessionEvents(r.session, "step_operation_hint_viewed").size(), 2u);

  struct Bad {
    json body;
    int status;
    std::string error;
  };
  const std::vector<Bad> bad = {
      {{{"step_order", 9}, {"event", "flash"}}, 400, "invalid step"},
      {{{"step_order", 1}, {"event", "Flash"}}, 400, "invalid event"},
      {{{"step_order", 0}, {"event", "flash"}},
       400,
       "Key: 'step_order' Error:Field validation for 'step_order' failed on the 'required' tag"},
      {{{"step_order", -1}, {"event", "flash"}},
       400,
       "Key: 'step_order' Error:Field validation for 'step_order' failed on the 'min' tag"},
      {{{"step_order", 1}},
       400,
       "Key: 'event' Error:Field validation for 'event' failed on the 'required' tag"},
  };
  for (const Bad& b : bad) {
    res = Post("/api/v1/device/step-hints", b.body, TerminalHeaders(r.device));
    EXPECT_EQ(res.status, b.status) << b.body.dump();
    EXPECT_EQ(Err(res), b.error) << b.body.dump();
  }
  const Room exam = MakeRoom("hints-exam", "exam");
  res = Hint(exam, 1, "flash");
  EXPECT_EQ(res.status, 409);
  EXPECT_EQ(Err(res), "step hints not available for exam sessions");
  EXPECT_EQ(Submissions(exam.session), 0);
  const Room none = MakeRoom("hints-none", "lesson", std::nullopt, false);
  EXPECT_EQ(Err(Hint(none, 1, "flash")), "no active session");
}

TEST_F(StepEventsApi, DemoAutoplayChargedOncePerVideo) {
  const Room r = MakeRoom("autoplay");
  // A free video: deduct 0, no submission.
  HttpResult res = Autoplay(r, "v2");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.Json(), json::parse(R"({"item":{"video_id":"v2","video_title":"free","deduct":0},
    "demo_autoplay_deduct_total":0})"));
  EXPECT_EQ(Submissions(r.session), 0);

  res = Autoplay(r, " v1 ");
  ASSERT_EQ(res.status, 200) << res.body;
  const json first = json::parse(R"({"item":{"video_id":"v1","video_title":"演示一","deduct":1.5},
    "demo_autoplay_deduct_total":1.5})");
  EXPECT_EQ(res.Json(), first);
  EXPECT_EQ(Autoplay(r, "v1").Json(), first);
  res = Autoplay(r, "v3");
  EXPECT_EQ(res.Json(), json::parse(R"({"item":{"video_id":"v3","deduct":0.25},
    "demo_autoplay_deduct_total":1.75})"));
  // A free video still answers a total of 0 beside charged ones.
  EXPECT_EQ(Autoplay(r, "v2").Json()["demo_autoplay_deduct_total"], 0);
  auto [usage, total] = Column(r.session, "demo_autoplay_usage", "demo_autoplay_deduct_total");
  EXPECT_EQ(usage, json::parse(R"([{"video_id":"v1","video_title":"演示一","deduct":1.5},
    {"video_id":"v3","deduct":0.25}])"));
  EXPECT_EQ(total, 1.75);
  EXPECT_EQ(SessionEvents(r.session, "demo_autoplay_started").front(),
            json({{"device_id", r.device},
                  {"video_id", "v1"},
                  {"video_title", "演示一"},
                  {"deduct", 1.5}}));
  EXPECT_EQ(SessionEvents(r.session, "demo_autoplay_started").size(), 2u);

  for (const char* v : {"unknown", "V1", "   "}) {
    res = Autoplay(r, v);
    EXPECT_EQ(res.status, 400) << v;
    EXPECT_EQ(Err(res), "invalid demo video") << v;
  }
  EXPECT_EQ(Err(Post("/api/v1/device/demo-autoplay", json::object(), TerminalHeaders(r.device))),
            "Key: 'video_id' Error:Field validation for 'video_id' failed on the 'required' tag");
  std::string off = kMedia;
  off.replace(off.find("true"), 4, "false");
  for (const std::string& media :
       {off, std::string("not json"),
        std::string(R"({"demo_autoplay_enabled":"yes","demo_videos":[{"id":"v1"}]})")}) {
    const Room disabled = MakeRoom("autoplay-off-" + std::to_string(media.size()), "lesson",
                                   Experiment(media == "not json" ? "{}" : media));
    res = Autoplay(disabled, "v1");
    EXPECT_EQ(res.status, 400) << media;
    EXPECT_EQ(Err(res), "invalid demo video");
  }
  const Room exam = MakeRoom("autoplay-exam", "exam");
  res = Autoplay(exam, "v1");
  EXPECT_EQ(res.status, 409);
  EXPECT_EQ(Err(res), "demo autoplay not available for exam sessions");
}

// Reports of one terminal at the same moment: every charge is kept exactly once.
TEST_F(StepEventsApi, ConcurrentReportsOfOneTerminalLoseNothing) {
  const Room r = MakeRoom("race");
  std::vector<std::function<HttpResult()>> calls;
  for (int round = 0; round < 3; ++round) {
    calls.push_back([&] { return Hint(r, 1, "flash"); });
    calls.push_back([&] { return Hint(r, 1, "view"); });
    calls.push_back([&] { return Hint(r, 2, "flash"); });
    calls.push_back([&] { return Hint(r, 2, "operation"); });
    calls.push_back([&] { return Autoplay(r, "v1"); });
    calls.push_back([&] { return Autoplay(r, "v3"); });
    calls.push_back([&] { return Quiz(r, "q1", {{"a", "B"}}); });
    calls.push_back([&] { return Quiz(r, "q2", {{"t", "true"}}); });
  }
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (auto& call : calls) {
    threads.emplace_back([&ok, &call] {
      if (call().status == 200) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), static_cast<int>(calls.size()));
  EXPECT_EQ(Submissions(r.session), 1);

  auto [hints, hint_total] = Column(r.session, "step_hint_usage", "step_hint_deduct_total");
  EXPECT_EQ(hints.size(), 2u);
  EXPECT_EQ(hint_total, 4.25);  // 0.5 + 1.25 + 0.5 + 2
  auto [videos, video_total] =
      Column(r.session, "demo_autoplay_usage", "demo_autoplay_deduct_total");
  EXPECT_EQ(videos.size(), 2u);
  EXPECT_EQ(video_total, 1.75);
  auto [quizzes, quiz_total] =
      Column(r.session, "step_flow_quiz_usage", "step_flow_quiz_score_total");
  EXPECT_EQ(quizzes.size(), 2u);
  EXPECT_EQ(quiz_total, 2.13);
  EXPECT_EQ(SessionEvents(r.session, "step_flash_hint_shown").size(), 2u);
  EXPECT_EQ(SessionEvents(r.session, "step_operation_hint_viewed").size(), 2u);
  EXPECT_EQ(SessionEvents(r.session, "demo_autoplay_started").size(), 2u);
  EXPECT_EQ(SessionEvents(r.session, "step_flow_quiz_submitted").size(), 2u);
}

}  // namespace
}  // namespace orvella::testing
