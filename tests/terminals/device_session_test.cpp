// A terminal's session over HTTP: the heartbeat with its telemetry and bandwidth test, the
// current-session endpoint with the resolution of lessons, exam rounds and candidates, and the
// staff's room inventory, with the terminal guard's refusals and the exact error texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "platform/redis/redis.h"
#include "platform/web/web.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Each test writes its starting rows straight into the database, drives the running server over
// HTTP, then checks the reply together with the rows or Redis keys the request left behind. A
// usual path is room, seat, registered terminal, session and terminal row, with task, candidate
// and check-in added for exams; the order matters because later inserts need the IDs returned by
// earlier ones. The server and staff headers are shared by the whole suite, while the listed
// tables are emptied before each test. Redis is not emptied there, so tests that touch a presence
// or bandwidth key delete it themselves.
class DeviceSessionApi : public ServerSuite {
 protected:
  // Runs once, ahead of the first test, which is why the staff headers live in static members.
  // SetUp leaves staff accounts out of its list, so these logins serve the whole suite.
  static void SetUpTestSuite() {
    StartServer();
    viewer_ = SeedStaff("viewer1", "viewer");
    proctor_ = SeedStaff("proctor1", "proctor");
  }
  void SetUp() override {
    // Referring tables come ahead of the tables they refer to: check-ins before candidates, slots
    // before groups and tasks, terminals before seats, seats before labs. A new table belongs in
    // front of whatever its rows point at.
    DeleteRows({"exam_checkins", "session_exam_answers", "session_devices",
                "exam_slot_group_sessions", "exam_candidates", "exam_slots", "exam_groups",
                "exam_tasks", "sessions", "client_devices", "seats", "labs"});
    // Deletes this one key rather than the whole settings table. A name left by another test would
    // put "school_name" into the first heartbeat reply, which is expected to lack it.
    Db().Exec("DELETE FROM system_config WHERE key = 'site_name'");
  }

  // Runs a statement that must return a row, such as an INSERT with RETURNING id, and reads its
  // first column.
  static int64_t Id(const std::string& sql) { return Db().QueryRow(sql)[0].as<int64_t>(); }

  // Device IDs are unique per test process: presence and the bandwidth flag live in the one
  // shared Redis.
  static std::string Dev(const std::string& name) { return TerminalID("dsess", name); }
  // Derived from the device ID alone, so a test can build the Authorization header by hand, as the
  // request with the ID in its body does. It has to match the token RegisterTerminal stores, or
  // that request would not get its 200.
  static std::string Token(const std::string& device_id) { return "tok-" + device_id; }

  // Sessions and their terminal rows written straight: the payload is checked against rows no
  // lifecycle writes (a lesson without experiment, set runtime fields, a running exam the seat has
  // not joined yet, idle or seatless rows).
  static int64_t Session(int64_t lab, const std::string& type, const std::string& status,
                         int duration = 0, const std::string& extra_cols = "",
                         const std::string& extra_vals = "") {
    // The title is the type followed by 课, so a lesson is called "lesson课". Only a running session
    // gets a start time; a pending or finished one keeps NULL. The extra columns and values are
    // pasted into the SQL text rather than bound, so both must begin with a comma and list the
    // same number of items: ", exam_extended_minutes" goes with ", 5".
    return Db()
        .QueryRow(
            "INSERT INTO sessions (lab_id, session_type, status, title, duration_minutes,"
            " started_at" +
                extra_cols +
                ") VALUES ($1, $2, $3, $2 || '课', $4, "
                "CASE WHEN $3 = 'running' THEN now() END" +
                extra_vals + ") RETURNING id",
            lab, type, status, duration)[0]
        .as<int64_t>();
  }
  // Puts a terminal into a session without going through the server. A terminal without a seat
  // passes nullopt, stored as NULL, together with an empty seat number. The status belongs to the
  // terminal's row and is independent of the session's own status.
  static int64_t Row(int64_t session, const std::string& device_id, std::optional<int64_t> seat,
                     const std::string& seat_no, const std::string& status = "running") {
    return Db()
        .QueryRow(
            "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, status)"
            " VALUES ($1, $2, $3, $4, $5) RETURNING id",
            session, device_id, seat, seat_no, status)[0]
        .as<int64_t>();
  }

