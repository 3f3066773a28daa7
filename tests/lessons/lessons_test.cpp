// The teacher console's lesson API over HTTP: sessions listed, created, read, started and ended;
// their views and CSV exports; seat flags and upload-priority seats.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/labs/video_source.h"
#include "platform/csv/csv.h"
#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "tests/harness/media_suite.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Fixture for the lesson tests: one server serves the whole suite, while SetUp empties the tables
// before each test. The helpers are static and keep no state between calls; a test passes the IDs
// it gets from one helper to the next.
class Lessons : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    viewer_ = SeedStaff("lesson_viewer", "viewer");
  }
  void SetUp() override {
    // Tables that refer to others come before the ones they refer to, for example
    // submission_files, then submissions, then sessions, or seats before labs. A new table belongs
    // ahead of the tables its rows point to. No staff table is listed, so the viewer seeded once
    // for the suite outlives each clearing.
    DeleteRows({"grading_assignments", "exam_checkins", "session_exam_answers",
                "session_seat_flags", "session_upload_priority_seats", "submission_files",
                "submissions", "session_events", "session_devices", "exam_slot_group_sessions",
                "exam_candidates", "exam_slots", "exam_groups", "exam_tasks", "sessions",
                "client_devices", "seats", "labs", "experiments"});
  }

  // Reads the first column of the first row, so the statement must yield a row: an INSERT needs
  // RETURNING id. It takes no parameters, which is why inserts with bound values below call
  // QueryRow themselves.
  static int64_t Id(const std::string& sql) { return Db().QueryRow(sql)[0].as<int64_t>(); }
  // StartAndEndALesson calls this twice with "a" and relies on getting the same ID, once to
  // register the terminal and once for its submission.
  static std::string Dev(const std::string& name) { return TerminalID("lsn", name); }
  static int64_t Experiment(const std::string& status = "enabled") {
    return SeedExperiment(Store(), {.name = "单摆", .status = status});
  }
  // A lesson created over the API; its ID.
  static int64_t Create(int64_t exp, int64_t lab, json extra = json::object()) {
    json body = {{"title", "单摆周期"}, {"experiment_id", exp}, {"lab_id", lab}};
    // Keys in extra are added or overwrite the defaults, so {"session_type": "exam",
    // "duration_minutes": 30} gives a body of five keys with title, experiment and lab unchanged.
    body.update(extra);
    HttpResult r = Post("/api/v1/lessons", body, teacher_);
    // ASSERT_EQ cannot be used in a function that returns a value. A refused create is therefore
    // recorded as a failure and gives ID 0, without reading "id" from the error body.
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  static std::vector<std::string> EventTypes(int64_t session) {
    std::vector<std::string> out;
    // The array is copied into a local first. Looping directly over the result of operator[] would
    // leave, before C++23, a reference into a reply that is already destroyed.
    const json items = Get(LessonPath(session, "/events")).Json()["items"];
    for (const auto& e : items) {
      out.push_back(e["event_type"]);
    }
    return out;
  }

  // Static because SetUpTestSuite is static and runs once; inline lets it be defined inside the
  // class.
  static inline httpclient::Headers viewer_;
};

// ---- List, create, get

