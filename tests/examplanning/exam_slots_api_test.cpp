// Exam slots over HTTP: single slots, generation by capacity and schedule policy (interval, lunch
// break, school dates, grouping by home school), the bulk deletion, the readiness report, the slot
// CSV (import with its header forms, row errors and replacement, export, template), the status
// guard per operation, and distinct slot numbers when slot writes of one task run at once.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pkg/text/text.h"
#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;
using TP = std::chrono::system_clock::time_point;

// Shared by the four task-level writes (create, generate, import, delete all), which answer 409
// with it while a task is active or finished. Changing or deleting one slot is not held to it.
constexpr const char* kSlotGuardText = "exam task cannot be modified in current status";

// An RFC 3339 text as the replies write it (UTC).
std::string Z(const std::string& rfc3339) {
  // Parsing and formatting again turns any offset into UTC, so an expected time can be written in
  // local terms and still be compared as a string: "2025-06-01T08:00:00+08:00" becomes
  // "2025-06-01T00:00:00Z".
  return text::FormatRFC3339(text::ParseRFC3339(rfc3339));
}

// A time as the server writes it in its local zone.
std::string LocalRFC3339(TP t) {
  // The broken-down time is needed for its offset alone; the text is formatted from t itself. The
  // result equals the server's text as long as the server runs in the same zone as this process.
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  // tm_gmtoff is in seconds east of UTC and already includes daylight saving for this instant, so
  // two times of one year may get different offsets.
  return text::FormatRFC3339(t, static_cast<int>(tm.tm_gmtoff));
}

// A slot as stored, its start in UTC ("" without one).
struct StoredSlot {
  int slot_no = 0;
  std::string title;
  std::string group;
  std::string start;
  // Compares all four fields, so comparing two vectors of slots checks number, title, group, start
  // and order in one expectation.
  bool operator==(const StoredSlot&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints slots with it when a comparison
// fails; without it a failure would show raw bytes.
std::ostream& operator<<(std::ostream& os, const StoredSlot& s) {
  return os << "{" << s.slot_no << ", " << s.title << ", " << s.group << ", " << s.start << "}";
}

// One server and two staff accounts serve the whole suite, while the exam data is emptied before
// each test. Task, Group, Generate and Import go through the API; SetStatus, Policy, Lab,
// Candidates, SeatPlans and Slot write to the database directly, to set up a state without the
// server's rules acting on it.
class ExamSlotApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    // The low limit lets a body of 4097 bytes trigger the size refusal. CSV texts in the other
    // tests have to stay below it.
    StartServer({.extra_yaml = "upload:\n  csv_max_bytes: 4096\n"});
    exam_staff_ = SeedStaff("es_exam_staff", "exam_staff");
    proctor_ = SeedStaff("es_proctor", "proctor");
  }
  void SetUp() override {
    // A table holding another's id comes before it: slots carry session, group and task ids,
    // sessions and seats a lab id. The staff accounts are not in the list, because the headers
    // made in SetUpTestSuite must stay valid for later tests.
    DeleteRows({"exam_slots", "exam_candidates", "exam_group_seat_plans", "exam_groups",
                "exam_tasks", "sessions", "seats", "labs"});
  }