  // An exam task with a room group in the room and one slot recording the session.
  struct Exam {
    // The three IDs travel together so that Candidate and CheckIn attach their rows to the same
    // task, group and slot. They stay 0 until MakeExam fills them.
    int64_t task = 0, group = 0, slot = 0;
  };
  // Inserts task, group and slot in that order, since the group needs the task's ID and the slot
  // needs both plus the session. The task status is separate from the session's status, which lets
  // a test pair a running session with a finished task. ID card identification and the required
  // answer card upload are fixed here and read back in the exam payload.
  static Exam MakeExam(int64_t lab, int64_t session, const std::string& task_status = "active",
                       int slot_no = 1, const std::string& admission = "preplanned") {
    Exam e;
    e.task = Db().QueryRow(
                     "INSERT INTO exam_tasks (name, status, identity_auth_mode,"
                     " admission_mode, require_answer_card_upload)"
                     " VALUES ('期末实验考', $1, 'id_card', $2, true) RETURNING id",
                     task_status, admission)[0]
                 .as<int64_t>();
    e.group = Db().QueryRow(
                      "INSERT INTO exam_groups (exam_task_id, lab_id) VALUES ($1, $2)"
                      " RETURNING id",
                      e.task, lab)[0]
                  .as<int64_t>();
    e.slot = Db().QueryRow(
                     "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, title,"
                     " session_id) VALUES ($1, $2, $3, '上午场', $4) RETURNING id",
                     e.task, e.group, slot_no, session)[0]
                 .as<int64_t>();
    return e;
  }
  // The seat is given as its printed number, not as a seat ID. Grade, class and gender are the
  // same for every candidate, and the verified payload is checked against these constants.
  static int64_t Candidate(const Exam& e, const std::string& name, const std::string& no,
                           const std::string& seat_no) {
    return Db()
        .QueryRow(
            "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, name,"
            " student_no, seat_no, grade, class_name, gender)"
            " VALUES ($1, $2, $3, $4, $5, $6, '初二', '3班', '女') RETURNING id",
            e.task, e.group, e.slot, name, no, seat_no)[0]
        .as<int64_t>();
  }
  // Records the candidate as seated in the slot. This is enough for the server to find the exam
  // for a terminal at that seat, even when the terminal has no row in the session yet.
  static void CheckIn(const Exam& e, int64_t candidate, const std::string& seat_no) {
    Db().Exec(
        "INSERT INTO exam_checkins (exam_task_id, exam_slot_id, exam_group_id,"
        " exam_candidate_id, seat_no, status) VALUES ($1, $2, $3, $4, $5, 'seated')",
        e.task, e.slot, e.group, candidate, seat_no);
  }

  // Although it is a GET, this request can write: it may add the terminal's row to an exam session
  // or start a seat's personal timer. Tests therefore prepare their rows before the first call and
  // check the stored state after it.
  static HttpResult CurrentSession(const std::string& device_id) {
    return Srv().Get("/api/v1/device/session", TerminalHeaders(device_id));
  }
  // Takes the body as raw text instead of a JSON value, so that empty and malformed bodies can be
  // sent as well.
  static HttpResult Heartbeat(const std::string& device_id, const std::string& body) {
    return Srv().Do("POST", "/api/v1/device/heartbeat", body, TerminalHeaders(device_id));
  }

  static inline httpclient::Headers viewer_, proctor_;
};

// ---- The terminal guard on these endpoints

TEST_F(DeviceSessionApi, GuardRefusals) {
  const std::string ok = Dev("g-ok"), disabled = Dev("g-off");
  RegisterTerminal(Store(), ok, std::nullopt);
  RegisterTerminal(Store(), disabled, std::nullopt);
  // The terminal is disabled after registration, so its token still matches and the refusal
  // further down can come from the status alone.
  Db().Exec("UPDATE client_devices SET status = 'disabled' WHERE device_id = $1", disabled);

  // The refusals are the same for the three endpoints except for a wrong token, where the
  // heartbeat answers 401 and the other two 403. The error text "invalid_token" is shared.
  const struct {
    std::string method, path;
    int invalid_token_status;  // the form decides
  } rows[] = {
      {"POST", "/api/v1/device/heartbeat", 401},
      {"GET", "/api/v1/device/session", 403},
      {"POST", "/api/v1/device/bandwidth-test/report", 403},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method + " " + row.path);
    HttpResult r = Srv().Do(row.method, row.path, "{}", {});
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.body, R"({"error":"missing device credentials"})");
    // A device ID without a token is no credentials either.
    r = Srv().Do(row.method, row.path, "{}", {{"X-Device-ID", ok}});
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(Err(r), "missing device credentials");

    // The device ID is registered and active, so the token is the one thing wrong here.
    r = Srv().Do(row.method, row.path, "{}",
                 {{"X-Device-ID", ok}, {"Authorization", "Bearer wrong"}});
    EXPECT_EQ(r.status, row.invalid_token_status);
    EXPECT_EQ(Err(r), "invalid_token");

    // An ID that was not registered gets 403 on the heartbeat too, where a wrong token for a known
    // ID gets 401. A client can thus tell the two cases apart by status as well as by text.
    r = Srv().Do(row.method, row.path, "{}", TerminalHeaders(Dev("g-nobody")));
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(Err(r), "not_registered");

    r = Srv().Do(row.method, row.path, "{}", TerminalHeaders(disabled));
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(Err(r), "device_disabled");
  }
  // The device ID may come in the body when the header is missing.
  HttpResult r = Srv().Do("POST", "/api/v1/device/heartbeat", json{{"device_id", ok}}.dump(),
                          {{"Authorization", "Bearer " + Token(ok)}});
  EXPECT_EQ(r.status, 200) << r.body;
}

// ---- Heartbeat