TEST_F(Lessons, CreateChecksAndReply) {
  const int64_t exp = Experiment();
  const int64_t lab = SeedLab(Store(), "物理一室");
  // Each row spoils one thing in an otherwise acceptable body. An ID raised by 1000 has the right
  // form but no row, so it reaches the "not found" check, while an experiment_id of 0 counts as
  // absent and is stopped earlier by the 'required' rule with its own wording.
  const struct {
    json body;
    std::string error;
  } refusals[] = {
      {{{"title", "x"}, {"experiment_id", exp}, {"lab_id", lab}, {"session_type", "exam"}},
       "exam requires duration_minutes"},
      {{{"title", "x"}, {"experiment_id", exp}, {"lab_id", lab + 1000}},
       "experiment or lab not found"},
      {{{"title", "x"}, {"experiment_id", exp + 1000}, {"lab_id", lab}},
       "experiment or lab not found"},
      {{{"title", "x"}, {"experiment_id", 0}, {"lab_id", lab}},
       "Key: 'experiment_id' Error:Field validation for 'experiment_id' failed on the 'required' "
       "tag"},
      {{{"title", "x"}, {"experiment_id", exp}, {"lab_id", lab}, {"session_type", "quiz"}},
       "Key: 'session_type' Error:Field validation for 'session_type' failed on the 'oneof' tag"},
  };
  for (const auto& t : refusals) {
    // Adds the request body to a failure message, since the rows share the same two checks.
    SCOPED_TRACE(t.body.dump());
    HttpResult r = Post("/api/v1/lessons", t.body, teacher_);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(Err(r), t.error);
  }
  // This experiment exists, so the refusal must name its status and not claim that it was not
  // found.
  const int64_t disabled = Experiment("disabled");
  EXPECT_EQ(Err(Post("/api/v1/lessons",
                     {{"title", "x"}, {"experiment_id", disabled}, {"lab_id", lab}}, teacher_)),
            "experiment must be enabled");
  // Only teachers create.
  EXPECT_EQ(
      Post("/api/v1/lessons", {{"title", "x"}, {"experiment_id", exp}, {"lab_id", lab}}, viewer_)
          .status,
      403);

  HttpResult r = Post("/api/v1/lessons",
                      {{"title", "单摆周期"},
                       {"experiment_id", exp},
                       {"lab_id", lab},
                       {"grade", "初二"},
                       {"class_name", "3班"}},
                      teacher_);
  ASSERT_EQ(r.status, 201) << r.body;
  json s = r.Json();
  // The request named neither type, runtime mode nor recording, so the next four values are what
  // the server fills in by itself.
  EXPECT_EQ(s["status"], "pending");
  EXPECT_EQ(s["session_type"], "lesson");
  EXPECT_EQ(s["runtime_mode"], "experimental");
  EXPECT_EQ(s["recording_enabled"], true);
  EXPECT_EQ(s["teacher_user_id"], teacher_id_);
  EXPECT_EQ(s["lab_name"], "物理一室");
  // The create reply leaves this key out altogether; reading the same session below returns it.
  EXPECT_FALSE(s.contains("remaining_seconds"));
  const int64_t id = s["id"];
  // The created event, with the teacher as actor.
  json ev = Get(LessonPath(id, "/events"), viewer_).Json()["items"];
  // Stops the test here if the log is empty, because ev[0] is read next. An exact count also shows
  // that creating logs a single event.
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0]["event_type"], "session_created");
  EXPECT_EQ(ev[0]["actor_user_id"], teacher_id_);
  EXPECT_EQ(ev[0]["payload_json"], json({{"title", "单摆周期"}, {"session_type", "lesson"}}));

  // Get adds the remaining time.
  HttpResult g = Get(LessonPath(id), viewer_);
  ASSERT_EQ(g.status, 200) << g.body;
  // The lesson is pending and was created without a duration, so there is nothing to count down
  // and the value is 0.
  EXPECT_EQ(g.Json()["remaining_seconds"], 0);
  EXPECT_EQ(g.Json()["id"], id);
  // A number without a session and a text that is no number both end as not found; the second is
  // not reported as a validation error.
  EXPECT_EQ(Get(LessonPath(id + 1000)).status, 404);
  EXPECT_EQ(Err(Get("/api/v1/lessons/abc")), "not found");
}

TEST_F(Lessons, ListPagesOnlyWhenAsked) {
  const int64_t exp = Experiment();
  const int64_t lab = SeedLab(Store(), "物理一室");
  json empty = Get("/api/v1/lessons").Json();
  // With no rows and no paging asked for, page_size is reported as 20. Once rows exist, the same
  // request reports their number instead, as the 8 below shows.
  EXPECT_EQ(empty, json({{"items", json::array()}, {"total", 0}, {"page", 1}, {"page_size", 20}}));
  std::vector<int64_t> ids;
  for (int i = 0; i < 7; ++i) ids.push_back(Create(exp, lab));
  // One exam beside the seven lessons gives 8 sessions in all and lets the session_type filter
  // below leave something out.
  Create(exp, lab, {{"session_type", "exam"}, {"duration_minutes", 30}});

  json all = Get("/api/v1/lessons").Json();
  EXPECT_EQ(all["items"].size(), 8u);
  EXPECT_EQ(all["page"], 1);
  EXPECT_EQ(all["page_size"], 8);
  // Giving page_size alone is enough to turn paging on, with page taken as 1. The total counts
  // what passes the filter, 7, not the 5 rows on the page.
  json five = Get("/api/v1/lessons?page_size=5&session_type=lesson", viewer_).Json();
  ASSERT_EQ(five["items"].size(), 5u);
  EXPECT_EQ(five["total"], 7);
  EXPECT_EQ(five["page"], 1);
  // The exam was created last but is filtered out, so the newest match is the seventh lesson, the
  // last ID collected.
  EXPECT_EQ(five["items"][0]["id"], ids.back());  // newest first
  // A page_size of 500 is cut to 200. Page 2 then starts after 200 rows, and with 8 sessions it is
  // empty, not an error.
  json big = Get("/api/v1/lessons?page=2&page_size=500").Json();
  EXPECT_EQ(big["page_size"], 200);
  EXPECT_EQ(big["items"], json::array());
  EXPECT_EQ(Get("/api/v1/lessons?status=running").Json()["total"], 0);
}

// ---- Start and end