  static int64_t Task(const json& extra = json::object()) {
    json body = {{"name", "化学考试"}};
    // Keys in extra replace the default ones, so a test may pass its own name as well as further
    // fields.
    body.update(extra);
    HttpResult r = Post("/api/v1/exam-tasks", body);
    // ASSERT macros return void and cannot be used in a function with a result. A failed creation
    // is recorded here and the test goes on with id 0.
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  static void SetStatus(int64_t task, const std::string& status) {
    // Writes the column directly, so a task can be put in any status whatever its slots are.
    Db().Exec("UPDATE exam_tasks SET status = $2 WHERE id = $1", task, status);
  }
  static std::string Status(int64_t task) {
    return Db().QueryRow("SELECT status FROM exam_tasks WHERE id = $1", task)[0].as<std::string>();
  }
  static void Policy(int64_t task, const json& policy) {
    // Replaces the whole policy and skips the API, so it can also hold values such as an interval
    // of -1 or the date 2025-07-32.
    Db().Exec("UPDATE exam_tasks SET schedule_policy_json = $2::jsonb WHERE id = $1", task,
              policy.dump());
  }
  // Each call makes a new room under the same name, with seats "1" to "n". For 0 seats
  // generate_series(1, 0) yields no row, which gives a room without seats.
  static int64_t Lab(int seats) {
    const int64_t lab =
        Db().QueryRow("INSERT INTO labs (name) VALUES ('化学实验室') RETURNING id")[0]
            .as<int64_t>();
    Db().Exec(
        "INSERT INTO seats (lab_id, seat_no) SELECT $1, g::text FROM generate_series(1, $2) g", lab,
        seats);
    return lab;
  }
  // A room group in sort order `sort`, in a room of `seats` seats (none when negative).
  static int64_t Group(int64_t task, const std::string& name, int seats, int sort = 0) {
    json body = {{"name", name}, {"sort_order", sort}};
    // Leaving lab_id out gives a group without a room, which is a different case from 0 seats:
    // generation refuses the two with different messages.
    if (seats >= 0) body["lab_id"] = Lab(seats);
    HttpResult r = Post(ItemPath("exam-tasks", task, "/groups"), body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  static void Candidates(int64_t task, std::optional<int64_t> group, int n,
                         const std::string& home_school = "") {
    // Without a group the id is stored as NULL, the state the home school grouping starts from.
    // Names restart at c1 on each call, so they repeat within a task.
    Db().Exec(
        "INSERT INTO exam_candidates (exam_task_id, exam_group_id, name, home_school_name)"
        " SELECT $1, $2, 'c' || g, $4 FROM generate_series(1, $3) g",
        task, group, n, home_school);
  }
  static void SeatPlans(int64_t task, int64_t group, int n) {
    // Takes the place of the room's seats as the group's capacity: 4 plans in a room of 10 seats
    // count as 4.
    Db().Exec(
        "INSERT INTO exam_group_seat_plans (exam_task_id, exam_group_id, seat_no)"
        " SELECT $1, $2, g::text FROM generate_series(1, $3) g",
        task, group, n);
  }
  // A slot written as the exam day leaves it; with a session of the given status unless empty.
  static int64_t Slot(int64_t task, int64_t group, int no, const std::string& session_status = "",
                      const std::optional<std::string>& start = std::nullopt,
                      const std::string& title = "") {
    // Stays empty without a status, which stores NULL. That decides whether the slot may be
    // changed, deleted or replaced.
    std::optional<int64_t> session;
    if (!session_status.empty()) {
      // The session gets a seatless room of its own, not the group's, so the group's capacity is
      // left as it was.
      session = Db().QueryRow(
                        "INSERT INTO sessions (lab_id, status, session_type)"
                        " VALUES ($1, $2, 'exam') RETURNING id",
                        Lab(0), session_status)[0]
                    .as<int64_t>();
    }
    // The title is bound to $6 and the start to $5, so the placeholders do not follow the column
    // order; keep both in step when adding a column. The insert leaves the task's status alone,
    // and tests that need "scheduled" set it themselves.
    return Db()
        .QueryRow(
            "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, session_id, title,"
            " scheduled_start_at) VALUES ($1, $2, $3, $4, $6, $5::timestamptz) RETURNING id",
            task, group, no, session, start, title)[0]
        .as<int64_t>();
  }
  static std::vector<StoredSlot> Stored(int64_t task) {
    std::vector<StoredSlot> out;
    // Slots of one task may share a number, so the id breaks ties and keeps the order stable
    // between two reads.
    for (const auto& r :
         Db().Query("SELECT s.slot_no, s.title, g.name, " + pg::Micros("s.scheduled_start_at") +
                        " FROM exam_slots s JOIN exam_groups g"
                        " ON g.id = s.exam_group_id WHERE s.exam_task_id = $1"
                        " ORDER BY s.slot_no, s.id",
                    task)) {
      const std::optional<TP> start = pg::OptTime(r[3]);
      out.push_back({r[0].as<int>(), r[1].as<std::string>(), r[2].as<std::string>(),
                     start ? text::FormatRFC3339(*start) : ""});
    }
    return out;
  }
  static std::string SlotsPath(int64_t task, const std::string& rest = "") {
    return ItemPath("exam-tasks", task, "/slots" + rest);
  }
  static HttpResult Generate(int64_t task, const json& body) {
    return Post(SlotsPath(task, "/generate"), body);
  }
  // Keeps the order of the reply, whereas Stored sorts by number. The result has the same type, so
  // both can be checked against the same kind of list.
  static std::vector<StoredSlot> Items(const HttpResult& r) {
    std::vector<StoredSlot> out;
    // The parsed body gets a name so that it outlives the loop; before C++23 a range-for over a
    // part of a temporary does not keep that temporary alive. Since the body is const, "items"
    // must exist, which is why callers assert the 201 first.
    const json body = r.Json();
    for (const json& s : body["items"]) {
      // A slot without a start has no such key in the reply, and the default "" matches what
      // Stored gives for NULL.
      out.push_back({s["slot_no"], s["title"], s["group_name"], s.value("scheduled_start_at", "")});
    }
    return out;
  }
  // Sends the CSV as the raw request body. The query text must bring its own question mark, as in
  // "?replace=1".
  static HttpResult Import(int64_t task, const std::string& csv, const std::string& query = "") {
    return SendRaw("POST", SlotsPath(task, "/import" + query), csv, "text/csv");
  }
  // The field name is a parameter so that a test can send a file under a name the server does not
  // look for.
  static HttpResult Upload(int64_t task, const std::string& field, const std::string& content) {
    httpclient::Multipart m;
    m.AddFile(field, "slots.csv", content, "text/csv");
    return SendRaw("POST", SlotsPath(task, "/import"), m.Body(), m.ContentType());
  }

  static void ExpectCSVFile(const HttpResult& r, const std::string& name) {
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.headers.Get("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(r.headers.Get("Content-Disposition"), "attachment; filename=\"" + name + "\"");
  }

  // Filled once in SetUpTestSuite and only read afterwards. Requests sent without headers use the
  // harness's default account.
  static inline httpclient::Headers exam_staff_, proctor_;
};

// A group needs its candidates divided by its capacity, rounded up, and at least one slot; what it
// already has is subtracted. A: 45 / 20 gives 3, less 1 existing, so 2 new. B: 15 / 20 gives 1. C:
// no candidates, still 1. D: 45 / 30 gives 2. That makes six new slots.
TEST_F(ExamSlotApi, GenerationFillsEachGroupByItsCapacityAndNumbersAfterTheLargest) {
  const int64_t task = Task();
  const int64_t a = Group(task, "A", 20, 1);
  const int64_t b = Group(task, "B", 20, 2);
  Group(task, "C", 5, 3);                     // no candidate: still one slot
  const int64_t d = Group(task, "D", 40, 4);  // 30 seat plans count, not the room's 40 seats
  Candidates(task, a, 45);
  Candidates(task, b, 15);
  Candidates(task, d, 45);
  SeatPlans(task, d, 30);
  // Counts as A's first slot although it has no title or start, and its number 7 makes the new
  // ones begin at 8.
  Slot(task, a, 7);
  // Shows that the rows written directly did not move the status, so the "scheduled" further down
  // comes from the generation.
  ASSERT_EQ(Status(task), "grouping");

  HttpResult r =
      Generate(task, {{"start_at", "2025-06-01T08:00:00+08:00"}, {"interval_minutes", 30}});
  ASSERT_EQ(r.status, 201) << r.body;
  // All groups share one run of times in sort order, 30 minutes apart, so B starts where A ended.
  // A title carries a count only when the group needs more than one slot, and A's begins at 第2场
  // because the existing slot is its first.
  const std::vector<StoredSlot> want = {
      {8, "化学考试-A-第2场", "A", Z("2025-06-01T08:00:00+08:00")},
      {9, "化学考试-A-第3场", "A", Z("2025-06-01T08:30:00+08:00")},
      {10, "化学考试-B", "B", Z("2025-06-01T09:00:00+08:00")},
      {11, "化学考试-C", "C", Z("2025-06-01T09:30:00+08:00")},
      {12, "化学考试-D-第1场", "D", Z("2025-06-01T10:00:00+08:00")},
      {13, "化学考试-D-第2场", "D", Z("2025-06-01T10:30:00+08:00")},
  };
  EXPECT_EQ(Items(r), want);
  const json body = r.Json();
  for (const json& s : body["items"]) {
    EXPECT_EQ(s["exam_task_id"], task);
    EXPECT_EQ(s["status"], "planned");
    EXPECT_EQ(s["slot_phase"], "not_open");
  }
  EXPECT_EQ(Stored(task).size(), 7u);
  EXPECT_EQ(Status(task), "scheduled");

  // Every group has what it needs: nothing more.
  r = Generate(task, {{"start_at", "2025-06-02T08:00:00+08:00"}});
  ASSERT_EQ(r.status, 201) << r.body;
  // The exact text matters: a generation with nothing to add still answers 201, and its items are
  // an empty array, not null.
  EXPECT_EQ(r.body, R"({"items":[]})");
  EXPECT_EQ(Stored(task).size(), 7u);
}

// The first positive interval wins, from the request and then the policy; 0 and negative values
// are passed over. Failing both, it is the task's duration plus 15 minutes: 90 gives 105, so the
// second slot is at 09:45, and 30 gives 45. The policy's own duration_minutes of 5 has no effect.
TEST_F(ExamSlotApi, GenerationIntervalComesFromTheRequestThePolicyOrTheDuration) {
  const struct {
    json request;
    json policy;
    int duration;
    std::string second_start;
  } cases[] = {
      {json::object(), json::object(), 90, "2025-06-01T09:45:00+08:00"},
      {{{"interval_minutes", 0}}, {{"interval_minutes", 40}}, 90, "2025-06-01T08:40:00+08:00"},
      {{{"interval_minutes", 25}}, {{"interval_minutes", 40}}, 90, "2025-06-01T08:25:00+08:00"},
      {{{"interval_minutes", -5}},
       {{"interval_minutes", -1}, {"duration_minutes", 5}},
       30,
       "2025-06-01T08:45:00+08:00"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.request.dump() + " " + tc.policy.dump());
    const int64_t task = Task({{"duration_minutes", tc.duration}});
    // Two candidates for one seat make exactly two slots, the fewest that show an interval.
    Candidates(task, Group(task, "一组", 1), 2);
    Policy(task, tc.policy);
    json body = tc.request;
    body["start_at"] = "2025-06-01T08:00:00+08:00";
    HttpResult r = Generate(task, body);
    ASSERT_EQ(r.status, 201) << r.body;
    const json items = r.Json()["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["scheduled_start_at"], Z("2025-06-01T08:00:00+08:00"));
    EXPECT_EQ(items[1]["scheduled_start_at"], Z(tc.second_start));
  }
}

// The break is added once, at the first start that reaches the lunch hour, and later starts follow
// from there. From 08:00 at 60 minutes the fifth start would be 12:00 and moves to 13:00, the
// sixth is 14:00. A run that begins after the lunch hour, as at 12:30, gets no break.
TEST_F(ExamSlotApi, GenerationTakesTheLunchBreakAndTheSchoolDates) {
  const json lunch = {
      {"interval_minutes", 60}, {"lunch_break_minutes", 60}, {"lunch_after_hour", 12}};
  const struct {
    json policy;
    std::string start;
    std::vector<std::string> starts;
  } cases[] = {
      {lunch, "2025-06-01T08:00:00+08:00", {"08:00", "09:00", "10:00", "11:00", "13:00", "14:00"}},
      {lunch, "2025-06-01T12:30:00+08:00", {"12:30", "13:30", "14:30", "15:30", "16:30", "17:30"}},
      // Hours are read on the start's own offset: at UTC the run starts before noon, though it
      // is 16:00 in Beijing.
      {lunch, "2025-06-01T08:00:00Z", {"16:00", "17:00", "18:00", "19:00", "21:00", "22:00"}},
      // No lunch hour is noon.
      {{{"interval_minutes", 60}, {"lunch_break_minutes", 30}},
       "2025-06-01T09:00:00+08:00",
       {"09:00", "10:00", "11:00", "12:30", "13:30", "14:30"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.start + " " + tc.policy.dump());
    const int64_t task = Task();
    // One seat and six candidates give six slots, enough to see starts on both sides of the break.
    Candidates(task, Group(task, "一组", 1), 6);
    Policy(task, tc.policy);
    HttpResult r = Generate(task, {{"start_at", tc.start}});
    ASSERT_EQ(r.status, 201) << r.body;
    std::vector<std::string> got;
    const json body = r.Json();
    for (const json& s : body["items"]) {
      // Replies are in UTC, so the time is formatted at 28800 seconds (+08:00) first; the five
      // characters from position 11 are then the HH:MM. In the UTC case 12:00Z is pushed to
      // 13:00Z, which reads 21:00 here after 19:00.
      got.push_back(
          text::FormatRFC3339(text::ParseRFC3339(s["scheduled_start_at"].get<std::string>()), 28800)
              .substr(11, 5));
    }
    EXPECT_EQ(got, tc.starts);
  }

  // A group's slots take the date of the home school most of its candidates come from.
  const int64_t task = Task();
  const int64_t a = Group(task, "A", 10, 1);
  const int64_t b = Group(task, "B", 10, 2);
  // A has two candidates from 一中 against one, so it follows 一中. B has three from 二中 against one,
  // and no rule names 二中, so B keeps the requested date.
  Candidates(task, a, 2, "一中");
  Candidates(task, a, 1, "二中");
  Candidates(task, b, 3, "二中");
  Candidates(task, b, 1, "一中");
  // Three things are checked by the rules: a school nobody comes from changes nothing, blanks
  // around a name are ignored, and a rule with an impossible date is skipped in favour of the next
  // one for the same school.
  Policy(task, {{"interval_minutes", 60},
                {"school_date_rules",
                 {{{"home_school_name", "三中"}, {"date", "2025-07-09"}},
                  {{"home_school_name", " 一中 "}, {"date", "2025-07-32"}},
                  {{"home_school_name", " 一中 "}, {"date", "2025-07-01"}}}}});
  HttpResult r = Generate(task, {{"start_at", "2025-06-01T08:00:00+08:00"}});
  ASSERT_EQ(r.status, 201) << r.body;
  // A school date replaces the day and keeps the time of day. It does not shift the run either: B
  // is still one interval after A's 08:00, on the original day.
  EXPECT_EQ(Items(r),
            (std::vector<StoredSlot>{{1, "化学考试-A", "A", Z("2025-07-01T08:00:00+08:00")},
                                     {2, "化学考试-B", "B", Z("2025-06-01T09:00:00+08:00")}}));
}

// Placing candidates and making slots both happen before the refusal at group C, and both remain,
// so a caller who gets the 400 may still find the task changed.
TEST_F(ExamSlotApi, GenerationGroupsCandidatesByHomeSchoolAndKeepsWhatItMadeBeforeARefusal) {
  const int64_t task = Task();
  Group(task, "A", 2, 1);
  const int64_t b = Group(task, "B", 2, 2);
  Group(task, "C", -1, 3);  // no room: takes no candidate, and stops the run
  // Gamma already has a candidate in B, which draws the ungrouped Gamma candidate there. B ends up
  // with three candidates for two seats, so placement does not stop at the capacity; a second slot
  // covers the excess.
  Candidates(task, b, 1, "Gamma");
  Candidates(task, std::nullopt, 2, "Alpha");
  Candidates(task, std::nullopt, 1, "Beta");
  Candidates(task, std::nullopt, 1, "Gamma");
  Policy(task, {{"same_home_school", true}, {"interval_minutes", 60}});

  HttpResult r = Generate(task, {{"start_at", "2025-06-01T08:00:00+08:00"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "group \"C\" has no lab assigned");

  // Alpha is new and goes to A, Beta to the next group in turn, Gamma where it already is.
  const pg::Result placed = Db().Query(
      "SELECT c.home_school_name, g.name, count(*) FROM exam_candidates c"
      " LEFT JOIN exam_groups g ON g.id = c.exam_group_id WHERE c.exam_task_id = $1"
      " GROUP BY 1, 2 ORDER BY 1, 2",
      task);
  std::vector<std::string> got;
  // Builds texts such as "Alpha>Ax2", two Alpha candidates in group A. The left join above keeps
  // candidates without a group in the result, so one left out would show up as a difference.
  for (const auto& row : placed) {
    got.push_back(row[0].as<std::string>() + ">" + pg::Text(row[1]) + "x" +
                  std::to_string(row[2].as<int64_t>()));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"Alpha>Ax2", "Beta>Bx1", "Gamma>Bx2"}));
  // The groups before the refusal got their slots: A one, B (three candidates, two seats) two.
  EXPECT_EQ(Stored(task), (std::vector<StoredSlot>{
                              {1, "化学考试-A", "A", Z("2025-06-01T08:00:00+08:00")},
                              {2, "化学考试-B-第1场", "B", Z("2025-06-01T09:00:00+08:00")},
                              {3, "化学考试-B-第2场", "B", Z("2025-06-01T10:00:00+08:00")}}));

  // Without the policy's flag nobody is grouped.
  const int64_t plain = Task();
  // A has two free seats and no candidates, so nothing but the missing flag keeps the three Alpha
  // candidates ungrouped.
  Group(plain, "A", 2, 1);
  Candidates(plain, std::nullopt, 3, "Alpha");
  ASSERT_EQ(Generate(plain, json::object()).status, 201);
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM exam_candidates WHERE exam_task_id = $1"
                          " AND exam_group_id IS NULL",
                          plain)[0]
                .as<int64_t>(),
            3);
}

// A start that is text but not a time is refused, while a body that is not JSON, or fields of the
// wrong type, count as if they were not given and the generation goes ahead with its defaults.
TEST_F(ExamSlotApi, GenerationRefusals) {
  const struct {
    std::string name;
    int seats;  // the one group's room; -1 no room, -2 no group at all
    std::string body;
    int status;
    std::string error;
  } cases[] = {
      {"no group", -2, "{}", 400, "no groups to schedule"},
      {"no room", -1, "{}", 400, "group \"第一考场\" has no lab assigned"},
      {"no seats", 0, "{}", 400, "group \"第一考场\": lab for group \"第一考场\" has no seats"},
      {"bad start", 10, R"({"start_at": "tomorrow"})", 400, "invalid start_at"},
      {"body not JSON", 10, "start", 201, ""},
      {"wrong types", 10, R"({"start_at": 5, "interval_minutes": "x"})", 201, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const int64_t task = Task();
    // -2 skips the group, -1 reaches Group as a negative count and so leaves out the room, and 0
    // makes a room without seats.
    if (tc.seats > -2) Group(task, "第一考场", tc.seats);
    // Sent raw because one of the bodies is not JSON and could not be passed as a json value.
    HttpResult r = SendRaw("POST", SlotsPath(task, "/generate"), tc.body, "application/json");
    EXPECT_EQ(r.status, tc.status) << r.body;
    // An empty text marks the cases that succeed, where there is no error to compare.
    if (!tc.error.empty()) {
      EXPECT_EQ(Err(r), tc.error);
    }
  }
  HttpResult r = Generate(987654321, json::object());
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
}

TEST_F(ExamSlotApi, GenerationStartsAtThePlanStartElseTheCurrentMinute) {
  const int64_t planned = Task({{"plan_start_at", "2025-09-01T10:00:00+08:00"}});
  Group(planned, "一组", 10);
  HttpResult r = Generate(planned, json::object());
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.Json()["items"][0]["scheduled_start_at"], Z("2025-09-01T10:00:00+08:00"));

  const int64_t unplanned = Task();
  Group(unplanned, "一组", 10);
  // Rounds down to the whole minute, as the server does for a start taken from its clock.
  const auto minute = [] {
    return std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now());
  };
  // Read before and after the request, because the minute may change while it runs; comparing with
  // a single reading would fail now and then. The check relies on server and test seeing the same
  // clock.
  const TP before = minute();
  r = Generate(unplanned, json::object());
  const TP after = minute();
  ASSERT_EQ(r.status, 201) << r.body;
  const TP start =
      text::ParseRFC3339(r.Json()["items"][0]["scheduled_start_at"].get<std::string>());
  EXPECT_GE(start, before);
  EXPECT_LE(start, after);
  // The bounds alone would also accept a start with seconds in it, so the whole minute is checked
  // separately.
  EXPECT_EQ(std::chrono::floor<std::chrono::minutes>(start), start);
}

// A session protects its slot from the bulk deletion, even a session that is still pending. The
// task's status is worked out again from what is left.
TEST_F(ExamSlotApi, DeleteAllRemovesOnlySlotsWithoutASession) {
  const int64_t task = Task();
  const int64_t g = Group(task, "一组", 10);
  Slot(task, g, 1, "pending");
  Slot(task, g, 2);
  Slot(task, g, 3);
  SetStatus(task, "scheduled");

  HttpResult r = Delete(SlotsPath(task));
  ASSERT_EQ(r.status, 200) << r.body;
  // Two of the three slots go; number 1 has a session and stays.
  EXPECT_EQ(r.body, R"({"deleted":2})");
  EXPECT_EQ(Stored(task), (std::vector<StoredSlot>{{1, "", "一组", ""}}));
  EXPECT_EQ(Status(task), "scheduled");  // a slot is left

  // The same request again finds a slot but none it may delete, which is a 400 and not a success
  // with a count of 0.
  r = Delete(SlotsPath(task));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "no deletable slots");
  EXPECT_EQ(Stored(task).size(), 1u);

  // When nothing is left the task goes back to grouping.
  const int64_t other = Task();
  const int64_t h = Group(other, "一组", 10);
  Slot(other, h, 1);
  // The direct insert left the task in its first status, so it is set to scheduled here; otherwise
  // the return to grouping would prove nothing.
  SetStatus(other, "scheduled");
  r = Delete(SlotsPath(other));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["deleted"], 1);
  EXPECT_EQ(Status(other), "grouping");