TEST_F(DeviceSessionApi, HeartbeatStoresTelemetryAndMarksPresence) {
  const int64_t lab = SeedLab(Store(), "物理室");
  const int64_t seat = SeedSeat(Store(), lab, "01");
  const std::string id = Dev("hb");
  RegisterTerminal(Store(), id, seat);
  // Clears any earlier presence key, so that finding the terminal online below proves this
  // heartbeat wrote it.
  Redis().Del("device:online:" + id);

  // The version is sent with spaces around it and expected back as "2.1.0", which shows that it is
  // trimmed before it is stored.
  HttpResult r = Heartbeat(id, json{{"app_version", " 2.1.0 "},
                                    {"hardware_status", {{"camera_top", {{"stream_ready", true}}}}},
                                    {"system_inventory", {{"cpu", "i5"}, {"ram_gb", 8}}}}
                                   .dump());
  ASSERT_EQ(r.status, 200) << r.body;
  json j = r.Json();
  EXPECT_EQ(j["ok"], true);
  // Optional parts of the reply are left out altogether rather than sent as null, false or an
  // empty string.
  EXPECT_FALSE(j.contains("school_name"));
  EXPECT_EQ(j["upload_policy"],
            json::parse(R"({"max_concurrent":2,"global_max_concurrent":8,)"
                        R"("priority_roles":["answer_card","video_microscope","video_main"]})"));
  EXPECT_FALSE(j.contains("active_session"));
  EXPECT_FALSE(j.contains("bandwidth_test_pending"));
  // Presence for 60 seconds.
  EXPECT_TRUE(AwaitOnline(id));
  // A fresh key has 60 seconds left, so a value above 50 leaves some room for a slow run. Redis
  // answers -1 for a key without expiry and -2 for a missing key, and both would fail here.
  EXPECT_GT(Redis().Command({"TTL", "device:online:" + id}).integer, 50);

  // Queries the row again on every call, so each check sees what the latest heartbeat left. The
  // age of last_seen_at is judged by the database clock, not by the test's.
  auto stored = [&] {
    return Db().QueryRow(
        "SELECT app_version, hardware_status_json::text, system_inventory_json::text,"
        " last_seen_at > now() - interval '1 minute' FROM client_devices WHERE device_id = $1",
        id);
  };
  pg::Row row = stored();
  EXPECT_EQ(row[0].as<std::string>(), "2.1.0");
  // Compared as parsed JSON, because the text the database returns may differ from the text sent
  // in spacing and key order.
  EXPECT_EQ(json::parse(row[1].as<std::string>()),
            json::parse(R"({"camera_top":{"stream_ready":true}})"));
  EXPECT_EQ(json::parse(row[2].as<std::string>()), json::parse(R"({"cpu":"i5","ram_gb":8})"));
  EXPECT_TRUE(row[3].as<bool>());

  // An empty body, a blank version and a body that cannot be read keep what is stored.
  for (const std::string body : {"", "{}", R"({"app_version":"   "})", "not json",
                                 R"({"app_version": 5, "hardware_status": {"x": 1}})"}) {
    SCOPED_TRACE(body);
    r = Heartbeat(id, body);
    EXPECT_EQ(r.status, 200) << r.body;
    row = stored();
    EXPECT_EQ(row[0].as<std::string>(), "2.1.0");
    // In the last body the hardware status is well formed and just the version has the wrong type.
    // The old camera value must still be there, so one bad field discards the whole body, not that
    // field alone.
    EXPECT_EQ(json::parse(row[1].as<std::string>()),
              json::parse(R"({"camera_top":{"stream_ready":true}})"));
  }

  // The school's name comes from the node setting "site_name", trimmed.
  Db().Exec("INSERT INTO system_config (key, value) VALUES ('site_name', ' 第一中学 ')");
  // The row is added while the server is running and shows up in the next reply, so the setting
  // takes effect without a restart.
  EXPECT_EQ(Heartbeat(id, "{}").Json()["school_name"], "第一中学");
  // A blank name, then the setting removed again: no name, the rest of the reply as before.
  for (const char* change : {"UPDATE system_config SET value = '  ' WHERE key = 'site_name'",
                             "DELETE FROM system_config WHERE key = 'site_name'"}) {
    SCOPED_TRACE(change);
    Db().Exec(change);
    r = Heartbeat(id, "{}");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_FALSE(r.Json().contains("school_name")) << r.body;
    EXPECT_TRUE(r.Json().contains("upload_policy")) << r.body;
  }

  // A displaced terminal is answered but changes nothing.
  Db().Exec("UPDATE client_devices SET status = 'displaced' WHERE device_id = $1", id);
  // Unlike a disabled terminal, which the guard refuses with 403, a displaced one gets 200. The
  // sent "9.9" must not replace "2.1.0".
  r = Heartbeat(id, R"({"app_version":"9.9"})");
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(stored()[0].as<std::string>(), "2.1.0");
  // SetUp does not clear Redis, so the presence key would otherwise outlive the test by up to a
  // minute.
  Redis().Del("device:online:" + id);
}

// ---- Bandwidth test