TEST_F(Lessons, StartAndEndALesson) {
  const int64_t exp = Experiment();
  const int64_t lab = SeedLab(Store(), "物理一室");
  const int64_t s1 = SeedSeat(Store(), lab, "01");
  SeedSeat(Store(), lab, "02");
  // Seat 02 gets no terminal, so it must show up neither in the camera warning nor among the
  // session's devices.
  RegisterTerminal(Store(), Dev("a"), s1);
  const int64_t id = Create(exp, lab);

  // The same text answers an end that comes too early and, at the close of this test, one that
  // comes twice.
  EXPECT_EQ(Err(Post(LessonPath(id, "/end"), json::object(), teacher_)), "session is not running");
  HttpResult r = Post(LessonPath(id, "/start"), json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json s = r.Json();
  EXPECT_EQ(s["status"], "running");
  EXPECT_TRUE(s.contains("remaining_seconds"));
  EXPECT_FALSE(s.contains("replaced_session_ids"));
  EXPECT_FALSE(s.contains("media_warning"));
  // A registered terminal is not a connected one: nothing is online here, so nothing is sent.
  EXPECT_EQ(s["push"], json({{"sent", 0}, {"online", 0}}));
  // The seat with a terminal has none of the experiment's required cameras (top, side).
  ASSERT_TRUE(s.contains("camera_warning")) << r.body;
  ASSERT_EQ(s["camera_warning"].size(), 1u);
  EXPECT_EQ(s["camera_warning"][0]["seat_no"], "01");
  EXPECT_EQ(s["camera_warning"][0]["missing_roles"], json::array({"top", "side"}));
  // Starting makes a running device row for the terminal at seat 01, and the seat without a
  // terminal adds none, hence 1.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM session_devices WHERE session_id = $1 AND"
                          " status = 'running'",
                          id)[0]
                .as<int64_t>(),
            1);
  // The session's own state is the reason given here, not the room being taken, although this
  // session is also the one running in the room.
  HttpResult again = Post(LessonPath(id, "/start"), json::object(), teacher_);
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(Err(again), "session is not pending");
  EXPECT_EQ(Post(LessonPath(id + 1000, "/start"), json::object(), teacher_).status, 404);
  EXPECT_EQ(Post(LessonPath(id, "/start"), json::object(), viewer_).status, 403);

  // Ending a lesson leaves its submissions as they are.
  Db().Exec(
      "INSERT INTO submissions (session_id, device_id, seat_no, status) VALUES ($1, $2,"
      " '01', 'uploading')",
      id, Dev("a"));
  // The submission inserted above is still uploading at this point. Ending an exam would turn it
  // into submitted; the status read back below must be unchanged for a lesson.
  HttpResult e = Post(LessonPath(id, "/end"), json::object(), teacher_);
  ASSERT_EQ(e.status, 200) << e.body;
  EXPECT_EQ(e.Json()["status"], "finished");
  EXPECT_EQ(e.Json()["push"], json({{"sent", 0}, {"online", 0}}));
  EXPECT_FALSE(e.Json().contains("remaining_seconds"));
  // This key and next_round_push belong to the end of an exam and are left out for a lesson, not
  // sent as 0 or null.
  EXPECT_FALSE(e.Json().contains("released_grading_claims"));
  EXPECT_FALSE(e.Json().contains("next_round_push"));
  EXPECT_EQ(Db().QueryRow("SELECT status FROM session_devices WHERE session_id = $1", id)[0]
                .as<std::string>(),
            "idle");
  EXPECT_EQ(Db().QueryRow("SELECT status FROM submissions WHERE session_id = $1", id)[0]
                .as<std::string>(),
            "uploading");
  // The whole list is compared, so it also shows that the refused calls, the early end and the
  // second start, left nothing in the log.
  EXPECT_EQ(EventTypes(id),
            (std::vector<std::string>{"session_created", "session_started", "session_ended"}));
  EXPECT_EQ(Err(Post(LessonPath(id, "/end"), json::object(), teacher_)), "session is not running");
}