  r = Delete(SlotsPath(987654321));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
}

TEST_F(ExamSlotApi, TheStatusGuardPerOperation) {
  for (const std::string status : {"active", "finished"}) {
    SCOPED_TRACE(status);
    const int64_t task = Task();
    const int64_t g = Group(task, "一组", 10);
    const int64_t slot = Slot(task, g, 1);
    Slot(task, g, 2);
    SetStatus(task, status);
    // The requests are sent while this array is built, in the order written, so the statuses are
    // compared after all four have run and the slot count below covers them together.
    const struct {
      std::string name;
      HttpResult r;
    } guarded[] = {
        {"create", Post(SlotsPath(task), {{"exam_group_id", g}})},
        {"generate", Generate(task, json::object())},
        {"import", Import(task, "一组,5\n")},
        {"delete all", Delete(SlotsPath(task))},
    };
    for (const auto& tc : guarded) {
      EXPECT_EQ(tc.r.status, 409) << tc.name << " " << tc.r.body;
      EXPECT_EQ(Err(tc.r), kSlotGuardText) << tc.name;
    }
    // Two slots as before: create, generate and import added none, and the bulk deletion took
    // none.
    EXPECT_EQ(Stored(task).size(), 2u);
    // A single slot without a session changes and goes whatever the task's status.
    EXPECT_EQ(Put(ItemPath("exam-slots", slot), {{"exam_group_id", g}, {"title", "改"}}).status,
              200);
    EXPECT_EQ(Delete(ItemPath("exam-slots", slot)).status, 204);
  }

  // In the planning statuses the first slot makes the task scheduled, whatever creates it.
  const struct {
    std::string from, via, to;
  } moves[] = {
      {"draft", "create", "scheduled"},
      {"grouping", "generate", "scheduled"},
      {"draft", "import", "scheduled"},
      {"scheduled", "create", "scheduled"},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.from + " " + m.via);
    const int64_t task = Task();
    const int64_t g = Group(task, "一组", 10);
    SetStatus(task, m.from);
    HttpResult r = m.via == "create"     ? Post(SlotsPath(task), {{"exam_group_id", g}})
                   : m.via == "generate" ? Generate(task, json::object())
                                         : Import(task, "一组,5\n");
    // Creating and generating answer 201 and an import 200, so one check below 300 serves all
    // three.
    EXPECT_LT(r.status, 300) << r.body;
    EXPECT_EQ(Status(task), m.to);
  }
}