TEST_F(DeviceSessionApi, BandwidthTest) {
  // The second terminal is not named in the trigger. It serves as the control for the pending
  // flag, and later as the displaced terminal whose report is not stored.
  const std::string id = Dev("bw"), other = Dev("bw-other");
  RegisterTerminal(Store(), id, std::nullopt);
  RegisterTerminal(Store(), other, std::nullopt);
  Redis().Del("device:bandwidth:pending:" + id);

  // The trigger: administrators only; each non-empty ID counted, repeats too.
  HttpResult r = Post("/api/v1/devices/bandwidth-test", {{"device_ids", {id, id, ""}}}, teacher_);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "permission denied");
  r = Post("/api/v1/devices/bandwidth-test", {{"device_ids", {id, id, ""}}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"queued":2})");
  // The flag expires by itself after about ten minutes, so a terminal that stays offline does not
  // keep a test pending for good. It is set here and must survive until the valid report further
  // down.
  EXPECT_GT(Redis().Command({"TTL", "device:bandwidth:pending:" + id}).integer, 590);
  // A missing list, an empty list and a string in place of a list are all 400. The texts are
  // checked below for the first two, where "required" marks the missing list and "min" the empty
  // one.
  for (const json& body :
       {json::object(), json{{"device_ids", json::array()}}, json{{"device_ids", "x"}}}) {
    SCOPED_TRACE(body.dump());
    r = Post("/api/v1/devices/bandwidth-test", body);
    EXPECT_EQ(r.status, 400);
  }
  EXPECT_EQ(
      Err(Post("/api/v1/devices/bandwidth-test", json::object())),
      "Key: 'device_ids' Error:Field validation for 'device_ids' failed on the 'required' tag");
  EXPECT_EQ(Err(Post("/api/v1/devices/bandwidth-test", {{"device_ids", json::array()}})),
            "Key: 'device_ids' Error:Field validation for 'device_ids' failed on the 'min' tag");

  // The heartbeat tells the terminal; another terminal is not told.
  json hb = Heartbeat(id, "{}").Json();
  EXPECT_EQ(hb["bandwidth_test_pending"], true);
  EXPECT_EQ(hb["bandwidth_test_url"], "/api/v1/device/bandwidth-test/payload");
  EXPECT_FALSE(Heartbeat(other, "{}").Json().contains("bandwidth_test_pending"));

  // The payload: 1 MiB, byte i is i mod 256, without credentials.
  r = Srv().Get("/api/v1/device/bandwidth-test/payload");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.Get("Content-Type"), "application/octet-stream");
  // The size must hold before the bytes are indexed, so a short body stops the test here instead
  // of being read past its end.
  ASSERT_EQ(r.body.size(), 1048576u);
  EXPECT_EQ(static_cast<unsigned char>(r.body[255]), 255);
  EXPECT_EQ(static_cast<unsigned char>(r.body[256]), 0);
  // 1000 is 3 * 256 + 232, so this byte is 232. The casts are needed because char may be signed,
  // in which case byte 255 would read as -1.
  EXPECT_EQ(static_cast<unsigned char>(r.body[1000]), 1000 % 256);
  EXPECT_EQ(static_cast<unsigned char>(r.body.back()), 255);

  // Bad reports.
  const std::string report = "/api/v1/device/bandwidth-test/report";
  // A duration of 0 counts as a missing field and fails the "required" rule. The -5 below passes
  // that rule and is refused by a separate check with its own text. Neither reaches the division
  // by the duration.
  r = Srv().Do("POST", report, R"({"bytes":1048576,"duration_ms":0})", TerminalHeaders(id));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(
      Err(r),
      "Key: 'duration_ms' Error:Field validation for 'duration_ms' failed on the 'required' tag");
  r = Srv().Do("POST", report, R"({"duration_ms":10})", TerminalHeaders(id));
  EXPECT_EQ(Err(r), "Key: 'bytes' Error:Field validation for 'bytes' failed on the 'required' tag");
  r = Srv().Do("POST", report, R"({"bytes":1048576,"duration_ms":-5})", TerminalHeaders(id));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"invalid duration"})");
  EXPECT_EQ(Redis().Exists("device:bandwidth:pending:" + id), 1);  // still pending

  // The report: stored with the server's time, the flag cleared.
  r = Srv().Do("POST", report, R"({"bytes":1048576,"duration_ms":100,"payload_size":1048576})",
               TerminalHeaders(id));
  ASSERT_EQ(r.status, 200) << r.body;
  // Megabits per second are bytes * 8 / (milliseconds * 1000): 1048576 * 8 = 8388608 bits, and
  // 8388608 / 100000 = 83.88608.
  EXPECT_EQ(r.body, R"({"mbps":83.88608})");
  json stored = json::parse(
      Db().QueryRow("SELECT bandwidth_json::text FROM client_devices WHERE device_id = $1", id)[0]
          .as<std::string>());
  EXPECT_EQ(stored["mbps"], 83.88608);
  EXPECT_EQ(stored["bytes"], 1048576);
  EXPECT_EQ(stored["duration_ms"], 100);
  const std::string tested = stored["tested_at"];
  // Ten characters of date, the "T", eight of time and the "Z" make 20. Fractional seconds or a
  // numeric offset would change the length.
  EXPECT_EQ(tested.size(), 20u) << tested;  // RFC 3339, whole seconds, "Z"
  EXPECT_EQ(tested.back(), 'Z');
  EXPECT_EQ(Redis().Exists("device:bandwidth:pending:" + id), 0);
  EXPECT_FALSE(Heartbeat(id, "{}").Json().contains("bandwidth_test_pending"));

  // A terminal that is not active stores nothing and is still answered.
  Db().Exec("UPDATE client_devices SET status = 'displaced' WHERE device_id = $1", other);
  // 1000 bytes are 8000 bits, and 8000 / (8 * 1000) is exactly 1, which the reply prints without a
  // decimal part. The rate is still calculated although nothing is stored.
  r = Srv().Do("POST", report, R"({"bytes":1000,"duration_ms":8})", TerminalHeaders(other));
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"mbps":1})");
  EXPECT_TRUE(
      Db().QueryRow("SELECT bandwidth_json IS NULL FROM client_devices WHERE device_id = $1",
                    other)[0]
          .as<bool>());
}

// ---- Resolution and payload

TEST_F(DeviceSessionApi, NoSession) {
  const int64_t lab = SeedLab(Store(), "A");
  const std::string seated = Dev("none-seated"), loose = Dev("none-loose");
  RegisterTerminal(Store(), seated, SeedSeat(Store(), lab, "01"));
  RegisterTerminal(Store(), loose, std::nullopt);
  for (const auto& id : {seated, loose}) {
    HttpResult r = CurrentSession(id);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"active":false})");
  }
  // A finished session does not count.
  const int64_t s = Session(lab, "lesson", "finished");
  // The terminal's own row has the default status "running", so it is the finished session that
  // keeps it from being resolved.
  Row(s, loose, std::nullopt, "");
  EXPECT_EQ(CurrentSession(loose).body, R"({"active":false})");
}

