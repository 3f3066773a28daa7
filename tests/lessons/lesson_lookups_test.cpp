// The teacher console's small reads and the lesson plan section control over HTTP: section
// navigation with its refusals, the session reply it answers, its event and the display wall
// video; the student names of a session.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/pg/pg.h"
#include "tests/harness/failing_writes.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Five sections; the second is a practice section, the third plays a video link.
constexpr char kSections[] = R"([
  {"order":1,"type":"intro","title":"导入"},
  {"order":2,"type":"practice","title":"练习"},
  {"order":3,"type":"video","title":"","video_source":"url","video_url":"http://cdn.example/v3.mp4"},
  {"order":4,"type":"demo","title":"演示"},
  {"order":5,"type":"summary","title":"小结"}])";

class LessonLookups : public ServerSuite {
 protected:
  void SetUp() override {
    DeleteRows({"session_events", "session_exam_answers", "session_devices", "sessions",
                "lesson_plans", "question_bank_items", "question_banks", "seats", "labs"});
    lab_ = SeedLab(Store(), "物理一室");
  }
  int64_t Plan(const std::string& sections = kSections) {
    return Db()
        .QueryRow(
            "INSERT INTO lesson_plans (name, sections_json) VALUES ('电学教案', $1::json)"
            " RETURNING id",
            sections)[0]
        .as<int64_t>();
  }
  // A lesson written straight at a chosen section of a plan (one the start does not choose),
  // several running in one room and none with an experiment.
  int64_t Session(int64_t plan, int section, const std::string& status = "running",
                  const std::string& type = "lesson") {
    return Db()
        .QueryRow(
            "INSERT INTO sessions (session_type, status, title, lab_id, lesson_plan_id,"
            " lesson_plan_section_order, started_at) VALUES ($1, $2, '电路', $3,"
            " NULLIF($4, 0), $5, now()) RETURNING id",
            type, status, lab_, plan, section)[0]
        .as<int64_t>();
  }
  static HttpResult Move(int64_t id, const json& body) {
    return Post(LessonPath(id, "/lesson-plan-section"), body, teacher_);
  }
  static int Stored(int64_t id) {
    return Db()
        .QueryRow("SELECT lesson_plan_section_order FROM sessions WHERE id = $1", id)[0]
        .as<int>();
  }

  int64_t lab_ = 0;
};

TEST_F(LessonLookups, SectionMovesFollowTheRules) {
  const int64_t plan = Plan();
  struct Case {
    int current;
    json body;
    int want;           // the stored section after the call
    const char* error;  // nullptr: 200
  };
  const Case cases[] = {
      {0, {{"action", "next"}}, 1, nullptr},
      {3, {{"action", "next"}}, 4, nullptr},
      {5, {{"action", "next"}}, 5, nullptr},  // the last section stays
      {0, {{"action", "prev"}}, 1, nullptr},
      {1, {{"action", "prev"}}, 1, nullptr},
      {4, {{"action", "prev"}}, 3, nullptr},
      {2, {{"action", "next"}, {"section_order", 4}}, 3, nullptr},  // the action wins
      {1, {{"section_order", 4}}, 4, nullptr},
      {2, {{"section_order", 0}}, 2, "section_order out of range"},
      {2, {{"section_order", 6}}, 2, "section_order out of range"},
      {2, json::object(), 2, "section_order or action required"},
      {2, {{"action", "Next"}}, 2, "invalid action"},
      {2, {{"action", "first"}, {"section_order", 1}}, 2, "invalid action"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.dump() + " from " + std::to_string(c.current));
    const int64_t id = Session(plan, c.current);
    HttpResult r = Move(id, c.body);
    if (c.error != nullptr) {
      EXPECT_EQ(r.status, 400) << r.body;
      EXPECT_EQ(Err(r), c.error);
    } else {
      ASSERT_EQ(r.status, 200) << r.body;
      json s = r.Json();
      EXPECT_EQ(s["id"], id);
      EXPECT_EQ(s["lesson_plan_section_order"], c.want);
      EXPECT_EQ(s["lesson_plan_current_section"]["order"], c.want);
      EXPECT_EQ(s["lesson_plan"]["sections_resolved"].size(), 5u);
      EXPECT_TRUE(s.contains("remaining_seconds"));
      EXPECT_EQ(s["push"], (json{{"sent", 0}, {"online", 0}}));
      json events = Get(LessonPath(id, "/events")).Json()["items"];
      ASSERT_EQ(events.size(), 1u) << events;
      EXPECT_EQ(events[0]["event_type"], "lesson_plan_section");
      EXPECT_EQ(events[0]["payload_json"], (json{{"section_order", c.want}}));
    }
    EXPECT_EQ(Stored(id), c.want);
  }
}