TEST_F(ExamSlotApi, ReadinessReportsRoomsCapacityAndSlotsPerGroup) {
  // No group at all.
  const int64_t empty = Task();
  HttpResult r = Get(ItemPath("exam-tasks", empty, "/schedule-readiness"), proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  // An ordered_json object compares its keys in order, so these checks fix the order of the fields
  // in the reply as well as their values; blanks and line breaks in the expected text do not
  // matter.
  EXPECT_EQ(ojson::parse(r.body), ojson::parse(R"({"task_id":)" + std::to_string(empty) + R"(,
      "total_groups":0,"total_rooms":0,"total_candidates":0,"configured_seats":0,
      "total_seat_capacity":0,"required_sessions":0,"existing_sessions":0,"is_ready":false,
      "issues":["尚未创建考场分组"],"groups":[]})"));

  // 70 candidates in a room of 30 seats with two slots: ready, though the group needs a third.
  const int64_t task = Task();
  const int64_t g = Group(task, "一组", 30);
  Candidates(task, g, 70);
  Slot(task, g, 1);
  Slot(task, g, 2);
  r = Get(ItemPath("exam-tasks", task, "/schedule-readiness"));
  ASSERT_EQ(r.status, 200) << r.body;
  // 70 candidates / 30 seats rounds up to 3 sessions. The missing third is reported in the group's
  // own issues, while the task stays ready and has no issues key at its top level.
  EXPECT_EQ(ojson::parse(r.body), ojson::parse(R"({"task_id":)" + std::to_string(task) + R"(,
      "total_groups":1,"total_rooms":1,"total_candidates":70,"configured_seats":30,
      "total_seat_capacity":30,"required_sessions":3,"existing_sessions":2,"is_ready":true,
      "groups":[{"group_id":)" + std::to_string(g) +
                                               R"(,"group_name":"一组",
        "lab_name":"化学实验室","candidate_count":70,"seat_capacity":30,"seat_plan_count":0,
        "required_sessions":3,"existing_sessions":2,"issues":["需 3 场，当前 2 场"]}]})"));

  // A group without a room, one in a room without seats, one with seat plans; no candidates.
  const int64_t mixed = Task();
  const int64_t no_room = Group(mixed, "甲", -1, 1);
  const int64_t no_seats = Group(mixed, "乙", 0, 2);
  const int64_t planned = Group(mixed, "丙", 10, 3);
  SeatPlans(mixed, planned, 4);
  r = Get(ItemPath("exam-tasks", mixed, "/schedule-readiness"));
  ASSERT_EQ(r.status, 200) << r.body;
  const auto id = [](int64_t v) { return std::to_string(v); };
  // The seatless room counts in total_rooms, giving 2, but adds no capacity. For 丙 the 4 seat
  // plans count and not the 10 seats. A group with capacity needs one session even without
  // candidates, one without capacity needs 0, and the group without a room has no lab_name key.
  EXPECT_EQ(ojson::parse(r.body), ojson::parse(R"({"task_id":)" + id(mixed) + R"(,
      "total_groups":3,"total_rooms":2,"total_candidates":0,"configured_seats":4,
      "total_seat_capacity":4,"required_sessions":1,"existing_sessions":0,"is_ready":false,
      "issues":["分组「甲」未绑定实验室","分组「乙」：lab for group \"乙\" has no seats","尚无考生"],
      "groups":[
        {"group_id":)" + id(no_room) + R"(,"group_name":"甲","candidate_count":0,
         "seat_capacity":0,"seat_plan_count":0,"required_sessions":0,"existing_sessions":0,
         "issues":["未绑定实验室"]},
        {"group_id":)" + id(no_seats) + R"(,"group_name":"乙","lab_name":"化学实验室",
         "candidate_count":0,"seat_capacity":0,"seat_plan_count":0,"required_sessions":0,
         "existing_sessions":0,"issues":["lab for group \"乙\" has no seats"]},
        {"group_id":)" + id(planned) + R"(,"group_name":"丙","lab_name":"化学实验室",
         "candidate_count":0,"seat_capacity":4,"seat_plan_count":4,"required_sessions":1,
         "existing_sessions":0,"issues":["需 1 场，当前 0 场"]}]})"));

  r = Get(ItemPath("exam-tasks", 987654321, "/schedule-readiness"));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
}