// Checks the reply for a lesson without an experiment, including the exact order of its keys, then
// the same session through the heartbeat and for a terminal that has no seat.
TEST_F(DeviceSessionApi, LessonSession) {
  const int64_t lab = SeedLab(Store(), "化学室");
  const int64_t seat = SeedSeat(Store(), lab, "07");
  const std::string id = Dev("lesson");
  RegisterTerminal(Store(), id, seat);
  // The AI assistant column is not set here and stays NULL, unlike the two runtime columns. That
  // is how the test tells a default apart from a stored value.
  const int64_t s = Session(lab, "lesson", "running", 45, ", runtime_mode, recording_enabled",
                            ", 'computer', false");
  Row(s, id, seat, "07");

  HttpResult r = CurrentSession(id);
  ASSERT_EQ(r.status, 200) << r.body;
  // The plain json type sorts its keys, which would hide their order in the reply; ordered_json
  // keeps them as they were sent.
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(r.body);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The whole list is compared, so a key that is added, dropped or moved fails the test and has to
  // be entered here on purpose.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "active", "session", "device_status", "session_id", "session_type", "title",
                      "status", "experiment_id", "experiment_name", "duration_minutes",
                      "remaining_seconds", "exam_round_pending", "admission_continuous",
                      "runtime_mode", "recording_enabled", "ai_assistant_enabled"}));
  EXPECT_EQ(j["active"], true);
  EXPECT_EQ(j["session"]["id"], s);
  EXPECT_EQ(j["session"]["lab_name"], "化学室");
  EXPECT_EQ(j["session"]["is_paused"], false);
  // Without an experiment the nested session object omits the key, while the top level keeps it as
  // null.
  EXPECT_FALSE(j["session"].contains("experiment_id"));
  EXPECT_EQ(j["device_status"], "running");
  EXPECT_EQ(j["session_type"], "lesson");
  EXPECT_EQ(j["title"], "lesson课");
  EXPECT_TRUE(j["experiment_id"].is_null());
  EXPECT_EQ(j["exam_round_pending"], false);
  EXPECT_EQ(j["admission_continuous"], false);
  EXPECT_EQ(j["runtime_mode"], "computer");
  EXPECT_EQ(j["recording_enabled"], false);
  EXPECT_EQ(j["ai_assistant_enabled"], true);  // NULL reads as true
  const int64_t left = j["remaining_seconds"];
  // 45 minutes are 2700 seconds. The reply must lie above 2670 and at most at 2700, which gives
  // the test 30 seconds between inserting the session and reading it.
  EXPECT_GT(left, 45 * 60 - 30);
  EXPECT_LE(left, 45 * 60);

  // The heartbeat carries the same payload under "active_session".
  json hb = Heartbeat(id, "{}").Json();
  ASSERT_TRUE(hb.contains("active_session")) << hb.dump();
  EXPECT_EQ(hb["active_session"]["session_id"], s);
  EXPECT_EQ(hb["active_session"]["device_status"], "running");

  // A terminal without a seat that has a row in a running session resolves to it too.
  const std::string loose = Dev("lesson-loose");
  RegisterTerminal(Store(), loose, std::nullopt);
  Row(s, loose, std::nullopt, "");
  EXPECT_EQ(CurrentSession(loose).Json()["session_id"], s);
}

// A live lesson's experiment reaches the terminal with its media addressed through the server's
// media proxy, in the payload and in the current-session reply's "experiment".
TEST_F(DeviceSessionApi, LessonExperimentMediaGoesThroughTheProxy) {
  // SetUp does not empty this table, so rows from elsewhere are removed before the experiment is
  // seeded.
  Db().Exec("DELETE FROM experiment_equipment");
  const int64_t lab = SeedLab(Store(), "生物室");
  const int64_t seat = SeedSeat(Store(), lab, "03");
  const std::string id = Dev("lesson-media");
  RegisterTerminal(Store(), id, seat);
  const int64_t exp = SeedExperiment(Store(), {.name = "观察细胞",
                                               .subject = "biology",
                                               .summary = "用显微镜观察",
                                               .eyepiece_enabled = true});
  // The object keys contain the experiment's ID, so the media can be written by an UPDATE only
  // once the experiment exists. For ID 7 the picture's key would be "experiments/7/info/a.png".
  const std::string prefix = "experiments/" + std::to_string(exp) + "/";
  Db().Exec("UPDATE experiments SET media_json = $2::jsonb, steps_json = $3::jsonb WHERE id = $1",
            exp, R"({"info_image":{"bucket":"videos","object_key":")" + prefix + R"(info/a.png"}})",
            R"([{"title":"制片","image":{"bucket":"videos","object_key":")" + prefix +
                R"(steps/0/b.png"}}])");
  const int64_t s =
      Session(lab, "lesson", "running", 45, ", experiment_id", ", " + std::to_string(exp));
  Row(s, id, seat, "03");

  // The expected addresses are absolute: the server's base URL, the proxy path, the bucket and the
  // percent-encoded object key. The stored bucket and key pair must come out as one URL the
  // terminal can fetch.
  const std::string base = Srv().BaseURL() + "/api/v1/device/media/object?bucket=videos&key=";
  const std::string info = base + web::UrlEncode(prefix + "info/a.png");
  const std::string step = base + web::UrlEncode(prefix + "steps/0/b.png");

  json j = CurrentSession(id).Json();
  EXPECT_EQ(j["subject"], "biology");
  EXPECT_EQ(j["eyepiece_enabled"], true);
  EXPECT_EQ(j["summary"], "用显微镜观察");
  EXPECT_EQ(j["media_urls"]["info_image"]["url"], info) << j.dump();
  EXPECT_EQ(j["steps_resolved"][0]["image_url"], step) << j.dump();
  // The experiment's fields appear twice in this reply, flat at the top level and again inside
  // "experiment". Both copies must carry the rewritten addresses.
  EXPECT_EQ(j["experiment"]["id"], exp);
  EXPECT_EQ(j["experiment"]["media_urls"]["info_image"]["url"], info) << j["experiment"].dump();
  EXPECT_EQ(j["experiment"]["steps_resolved"][0]["image_url"], step);
  EXPECT_EQ(j["eyepiece"], json({{"eyepiece_enabled", true}, {"subject", "biology"}}));

  json hb = Heartbeat(id, "{}").Json();
  EXPECT_EQ(hb["active_session"]["media_urls"]["info_image"]["url"], info) << hb.dump();
}