TEST_F(LessonLookups, SectionMoveRefusals) {
  EXPECT_EQ(Err(Move(424242, {{"action", "next"}})), "not found");
  EXPECT_EQ(Move(424242, {{"action", "next"}}).status, 404);

  const int64_t bare = Session(0, 0);
  HttpResult r = Move(bare, {{"action", "next"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "session has no lesson plan");

  for (const char* sections : {"[]", "{\"not\":\"a list\"}", "[{\"order\":\"x\"}]"}) {
    SCOPED_TRACE(sections);
    r = Move(Session(Plan(sections), 0), {{"action", "next"}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(Err(r), "lesson plan has no sections");
  }

  const int64_t gone = Plan();
  const int64_t orphan = Session(gone, 1);
  Db().Exec("DELETE FROM lesson_plans WHERE id = $1", gone);
  r = Move(orphan, {{"action", "next"}});
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Err(r), "get lesson plan failed");

  r = Move(Session(Plan(), 1), {{"section_order", "3"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(Err(r).find("section_order"), std::string::npos) << r.body;

  // Viewers may not move sections.
  const int64_t id = Session(Plan(), 1);
  EXPECT_EQ(Post(LessonPath(id, "/lesson-plan-section"), {{"action", "next"}},
                 SeedStaff("lookups_viewer", "viewer"))
                .status,
            403);
}

TEST_F(LessonLookups, AFailedSectionMoveAnswersTheRouteText) {
  // A failed statement answers the route's 500 text, never the statement's own message.
  const int64_t id = Session(Plan(), 1);
  {
    FailingWrites fail(
        Db(), "sessions", "UPDATE",
        "NEW.lesson_plan_section_order IS DISTINCT FROM OLD.lesson_plan_section_order");
    HttpResult r = Move(id, {{"action", "next"}});
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(Err(r), "get session failed");
  }
  EXPECT_EQ(Stored(id), 1);
  EXPECT_EQ(Get(LessonPath(id, "/events")).Json()["items"], json::array());
  EXPECT_EQ(Move(id, {{"action", "next"}}).status, 200);
  EXPECT_EQ(Stored(id), 2);
}

TEST_F(LessonLookups, ASectionVideoGoesOnTheRunningWall) {
  const int64_t plan = Plan();
  const int64_t id = Session(plan, 2);
  ASSERT_EQ(Move(id, {{"action", "next"}}).status, 200);  // to section 3, which has a video
  json wall = json::parse(
      Db().QueryRow("SELECT display_state FROM sessions WHERE id = $1", id)[0].as<std::string>());
  EXPECT_EQ(wall["session_id"], id);
  EXPECT_EQ(wall["layout"], "single");
  ASSERT_EQ(wall["slots"].size(), 2u) << wall;
  EXPECT_EQ(wall["slots"][1], (json{{"slot", 1},
                                    {"source_type", "video_url"},
                                    {"label", "教案环节视频"},
                                    {"url", "http://cdn.example/v3.mp4"}}));
  // The default first slot shows the current section's video too.
  EXPECT_EQ(wall["slots"][0]["url"], "http://cdn.example/v3.mp4");

  // A section without video leaves the wall as it was.
  const std::string before =
      Db().QueryRow("SELECT display_state FROM sessions WHERE id = $1", id)[0].as<std::string>();
  ASSERT_EQ(Move(id, {{"action", "next"}}).status, 200);
  EXPECT_EQ(
      Db().QueryRow("SELECT display_state FROM sessions WHERE id = $1", id)[0].as<std::string>(),
      before);

  // A pending session moves, but its wall stays empty.
  const int64_t pending = Session(plan, 2, "pending");
  ASSERT_EQ(Move(pending, {{"section_order", 3}}).status, 200);
  EXPECT_TRUE(
      Db().QueryRow("SELECT display_state FROM sessions WHERE id = $1", pending)[0].is_null());
}

TEST_F(LessonLookups, StudentNamesOfALesson) {
  const int64_t id = Session(0, 0);
  auto seat = [&](const std::string& no) { return SeedSeat(Store(), lab_, no); };
  Db().Exec(
      "INSERT INTO session_exam_answers (session_id, seat_id, device_id, student_name,"
      " student_no) VALUES ($1, $2, 'd1', ' 张三 ', 'S1'), ($1, $3, 'd2', '', 'S2'),"
      " ($1, $4, 'd3', NULL, NULL)",
      id, seat("01"), seat("02"), seat("03"));
  HttpResult r = Get(LessonPath(id, "/student-names"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), (json{{"names", {{"01", "张三"}, {"02", "S2"}}}}));

  EXPECT_EQ(Get(LessonPath(424242, "/student-names")).status, 404);
  // An exam session without exam slot has no names.
  r = Get(LessonPath(Session(0, 0, "running", "exam"), "/student-names"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), (json{{"names", json::object()}}));
}

TEST_F(LessonLookups, TheSessionsPaper) {
  const int64_t bare = Session(0, 0);
  HttpResult r = Get(LessonPath(bare, "/question-bank"), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), (json{{"bank", nullptr}, {"items", json::array()}}));
  EXPECT_EQ(Get(LessonPath(424242, "/question-bank"), teacher_).status, 404);

  const int64_t bank = Db().QueryRow(
                               "INSERT INTO question_banks (name, paper_no) VALUES"
                               " ('期中卷', 'P-9') RETURNING id")[0]
                           .as<int64_t>();
  const int64_t id = Session(0, 0);
  Db().Exec("UPDATE sessions SET question_bank_id = $2 WHERE id = $1", id, bank);
  r = Get(LessonPath(id, "/question-bank"), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json b = r.Json();
  EXPECT_EQ(b["bank"]["id"], bank);
  EXPECT_EQ(b["bank"]["paper_no"], "P-9");
  EXPECT_EQ(b["bank"]["item_count"], 0);
  EXPECT_TRUE(b["items"].is_null()) << b;  // a bank without items

  Db().Exec(
      "INSERT INTO question_bank_items (bank_id, title, body_json, sort_order) VALUES"
      " ($1, '第二题', '{\"card_questions\":[{\"id\":\"q1\",\"type\":\"single_choice\"}]}', 2),"
      " ($1, '第一题', '{}', 1)",
      bank);
  b = Get(LessonPath(id, "/question-bank"), teacher_).Json();
  ASSERT_EQ(b["items"].size(), 2u) << b;
  EXPECT_EQ(b["items"][0]["title"], "第一题");
  EXPECT_EQ(b["items"][1]["body_json"]["card_questions"][0]["id"], "q1");
  EXPECT_EQ(b["bank"]["item_count"], 2);
}

}  // namespace
}  // namespace orvella::testing