TEST_F(ExamSlotApi, SingleSlotsCreateChangeAndDelete) {
  const int64_t task = Task({{"name", "期末实验"}});
  const int64_t g = Group(task, "一组", 10);
  HttpResult r = Post(SlotsPath(task), {{"exam_group_id", g}}, exam_staff_);
  ASSERT_EQ(r.status, 201) << r.body;
  // Kept apart from r, which later requests overwrite; after the second creation s describes slot
  // 4, and its id is used further down.
  json s = r.Json();
  EXPECT_EQ(s["slot_no"], 1);
  EXPECT_EQ(s["title"], "期末实验-一组");
  EXPECT_EQ(s["group_name"], "一组");
  EXPECT_EQ(s["status"], "planned");
  EXPECT_EQ(s["checkin_status"], "not_open");
  // A missing start is left out of the reply and not sent as null.
  EXPECT_FALSE(s.contains("scheduled_start_at"));
  EXPECT_EQ(Status(task), "scheduled");

  // A given number is taken as it is, here 4 straight after 1. The half second in the start is
  // dropped in the reply, which is also turned into UTC.
  r = Post(SlotsPath(task), {{"exam_group_id", g},
                             {"slot_no", 4},
                             {"title", "加场"},
                             {"scheduled_start_at", "2025-06-01T09:00:00.5+08:00"}});
  ASSERT_EQ(r.status, 201) << r.body;
  s = r.Json();
  EXPECT_EQ(s["slot_no"], 4);
  EXPECT_EQ(s["title"], "加场");
  EXPECT_EQ(s["scheduled_start_at"], "2025-06-01T01:00:00Z");

  // A real group of a different task, to tell "does not belong" from a group that does not exist
  // at all.
  const int64_t other_group = Group(Task(), "外组", 10);
  // All of these are 400, including a missing task, where the other operations on a task answer
  // 404. The title with a zero byte is built with an explicit length, since the plain constructor
  // would stop at the byte and send just "a".
  const struct {
    int64_t task;
    json body;
    std::string error;  // "" for the binder's message
  } bad[] = {
      {task, json::object(), ""},
      {task, {{"exam_group_id", 0}}, ""},
      {task, {{"exam_group_id", g}, {"title", std::string(257, 't')}}, ""},
      {task, {{"exam_group_id", g}, {"scheduled_start_at", "9点"}}, "invalid scheduled_start_at"},
      {task, {{"exam_group_id", other_group}}, "group does not belong to task"},
      {task, {{"exam_group_id", 987654321}}, "task or group not found"},
      {987654321, {{"exam_group_id", g}}, "task or group not found"},
      {task,
       {{"exam_group_id", g}, {"title", std::string("a\0b", 3)}},
       "invalid character '\\x00' in string literal"},
  };
  for (const auto& tc : bad) {
    SCOPED_TRACE(tc.body.dump());
    r = Post(SlotsPath(tc.task), tc.body);
    EXPECT_EQ(r.status, 400) << r.body;
    if (tc.error.empty()) {
      EXPECT_FALSE(Err(r).empty());
    } else {
      EXPECT_EQ(Err(r), tc.error);
    }
  }
  EXPECT_EQ(Stored(task).size(), 2u);

  // A change replaces number, title and start; the group stays.
  const int64_t id = s["id"];
  // Without slot_no the slot drops from 4 to 1, the number the first slot already has, so a change
  // neither keeps the old number nor refuses a repeated one. The empty title stays empty, whereas
  // a creation without a title fills one in from the task and group names.
  r = Put(ItemPath("exam-slots", id), {{"exam_group_id", other_group}, {"title", ""}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["slot_no"], 1);
  EXPECT_EQ(r.Json()["title"], "");
  EXPECT_EQ(r.Json()["exam_group_id"], g);
  EXPECT_FALSE(r.Json().contains("scheduled_start_at"));
  // The group is required in a change although its value is not applied, as the request before
  // this one shows.
  EXPECT_EQ(Put(ItemPath("exam-slots", id), {{"title", "x"}}).status, 400);
  r = Put(ItemPath("exam-slots", id), {{"exam_group_id", g}, {"title", std::string("a\0b", 3)}});
  EXPECT_EQ(Err(r), "invalid character '\\x00' in string literal");
  r = Put(ItemPath("exam-slots", id), {{"exam_group_id", g}, {"scheduled_start_at", "later"}});
  EXPECT_EQ(Err(r), "invalid scheduled_start_at");
  r = Put(ItemPath("exam-slots", 987654321), {{"exam_group_id", g}});
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");

  // A slot with a session can neither change nor go.
  const int64_t busy = Slot(task, g, 9, "finished");
  r = Put(ItemPath("exam-slots", busy), {{"exam_group_id", g}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "slot already has session");
  r = Delete(ItemPath("exam-slots", busy));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "slot already has session");
  EXPECT_EQ(Delete(ItemPath("exam-slots", 987654321)).status, 404);

  // A deletion recomputes the task's status: with only the finished slot left, it is finished.
  for (const auto& slot : Db().Query("SELECT id FROM exam_slots WHERE exam_task_id = $1"
                                     " AND session_id IS NULL",
                                     task)) {
    // Set again before each deletion, so the "finished" checked at the end can only come from the
    // deletion's own recomputation.
    SetStatus(task, "active");
    EXPECT_EQ(Delete(ItemPath("exam-slots", slot[0].as<int64_t>())).status, 204);
  }
  EXPECT_EQ(Status(task), "finished");
}

// The first row is a header when it has a known name for the group or number column; title and
// remark are not enough, and the row is then read as data. Columns of a header may come in any
// order, with blanks and any case. Without a header the order is group, number, title, start.
TEST_F(ExamSlotApi, ImportReadsHeadersByKeyOrAliasAndHeaderlessFilesByPosition) {
  const std::string local = "2025-06-01 13:30:00";
  // A time without an offset is read in the local zone, so the expected value is built with mktime
  // and not written out.
  const TP local_start = [] {
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so 125 and 5 are June 2025. With tm_isdst at -1
    // mktime finds out for itself whether daylight saving applies.
    tm.tm_year = 125;
    tm.tm_mon = 5;
    tm.tm_mday = 1;
    tm.tm_hour = 13;
    tm.tm_min = 30;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
  }();
  // Rows without a number take the largest plus one, so 3 is followed by 4, and an empty title is
  // filled from the task and group names. In the file without a header the fifth column is
  // ignored, and the blank line and the row without a group are dropped, counted neither as
  // imported nor as failed.
  const struct {
    std::string name, csv, reply;
    std::vector<StoredSlot> want;
  } cases[] = {
      {"chinese header",
       "分组,场次,标题,开始时间,备注\n"
       "A组,3,第一场,2025-06-01T09:00:00+08:00,备注\n"
       "A组,,, " +
           local + " ,\n",
       R"({"imported":2,"failed":0})",
       {{3, "第一场", "A组", Z("2025-06-01T09:00:00+08:00")},
        {4, "化学考试-A组", "A组", text::FormatRFC3339(local_start)}}},
      {"other aliases in another order, case and blanks",
       " 计划开始 ,组名, TITLE ,场次号\n"
       "2025-06-01T10:00:00Z,A组,二场,2\n"
       ",A组,,\n",
       R"({"imported":2,"failed":0})",
       {{2, "二场", "A组", "2025-06-01T10:00:00Z"}, {3, "化学考试-A组", "A组", ""}}},
      {"english header without a title column",
       "Group_Name,Slot_No\nA组,6\n",
       R"({"imported":1,"failed":0})",
       {{6, "化学考试-A组", "A组", ""}}},
      {"no header",
       "A组,5,标题,2025-06-01T09:00:00Z,x\n  A组  , 7 \n\n,8,dropped\n",
       R"({"imported":2,"failed":0})",
       {{5, "标题", "A组", "2025-06-01T09:00:00Z"}, {7, "化学考试-A组", "A组", ""}}},
      {"title and remark alone are no header",
       "title,remark\nA组,x\n",
       R"({"imported":1,"failed":1,"errors":["line 1: group \"title\" not found"]})",
       {{1, "化学考试-A组", "A组", ""}}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const int64_t task = Task();
    Group(task, "A组", 10);
    HttpResult r = Import(task, tc.csv);
    EXPECT_EQ(r.status, 200) << r.body;
    // Compared as text, so a reply with no failed rows must have no errors key at all. A partly
    // failed file still answers 200 as long as one row was imported.
    EXPECT_EQ(r.body, tc.reply);
    EXPECT_EQ(Stored(task), tc.want);
  }

  // The file may come as the multipart field "file".
  const int64_t task = Task();
  Group(task, "A组", 10);
  HttpResult r = Upload(task, "file", "group_name,slot_no\nA组,2\n");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Stored(task), (std::vector<StoredSlot>{{2, "化学考试-A组", "A组", ""}}));
}

