// The lesson report of a session, as JSON and as a CSV file, through the running server. The
// rows of the interaction, peer review and file dispatch tables are written directly.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing::lesson_report_it {
namespace {

using nlohmann::json;

// 2026-03-02T08:00:00Z, the start of the fixture lesson.
constexpr int64_t kStart = 1772438400;

// Both tests write their rows straight into the database and then read the report back over HTTP,
// so the expected figures follow from the seeded rows alone. Which terminals are online is not a
// row but a Redis key, which is why the fixture keeps its own list and cleans up after each test
// as well as before it.
class LessonReportApi : public ServerSuite {
 protected:
  void SetUp() override {
    // Rows that refer to others come before the rows they refer to: deliveries before files before
    // tasks, peer review assignments before submissions, sessions before labs and experiments. A
    // new table belongs ahead of whatever it points to.
    DeleteRows({"file_dispatch_deliveries", "file_dispatch_files", "file_dispatch_tasks",
                "session_peer_review_assignments", "session_peer_review_tasks",
                "session_interactions", "session_review_broadcasts", "session_recordings",
                "submission_files", "submissions", "session_events", "session_devices", "sessions",
                "labs", "experiments"});
  }
  // DeleteRows does not reach Redis. Without this a terminal marked by one test would still count
  // as online in the next one until its key expired.
  void TearDown() override {
    for (const std::string& id : online_) Redis().Del("device:online:" + id);
    online_.clear();
  }

  // The tests call this again with the same name and rely on getting the same ID, as with "early"
  // for both a seat and its submission.
  static std::string Dev(const std::string& name) { return TerminalID("rpt", name); }
  // The key expires after 60 seconds, so the reports that expect the terminal online must be
  // fetched within that time. The ID is kept for TearDown to delete.
  void MarkOnline(const std::string& device) {
    Redis().Set("device:online:" + device, "1", std::chrono::seconds(60));
    online_.push_back(device);
  }
  // Reads the first column, so the statement passed in has to return the ID there, usually through
  // RETURNING id.
  static int64_t Id(const pg::Row& r) { return r[0].as<int64_t>(); }
  // An RFC 3339 time at `secs` after kStart, as the CSV writes it (the server's zone offset).
  static std::string CsvTime(int64_t secs) {
    // The offset is looked up for this very instant and not for the present, so a zone with summer
    // time still gives the right one. tm_gmtoff holds seconds east of UTC. The result matches the
    // CSV only if the server runs in the same time zone as this process.
    const std::time_t t = static_cast<std::time_t>(kStart + secs);
    std::tm tm{};
    localtime_r(&t, &tm);
    return text::FormatRFC3339(std::chrono::system_clock::from_time_t(t),
                               static_cast<int>(tm.tm_gmtoff));
  }
  // A terminal row of the session.
  static void Seat(int64_t session, const std::string& seat, const std::string& device,
                   const std::string& status) {
    // An empty device makes a seat without a terminal. The status written here says nothing about
    // being online; that takes MarkOnline.
    Db().Exec(
        "INSERT INTO session_devices (session_id, device_id, seat_no, status)"
        " VALUES ($1, $2, $3, $4)",
        session, device, seat, status);
  }
  // A submission with its hand-in and review times in seconds after kStart, and its files.
  static int64_t Submission(int64_t session, const std::string& device, const std::string& seat,
                            const std::string& status, std::optional<int64_t> score,
                            std::optional<int64_t> submitted, std::optional<int64_t> reviewed,
                            int files) {
    // An absent time is bound as NULL, and to_timestamp of NULL is NULL, so the column stays empty
    // instead of falling back to kStart. With submitted = 600 the bound value is 1772439000, which
    // is 08:10:00Z.
    const int64_t id = Id(Db().QueryRow(
        "INSERT INTO submissions (session_id, device_id, seat_no, status, score, submitted_at,"
        " reviewed_at) VALUES ($1, $2, $3, $4, $5, to_timestamp($6::bigint),"
        " to_timestamp($7::bigint)) RETURNING id",
        session, device, seat, status, score,
        submitted ? std::optional<int64_t>(kStart + *submitted) : std::nullopt,
        reviewed ? std::optional<int64_t>(kStart + *reviewed) : std::nullopt));
    // Each file gets its own role, f0, f1 and so on. The report shows only how many there are, so
    // no other column is filled.
    for (int i = 0; i < files; ++i) {
      Db().Exec("INSERT INTO submission_files (submission_id, file_role) VALUES ($1, $2)", id,
                "f" + std::to_string(i));
    }
    return id;
  }