TEST_F(Lessons, ForcedStartReplacesTheRunningSession) {
  const int64_t exp = Experiment();
  const int64_t lab = SeedLab(Store(), "物理一室");
  const int64_t first = Create(exp, lab);
  ASSERT_EQ(Post(LessonPath(first, "/start"), json::object(), teacher_).status, 200);

  // No parameter, 0 and yes all count as not forced. Each pass leaves its new session pending, and
  // the refusal keeps naming the first session as the one that holds the room.
  for (const char* force : {"", "?force=0", "?force=yes"}) {
    const int64_t other = Create(exp, lab);
    HttpResult r = Post(LessonPath(other, "/start") + force, json::object(), teacher_);
    EXPECT_EQ(r.status, 409) << force;
    EXPECT_EQ(r.Json(), json({{"error", "lab already has a running session"},
                              {"running_session_id", first}}));
  }
  // Holds the session that the next forced start must replace. The first pass replaces the
  // original session, the second replaces the one started by the first pass, and so on.
  int64_t running = first;
  for (const char* force : {"?force=true", "?force=TRUE", "?force=1"}) {
    SCOPED_TRACE(force);
    const int64_t next = Create(exp, lab);
    HttpResult r = Post(LessonPath(next, "/start") + force, json::object(), teacher_);
    ASSERT_EQ(r.status, 200) << r.body;
    // The array holds exactly one ID, so the three sessions left pending by the refused starts
    // above are not counted as replaced.
    EXPECT_EQ(r.Json()["replaced_session_ids"], json::array({running}));
    EXPECT_EQ(Get(LessonPath(running)).Json()["status"], "finished");
    // Events come oldest first, so the last one is the end caused by the forced start. In its
    // payload session_type carries a marker for the replacement, not the lesson type, so code that
    // reads this log cannot expect just "lesson" or "exam" there.
    json last = Get(LessonPath(running, "/events")).Json()["items"].back();
    EXPECT_EQ(last["event_type"], "session_ended");
    EXPECT_EQ(last["payload_json"],
              json({{"session_type", "replaced_by_force_start"}, {"reason", "lab_force_start"}}));
    running = next;
  }
  // A forced start with nothing to replace.
  const int64_t lab2 = SeedLab(Store(), "化学室");
  // The first room still has a running session. No replaced IDs are expected here, which shows
  // that a forced start looks at its own room.
  HttpResult r = Post(LessonPath(Create(exp, lab2), "/start?force=true"), json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(r.Json().contains("replaced_session_ids"));
  EXPECT_FALSE(r.Json().contains("camera_warning"));  // an empty room
  EXPECT_EQ(r.Json()["push"], json({{"sent", 0}, {"online", 0}}));
}

TEST_F(Lessons, ForcedStartFinishesTheReplacedExamsUploadingWork) {
  const int64_t exp = Experiment();
  const int64_t lab = SeedLab(Store(), "物理一室");
  const int64_t exam = Create(exp, lab, {{"session_type", "exam"}, {"duration_minutes", 40}});
  ASSERT_EQ(Post(LessonPath(exam, "/start"), json::object(), teacher_).status, 200);
  for (const char* st : {"uploading", "reviewed", "voided"}) {
    // The value $2 is used for both device_id and status, so each row can be found later by the
    // status it started with.
    Db().Exec(
        "INSERT INTO submissions (session_id, device_id, seat_no, status) VALUES ($1, $2,"
        " '01', $2)",
        exam, st);
  }
  HttpResult r = Post(LessonPath(Create(exp, lab), "/start?force=1"), json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["replaced_session_ids"], json::array({exam}));
  // Each pair is the starting status, which is also the device ID, and the status after the
  // replacement. Work that was already reviewed or voided must not be set back to submitted.
  for (const auto& [device, after] :
       {std::pair{"uploading", "submitted"}, std::pair{"reviewed", "reviewed"},
        std::pair{"voided", "voided"}}) {
    EXPECT_EQ(Db().QueryRow("SELECT status FROM submissions WHERE device_id = $1", device)[0]
                  .as<std::string>(),
              after)
        << device;
  }
}

TEST_F(Lessons, PracticalExamNeedsASeatedCandidate) {
  const int64_t exp = Experiment();
  const int64_t lab = SeedLab(Store(), "物理一室");
  SeedSeat(Store(), lab, "01");
  const int64_t id = Create(exp, lab, {{"session_type", "exam"}, {"duration_minutes", 40}});
  // Sessions created through the API come out as experimental, as CreateChecksAndReply shows, so
  // the practical mode is written straight to the table.
  Db().Exec("UPDATE sessions SET runtime_mode = 'practical' WHERE id = $1", id);
  const int64_t task =
      Id("INSERT INTO exam_tasks (name, status, grading_mode) VALUES ('实操考',"
         " 'active', 'live') RETURNING id");
  const int64_t group = Db().QueryRow(
                                "INSERT INTO exam_groups (exam_task_id, lab_id) VALUES"
                                " ($1, $2) RETURNING id",
                                task, lab)[0]
                            .as<int64_t>();
  // The slot ties the session to the task and group. The check-in added later names the slot, not
  // the session, so without this row nothing would connect the two.
  const int64_t slot = Db().QueryRow(
                               "INSERT INTO exam_slots (exam_task_id, exam_group_id,"
                               " slot_no, session_id) VALUES ($1, $2, 1, $3) RETURNING id",
                               task, group, id)[0]
                           .as<int64_t>();
  // Forcing clears a room that is taken, but it does not get past the rule that a candidate must
  // be seated.
  for (const char* force : {"", "?force=true"}) {
    HttpResult r = Post(LessonPath(id, "/start") + force, json::object(), teacher_);
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(r.Json(), json({{"error", "纯实操开考前请先在「我的抽签」完成至少一名考生确认就位"},
                              {"code", "practical_no_seated"}}));
  }
  // A candidate seated at a seat of another room does not count; one at "01" does.
  const int64_t cand = Db().QueryRow(
                               "INSERT INTO exam_candidates (exam_task_id, exam_group_id,"
                               " exam_slot_id, name, seat_no) VALUES ($1, $2, $3, '李雷',"
                               " '01') RETURNING id",
                               task, group, slot)[0]
                           .as<int64_t>();
  // The candidate row already says '01', a seat of this room, yet the start is still refused while
  // the check-in says '09'. The seat in the check-in is the one that decides.
  Db().Exec(
      "INSERT INTO exam_checkins (exam_task_id, exam_slot_id, exam_group_id,"
      " exam_candidate_id, seat_no) VALUES ($1, $2, $3, $4, '09')",
      task, slot, group, cand);
  EXPECT_EQ(Post(LessonPath(id, "/start"), json::object(), teacher_).status, 409);
  // The blanks around the number are deliberate: the start must accept ' 01 ' as seat "01".
  Db().Exec("UPDATE exam_checkins SET seat_no = ' 01 '");
  HttpResult r = Post(LessonPath(id, "/start"), json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["status"], "running");
}

TEST_F(Lessons, EndingAnExamReleasesLiveGradingClaimsAndFinishesOnlyUploading) {
  const int64_t exp = Experiment();
  const int64_t lab = SeedLab(Store(), "物理一室");
  const int64_t id = Create(exp, lab, {{"session_type", "exam"}, {"duration_minutes", 40}});
  // Live grading is set on the task, and the slot inserted below links that task to the session
  // that is ended.
  const int64_t task =
      Id("INSERT INTO exam_tasks (name, status, grading_mode) VALUES ('考',"
         " 'active', 'live') RETURNING id");
  const int64_t group = Db().QueryRow(
                                "INSERT INTO exam_groups (exam_task_id, lab_id) VALUES"
                                " ($1, $2) RETURNING id",
                                task, lab)[0]
                            .as<int64_t>();
  Db().Exec(
      "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, session_id)"
      " VALUES ($1, $2, 1, $3)",
      task, group, id);
  ASSERT_EQ(Post(LessonPath(id, "/start"), json::object(), teacher_).status, 200);
  // Each row gives a device, its submission's status before the end and the status expected after
  // it. Of the four, d1 alone changes.
  const struct {
    const char* device;
    const char* status;
    const char* after;
  } subs[] = {{"d1", "uploading", "submitted"},
              {"d2", "reviewed", "reviewed"},
              {"d3", "voided", "voided"},
              {"d4", "submitted", "submitted"}};
  for (const auto& s : subs) {
    Db().Exec(
        "INSERT INTO submissions (session_id, device_id, seat_no, status) VALUES ($1, $2,"
        " '01', $3)",
        id, s.device, s.status);
  }
  const int64_t sub = Id("SELECT id FROM submissions WHERE device_id = 'd1'");
  // All four assignments hang on the submission of d1. The three pending ones are released when
  // the exam ends; the submitted one is finished grading work and must stay.
  for (const char* st : {"pending", "pending", "pending", "submitted"}) {
    Db().Exec(
        "INSERT INTO grading_assignments (exam_task_id, submission_id, status, user_id)"
        " VALUES ($1, $2, $3, NULL)",
        task, sub, st);
  }
  // The room's next exam round waits.
  const int64_t next = Create(exp, lab, {{"session_type", "exam"}, {"duration_minutes", 40}});
  HttpResult r = Post(LessonPath(id, "/end"), json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["released_grading_claims"], 3);
  // The push goes to the session still pending in the same room. With no terminal online it
  // reaches nobody, but the reply names that session all the same.
  EXPECT_EQ(r.Json()["next_round_push"], json({{"sent", 0}, {"online", 0}, {"session_id", next}}));
  for (const auto& s : subs) {
    EXPECT_EQ(Db().QueryRow("SELECT status FROM submissions WHERE device_id = $1", s.device)[0]
                  .as<std::string>(),
              s.after)
        << s.device;
  }
  // Releasing a claim deletes its row: 4 assignments less 3 released leaves 1.
  EXPECT_EQ(Id("SELECT count(*) FROM grading_assignments"), 1);
}

// ---- Views and exports

TEST_F(Lessons, SeatGridSummaryAndExports) {
  const int64_t exp = Experiment();
  const int64_t lab = SeedLab(Store(), "物理一室");
  const int64_t s1 = SeedSeat(Store(), lab, "01");
  SeedSeat(Store(), lab, "02");
  SeedSeat(Store(), lab, "03");
  const std::string dev = Dev("grid");
  RegisterTerminal(Store(), dev, s1);
  const int64_t id = Create(exp, lab);

  // Before the start the grid is built from the room's seats, so all three appear, two of them
  // with an empty device_id. After the start it shrinks to the one seat whose terminal takes part.
  json grid = Get(LessonPath(id, "/seats"), viewer_).Json()["items"];
  ASSERT_EQ(grid.size(), 3u);
  int empty = 0;
  for (const auto& e : grid) {
    EXPECT_EQ(e["status"], "idle");
    if (e["device_id"] == "") ++empty;
  }
  EXPECT_EQ(empty, 2);
  json sum = Get(LessonPath(id, "/summary")).Json();
  // Before the start total_seats is 0, even though the grid already lists three seats.
  EXPECT_EQ(sum, json({{"session_id", id},
                       {"session_type", "lesson"},
                       {"status", "pending"},
                       {"duration_minutes", 0},
                       {"remaining_seconds", 0},
                       {"total_seats", 0},
                       {"submitted", 0},
                       {"online", 0}}));

  ASSERT_EQ(Post(LessonPath(id, "/start"), json::object(), teacher_).status, 200);
  // Online state comes from this Redis key, not from the database. SetUp does not clear it, so the
  // test deletes it at the end, and the 60 seconds limit how long it lasts if an assertion stops
  // the test first.
  Redis().Set("device:online:" + dev, "1", std::chrono::seconds(60));
  grid = Get(LessonPath(id, "/seats")).Json()["items"];
  ASSERT_EQ(grid.size(), 1u);
  EXPECT_EQ(grid[0]["device_id"], dev);
  EXPECT_EQ(grid[0]["status"], "running");
  EXPECT_EQ(grid[0]["online"], true);
  EXPECT_EQ(Get(LessonPath(id, "/summary")).Json()["online"], 1);

  // The session export: no submission yet.
  HttpResult csv = Get(LessonPath(id, "/export.csv"));
  ASSERT_EQ(csv.status, 200) << csv.body;
  EXPECT_EQ(csv.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(csv.headers.Get("Content-Disposition"),
            "attachment; filename=\"lesson_" + std::to_string(id) + ".csv\"");
  // Compared as raw text to pin the seat number's form: the cell holds ="01", which keeps a
  // spreadsheet from dropping the leading zero. The quotes around it are doubled by CSV escaping.
  // A seat without a submission still gets a row, with status none and a file count of 0.
  EXPECT_EQ(csv.body,
            "seat_no,device_id,online,device_status,submission_status,submitted_at,file_count,"
            "answer_card_md5,video_main_md5,files_md5\n\"=\"\"01\"\"\"," +
                dev + ",yes,running,none,,0,,,\n");

  // With a submission: an answer card aa, a main video bb, a side video without MD5.
  const int64_t sub = Db().QueryRow(
                              "INSERT INTO submissions (session_id, device_id, seat_no,"
                              " status, submitted_at, score) VALUES ($1, $2, '01',"
                              " 'submitted', '2026-03-01T08:00:00Z', 88) RETURNING id",
                              id, dev)[0]
                          .as<int64_t>();
  Db().Exec(
      "INSERT INTO submission_files (submission_id, file_role, bucket, object_key, md5,"
      " size_bytes, content_type, media_width, media_height) VALUES"
      " ($1, 'answer_card', 'b', 'k1', 'aa', 10, 'image/png', 640, 480),"
      " ($1, 'video_main', 'b', 'k2', 'bb', 20, 'video/mp4', NULL, NULL),"
      " ($1, 'video_side', 'b', 'k3', '', 30, 'video/mp4', NULL, NULL)",
      sub);
  csv = Get(LessonPath(id, "/export.csv"));
  // The side video has an empty MD5: it counts toward the 3 files but is left out of the last
  // column. The seat number is plain 01 after ReadAll, without the spreadsheet form seen in the
  // raw text.
  EXPECT_EQ(csv::ReadAll(csv.body).at(1),
            (csv::Row{"01", dev, "yes", "running", "submitted", "2026-03-01T08:00:00Z", "3", "aa",
                      "bb", "answer_card=aa; video_main=bb"}));
  HttpResult subs = Get(LessonPath(id, "/submissions/export.csv"));
  ASSERT_EQ(subs.status, 200) << subs.body;
  EXPECT_EQ(subs.headers.Get("Content-Disposition"),
            "attachment; filename=\"submissions_lesson_" + std::to_string(id) + ".csv\"");
  auto rows = csv::ReadAll(subs.body);
  // One header and one row for each of the three files, so the submission's own values repeat from
  // row to row.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].size(), 17u);
  EXPECT_EQ(rows[1],
            (csv::Row{"01", dev, "submitted", "2026-03-01T08:00:00Z", "88", "", "answer_card", "aa",
                      "", "false", "10", "image/png", "640", "480", "", "", "k1"}));
  json items = Get(LessonPath(id, "/submissions")).Json()["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["files"].size(), 3u);
  EXPECT_EQ(Get(LessonPath(id, "/summary")).Json()["submitted"], 1);

  // The terminal inventory of the room.
  json inv = Get(LessonPath(id, "/device-inventory")).Json();
  EXPECT_EQ(inv["lab_id"], lab);
  ASSERT_EQ(inv["items"].size(), 1u);
  EXPECT_EQ(inv["items"][0]["online"], true);
  // The session was started and not ended, so the inventory shows it as the one the terminal is
  // busy with.
  EXPECT_EQ(inv["items"][0]["active_session_id"], id);
  EXPECT_EQ(inv["session"]["id"], id);
  Redis().Del("device:online:" + dev);
}

TEST_F(Lessons, EventLogExportAndUnknownSessions) {
  const int64_t exp = Experiment();
  const int64_t id = Create(exp, SeedLab(Store(), "物理一室"));
  // The payload holds a comma and double quotes, both of which need escaping in CSV. Reading the
  // export back must return the same text in a single cell.
  Db().Exec(
      "INSERT INTO session_events (session_id, event_type, payload_json) VALUES"
      " ($1, 'note', '{\"text\": \"a, b\"}')",
      id);
  HttpResult r = Get(LessonPath(id, "/events/export.csv"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Disposition"),
            "attachment; filename=\"session_events_" + std::to_string(id) + ".csv\"");
  auto rows = csv::ReadAll(r.body);
  // The header, the event logged by Create, and the note inserted above.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (csv::Row{"id", "event_type", "actor_name", "created_at", "payload_json"}));
  EXPECT_EQ(rows[1][1], "session_created");
  EXPECT_EQ(rows[1][2], "suite_teacher");
  EXPECT_EQ(rows[2][4], R"({"text": "a, b"})");

  const int64_t bare = Create(exp, SeedLab(Store(), "B"));
  // Create logs an event of its own, so the log has to be emptied by hand to see that the export
  // still writes its header line.
  Db().Exec("DELETE FROM session_events WHERE session_id = $1", bare);
  EXPECT_EQ(Get(LessonPath(bare, "/events/export.csv")).body,
            "id,event_type,actor_name,created_at,payload_json\n");
  EXPECT_EQ(Get(LessonPath(bare, "/recordings")).body, R"({"items":[]})");
  EXPECT_EQ(Get(LessonPath(bare, "/submissions")).body, R"({"items":[]})");

  // The ID "x" is not a number. Each of these paths must answer it with the same 404 as an unknown
  // session.
  for (const char* rest :
       {"/seats", "/summary", "/export.csv", "/submissions/export.csv", "/submissions",
        "/recordings", "/device-inventory", "/events", "/events/export.csv", "/seat-flags"}) {
    HttpResult nf = Get(std::string("/api/v1/lessons/x") + rest);
    EXPECT_EQ(nf.status, 404) << rest;
    EXPECT_EQ(Err(nf), "not found") << rest;
  }
}

// ---- Seat flags and upload-priority seats

TEST_F(Lessons, SeatFlagsReplaceAndLogChanges) {
  const int64_t id = Create(Experiment(), SeedLab(Store(), "物理一室"));
  const std::string path = LessonPath(id, "/seat-flags");
  // Reads the log afresh on each call and keeps the payloads of seat_flagged events, leaving out
  // session_created. The log only grows during the test, so the expected sizes add up: 2, still 2,
  // then 4, then 5.
  auto flagged_events = [&] {
    std::vector<json> out;
    const json items = Get(LessonPath(id, "/events")).Json()["items"];
    for (const auto& e : items) {
      if (e["event_type"] == "seat_flagged") out.push_back(e["payload_json"]);
    }
    return out;
  };
  EXPECT_EQ(
      Get(path, viewer_).Json(),
      json({{"flags", json::object()}, {"reasons", json::object()}, {"items", json::object()}}));
  // Seat 03 is sent as false and was not flagged before, so it is neither stored nor logged: three
  // seats sent, two events.
  HttpResult r =
      Put(path,
          {{"flags", {{"01", true}, {"02", true}, {"03", false}}}, {"reasons", {{"01", "看一下"}}}},
          teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // The reply shows the same flags in three forms. Seat 02 has no reason, so it is absent from
  // "reasons" but has an empty one under "items".
  EXPECT_EQ(r.Json(), json({{"flags", {{"01", true}, {"02", true}}},
                            {"reasons", {{"01", "看一下"}}},
                            {"items",
                             {{"01", {{"flagged", true}, {"reason", "看一下"}}},
                              {"02", {{"flagged", true}, {"reason", ""}}}}}}));
  EXPECT_EQ(Get(path).Json(), r.Json());
  EXPECT_EQ(flagged_events().size(), 2u);

  // The same again: no event. "items" alone counts when present.
  Put(path, r.Json(), teacher_);
  EXPECT_EQ(flagged_events().size(), 2u);
  // Seat 07 appears under "flags" and is ignored because "items" is present. A new reason for a
  // seat that stays flagged counts as a change, so seats 01 and 02 each add an event.
  r = Put(
      path,
      {{"items", {{"01", {{"flagged", true}, {"reason", "换原因"}}}, {"02", {{"flagged", false}}}}},
       {"flags", {{"07", true}}}},
      teacher_);
  EXPECT_EQ(r.Json()["flags"], json({{"01", true}}));
  auto ev = flagged_events();
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[2], json({{"seat_no", "01"}, {"flagged", true}, {"reason", "换原因"}}));
  EXPECT_EQ(ev[3], json({{"seat_no", "02"}, {"flagged", false}, {"reason", ""}}));

  // {} clears every flag.
  r = Put(path, json::object(), teacher_);
  EXPECT_EQ(r.Json()["items"], json::object());
  ev = flagged_events();
  ASSERT_EQ(ev.size(), 5u);
  // Seat 02 was already cleared, so this adds one event, not two. It carries the last reason seat
  // 01 had, although the request sent none.
  EXPECT_EQ(ev[4], json({{"seat_no", "01"}, {"flagged", false}, {"reason", "换原因"}}));

  EXPECT_EQ(Put(path, {{"flags", {{"01", true}}}}, viewer_).status, 403);
  EXPECT_EQ(Put(LessonPath(id + 1000, "/seat-flags"), json::object(), teacher_).status, 404);
  // Flags of the wrong type are refused, whereas an empty body is accepted and clears them.
  EXPECT_EQ(Put(path, {{"flags", "x"}}, teacher_).status, 400);
}

TEST_F(Lessons, UploadPrioritySeats) {
  const int64_t id = Create(Experiment(), SeedLab(Store(), "物理一室"));
  const std::string path = LessonPath(id, "/upload-priority-seats");
  EXPECT_EQ(Get(path, viewer_).body, R"({"seat_nos":[]})");
  // Reading the seats of a session that does not exist gives an empty list, the same as a session
  // with none chosen.
  EXPECT_EQ(Get("/api/v1/lessons/999999/upload-priority-seats").body, R"({"seat_nos":[]})");
  HttpResult r = Put(path, {{"seat_nos", {"05", "", "02"}}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // The reply repeats the list as it was sent, blank entry included. The read that follows shows
  // what was stored: the blank is gone and the order is kept, 05 before 02.
  EXPECT_EQ(r.body, R"({"seat_nos":["05","","02"]})");
  EXPECT_EQ(Get(path).body, R"({"seat_nos":["05","02"]})");
  // A body without seat_nos is echoed as null, yet it clears the stored list, and the next read
  // gives an empty array.
  EXPECT_EQ(Put(path, json::object(), teacher_).body, R"({"seat_nos":null})");
  EXPECT_EQ(Get(path).body, R"({"seat_nos":[]})");
  EXPECT_EQ(Put(path, {{"seat_nos", 5}}, teacher_).status, 400);
  EXPECT_EQ(Put(path, {{"seat_nos", {"01"}}}, viewer_).status, 403);
}

// ---- A start whose streams fail on the media server

class LessonsMediaDown : public MediaSuite {
 protected:
  static void SetUpTestSuite() {
    // Terminal streams are switched on when the server starts, so this case needs a suite of its
    // own with its own settings.
    StartMediaServer({.media_yaml = "  terminal_stream:\n    enabled: true\n"});
  }
};

TEST_F(LessonsMediaDown, StartAnswersWithTheMediaWarning) {
  // This fixture has no SetUp that clears tables, so the test does it. Here seat_video_sources is
  // listed too, ahead of the seats its rows belong to.
  DeleteRows({"session_events", "session_devices", "sessions", "seat_video_sources",
              "client_devices", "seats", "labs", "experiments"});
  const int64_t exp = SeedExperiment(Store(), {.name = "x", .subject = ""});
  const int64_t lab = SeedLab(Store(), "m");
  const int64_t seat = SeedSeat(Store(), lab, "01");
  // A camera the server pulls itself: the start asks the media server for its stream.
  repository::UpsertSeatVideoSource(Store(), seat, "top", "rtsp", "rtsp://10.0.0.9/cam", "",
                                    "server", true);
  // From here each request to this path gets a 500, so it must be set before the session is
  // started.
  go2rtc_->SetReply("/api/streams", 500, "boom");

  HttpResult c =
      Post("/api/v1/lessons", {{"title", "t"}, {"experiment_id", exp}, {"lab_id", lab}}, teacher_);
  ASSERT_EQ(c.status, 201) << c.body;
  const int64_t id = c.Json()["id"];
  HttpResult r = Post("/api/v1/lessons/" + std::to_string(id) + "/start", json::object(), teacher_);
  // The failing media server must not fail the start: the answer is still 200, and the trouble is
  // reported in media_warning.
  ASSERT_EQ(r.status, 200) << r.body;
  json s = r.Json();
  EXPECT_EQ(s["status"], "running");
  ASSERT_TRUE(s.contains("media_warning")) << r.body;
  EXPECT_FALSE(s["media_warning"].get<std::string>().empty());
  EXPECT_TRUE(s.contains("remaining_seconds"));
  EXPECT_EQ(s["push"], json({{"sent", 0}, {"online", 0}}));
  EXPECT_FALSE(s.contains("recording_warning"));
  // Shows that the server did ask for the stream, so the warning comes from the refused request.
  EXPECT_FALSE(go2rtc_->RequestsTo("/api/streams").empty());
  // The start stands and is finished like any other: the session runs and its start is logged.
  EXPECT_EQ(Get("/api/v1/lessons/" + std::to_string(id)).Json()["status"], "running");
  const json events = Get("/api/v1/lessons/" + std::to_string(id) + "/events").Json()["items"];
  // The stream failure appears in the reply but adds no event of its own to the log.
  ASSERT_EQ(events.size(), 2u) << events;
  EXPECT_EQ(events[0]["event_type"], "session_created");
  EXPECT_EQ(events[1]["event_type"], "session_started");
  // The fake media server is shared by the suite, so the failure is taken back to keep it from
  // reaching another test.
  go2rtc_->ClearReply("/api/streams");
}

}  // namespace
}  // namespace orvella::testing
