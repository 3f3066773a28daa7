// A task's admission mode and schedule policy (normalised, replaced whole, refused when the upper
// node locked another mode), the school participations of a published task, and the supervision
// figures, their CSV and the seat list of a task's slots.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Compared as the whole error text, so a change of the route's wording has to be made here too.
constexpr const char* kLockedText = "入场模式已由上级锁定，不可修改";

// Drives the admission routes of one fresh task per test. PutMode and Participations go through
// HTTP, while Stored and Lock go straight to the database, so a test can tell what was kept from
// what was answered.
class ExamAdmissionModeApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    // The accounts are made once for the suite and shared by its tests; SetUp clears only tasks,
    // participations and schools.
    proctor_ = SeedStaff("adm_proctor", "proctor", nullptr);
    exam_staff_ = SeedStaff("adm_exam_staff", "exam_staff", nullptr);
  }
  void SetUp() override {
    // Participations are listed before the tasks they point at.
    DeleteRows({"exam_task_school_participations", "exam_tasks", "registered_schools"});
    // The task is inserted without a mode, so admission_mode starts as NULL. The Refusals test
    // relies on that to show that nothing was written.
    task_ = Db().QueryRow(
                    "INSERT INTO exam_tasks (name, status) VALUES ('期末', 'active')"
                    " RETURNING id")[0]
                .as<int64_t>();
  }
  // The task is a parameter rather than task_ so that a test can also ask for an unknown one.
  static HttpResult PutMode(int64_t task, const json& body,
                            const httpclient::Headers& as = admin_) {
    return Put(ItemPath("exam-tasks", task, "/admission-mode"), body, as);
  }
  // The column name is joined into the SQL because it cannot be bound. The cast lets text and JSON
  // columns come back alike, and "<null>" keeps a NULL apart from an empty string.
  std::string Stored(const std::string& column) const {
    return Db()
        .QueryRow("SELECT COALESCE(" + column + "::text, '<null>') FROM exam_tasks WHERE id = $1",
                  task_)[0]
        .as<std::string>();
  }
  // Sets the lock behind the route's back and leaves the schedule policy as it is.
  void Lock(const std::string& mode) const {
    Db().Exec(
        "UPDATE exam_tasks SET admission_mode = $2, admission_mode_locked = true"
        " WHERE id = $1",
        task_, mode);
  }
  std::string Participations() const {
    return ItemPath("exam-tasks", task_, "/school-participations");
  }

  static inline httpclient::Headers proctor_, exam_staff_;
  int64_t task_ = 0;
};

TEST_F(ExamAdmissionModeApi, ModesAreNormalisedInEveryStatus) {
  // Surrounding blanks are cut before the match, so " continuous\t" is stored as "continuous". The
  // match is exact in case and length: "Walkin_Start" and "onsite" are no known modes and fall
  // back to "preplanned", as the empty string does.
  const struct {
    std::string asked, stored;
  } cases[] = {
      {"walkin_start", "walkin_start"},
      {"Walkin_Start", "preplanned"},
      {"onsite", "preplanned"},
      {" continuous\t", "continuous"},
      {"onsite_central", "onsite_central"},
      {"", "preplanned"},
  };
  for (const auto& tc : cases) {
    // Sent as exam staff rather than the default admin, which also shows that this role may set
    // the mode.
    HttpResult r = PutMode(task_, {{"admission_mode", tc.asked}}, exam_staff_);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json()["admission_mode"], tc.stored) << tc.asked;
    EXPECT_EQ(r.Json()["id"], task_);
    EXPECT_EQ(Stored("admission_mode"), tc.stored) << tc.asked;
  }
}

