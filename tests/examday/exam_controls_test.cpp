// Exam-mode controls over HTTP: pause, resume and extra time of a running exam, their refusals,
// the remaining time each reply reports and the events they leave.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/failing_writes.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Runs pause, resume and extend requests against sessions inserted straight into the database,
// then checks the replies, the stored minutes and the event list. Each test starts from emptied
// tables and a fresh lab, picks a session's type, status and start offset, and acts on it as the
// teacher. No test waits for time to pass: stored timestamps are moved into the past instead.
// Expected remainders are the planned plus granted minutes, less the seconds counted since the
// start, with a small allowance for the time the test itself takes.
class ExamControls : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    // Seeded once after the server is up and kept in a static, since the per-test cleanup does not
    // name a staff table.
    viewer_ = SeedStaff("exam_ctl_viewer", "viewer");
  }
  void SetUp() override {
    DeleteRows({"session_events", "session_devices", "sessions", "labs", "experiments"});
    lab_ = SeedLab(Store(), "化学二室");
  }

  // A session written directly, as no start writes it: its type, status, planned minutes and,
  // when running, the seconds since its start.
  int64_t Session(const std::string& type, const std::string& status, int minutes = 20,
                  int started_seconds_ago = 600) {
    // With the defaults, 20 planned minutes are 1200 s and the start lies 600 s back, which leaves
    // 600 s. Only a pending session gets a null start; a finished one gets a start time too.
    return Db()
        .QueryRow(
            "INSERT INTO sessions (session_type, status, title, lab_id, duration_minutes,"
            " started_at) VALUES ($1, $2, '期末实操', $3, $4,"
            " CASE WHEN $2 = 'pending' THEN NULL"
            "      ELSE now() - make_interval(secs => $5) END) RETURNING id",
            type, status, lab_, minutes, started_seconds_ago)[0]
        .as<int64_t>();
  }
  // Lets `seconds` pass for the session's stored times.
  static void Age(int64_t id, int seconds) {
    // Both stamps move by the same amount, so the span from start to pause is kept: a start 600 s
    // ago and a pause just now become 900 s and 300 s ago, still 600 s apart. A null paused_at
    // stays null, so a counting session can be aged too.
    Db().Exec(
        "UPDATE sessions SET started_at = started_at - make_interval(secs => $2),"
        " paused_at = paused_at - make_interval(secs => $2) WHERE id = $1",
        id, seconds);
  }
  static HttpResult Act(int64_t id, const std::string& action, json body = json::object()) {
    return Post(LessonPath(id, "/" + action), body, teacher_);
  }
  static json Events(int64_t id) {
    return Get("/api/v1/lessons/" + std::to_string(id) + "/events").Json()["items"];
  }
  static void ExpectNear(const json& v, int64_t want) {
    // A fatal assertion here leaves only this helper, not the calling test; it keeps the reads
    // below from running on a missing or non-integer value.
    ASSERT_TRUE(v.is_number_integer()) << v;
    // The window opens downwards only, because time spent by the test can only lower a counting
    // remainder: for 600, values from 597 to 600 pass.
    EXPECT_LE(v.get<int64_t>(), want);
    EXPECT_GE(v.get<int64_t>(), want - 3);
  }

  int64_t lab_ = 0;
  static inline httpclient::Headers viewer_;
};