// A refusal names the row's line of the file: the header is line 1, a dropped row counts.
TEST_F(ExamSlotApi, ImportReportsEachFailedRowByItsLineOfTheFile) {
  const int64_t task = Task();
  const int64_t a = Group(task, "A组", 10, 1);
  Group(task, "B组", -1, 2);
  Group(task, "重名", 10, 3);
  Group(task, "重名", -1, 4);  // the later of two groups of one name is the one found
  Slot(task, a, 4);

  HttpResult r = Import(task,
                        "group_name,slot_no,title,scheduled_start_at\n"
                        "无此组,1\n"
                        "B组,2\n"
                        "A组,x,,明天\n"
                        "A组,0,,2025-06-01 08:00:00\n"
                        "重名,1\n"
                        "A组,9\n"
                        "A组,\n"
                        "A组,-2\n"
                        "A组,3000000000\n");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json::parse(R"({"imported":4,"failed":5,"errors":[
      "line 2: group \"无此组\" not found",
      "line 3: group \"B组\" has no lab",
      "line 4: invalid scheduled_start_at",
      "line 6: group \"重名\" has no lab",
      "line 10: value \"3000000000\" is out of range for type integer"]})"));
  std::vector<int> numbers;
  for (const StoredSlot& s : Stored(task)) numbers.push_back(s.slot_no);
  // Rows without a number take the largest so far plus one, rows imported before included.
  EXPECT_EQ(numbers, (std::vector<int>{4, 5, 9, 10, 11}));

  // Nothing imported and rows failed: 400 with the same body. Without a header the first row is
  // line 1.
  r = Import(task, "无此组,1\n,2\n无此组,3\n");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.Json(), json::parse(R"({"imported":0,"failed":2,"errors":[
      "line 1: group \"无此组\" not found","line 3: group \"无此组\" not found"]})"));
}