TEST_F(ExamAdmissionModeApi, PolicyIsReplacedWhole) {
  // Six keys go in and five are kept: the lunch break of 0 minutes is dropped. The triple braces
  // of school_date_rules build an array holding one object.
  const json policy = {
      {"interval_minutes", 50},
      {"lunch_break_minutes", 0},
      {"lunch_after_hour", 13},
      {"same_home_school", true},
      {"school_date_rules", {{{"home_school_name", "一中"}, {"date", "2025-06-02"}}}},
      {"duration_minutes", 40}};
  HttpResult r = PutMode(task_, {{"admission_mode", "onsite_room"}, {"schedule_policy", policy}});
  ASSERT_EQ(r.status, 200) << r.body;
  const json stored = {
      {"interval_minutes", 50},
      {"lunch_after_hour", 13},
      {"same_home_school", true},
      {"school_date_rules", {{{"home_school_name", "一中"}, {"date", "2025-06-02"}}}},
      {"duration_minutes", 40}};
  // Parsed before comparing, so the key order and spacing of the stored text do not matter.
  EXPECT_EQ(json::parse(Stored("schedule_policy_json")), stored);
  EXPECT_EQ(r.Json()["schedule_policy_json"], stored);
  // The policy is sent as "schedule_policy" but answered only under the column's name,
  // "schedule_policy_json".
  EXPECT_FALSE(r.Json().contains("schedule_policy"));

  // Zero values and empty rule lists are left out; a request without a policy wipes it.
  r = PutMode(task_, {{"admission_mode", "onsite_room"},
                      {"schedule_policy",
                       {{"lunch_after_hour", 0}, {"school_date_rules", json::array()}}}});
  ASSERT_EQ(r.status, 200) << r.body;
  // Hour 0 and the empty list are both dropped, which leaves an empty object rather than NULL.
  // Nothing of the first policy, such as its interval of 50, is merged in.
  EXPECT_EQ(Stored("schedule_policy_json"), "{}");
  // Stores the full policy again, so that the next request has something to wipe.
  ASSERT_EQ(PutMode(task_, {{"admission_mode", "onsite_room"}, {"schedule_policy", policy}}).status,
            200);
  ASSERT_EQ(PutMode(task_, {{"admission_mode", "onsite_room"}}).status, 200);
  EXPECT_EQ(Stored("schedule_policy_json"), "{}");
}