  // Terminals this test has marked online; TearDown deletes their keys and empties the list.
  std::vector<std::string> online_;
};

// Seeds one lesson with every kind of row the report counts, then checks the same figures as JSON
// and as CSV. Many expected values hang on several rows at once, so a changed score or time here
// moves averages, rates and buckets in both expectations.
TEST_F(LessonReportApi, FullReportAsJSONAndCSV) {
  const int64_t lab = SeedLab(Store(), "化学一室");
  // The rubric's maximum scores add up to the full marks, 10 + 5 = 15, and the pass line is 60% of
  // that, 9.
  const int64_t exp =
      SeedExperiment(Store(), {.name = "酸碱滴定",
                               .subject = "chemistry",
                               .rubric_json = R"([{"id": "a", "title": "操作", "max_score": 10},)"
                                              R"( {"id": "b", "title": "记录", "max_score": 5}])"});
  // The report takes the teacher's name from this column. SetUp does not clear users, so the name
  // outlives the test.
  Db().Exec("UPDATE users SET display_name = '王老师' WHERE id = $1", teacher_id_);
  // A lesson held at a set time, written straight: no start writes past times.
  const int64_t id = Id(Db().QueryRow(
      "INSERT INTO sessions (session_type, status, title, experiment_id, lab_id, grade,"
      " class_name, teacher_user_id, started_at, ended_at, duration_minutes) VALUES ('lesson',"
      " 'finished', '滴定, 第一课', $1, $2, '初三', '2班', $3, to_timestamp($4::bigint),"
      " to_timestamp($4::bigint + 2730), 40) RETURNING id",
      exp, lab, teacher_id_, kStart));

  // Seats in text order 01, 02, 03, 04, 10 (inserted out of order); 10 has no terminal.
  const std::string a = Dev("a"), b = Dev("b"), c = Dev("c"), d = Dev("d");
  Seat(id, "10", "", "idle");
  Seat(id, "03", c, "running");
  Seat(id, "01", a, "submitted");
  Seat(id, "04", d, "idle");
  Seat(id, "02", b, "submitted");
  // Only a and c get a key, which gives seats_online 2. One has handed in and the other is
  // running, while b has handed in too and is offline, so online cannot be derived from the seat's
  // status.
  MarkOnline(a);
  MarkOnline(c);
  // Full marks 15, pass line 9: 12 passes, 8 fails; 15 is only handed in, not reviewed; the
  // seat placeholder's 6 and the uploading row count only in the submission figures.
  const int64_t sub_a = Submission(id, a, "01", "reviewed", 12, 600, 3000, 2);
  Submission(id, b, "02", "reviewed", 8, 299, 3000, 1);
  Submission(id, c, "03", "submitted", 15, 1500, std::nullopt, 0);
  // There is no hand-in time, so this row adds a score to the average and the minimum but no
  // duration. It also has no session_devices row, so the report shows no seat 05.
  Submission(id, "live-seat:05", "05", "reviewed", 6, std::nullopt, 3000, 0);
  Submission(id, Dev("e"), "06", "uploading", std::nullopt, std::nullopt, std::nullopt, 0);

  // Only "completed" counts as ready: 3 of 4, which the CSV writes as one cell, 3/4.
  for (const char* status : {"completed", "completed", "completed", "failed"}) {
    Db().Exec("INSERT INTO session_recordings (session_id, status) VALUES ($1, $2)", id, status);
  }
  for (int i = 0; i < 2; ++i) {
    Db().Exec("INSERT INTO session_review_broadcasts (session_id) VALUES ($1)", id);
  }
  // Hand raises: 01 handled and cancelled, 99 (no terminal row) still raised; flowers 2 to 01
  // and 3 to 03.
  for (const auto& [seat, status] : std::vector<std::pair<std::string, std::string>>{
           {"01", "handled"}, {"01", "cancelled"}, {"99", "raised"}}) {
    // device_id is empty, so the report can tie a raise to a seat only by its number. Seat 99
    // therefore adds to the lesson's total of 3 but appears in no seat row. The cancelled raise
    // still counts as a raise, but not as handled: seat 01 has 2 raises and 1 handled.
    Db().Exec(
        "INSERT INTO session_interactions (session_id, seat_no, device_id, kind, status)"
        " VALUES ($1, $2, '', 'hand_raise', $3)",
        id, seat, status);
  }
  for (const auto& [seat, delta] : std::vector<std::pair<std::string, int>>{{"01", 2}, {"03", 3}}) {
    // The number of flowers lies in the payload's delta and not in the number of rows: two rows
    // give 5 flowers for 2 students. The cast to int makes delta a JSON number, which the report
    // needs in order to sum it.
    Db().Exec(
        "INSERT INTO session_interactions (session_id, seat_no, device_id, kind, status,"
        " payload) VALUES ($1, $2, '', 'flower', 'awarded',"
        " jsonb_build_object('comment', '', 'delta', $3::int))",
        id, seat, delta);
  }
  // Peer review: two of three submitted, totals 8 and 9.
  const int64_t task = Id(Db().QueryRow(
      "INSERT INTO session_peer_review_tasks (session_id, status) VALUES ($1, 'closed')"
      " RETURNING id",
      id));
  // The pending assignment lowers the participation rate, 2 / 3 = 66.7, but has no total and stays
  // out of the average, (8 + 9) / 2 = 8.5.
  for (const auto& [status, total] : std::vector<std::pair<std::string, std::optional<int>>>{
           {"submitted", 8}, {"submitted", 9}, {"pending", std::nullopt}}) {
    Db().Exec(
        "INSERT INTO session_peer_review_assignments (task_id, session_id,"
        " target_submission_id, status, total_score) VALUES ($1, $2, $3, $4, $5)",
        task, id, sub_a, status, total);
  }
  // File dispatch: a task of three deliveries (downloaded, opened, failed) and one of none.
  const int64_t fd = Id(
      Db().QueryRow("INSERT INTO file_dispatch_tasks (session_id) VALUES ($1) RETURNING id", id));
  // This second task raises the number of tasks to 2 and leaves the deliveries and the success
  // rate as they are.
  Db().Exec("INSERT INTO file_dispatch_tasks (session_id) VALUES ($1)", id);
  const int64_t file = Id(Db().QueryRow(
      "INSERT INTO file_dispatch_files (task_id, file_name) VALUES ($1, 'a.pdf') RETURNING id",
      fd));
  for (const char* status : {"downloaded", "opened", "failed"}) {
    // "downloaded" and "opened" both count as success, so the rate is 2 / 3 = 66.7.
    Db().Exec(
        "INSERT INTO file_dispatch_deliveries (task_id, file_id, status) VALUES"
        " ($1, $2, $3)",
        fd, file, status);
  }

  HttpResult r = Get(LessonPath(id, "/report"), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // The four keys that each seat row carries. A seat without a submission has an empty
  // submission_status, not a missing one.
  auto seat = [](const std::string& no, const std::string& dev, const std::string& status,
                 const std::string& sub) {
    return json{
        {"seat_no", no}, {"device_id", dev}, {"device_status", status}, {"submission_status", sub}};
  };
  // Adds the counts, which are present even when they are 0. The row comes in by value, so the
  // caller's copy stays without them.
  auto counts = [](json row, int64_t raises, int64_t handled, int64_t flowers) {
    row["hand_raise_count"] = raises;
    row["hand_raise_handled_count"] = handled;
    row["flower_count"] = flowers;
    return row;
  };
  // JSON times are in UTC with a Z, unlike the CSV, which uses the server's offset. The practice
  // duration is the hand-in time minus the lesson's start.
  json row_a = seat("01", a, "submitted", "reviewed");
  row_a.update({{"score", 12},
                {"submitted_at", "2026-03-02T08:10:00Z"},
                {"reviewed_at", "2026-03-02T08:50:00Z"},
                {"file_count", 2},
                {"practice_duration_seconds", 600}});
  json row_b = seat("02", b, "submitted", "reviewed");
  row_b.update({{"score", 8},
                {"submitted_at", "2026-03-02T08:04:59Z"},
                {"reviewed_at", "2026-03-02T08:50:00Z"},
                {"file_count", 1},
                {"practice_duration_seconds", 299}});
  // Not reviewed yet, so reviewed_at is left out altogether, while the score is shown all the
  // same.
  json row_c = seat("03", c, "running", "submitted");
  row_c.update({{"score", 15},
                {"submitted_at", "2026-03-02T08:25:00Z"},
                {"file_count", 0},
                {"practice_duration_seconds", 1500}});
  // Without a submission the score, the times and the duration have no key at all; file_count
  // stays, as 0.
  json row_d = seat("04", d, "idle", "");
  row_d["file_count"] = 0;
  json row_x = seat("10", "", "idle", "");
  row_x["file_count"] = 0;
  // elapsed_minutes is the 2730 seconds between start and end, 45.5 minutes, cut to 45;
  // duration_minutes is the stored 40. The rates, pass counts and score buckets use just the
  // reviewed work of seats 01 and 02: one passes and one fails, hence 50 and 50. The 15 of seat 03
  // is the highest score, yet the top bucket stays at 0.
  const json expected = {
      {"session_id", id},
      {"title", "滴定, 第一课"},
      {"session_type", "lesson"},
      {"status", "finished"},
      {"experiment_name", "酸碱滴定"},
      {"lab_name", "化学一室"},
      {"grade", "初三"},
      {"class_name", "2班"},
      {"teacher_name", "王老师"},
      {"started_at", "2026-03-02T08:00:00Z"},
      {"ended_at", "2026-03-02T08:45:30Z"},
      {"duration_minutes", 40},
      {"elapsed_minutes", 45},
      {"seats_total", 5},
      {"seats_online", 2},
      {"submissions_total", 5},
      {"submissions_submitted", 4},
      {"submissions_reviewed", 3},
      {"avg_score", 10.3},  // (12 + 8 + 15 + 6) / 4 = 10.25
      {"max_score", 15},
      {"min_score", 6},
      {"max_total_score", 15},
      {"pass_line", 9},
      {"avg_duration_seconds", 799.7},  // (600 + 299 + 1500) / 3
      {"correct_rate", 50},
      {"error_rate", 50},
      {"pass_count", 1},
      {"fail_count", 1},
      {"score_distribution",
       {{{"label", "不及格 (<60%)"}, {"count", 1}},
        {{"label", "及格 (60-79%)"}, {"count", 0}},
        {{"label", "良好 (80-89%)"}, {"count", 1}},
        {{"label", "优秀 (≥90%)"}, {"count", 0}}}},
      {"duration_distribution",
       {{{"label", "<5 分钟"}, {"count", 1}},
        {{"label", "5-10 分钟"}, {"count", 0}},
        {{"label", "10-15 分钟"}, {"count", 1}},
        {{"label", "15-20 分钟"}, {"count", 0}},
        {{"label", "≥20 分钟"}, {"count", 1}}}},
      {"recordings_total", 4},
      {"recordings_ready", 3},
      {"broadcasts_count", 2},
      {"hand_raises_total", 3},
      {"hand_raises_handled", 1},
      {"flowers_total", 5},
      {"students_with_flowers", 2},
      {"peer_review_assignments_total", 3},
      {"peer_review_assignments_submitted", 2},
      {"peer_review_participation_rate", 66.7},
      {"peer_review_avg_score", 8.5},
      {"file_dispatch_tasks_total", 2},
      {"file_dispatch_deliveries_total", 3},
      {"file_dispatch_success_rate", 66.7},
      {"seat_rows",
       {counts(row_a, 2, 1, 2), counts(row_b, 0, 0, 0), counts(row_c, 0, 0, 3),
        counts(row_d, 0, 0, 0), counts(row_x, 0, 0, 0)}},
  };
  // Compares the whole object, so a key added to or dropped from the report fails here. Numbers
  // compare by value, so 50 also matches 50.0. The order of keys plays no part, as this JSON type
  // keeps them sorted.
  EXPECT_EQ(r.Json(), expected);
  // Keys in the report's order.
  EXPECT_EQ(r.body.rfind("{\"session_id\":" + std::to_string(id) + ",\"title\":\"滴定", 0), 0u)
      << r.body;

  r = Get(LessonPath(id, "/report/export.csv"), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(r.headers.Get("Content-Disposition"),
            "attachment; filename=\"lesson_report_" + std::to_string(id) + ".csv\"");
  const std::string sid = std::to_string(id);
  // The CSV is not a plain copy of the JSON. It joins grade and class in one cell, writes averages
  // and rates with one decimal even for 50.0, leaves out submissions_total and duration_minutes,
  // and adds an online column to the seats. The title is quoted for its comma. A seat number is
  // written as the formula ="01", which keeps a spreadsheet from dropping the leading zero.
  const std::string csv =
      "section,key,value\n"
      "overview,session_id," +
      sid +
      "\n"
      "overview,title,\"滴定, 第一课\"\n"
      "overview,session_type,lesson\n"
      "overview,status,finished\n"
      "overview,experiment,酸碱滴定\n"
      "overview,lab,化学一室\n"
      "overview,grade_class,初三 2班\n"
      "overview,teacher,王老师\n"
      "overview,started_at," +
      CsvTime(0) +
      "\n"
      "overview,ended_at," +
      CsvTime(2730) +
      "\n"
      "overview,elapsed_minutes,45\n"
      "overview,seats_total,5\n"
      "overview,seats_online,2\n"
      "overview,submissions_submitted,4\n"
      "overview,submissions_reviewed,3\n"
      "overview,avg_score,10.3\n"
      "overview,max_score,15\n"
      "overview,min_score,6\n"
      "overview,max_total_score,15\n"
      "overview,pass_line,9\n"
      "overview,avg_duration_seconds,799.7\n"
      "overview,correct_rate,50.0\n"
      "overview,error_rate,50.0\n"
      "overview,pass_count,1\n"
      "overview,fail_count,1\n"
      "score_distribution,不及格 (<60%),1\n"
      "score_distribution,及格 (60-79%),0\n"
      "score_distribution,良好 (80-89%),1\n"
      "score_distribution,优秀 (≥90%),0\n"
      "duration_distribution,<5 分钟,1\n"
      "duration_distribution,5-10 分钟,0\n"
      "duration_distribution,10-15 分钟,1\n"
      "duration_distribution,15-20 分钟,0\n"
      "duration_distribution,≥20 分钟,1\n"
      "overview,recordings_ready,3/4\n"
      "overview,broadcasts_count,2\n"
      "overview,hand_raises_total,3\n"
      "overview,hand_raises_handled,1\n"
      "overview,flowers_total,5\n"
      "overview,students_with_flowers,2\n"
      "overview,peer_review_assignments_total,3\n"
      "overview,peer_review_assignments_submitted,2\n"
      "overview,peer_review_participation_rate,66.7\n"
      "overview,peer_review_avg_score,8.5\n"
      "overview,file_dispatch_tasks_total,2\n"
      "overview,file_dispatch_deliveries_total,3\n"
      "overview,file_dispatch_success_rate,66.7\n"
      "seat,seat_no,device_id,online,device_status,submission_status,score,submitted_at,"
      "reviewed_at,file_count,practice_duration_seconds,hand_raise_count,"
      "hand_raise_handled_count,flower_count\n"
      "seat,\"=\"\"01\"\"\"," +
      a + ",1,submitted,reviewed,12," + CsvTime(600) + "," + CsvTime(3000) +
      ",2,600,2,1,2\n"
      "seat,\"=\"\"02\"\"\"," +
      b + ",0,submitted,reviewed,8," + CsvTime(299) + "," + CsvTime(3000) +
      ",1,299,0,0,0\n"
      "seat,\"=\"\"03\"\"\"," +
      c + ",1,running,submitted,15," + CsvTime(1500) +
      ",,0,1500,0,0,3\n"
      "seat,\"=\"\"04\"\"\"," +
      d +
      ",0,idle,,,,,0,,0,0,0\n"
      "seat,\"=\"\"10\"\"\",,0,idle,,,,,0,,0,0,0\n";
  // An exact match, so the order of sections and seats, the quoting, the empty cells and the bare
  // line feeds all count.
  EXPECT_EQ(r.body, csv);
}

// Covers the edges of the report: a lesson with no data, one still running, IDs that match no
// lesson, and a query that fails.
TEST_F(LessonReportApi, EmptySessionsAndRefusals) {
  const int64_t lab = SeedLab(Store(), "化学一室");
  // Never started, no experiment: full marks 100, no times, no scores, every bucket empty.
  const int64_t idle = Id(
      Db().QueryRow("INSERT INTO sessions (lab_id, title) VALUES ($1, '空课') RETURNING id", lab));
  HttpResult r = Get(LessonPath(idle, "/report"));
  ASSERT_EQ(r.status, 200) << r.body;
  json j = r.Json();
  EXPECT_EQ(j["seat_rows"], json::array());
  EXPECT_EQ(j["seats_total"], 0);
  EXPECT_EQ(j["elapsed_minutes"], 0);
  EXPECT_EQ(j["max_total_score"], 100);
  EXPECT_EQ(j["pass_line"], 60);
  // With no scores the average is 0, while the highest and lowest score are left out, as checked
  // below.
  EXPECT_EQ(j["avg_score"], 0);
  EXPECT_EQ(j["teacher_name"], "");
  EXPECT_EQ(j["experiment_name"], "");
  // contains is needed here: j is not const, so j["max_score"] would insert a null under that key
  // instead of showing that it is absent.
  for (const char* absent : {"started_at", "ended_at", "max_score", "min_score"}) {
    EXPECT_FALSE(j.contains(absent)) << absent;
  }
  // Each of these would divide by zero here; the report gives 0 instead.
  for (const char* rate : {"correct_rate", "error_rate", "peer_review_participation_rate",
                           "peer_review_avg_score", "file_dispatch_success_rate"}) {
    EXPECT_EQ(j[rate], 0) << rate;
  }
  // The sizes are checked first because the loops below would pass on an empty list.
  EXPECT_EQ(j["score_distribution"].size(), 4u);
  EXPECT_EQ(j["duration_distribution"].size(), 5u);
  for (const auto& bucket : j["score_distribution"]) EXPECT_EQ(bucket["count"], 0);
  for (const auto& bucket : j["duration_distribution"]) EXPECT_EQ(bucket["count"], 0);

  r = Get(LessonPath(idle, "/report/export.csv"));
  ASSERT_EQ(r.status, 200) << r.body;
  // max_score and min_score have no line at all, while started_at and ended_at keep theirs with an
  // empty value. The grade and class cell is a quoted single space, what remains of "grade class"
  // when both are empty. The seat header is written even with no seats below it.
  EXPECT_EQ(r.body,
            "section,key,value\n"
            "overview,session_id," +
                std::to_string(idle) +
                "\n"
                "overview,title,空课\n"
                "overview,session_type,lesson\n"
                "overview,status,pending\n"
                "overview,experiment,\n"
                "overview,lab,化学一室\n"
                "overview,grade_class,\" \"\n"
                "overview,teacher,\n"
                "overview,started_at,\n"
                "overview,ended_at,\n"
                "overview,elapsed_minutes,0\n"
                "overview,seats_total,0\n"
                "overview,seats_online,0\n"
                "overview,submissions_submitted,0\n"
                "overview,submissions_reviewed,0\n"
                "overview,avg_score,0.0\n"
                "overview,max_total_score,100\n"
                "overview,pass_line,60\n"
                "overview,avg_duration_seconds,0.0\n"
                "overview,correct_rate,0.0\n"
                "overview,error_rate,0.0\n"
                "overview,pass_count,0\n"
                "overview,fail_count,0\n"
                "score_distribution,不及格 (<60%),0\n"
                "score_distribution,及格 (60-79%),0\n"
                "score_distribution,良好 (80-89%),0\n"
                "score_distribution,优秀 (≥90%),0\n"
                "duration_distribution,<5 分钟,0\n"
                "duration_distribution,5-10 分钟,0\n"
                "duration_distribution,10-15 分钟,0\n"
                "duration_distribution,15-20 分钟,0\n"
                "duration_distribution,≥20 分钟,0\n"
                "overview,recordings_ready,0/0\n"
                "overview,broadcasts_count,0\n"
                "overview,hand_raises_total,0\n"
                "overview,hand_raises_handled,0\n"
                "overview,flowers_total,0\n"
                "overview,students_with_flowers,0\n"
                "overview,peer_review_assignments_total,0\n"
                "overview,peer_review_assignments_submitted,0\n"
                "overview,peer_review_participation_rate,0.0\n"
                "overview,peer_review_avg_score,0.0\n"
                "overview,file_dispatch_tasks_total,0\n"
                "overview,file_dispatch_deliveries_total,0\n"
                "overview,file_dispatch_success_rate,0.0\n"
                "seat,seat_no,device_id,online,device_status,submission_status,score,submitted_at,"
                "reviewed_at,file_count,practice_duration_seconds,hand_raise_count,"
                "hand_raise_handled_count,flower_count\n");

  // A running lesson counts its minutes to now; a rubric that is not a list gives full marks
  // 100; a seat handed in before the recorded start counts 0 seconds.
  const int64_t exp = SeedExperiment(Store(), {.name = "x", .rubric_json = R"({"max_score": 10})"});
  // Started minutes ago, written straight.
  const int64_t running = Id(Db().QueryRow(
      "INSERT INTO sessions (lab_id, status, experiment_id, started_at) VALUES ($1, 'running',"
      " $2, now() - interval '7 minutes 20 seconds') RETURNING id",
      lab, exp));
  Seat(running, "01", Dev("early"), "submitted");
  // Written by hand because Submission() counts its times from kStart, and this one has to lie
  // before a start that is relative to now. The plain difference would be 440 - 3600 = -3160
  // seconds.
  Db().Exec(
      "INSERT INTO submissions (session_id, device_id, seat_no, status, submitted_at)"
      " VALUES ($1, $2, '01', 'submitted', now() - interval '1 hour')",
      running, Dev("early"));
  j = Get(LessonPath(running, "/report")).Json();
  // 7 minutes 20 seconds is cut to 7. The odd 20 seconds leave 40 more before the answer would
  // turn to 8, so a slow run does not disturb the check.
  EXPECT_EQ(j["elapsed_minutes"], 7);
  EXPECT_EQ(j["max_total_score"], 100);
  EXPECT_EQ(j["seat_rows"][0]["practice_duration_seconds"], 0);
  // The duration of 0 is still counted as one, in the bucket below 5 minutes.
  EXPECT_EQ(j["duration_distribution"][0]["count"], 1);

  // Unknown and non-numeric IDs on both endpoints.
  for (const std::string& path :
       {LessonPath(idle + 1000, "/report"), LessonPath(idle + 1000, "/report/export.csv"),
        std::string("/api/v1/lessons/x/report"),
        std::string("/api/v1/lessons/x/report/export.csv")}) {
    // An ID that is not a number gets the same 404 and body as an unknown one, and the export
    // answers with a JSON error as well.
    r = Get(path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body, R"({"error":"not found"})") << path;
  }

  // A failed query fails the whole report with the endpoint's own text: a flower row whose
  // delta is not a number cannot be summed.
  Db().Exec(
      "INSERT INTO session_interactions (session_id, seat_no, kind, status, payload)"
      " VALUES ($1, '01', 'flower', 'awarded', '{\"delta\": \"many\"}')",
      idle);
  // The row just added breaks each later report of this lesson, so this case has to stay last.
  r = Get(LessonPath(idle, "/report"));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, R"({"error":"report failed"})");
  // The status is still 500 here, so the export meets the failure before it has begun to send a
  // CSV.
  r = Get(LessonPath(idle, "/report/export.csv"));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, R"({"error":"export failed"})");
}

}  // namespace
}  // namespace orvella::testing::lesson_report_it