// Follows one exam seat through its stages: checked in but not verified, verified, then with a
// question bank and submitted answers. No terminal row is inserted by the test; the first request
// has to create it.
TEST_F(DeviceSessionApi, ExamWithSeatedCandidate) {
  const int64_t lab = SeedLab(Store(), "考场");
  const int64_t seat = SeedSeat(Store(), lab, "12");
  const std::string id = Dev("exam");
  RegisterTerminal(Store(), id, seat);
  const int64_t s = Session(lab, "exam", "running", 60);
  const Exam e = MakeExam(lab, s, "active", 3);
  const int64_t cand = Candidate(e, "欧阳小明", "202400123", "12");
  CheckIn(e, cand, "12");

  // The check-in at the seat finds the exam and enrols the terminal ("idle").
  HttpResult r = CurrentSession(id);
  ASSERT_EQ(r.status, 200) << r.body;
  json j = r.Json();
  EXPECT_EQ(j["session_id"], s);
  EXPECT_EQ(j["session_type"], "exam");
  EXPECT_EQ(j["exam_round_pending"], false);
  EXPECT_EQ(j["device_status"], "idle");
  EXPECT_EQ(j["exam_slot_no"], 3);
  EXPECT_EQ(j["require_answer_card_upload"], true);
  EXPECT_EQ(j["identity_auth_mode"], "id_card");
  EXPECT_EQ(j["seat_login_required"], true);
  EXPECT_EQ(j["candidate_verified"], false);
  // Until the candidate is verified at the terminal, the full name and student number are
  // withheld. What the seat may show is the masked pair in the slot list below.
  for (const char* key :
       {"assigned_candidate_name", "assigned_student_no", "assigned_candidate_grade",
        "assigned_candidate_class", "assigned_candidate_gender", "verified_candidate_name"}) {
    EXPECT_FALSE(j.contains(key)) << key;
  }
  // The mask keeps the first and last character of the name, so 欧阳小明 becomes 欧**明, and the first
  // and last three digits of the number, so 202400123 becomes 202***123.
  EXPECT_EQ(
      j["seat_live_exam_slots"],
      json::parse(R"([{"session_id":)" + std::to_string(s) + R"(,"slot_id":)" +
                  std::to_string(e.slot) +
                  R"(,"slot_no":3,"slot_title":"上午场","session_status":"running",)"
                  R"("phase_label":"考试中","candidate_name":"欧**明","student_no":"202***123"})"
                  "]"));
  // This row was written by the GET above. Its seat ID comes from the terminal's registration, and
  // it must agree with the seat number under which the candidate checked in.
  pg::Row row = Db().QueryRow(
      "SELECT status, seat_id, seat_no FROM session_devices WHERE session_id = $1 AND"
      " device_id = $2",
      s, id);
  EXPECT_EQ(row[0].as<std::string>(), "idle");
  EXPECT_EQ(row[1].as<int64_t>(), seat);
  EXPECT_EQ(row[2].as<std::string>(), "12");

  // Verified at the terminal: the candidate's keys, and the seat may work.
  Db().Exec("UPDATE session_devices SET verified_candidate_id = $1 WHERE device_id = $2", cand, id);
  j = CurrentSession(id).Json();
  EXPECT_EQ(j["candidate_verified"], true);
  EXPECT_EQ(j["verified_candidate_name"], "欧阳小明");
  EXPECT_EQ(j["verified_student_no"], "202400123");
  EXPECT_EQ(j["verified_candidate_grade"], "初二");
  EXPECT_EQ(j["verified_candidate_class"], "3班");
  EXPECT_EQ(j["verified_candidate_gender"], "女");
  EXPECT_EQ(j["assigned_candidate_name"], "欧阳小明");
  EXPECT_EQ(j["assigned_student_no"], "202400123");
  EXPECT_EQ(j["assigned_candidate_class"], "3班");
  EXPECT_FALSE(j.contains("seat_timer"));  // preplanned admission, no personal timing

  // The session's bank gives the seat an answer sheet state.
  const int64_t bank = Id("INSERT INTO question_banks (name) VALUES ('卷一') RETURNING id");
  Db().Exec(
      "UPDATE sessions SET question_bank_id = $1, exam_explanations_published_at = now()"
      " WHERE id = $2",
      bank, s);
  j = CurrentSession(id).Json();
  // The bank is attached but no answer row exists yet, which reads as "none". Once a row is
  // inserted, its status and the answers themselves are returned.
  EXPECT_EQ(j["exam_answer_status"], "none");
  EXPECT_EQ(j["exam_explanations_published"], true);
  EXPECT_TRUE(j.contains("exam_explanations_published_at"));
  Db().Exec(
      "INSERT INTO session_exam_answers (session_id, seat_id, device_id, answers_json, status)"
      " VALUES ($1, $2, $3, '{\"q1\": \"A\"}', 'submitted')",
      s, seat, id);
  j = CurrentSession(id).Json();
  EXPECT_EQ(j["exam_answer_status"], "submitted");
  EXPECT_EQ(j["exam_answers_json"], json::parse(R"({"q1":"A"})"));
}