TEST_F(ExamAdmissionModeApi, ALockedModeTakesOnlyItsOwnMode) {
  Lock("onsite_room");
  // The padded mode is accepted because blanks are cut before it is compared with the locked one.
  // The lock holds the mode only: the policy sent along is still stored.
  HttpResult r = PutMode(task_, {{"admission_mode", " onsite_room "},
                                 {"schedule_policy", {{"interval_minutes", 30}}}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["admission_mode_locked"], true);
  // The blank after the colon comes from the database's own text form of JSON, since the value is
  // compared here without parsing.
  EXPECT_EQ(Stored("schedule_policy_json"), R"({"interval_minutes": 30})");
  // "bogus" and "" would be stored as "preplanned" on an unlocked task. Under the lock they are
  // refused like any other mode, not read as leaving the mode alone.
  for (const char* other : {"continuous", "bogus", ""}) {
    r = PutMode(task_, {{"admission_mode", other}, {"schedule_policy", {{"interval_minutes", 5}}}});
    EXPECT_EQ(r.status, 403) << other;
    EXPECT_EQ(Err(r), kLockedText) << other;
  }
  EXPECT_EQ(Stored("admission_mode"), "onsite_room");
  // Each refused request carried an interval of 5. The 30 still in place shows that a refusal
  // drops the policy together with the mode.
  EXPECT_EQ(Stored("schedule_policy_json"), R"({"interval_minutes": 30})");
}

TEST_F(ExamAdmissionModeApi, Refusals) {
  EXPECT_EQ(PutMode(999999, {{"admission_mode", "continuous"}}).status, 404);
  HttpResult r = Put("/api/v1/exam-tasks/abc/admission-mode", {{"admission_mode", "continuous"}});
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
  // Sent raw because Put takes a JSON value and could not carry a broken body.
  r = SendRaw("PUT", ItemPath("exam-tasks", task_, "/admission-mode"), "{not json",
              "application/json");
  EXPECT_EQ(r.status, 400) << r.body;
  // Each body is valid JSON with one value of the wrong type: a number as text, a policy that is
  // no object, a date as a number, and a mode as a number. Only the status and a non-empty error
  // are asserted.
  for (const json& bad :
       {json{{"schedule_policy", {{"interval_minutes", "60"}}}}, json{{"schedule_policy", "x"}},
        json{{"schedule_policy", {{"school_date_rules", {{{"date", 7}}}}}}},
        json{{"admission_mode", 3}}}) {
    r = PutMode(task_, bad);
    EXPECT_EQ(r.status, 400) << bad.dump();
    EXPECT_FALSE(Err(r).empty()) << bad.dump();
  }
  // Still the NULL of SetUp, so none of the refusals above wrote a mode.
  EXPECT_EQ(Stored("admission_mode"), "<null>");
  // The body is one that an admin could send, so the role alone causes the 403.
  EXPECT_EQ(PutMode(task_, {{"admission_mode", "continuous"}}, proctor_).status, 403);
}

TEST_F(ExamAdmissionModeApi, ParticipationsAreOnePerSchool) {
  // The codes run against the IDs (901 has S-B, 902 has S-A), so the listing below can show which
  // of the two it sorts by.
  Db().Exec(
      "INSERT INTO registered_schools (id, school_code, name) VALUES"
      " (901, 'S-B', '二中'), (902, 'S-A', '一中')");
  // "Continuous" falls back to "preplanned" as it does for a task. The start at 08:00 with offset
  // +08:00 is answered as 00:00 in UTC.
  HttpResult r = Post(Participations(), {{"school_id", 901},
                                         {"admission_mode", "Continuous"},
                                         {"schedule_window_start", "2025-06-01T08:00:00+08:00"},
                                         {"venue_hint", "东楼"},
                                         {"policy_json", {{"interval_minutes", 40}}}});
  ASSERT_EQ(r.status, 200) << r.body;
  const int64_t id = r.Json()["id"].get<int64_t>();
  // Compared as text with an ordered object, which pins the order of the keys and also shows that
  // the unset window end is left out.
  EXPECT_EQ(r.body, nlohmann::ordered_json({{"id", id},
                                            {"exam_task_id", task_},
                                            {"school_id", 901},
                                            {"school_code", "S-B"},
                                            {"school_name", "二中"},
                                            {"admission_mode", "preplanned"},
                                            {"schedule_window_start", "2025-06-01T00:00:00Z"},
                                            {"venue_hint", "东楼"},
                                            {"policy_json", {{"interval_minutes", 40}}}})
                        .dump());

  // The same school again: the one row changes and keeps its ID; no policy stores "{}".
  r = Post(Participations(), {{"school_id", 901},
                              {"admission_mode", " walkin_start "},
                              {"schedule_window_end", "2025-06-02T10:00:00Z"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["id"], id);
  EXPECT_EQ(r.Json()["admission_mode"], "walkin_start");
  // The second request gave no start, hint or policy, and none survives from the first: the row is
  // replaced whole, not merged. An unset time is absent from the reply, while an unset hint is an
  // empty string.
  EXPECT_FALSE(r.Json().contains("schedule_window_start"));
  EXPECT_EQ(r.Json()["schedule_window_end"], "2025-06-02T10:00:00Z");
  EXPECT_EQ(r.Json()["venue_hint"], "");
  EXPECT_EQ(r.Json()["policy_json"], json::object());

  ASSERT_EQ(Post(Participations(), {{"school_id", 902}}).status, 200);
  ASSERT_EQ(Post(Participations(), {{"school_id", 777}}).status, 200);  // not registered here
  r = Get(Participations(), exam_staff_);
  ASSERT_EQ(r.status, 200) << r.body;
  std::vector<std::string> order;
  // The parsed body is kept in a variable so that the loop's references into it stay valid.
  const json listed = r.Json();
  for (const json& p : listed["items"]) {
    // value() gives "" for a missing key, so school 777, which has no registered row, becomes
    // "777::".
    order.push_back(std::to_string(p["school_id"].get<int64_t>()) + ":" +
                    p.value("school_code", "") + ":" + p.value("school_name", ""));
  }
  // Sorted by school code with the missing code first. Sorting by ID would have put 901 before
  // 902.
  EXPECT_EQ(order, (std::vector<std::string>{"777::", "902:S-A:一中", "901:S-B:二中"}));
  EXPECT_EQ(Get(ItemPath("exam-tasks", 999999, "/school-participations")).body, R"({"items":[]})");
}

TEST_F(ExamAdmissionModeApi, ParticipationRefusals) {
  // The first three bodies lack a usable school: none at all, zero, and text. The last two have a
  // valid school and fail on the time alone, the second because of its month 13.
  const struct {
    json body;
    std::string error;  // "" when only the status is asserted
  } cases[] = {
      {json::object(), ""},
      {{{"school_id", 0}}, ""},
      {{{"school_id", "x"}}, ""},
      {{{"school_id", 5}, {"schedule_window_start", "tomorrow"}}, "invalid schedule_window_start"},
      {{{"school_id", 5}, {"schedule_window_end", "2025-13-01T00:00:00Z"}},
       "invalid schedule_window_end"},
  };
  for (const auto& tc : cases) {
    HttpResult r = Post(Participations(), tc.body);
    EXPECT_EQ(r.status, 400) << tc.body.dump();
    if (tc.error.empty()) {
      EXPECT_FALSE(Err(r).empty()) << tc.body.dump();
    } else {
      EXPECT_EQ(Err(r), tc.error);
    }
  }
  // The task is not looked up first: the database refuses an unknown one, the route's failure.
  HttpResult r = Post(ItemPath("exam-tasks", 999999, "/school-participations"), {{"school_id", 5}});
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(Err(r), "upsert failed");
  EXPECT_EQ(Post(Participations(), {{"school_id", 5}}, proctor_).status, 403);
  EXPECT_EQ(Get(Participations(), proctor_).status, 403);
  // Counts the whole table, so neither the 400 replies nor the failed upsert left a row.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM exam_task_school_participations")[0].as<int64_t>(),
            0);
}

// ---- Supervision

class ExamSupervisionApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    proctor_ = SeedStaff("sup_proctor", "proctor", nullptr);
    teacher_only_ = teacher_;
  }
  void SetUp() override {
    // Rows that point at others are listed first, down to the sessions, seats and labs they hang
    // on.
    DeleteRows({"submissions", "session_devices", "exam_slot_group_sessions", "exam_candidates",
                "exam_slots", "exam_groups", "exam_tasks", "sessions", "seats", "labs"});
    task_ = Id("INSERT INTO exam_tasks (name) VALUES ('期中') RETURNING id");
  }
  void TearDown() override {
    // The online marks live in Redis and are not touched by DeleteRows, so they are removed by
    // hand. Every terminal made is deleted here, whether or not it was marked online.
    for (const std::string& id : devices_) Redis().Del("device:online:" + id);
    devices_.clear();
  }
  static int64_t Id(const std::string& sql) { return Db().QueryRow(sql)[0].as<int64_t>(); }
  // Every lab gets three seats, yet the tests expect seat counts such as 0 and 1. The figures
  // follow the terminals of a session, not the seats of its room.
  int64_t Lab(const std::string& name) const {
    const int64_t lab =
        Db().QueryRow("INSERT INTO labs (name) VALUES ($1) RETURNING id", name)[0].as<int64_t>();
    Db().Exec("INSERT INTO seats (lab_id, seat_no) VALUES ($1, '01'), ($1, '02'), ($1, '03')", lab);
    return lab;
  }
  int64_t Group(const std::string& name, int64_t lab) const {
    return Db()
        .QueryRow(
            "INSERT INTO exam_groups (exam_task_id, name, lab_id) VALUES ($1, $2, $3)"
            " RETURNING id",
            task_, name, lab)[0]
        .as<int64_t>();
  }
  // An empty title matters to the seat list, which then shows the title of the slot instead.
  static int64_t Session(int64_t lab, const std::string& status, const std::string& title = "") {
    return Db()
        .QueryRow(
            "INSERT INTO sessions (lab_id, status, session_type, title)"
            " VALUES ($1, $2, 'exam', $3) RETURNING id",
            lab, status, title)[0]
        .as<int64_t>();
  }
  // Without a session the column is NULL: the slot is planned but has no room running for it.
  int64_t Slot(int slot_no, const std::string& title, int64_t group,
               std::optional<int64_t> session) const {
    return Db()
        .QueryRow(
            "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, title, session_id)"
            " VALUES ($1, $2, $3, $4, $5) RETURNING id",
            task_, group, slot_no, title, session)[0]
        .as<int64_t>();
  }
  // A terminal row of the session, its submission when `submission` is set.
  std::string Terminal(int64_t session, const std::string& seat, const std::string& status,
                       const std::string& submission = "") {
    // The ID is built from session and seat, so seat "01" of two sessions gives two different
    // terminals.
    const std::string id = TerminalID("sup", std::to_string(session) + "-" + seat);
    devices_.push_back(id);
    Db().Exec(
        "INSERT INTO session_devices (session_id, device_id, seat_no, status)"
        " VALUES ($1, $2, $3, $4)",
        session, id, seat, status);
    // An empty submission writes no row at all, which is different from a row in an unfinished
    // status.
    if (!submission.empty()) {
      Db().Exec("INSERT INTO submissions (session_id, device_id, status) VALUES ($1, $2, $3)",
                session, id, submission);
    }
    return id;
  }
  // A candidate without a slot still belongs to the task and counts in its total.
  void Candidate(const std::string& name, std::optional<int64_t> slot,
                 const std::string& seat) const {
    Db().Exec(
        "INSERT INTO exam_candidates (exam_task_id, name, exam_slot_id, seat_no)"
        " VALUES ($1, $2, $3, $4)",
        task_, name, slot, seat);
  }

  static inline httpclient::Headers proctor_, teacher_only_;
  int64_t task_ = 0;
  std::vector<std::string> devices_;
};