TEST_F(ExamControls, PauseAndResumeKeepTheRemainingTime) {
  const int64_t id = Session("exam", "running");  // 20 minutes, started 10 minutes ago

  HttpResult p = Act(id, "pause");
  ASSERT_EQ(p.status, 200) << p.body;
  json s = p.Json();
  EXPECT_EQ(s["id"], id);
  EXPECT_EQ(s["is_paused"], true);
  ASSERT_TRUE(s.contains("paused_at"));
  ExpectNear(s["remaining_seconds"], 600);
  EXPECT_EQ(s["pause_remaining_seconds"], s["remaining_seconds"]);
  // Taken from the reply rather than written as 600, so the later comparisons can be exact even if
  // a second passed before the pause.
  const json frozen = s["remaining_seconds"];

  // Paused, the remainder stays frozen; a second pause changes nothing and is logged again.
  Age(id, 300);
  // After the 300 s shift, a remainder still counting, or one measured from a renewed pause time,
  // would be near 300 instead of the frozen value.
  HttpResult again = Act(id, "pause");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.Json()["remaining_seconds"], frozen);
  EXPECT_EQ(again.Json()["pause_remaining_seconds"], frozen);
  EXPECT_EQ(Get("/api/v1/lessons/" + std::to_string(id)).Json()["remaining_seconds"], frozen);

  // Resumed 300 seconds later, the exam continues from the frozen remainder.
  HttpResult r = Act(id, "resume");
  ASSERT_EQ(r.status, 200) << r.body;
  s = r.Json();
  EXPECT_EQ(s["is_paused"], false);
  EXPECT_FALSE(s.contains("paused_at"));
  EXPECT_FALSE(s.contains("pause_remaining_seconds"));
  ExpectNear(s["remaining_seconds"], frozen.get<int64_t>());
  EXPECT_FALSE(s.contains("recording_warning"));

  // A resume of a counting exam is refused.
  HttpResult twice = Act(id, "resume");
  EXPECT_EQ(twice.status, 409);
  EXPECT_EQ(Err(twice), "invalid session status for operation");

  const json ev = Events(id);
  // Two pauses and one resume; the refused second resume adds no event.
  ASSERT_EQ(ev.size(), 3u) << ev;
  EXPECT_EQ(ev[0]["event_type"], "exam_pause");
  EXPECT_EQ(ev[1]["event_type"], "exam_pause");
  EXPECT_EQ(ev[2]["event_type"], "exam_resume");
  // Whole-object comparison, so an additional payload member would fail as well.
  EXPECT_EQ(ev[0]["payload_json"], json({{"remaining_seconds", frozen}}));
  EXPECT_EQ(ev[2]["actor_user_id"], teacher_id_);
  EXPECT_EQ(ev[2]["payload_json"], json({{"remaining_seconds", s["remaining_seconds"]}}));
}

TEST_F(ExamControls, ExtensionOfACountingAndAPausedExam) {
  const int64_t id = Session("exam", "running");
  HttpResult e = Act(id, "extend", {{"extra_minutes", 1}});
  ASSERT_EQ(e.status, 200) << e.body;
  EXPECT_EQ(e.Json()["exam_extended_minutes"], 1);
  // 1200 s planned plus 60 s granted, less 600 s elapsed.
  ExpectNear(e.Json()["remaining_seconds"], 660);
  // The limit of 120 applies to a single request, not to the sum: 1 + 120 gives 121 and is
  // accepted.
  e = Act(id, "extend", {{"extra_minutes", 120}});
  ASSERT_EQ(e.status, 200) << e.body;
  EXPECT_EQ(e.Json()["exam_extended_minutes"], 121);

  // Paused: the frozen remainder stays; the resume adds the minutes granted meanwhile.
  const int64_t paused = Session("exam", "running");
  ASSERT_EQ(Act(paused, "pause").status, 200);
  // The repeated pause serves to read the frozen value, and its own event puts the extension at
  // index 2 below.
  const int64_t frozen = Act(paused, "pause").Json()["remaining_seconds"];
  e = Act(paused, "extend", {{"extra_minutes", 10}});
  ASSERT_EQ(e.status, 200) << e.body;
  EXPECT_EQ(e.Json()["remaining_seconds"], frozen);
  EXPECT_EQ(e.Json()["is_paused"], true);
  HttpResult r = Act(paused, "resume");
  ASSERT_EQ(r.status, 200) << r.body;
  // The 10 minutes granted during the pause come back as 600 s.
  ExpectNear(r.Json()["remaining_seconds"], frozen + 600);

  const json ev = Events(paused);
  ASSERT_EQ(ev.size(), 4u) << ev;
  EXPECT_EQ(ev[2]["event_type"], "exam_extend");
  EXPECT_EQ(ev[2]["payload_json"], json({{"extra_minutes", 10}, {"remaining_seconds", frozen}}));
}