// A replacement takes the whole file or nothing: a refused row keeps every slot.
TEST_F(ExamSlotApi, ImportWithReplaceChangesNothingUnlessEveryRowIsImported) {
  const int64_t task = Task();
  const int64_t g = Group(task, "A组", 10);
  Slot(task, g, 1);
  // This slot has a session and survives even the successful replacement at the end.
  Slot(task, g, 2, "pending");
  SetStatus(task, "scheduled");
  // Both refused imports are compared with this copy, which would show a slot deleted and made
  // again with other values.
  const std::vector<StoredSlot> before = Stored(task);

  HttpResult r = Import(task, "无此组,1\nA组,1,,bad\n", "?replace=1");
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.Json()["imported"], 0);
  EXPECT_EQ(r.Json()["failed"], 2);
  EXPECT_EQ(Stored(task), before);
  EXPECT_EQ(Status(task), "scheduled");

  // A row imported beside a refused one: nothing replaced, nothing counted imported.
  r = Import(task, "A组,0,新场\n无此组,1\n", "?replace=1");
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.Json(), json::parse(R"({"imported":0,"failed":1,"errors":[
      "line 2: group \"无此组\" not found"]})"));
  EXPECT_EQ(Stored(task), before);

  // Another value of "replace" keeps the slots.
  r = Import(task, "A组,0,加场\n", "?replace=yes");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Stored(task).size(), 3u);

  // A replacement that imports a row: the slots without a session give way to it.
  r = Import(task, "A组,0,新场\n", "?replace=true");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Stored(task), (std::vector<StoredSlot>{{2, "", "A组", ""}, {3, "新场", "A组", ""}}));
  EXPECT_EQ(Status(task), "scheduled");
}

TEST_F(ExamSlotApi, ImportRefusesUnreadableFiles) {
  const int64_t task = Task();
  Group(task, "A组", 10);
  // The requests run while the array is built, all but the last against the same task, and the
  // check after the loop shows that none of them left a slot behind.
  const struct {
    std::string name;
    HttpResult r;
    std::string error;  // "" for the CSV reader's message
  } cases[] = {
      {"not utf-8", Import(task, "A\xff\xfe组,1\n"), "csv must be utf-8"},
      {"header only", Import(task, "group_name,slot_no,title\n"), "no data rows"},
      {"blank rows and rows without a group", Import(task, "\n ,1\n,2,t\n"), "no data rows"},
      {"empty body", Import(task, ""), "no data rows"},
      {"empty file", Upload(task, "file", ""), "empty csv body"},
      {"no file field", Upload(task, "upload", "A组,1\n"), "empty csv body"},
      {"bad quoting", Import(task, "A组,\"1\n"), ""},
      {"too large", Import(task, std::string(4097, 'a')), "csv too large"},
      // The task is looked at only when there are rows.
      {"header only, missing task", Import(987654321, "group_name\n"), "no data rows"},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(tc.r.status, 400) << tc.name << " " << tc.r.body;
    if (tc.error.empty()) {
      EXPECT_FALSE(Err(tc.r).empty()) << tc.name;
    } else {
      EXPECT_EQ(Err(tc.r), tc.error) << tc.name;
    }
  }
  EXPECT_TRUE(Stored(task).empty());
  // With a data row in the file the missing task is noticed and gives a 404, in contrast to the
  // last case above.
  HttpResult r = Import(987654321, "A组,1\n");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
}