TEST_F(ExamSupervisionApi, FiguresPerSlotAndAcrossTheTask) {
  const int64_t lab_a = Lab("一室"), lab_b = Lab("二室");
  const int64_t ga = Group("A组", lab_a), gb = Group("B组", lab_b);
  const int64_t running = Session(lab_a, "running");
  const int64_t pending = Session(lab_b, "pending");
  const int64_t pool_a = Session(lab_a, "finished");
  const int64_t pool_b = Session(lab_b, "running");
  const int64_t s1 = Slot(1, "上午, 第一场", ga, running);
  const int64_t s2 = Slot(2, "下午", gb, pending);
  const int64_t s3 = Slot(3, "晚场", gb, std::nullopt);
  const int64_t s4 = Slot(4, "考场池", ga, pool_a);
  // The pool slot gets two rooms: its own session, pool_a, and a further one, pool_b. $1 serves
  // both rows because they share the slot.
  Db().Exec(
      "INSERT INTO exam_slot_group_sessions (exam_slot_id, exam_group_id, session_id)"
      " VALUES ($1, $2, $3), ($1, $4, $5)",
      s4, ga, pool_a, gb, pool_b);
  // Three terminals and two submissions that count: "submitted" counts although the terminal row
  // still says "running", and "reviewed" counts too, while "uploading" does not.
  const std::string online = Terminal(running, "01", "running", "submitted");
  Terminal(running, "02", "submitted", "reviewed");
  Terminal(running, "03", "running", "uploading");
  Terminal(pool_a, "01", "submitted", "submitted");
  // The further room of the pool does not count.
  Terminal(pool_b, "01", "submitted", "submitted");
  Terminal(pool_b, "02", "submitted", "submitted");
  // The mark expires by itself after 60 seconds, so it must be set shortly before the request that
  // reads it.
  Redis().Set("device:online:" + online, "1", std::chrono::seconds(60));
  Candidate("甲", s1, "01");
  Candidate("乙", std::nullopt, "");

  HttpResult r = Get(ItemPath("exam-tasks", task_, "/supervision"), proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  // Builds one expected slot. The session keys are left out, not set to null, when the slot has no
  // session.
  auto slot = [](int64_t id, int no, const std::string& title, const std::string& group,
                 std::optional<int64_t> session, const std::string& status, int seats,
                 int submitted, int on, double rate) {
    json j = {{"slot_id", id}, {"slot_no", no}, {"title", title}, {"group_name", group}};
    if (session) j["session_id"] = *session;
    if (!status.empty()) j["session_status"] = status;
    j.update({{"seat_count", seats},
              {"submitted_count", submitted},
              {"online_count", on},
              {"submit_rate", rate}});
    return j;
  };
  // The totals add up the slots: 2 + 1 = 3 submitted of 3 + 1 = 4 seats gives 0.75. The slot
  // without a session appears in none of the session counts, so four slots give three sessions,
  // and pool_b would have made two running.
  const json want = {{"task_id", task_},
                     {"total_candidates", 2},
                     {"total_slots", 4},
                     {"sessions_pending", 1},
                     {"sessions_running", 1},
                     {"sessions_finished", 1},
                     {"submitted_count", 3},
                     {"total_seat_capacity", 4},
                     {"online_count", 1},
                     {"submit_rate", 0.75},
                     {"slots",
                      {slot(s1, 1, "上午, 第一场", "A组", running, "running", 3, 2, 1, 2.0 / 3),
                       slot(s2, 2, "下午", "B组", pending, "pending", 0, 0, 0, 0),
                       slot(s3, 3, "晚场", "B组", std::nullopt, "", 0, 0, 0, 0),
                       slot(s4, 4, "考场池", "A组", pool_a, "finished", 1, 1, 0, 1)}}};
  // The rate 2.0 / 3 is compared exactly, so a rounded value in the JSON would fail here.
  EXPECT_EQ(r.Json(), want);

  r = Get(ItemPath("exam-tasks", task_, "/supervision/export.csv"));
  ASSERT_EQ(r.status, 200) << r.body;
  // The CSV gives the rate as a percentage with one decimal, so 2 of 3 becomes 66.7, and no seats
  // gives 0.0. The title with a comma is quoted, and a missing session leaves its field empty.
  EXPECT_EQ(r.body,
            "slot_no,title,group,session_status,submitted,seats,submit_rate\n"
            "1,\"上午, 第一场\",A组,running,2,3,66.7\n"
            "2,下午,B组,pending,0,0,0.0\n"
            "3,晚场,B组,,0,0,0.0\n"
            "4,考场池,A组,finished,1,1,100.0\n");
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(r.headers.Get("Content-Disposition"),
            "attachment; filename=\"exam_supervision_" + std::to_string(task_) + ".csv\"");
}

TEST_F(ExamSupervisionApi, UnknownTasks) {
  // The three routes treat an unknown task differently: the figures answer 404, the CSV answers
  // 200 with its header line alone, and the seat list is empty.
  HttpResult r = Get(ItemPath("exam-tasks", 999999, "/supervision"));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
  EXPECT_EQ(Get("/api/v1/exam-tasks/abc/supervision").status, 404);
  r = Get(ItemPath("exam-tasks", 999999, "/supervision/export.csv"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "slot_no,title,group,session_status,submitted,seats,submit_rate\n");
  // The whole text must be a number: "12x" is not read as 12, and a sign without digits is
  // refused.
  for (const char* id : {"abc", "12x", "-"}) {
    r = Get(std::string("/api/v1/exam-tasks/") + id + "/supervision-seats");
    EXPECT_EQ(r.status, 400) << id;
    EXPECT_EQ(Err(r), "invalid id") << id;
  }
  EXPECT_EQ(Get(ItemPath("exam-tasks", 999999, "/supervision-seats")).body, R"({"items":[]})");
  // A leading plus sign is accepted and reads as the number behind it.
  EXPECT_EQ(Get("/api/v1/exam-tasks/+999999/supervision-seats").body, R"({"items":[]})");
  // The task exists, so the teacher's role alone causes the 403.
  EXPECT_EQ(Get(ItemPath("exam-tasks", task_, "/supervision"), teacher_only_).status, 403);
}

TEST_F(ExamSupervisionApi, SeatListOfEachSlotsOwnSession) {
  const int64_t lab_a = Lab("一室"), lab_b = Lab("二室");
  const int64_t ga = Group("A组", lab_a), gb = Group("B组", lab_b);
  const int64_t s1_session = Session(lab_a, "running", "期中·一场");
  // No title is given here, so the expected row shows the slot's own title, "二场".
  const int64_t s2_session = Session(lab_b, "pending");
  const int64_t pool_b = Session(lab_b, "running");
  const int64_t s1 = Slot(1, "一场", ga, s1_session);
  const int64_t s2 = Slot(2, "二场", gb, s2_session);
  // A slot without a session adds no row to the list.
  Slot(3, "三场", gb, std::nullopt);
  // The further room has a terminal of its own, and the list must leave it out.
  Db().Exec(
      "INSERT INTO exam_slot_group_sessions (exam_slot_id, exam_group_id, session_id)"
      " VALUES ($1, $2, $3)",
      s1, gb, pool_b);
  // Seat 02 is written before 01, so the expected order can only come from the seat number.
  const std::string d2 = Terminal(s1_session, "02", "submitted");
  const std::string d1 = Terminal(s1_session, "01", "running");
  Terminal(pool_b, "01", "running");
  Redis().Set("device:online:" + d1, "1", std::chrono::seconds(60));
  Candidate("旧名", s1, "01");
  Candidate("甲", s1, "01");  // the later candidate of a seat names it
  Candidate("乙", s2, "02");  // another slot's seat

  HttpResult r = Get(ItemPath("exam-tasks", task_, "/supervision-seats"), proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  // Terminal wrote no submission row in this test, so "submitted" for seat 02 comes from the
  // terminal's own status. The second slot has a session without terminals and still gives one
  // row, with empty seat, name and device; its candidate at seat 02 is not shown.
  const json want = {{"items",
                      {{{"slot_id", s1},
                        {"slot_no", 1},
                        {"session_id", s1_session},
                        {"session_title", "期中·一场"},
                        {"seat_no", "01"},
                        {"student_name", "甲"},
                        {"device_id", d1},
                        {"online", true},
                        {"submitted", false}},
                       {{"slot_id", s1},
                        {"slot_no", 1},
                        {"session_id", s1_session},
                        {"session_title", "期中·一场"},
                        {"seat_no", "02"},
                        {"student_name", ""},
                        {"device_id", d2},
                        {"online", false},
                        {"submitted", true}},
                       {{"slot_id", s2},
                        {"slot_no", 2},
                        {"session_id", s2_session},
                        {"session_title", "二场"},
                        {"seat_no", ""},
                        {"student_name", ""},
                        {"device_id", ""},
                        {"online", false},
                        {"submitted", false}}}}};
  EXPECT_EQ(r.Json(), want);
}

}  // namespace
}  // namespace orvella::testing