TEST_F(ExamControls, ExtensionBodyChecks) {
  const int64_t id = Session("exam", "running");
  // Zero is answered like a missing field, with the 'required' text, so only a negative number
  // reaches the 'min' check.
  const struct {
    json body;
    std::string error;  // empty: any binding text
  } cases[] = {
      {json::object(),
       "Key: 'extra_minutes' Error:Field validation for 'extra_minutes' failed on the 'required' "
       "tag"},
      {{{"extra_minutes", 0}},
       "Key: 'extra_minutes' Error:Field validation for 'extra_minutes' failed on the 'required' "
       "tag"},
      {{{"extra_minutes", -5}},
       "Key: 'extra_minutes' Error:Field validation for 'extra_minutes' failed on the 'min' tag"},
      {{{"extra_minutes", 121}},
       "Key: 'extra_minutes' Error:Field validation for 'extra_minutes' failed on the 'max' tag"},
      {{{"extra_minutes", "ten"}}, ""},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.body.dump());
    HttpResult r = Act(id, "extend", t.body);
    EXPECT_EQ(r.status, 400) << r.body;
    if (!t.error.empty()) {
      EXPECT_EQ(Err(r), t.error);
    }
  }
  // None of the refused bodies may leave minutes or an event behind.
  EXPECT_EQ(
      Db().QueryRow("SELECT exam_extended_minutes FROM sessions WHERE id = $1", id)[0].as<int>(),
      0);
  EXPECT_TRUE(Events(id).empty());
}

TEST_F(ExamControls, RefusedOutsideARunningExam) {
  // One session for each reason to refuse: wrong type, not yet started, already over.
  const int64_t ids[] = {Session("lesson", "running"), Session("exam", "pending"),
                         Session("exam", "finished")};
  for (int64_t id : ids) {
    for (const std::string action : {"pause", "resume", "extend"}) {
      SCOPED_TRACE(std::to_string(id) + " " + action);
      // The minutes are valid, so a refused extend is due to the session's state and not to its
      // body.
      HttpResult r = Act(id, action, {{"extra_minutes", 5}});
      EXPECT_EQ(r.status, 409) << r.body;
      EXPECT_EQ(Err(r), "invalid session status for operation");
    }
    EXPECT_TRUE(Events(id).empty());
  }
  for (const std::string action : {"pause", "resume", "extend"}) {
    SCOPED_TRACE(action);
    HttpResult missing = Post("/api/v1/lessons/999999/" + action, {{"extra_minutes", 5}}, teacher_);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(Err(missing), "not found");
    // A non-numeric id gets the same answer as an unknown one.
    EXPECT_EQ(Err(Post("/api/v1/lessons/abc/" + action, {{"extra_minutes", 5}}, teacher_)),
              "not found");
    // Only teachers control an exam.
    EXPECT_EQ(Post(LessonPath(ids[0], "/" + action), {{"extra_minutes", 5}}, viewer_).status, 403);
  }
}

TEST_F(ExamControls, AFailedExtensionAnswersTheRouteText) {
  // A failed statement answers the route's 500 text, never the statement's own message.
  const int64_t id = Session("exam", "running");
  {
    // The condition limits the failure to updates that change the granted minutes. The enclosing
    // block matters: the same request is repeated after it and has to succeed.
    FailingWrites fail(Db(), "sessions", "UPDATE",
                       "NEW.exam_extended_minutes IS DISTINCT FROM OLD.exam_extended_minutes");
    HttpResult r = Act(id, "extend", {{"extra_minutes", 5}});
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(Err(r), "extend failed");
  }
  EXPECT_TRUE(Events(id).empty());
  HttpResult r = Act(id, "extend", {{"extra_minutes", 5}});
  ASSERT_EQ(r.status, 200) << r.body;
  // 5 and not 10, so the failed attempt left no minutes behind.
  EXPECT_EQ(r.Json()["exam_extended_minutes"], 5);
}

TEST_F(ExamControls, ExamWithoutPlannedDurationPausesAtZero) {
  // No planned minutes and 600 s elapsed would come to -600; the reply has to stop at 0, and the
  // resume is still accepted.
  const int64_t id = Session("exam", "running", 0);
  HttpResult p = Act(id, "pause");
  ASSERT_EQ(p.status, 200) << p.body;
  EXPECT_EQ(p.Json()["remaining_seconds"], 0);
  EXPECT_EQ(p.Json()["pause_remaining_seconds"], 0);
  EXPECT_EQ(Act(id, "resume").status, 200);
}

}  // namespace
}  // namespace orvella::testing