// The terminal has a row in a running exam whose task is finished, while another exam waits in the
// same room. The waiting round must win, and the terminal must be enrolled in it.
TEST_F(DeviceSessionApi, PendingExamRound) {
  const int64_t lab = SeedLab(Store(), "考场");
  const int64_t seat = SeedSeat(Store(), lab, "05");
  const std::string id = Dev("pending");
  RegisterTerminal(Store(), id, seat);
  // A running exam of a finished task, and the room's next round.
  const int64_t old_exam = Session(lab, "exam", "running", 30);
  // The session is still running and so is the terminal's row in it; the finished task is what
  // rules this exam out.
  MakeExam(lab, old_exam, "finished", 1);
  Row(old_exam, id, seat, "05");
  const int64_t next = Session(lab, "exam", "pending", 90);
  MakeExam(lab, next, "scheduled", 2);

  HttpResult r = CurrentSession(id);
  ASSERT_EQ(r.status, 200) << r.body;
  json j = r.Json();
  EXPECT_EQ(j["session_id"], next);
  EXPECT_EQ(j["exam_round_pending"], true);
  EXPECT_EQ(j["device_status"], "idle");
  EXPECT_EQ(j["status"], "pending");
  // The round is planned for 90 minutes but has no start time yet, so there is nothing to count
  // down and the reply gives 0.
  EXPECT_EQ(j["remaining_seconds"], 0);
  EXPECT_FALSE(j.contains("stream_publish"));
  EXPECT_EQ(Db().QueryRow("SELECT status FROM session_devices WHERE session_id = $1 AND"
                          " device_id = $2",
                          next, id)[0]
                .as<std::string>(),
            "idle");

  // The heartbeat: the policy without a session, and the pending round's payload.
  json hb = Heartbeat(id, "{}").Json();
  EXPECT_EQ(hb["upload_policy"]["max_concurrent"], 2);
  EXPECT_EQ(hb["active_session"]["session_id"], next);
  EXPECT_EQ(hb["active_session"]["exam_round_pending"], true);

  // Without the waiting round the finished task's exam does not count.
  Db().Exec("DELETE FROM sessions WHERE id = $1", next);
  // The old session and the terminal's row in it are both still "running" at this point, so the
  // inactive reply follows from the finished task alone.
  EXPECT_EQ(CurrentSession(id).body, R"({"active":false})");
}

// With continuous admission the time runs per seat. The first read after verification starts it,
// later reads must leave the start alone, and submitting ends it.
TEST_F(DeviceSessionApi, ContinuousExamStartsTheSeatTimer) {
  const int64_t lab = SeedLab(Store(), "考场");
  const int64_t seat = SeedSeat(Store(), lab, "03");
  const std::string id = Dev("timer");
  RegisterTerminal(Store(), id, seat);
  // The 5 extended minutes are added to the 40 planned ones, which gives the 45 * 60 = 2700
  // seconds checked below.
  const int64_t s = Session(lab, "exam", "running", 40, ", exam_extended_minutes", ", 5");
  // The mode is written with spaces and a capital letter, yet must be recognised as continuous, so
  // the server has to normalise it before comparing.
  const Exam e = MakeExam(lab, s, "active", 1, " Continuous ");
  const int64_t cand = Candidate(e, "李雷", "1234", "03");
  // The row starts as "idle" and the candidate is set as verified before the first request. That
  // request is then expected to switch the row to "running" and store the start time.
  const int64_t row = Row(s, id, seat, "03", "idle");
  Db().Exec("UPDATE session_devices SET verified_candidate_id = $1 WHERE id = $2", cand, row);

  json j = CurrentSession(id).Json();
  EXPECT_EQ(j["admission_continuous"], true);
  EXPECT_EQ(j["seat_timer"], true);
  const std::string started = j["seat_exam_started_at"];
  EXPECT_EQ(started.back(), 'Z');
  EXPECT_EQ(started.size(), 20u) << started;
  const int64_t left = j["remaining_seconds"];
  EXPECT_GT(left, 45 * 60 - 30);
  EXPECT_LE(left, 45 * 60);
  EXPECT_FALSE(j.contains("exam_personal_timing"));
  pg::Row stored = Db().QueryRow(
      "SELECT status, exam_started_at IS NOT NULL FROM session_devices WHERE id = $1", row);
  EXPECT_EQ(stored[0].as<std::string>(), "running");
  EXPECT_TRUE(stored[1].as<bool>());

  // A second read keeps the first start.
  const std::string again = CurrentSession(id).Json()["seat_exam_started_at"];
  // Terminals read this endpoint repeatedly. If each read stored a new start, the countdown would
  // go back to the full time on every poll.
  EXPECT_EQ(again, started);

  // A submitted seat: 0 left, still on its timer.
  Db().Exec("UPDATE session_devices SET status = 'submitted' WHERE id = $1", row);
  j = CurrentSession(id).Json();
  // (the verified binding ignores submitted rows; the check-in-free seat then finds the running
  // exam through its row)
  EXPECT_EQ(j["remaining_seconds"], 0);
  EXPECT_EQ(j["seat_timer"], true);
  // After submission the seat is still marked as timed, but its start time is no longer sent, so
  // clients must not expect the two keys to come together.
  EXPECT_FALSE(j.contains("seat_exam_started_at"));
}