TEST_F(ExamSlotApi, ExportListsSlotsByStartThenNumberAndTheTemplateIsFixed) {
  const int64_t task = Task();
  const int64_t a = Group(task, "A组", 10, 1);
  const int64_t b = Group(task, "B组", 10, 2);
  // Inserted out of order on purpose: the export has to sort by start, put slots without one last
  // and sort those by number. The comma in this title makes the export quote the field.
  Slot(task, a, 3, "", std::nullopt, "三,场");
  Slot(task, a, 2, "", "2025-06-01T10:00:00+08:00", "二场");
  Slot(task, b, 1, "", "2025-06-01T09:00:00+08:00", "一场");
  Slot(task, a, 1, "", std::nullopt, "补考");

  HttpResult r = Get(SlotsPath(task, "/export.csv"), proctor_);
  ExpectCSVFile(r, "exam_slots_" + std::to_string(task) + ".csv");
  // Starts are written in the server's local zone, so the expected text is computed and does not
  // depend on where the test runs.
  EXPECT_EQ(r.body,
            "group_name,slot_no,title,scheduled_start_at,remark\n"
            "B组,1,一场," +
                LocalRFC3339(text::ParseRFC3339("2025-06-01T01:00:00Z")) +
                ",\n"
                "A组,2,二场," +
                LocalRFC3339(text::ParseRFC3339("2025-06-01T02:00:00Z")) +
                ",\n"
                "A组,1,补考,,\n"
                "A组,3,\"三,场\",,\n");

  // What the export writes, the import reads back.
  const int64_t copy = Task();
  Group(copy, "A组", 10, 1);
  Group(copy, "B组", 10, 2);
  ASSERT_EQ(Import(copy, r.body).status, 200);
  // Starts are compared in UTC, so the offset in the file makes no difference. Two slots have
  // number 1; B's comes first in the file and has the smaller id in both tasks, so the ties fall
  // the same way.
  EXPECT_EQ(Stored(copy), Stored(task));

  r = Get(SlotsPath(Task(), "/export.csv"));
  EXPECT_EQ(r.body, "group_name,slot_no,title,scheduled_start_at,remark\n");
  r = Get(SlotsPath(987654321, "/export.csv"));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");

  // The template does not depend on the task, and a task that does not exist gets it too.
  r = Get(SlotsPath(987654321, "/import/template"));
  ExpectCSVFile(r, "exam_slots_template.csv");
  EXPECT_EQ(
      r.body,
      "group_name,slot_no,title,scheduled_start_at,remark\n"
      "A组-化学实验室,1,2025化学实验-A组,2025-06-01T09:00:00+08:00,\n"
      "A组-化学实验室,2,2025化学实验-A组-第2场,2025-06-01T11:00:00+08:00,考生超座位时第二场\n");
}

TEST_F(ExamSlotApi, ConcurrentSlotWritesOfOneTaskGetDistinctNumbers) {
  const int64_t task = Task();
  Group(task, "A组", 100, 1);  // the imports' group: no candidate, so it needs one slot
  const int64_t b = Group(task, "B组", 1, 2);
  Candidates(task, b, 3);  // a generation adds three slots here, a second one none
  constexpr int kImports = 6;
  constexpr int kGenerations = 2;
  constexpr int kWriters = kImports + kGenerations;
  // Sized before the threads start: each one writes its own element, and the vector never has to
  // move them.
  std::vector<HttpResult> results(kWriters);
  std::vector<std::thread> threads;
  bool all_waiting = false;
  // Holds the lock on the task's row until the lambda returns. The threads are joined after that,
  // since the writers cannot finish while the lock is held and a join in here would wait for good.
  Db().WithTx([&](pg::Work& hold) {
    // Every write queues behind the task's row, so they all contend once it is free.
    pg::Exec(hold, "SELECT 1 FROM exam_tasks WHERE id = $1 FOR UPDATE", task);
    for (int i = 0; i < kWriters; ++i) {
      // The index is captured by value because the loop changes it while the threads run; the rest
      // is shared by reference and outlives them.
      threads.emplace_back([&, i] {
        // Number 0 asks the server to choose, so the imports compete for the next free number with
        // each other and with the generations.
        results[i] = i < kImports ? Import(task, "A组,0,导入" + std::to_string(i) + "\n")
                                  : Generate(task, {{"start_at", "2025-06-01T08:00:00Z"}});
      });
    }
    // After 30 seconds the transaction ends anyway, which frees the writers, and the test fails on
    // all_waiting below instead of hanging.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!all_waiting && std::chrono::steady_clock::now() < give_up) {
      // Counts the connections of this database that wait for a lock. Once all eight do, the
      // writes are known to overlap; a fixed pause could not guarantee that.
      all_waiting = Db().QueryRow(
                            "SELECT count(*) FROM pg_stat_activity"
                            " WHERE datname = current_database()"
                            " AND wait_event_type = 'Lock'")[0]
                        .as<int64_t>() >= kWriters;
      if (!all_waiting) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(all_waiting) << "the slot writes did not wait for the task's row";
  for (int i = 0; i < kWriters; ++i) {
    // The generation that runs second adds nothing to B and still answers 201.
    EXPECT_EQ(results[i].status, i < kImports ? 200 : 201) << results[i].body;
  }
  // Whatever order they ran in: every number once, B's three slots made once, every import kept.
  const std::vector<StoredSlot> slots = Stored(task);
  int imported = 0;
  int in_b = 0;
  // The slots are sorted by number, so finding i + 1 at each position rules out both repeats and
  // gaps. The total itself is not checked, because it depends on the order: 9 slots, or 10 when a
  // generation runs before every import and finds A still without its one slot.
  for (size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(slots[i].slot_no, static_cast<int>(i) + 1);
    // rfind from position 0 tests whether the title starts with the text, which marks the slots
    // that came from the imports.
    imported += slots[i].title.rfind("导入", 0) == 0 ? 1 : 0;
    in_b += slots[i].group == "B组" ? 1 : 0;
  }
  EXPECT_EQ(imported, kImports);
  EXPECT_EQ(in_b, 3);
}

TEST_F(ExamSlotApi, ExamStaffReadAndExamManagersWrite) {
  const int64_t task = Task();
  const int64_t g = Group(task, "一组", 10);
  const int64_t slot = Slot(task, g, 1);
  // Both roles may read the report and the export, whereas a teacher is refused even the report.
  for (const auto* as : {&proctor_, &exam_staff_}) {
    EXPECT_EQ(Get(ItemPath("exam-tasks", task, "/schedule-readiness"), *as).status, 200);
    EXPECT_EQ(Get(SlotsPath(task, "/export.csv"), *as).status, 200);
  }
  EXPECT_EQ(Err(Get(ItemPath("exam-tasks", task, "/schedule-readiness"), teacher_)),
            "permission denied");
  // The template is a GET but sits with the writes: it needs the same right as the import it is
  // meant for.
  const struct {
    std::string method, path;
  } writes[] = {{"POST", SlotsPath(task)},
                {"POST", SlotsPath(task, "/generate")},
                {"GET", SlotsPath(task, "/import/template")},
                {"POST", SlotsPath(task, "/import")},
                {"DELETE", SlotsPath(task)},
                {"PUT", ItemPath("exam-slots", slot)},
                {"DELETE", ItemPath("exam-slots", slot)}};
  for (const auto& w : writes) {
    for (const auto* as : {&proctor_, &teacher_}) {
      SCOPED_TRACE(w.method + " " + w.path);
      // One body goes to all the routes, even where it does not fit, as for the import. The answer
      // is still 403, so the permission is decided before the body matters.
      HttpResult r = Send(w.method, w.path, {{"exam_group_id", g}}, *as);
      EXPECT_EQ(r.status, 403);
      EXPECT_EQ(Err(r), "permission denied");
    }
  }
  // The refused DELETE requests and the refused creation left the single slot as it was.
  EXPECT_EQ(Stored(task).size(), 1u);
  EXPECT_EQ(Get(SlotsPath(task, "/import/template"), exam_staff_).status, 200);
}

}  // namespace
}  // namespace orvella::testing