// Moves a terminal to a seat that another terminal's row already holds in the same running
// session, and checks that the next heartbeat updates both rows.
TEST_F(DeviceSessionApi, HeartbeatTakesTheSessionRowToTheNewSeat) {
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t a = SeedSeat(Store(), lab, "01"), b = SeedSeat(Store(), lab, "02");
  const std::string mover = Dev("mover"), sitter = Dev("sitter");
  RegisterTerminal(Store(), mover, a);
  RegisterTerminal(Store(), sitter, std::nullopt);
  const int64_t s = Session(lab, "lesson", "running", 0);
  // At first the session rows match the seats. The later update touches just client_devices, so
  // the mover's session row still says 01 until its heartbeat arrives.
  Row(s, mover, a, "01");
  Row(s, sitter, b, "02");
  // An administrator moved the terminal to seat 02.
  Db().Exec("UPDATE client_devices SET seat_id = $1 WHERE device_id = $2", b, mover);

  ASSERT_EQ(Heartbeat(mover, "{}").status, 200);
  // Joins seat ID and seat number into one string, so a row whose ID was changed but whose number
  // was not would fail the comparison.
  auto seat_of = [&](const std::string& device) {
    pg::Row r = Db().QueryRow(
        "SELECT seat_id, seat_no FROM session_devices WHERE session_id = $1 AND device_id = $2", s,
        device);
    return std::to_string(r[0].as<int64_t>()) + "/" + r[1].as<std::string>();
  };
  EXPECT_EQ(seat_of(mover), std::to_string(b) + "/02");
  // The sitter sent nothing itself; its row was rewritten by the mover's heartbeat. Had it kept
  // seat 02, two terminals of one session would share a seat.
  EXPECT_EQ(seat_of(sitter), std::to_string(a) + "/01");  // the two swapped
}

// ---- Room inventory (staff)

TEST_F(DeviceSessionApi, LabInventory) {
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t s10 = SeedSeat(Store(), lab, "10");
  // A number as old rows hold it, not normalised: "10" sorts before "2" as text.
  const int64_t s2 =
      Db().QueryRow("INSERT INTO seats (lab_id, seat_no) VALUES ($1, '2') RETURNING id", lab)[0]
          .as<int64_t>();
  // The third terminal has no seat and therefore belongs to no room. It must be missing from the
  // list, which is why two items are expected from three terminals.
  const std::string on = Dev("inv-on"), off = Dev("inv-off"), gone = Dev("inv-gone");
  RegisterTerminal(Store(), on, s10);
  RegisterTerminal(Store(), off, s2);
  RegisterTerminal(Store(), gone, std::nullopt);
  Db().Exec(
      "UPDATE client_devices SET hardware_status_json = '{\"camera\":{\"stream_ready\":true}}'"
      " WHERE device_id = $1",
      on);
  const int64_t s = Session(lab, "lesson", "running");
  Row(s, on, s10, "10");
  // Presence is set directly in Redis instead of by a heartbeat, so the hardware status written
  // above stays the one source for "streaming".
  Redis().Set("device:online:" + on, "1", std::chrono::seconds(60));
  const std::string path = "/api/v1/labs/" + std::to_string(lab) + "/device-inventory";

  HttpResult r = Get(path, proctor_);
  // Deleted right after the request and before any check, because a failing ASSERT would leave the
  // test early with the key still set.
  Redis().Del("device:online:" + on);
  ASSERT_EQ(r.status, 200) << r.body;
  json items = r.Json()["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["device_id"], on);  // "10" before "2" as text
  EXPECT_EQ(items[0]["online"], true);
  EXPECT_EQ(items[0]["streaming"], true);
  EXPECT_EQ(items[0]["active_session_id"], s);
  EXPECT_EQ(items[1]["device_id"], off);
  EXPECT_EQ(items[1]["online"], false);
  // An offline terminal without hardware status or session omits these keys, while "online" is
  // present as false.
  EXPECT_FALSE(items[1].contains("streaming"));
  EXPECT_FALSE(items[1].contains("active_session_id"));
  // The credential's hash must not reach staff clients through this listing.
  EXPECT_FALSE(items[0].contains("token_hash"));

  EXPECT_EQ(
      Get("/api/v1/labs/" + std::to_string(SeedLab(Store(), "empty")) + "/device-inventory").body,
      R"({"items":[]})");
  // An ID that is not a number is a bad request, while a well-formed ID without a room is 404. An
  // existing room without terminals is neither: it returns an empty list, as above.
  r = Get("/api/v1/labs/x/device-inventory");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "invalid lab id");
  r = Get("/api/v1/labs/999999/device-inventory");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "lab not found");
  // A viewer is logged in but lacks the right, whereas the next request carries no credentials and
  // gets 401.
  EXPECT_EQ(Err(Get(path, viewer_)), "permission denied");
  EXPECT_EQ(Get(path, {}).status, 401);
}

}  // namespace
}  // namespace orvella::testing
