// The session rule over HTTP: the second room of a venue-pool slot, whose session only the exam
// session mapping names, finds its own exam task, room group and slot in the terminal's payload,
// the end of its session, the names of its seats and its exam analytics.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

class ExamSessionRuleApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() { StartServer(); }
  void SetUp() override {
    DeleteRows({"grading_assignments", "submissions", "exam_checkins", "session_exam_answers",
                "session_devices", "exam_slot_group_sessions", "exam_candidates", "exam_slots",
                "exam_groups", "exam_tasks", "sessions", "client_devices", "seats", "labs"});
    Build();
  }

  template <typename... A>
  static int64_t Id(const std::string& sql, A... args) {
    return Db().QueryRow(sql, args...)[0].template as<int64_t>();
  }

  // Two rooms running the exam's venue-pool slot, as exam-day confirmation leaves them: the slot's
  // own session column holds the first room's session, the mapping names both rooms' sessions
  // (written in SQL: exam planning never writes the mapping). The second room's group also has a
  // later slot of its own.
  void Build() {
    first_ = MakeClassroom({.name = "一号考场",
                            .seat_nos = {"01"},
                            .prefix = "rule1",
                            .experiment = std::nullopt,
                            .type = "exam"});
    second_ = MakeClassroom({.name = "二号考场",
                             .seat_nos = {"01", "02"},
                             .prefix = "rule2",
                             .experiment = std::nullopt,
                             .type = "exam"});
    task_ =
        Id("INSERT INTO exam_tasks (name, status, identity_auth_mode, grading_mode,"
           " require_answer_card_upload) VALUES ('物理实验考', 'active', 'id_card', 'live',"
           " true) RETURNING id");
    g1_ =
        Id("INSERT INTO exam_groups (exam_task_id, name, lab_id, sort_order)"
           " VALUES ($1, '一组', $2, 1) RETURNING id",
           task_, first_.lab);
    g2_ =
        Id("INSERT INTO exam_groups (exam_task_id, name, lab_id, sort_order)"
           " VALUES ($1, '二组', $2, 2) RETURNING id",
           task_, second_.lab);
    slot_ =
        Id("INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, title, session_id,"
           " venue_pool, status) VALUES ($1, $2, 2, '上午场', $3, true, 'running') RETURNING id",
           task_, g1_, first_.session);
    later_ =
        Id("INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, title)"
           " VALUES ($1, $2, 3, '下午场') RETURNING id",
           task_, g2_);
    Db().Exec(
        "INSERT INTO exam_slot_group_sessions (exam_slot_id, exam_group_id, session_id)"
        " VALUES ($1, $2, $3), ($1, $4, $5)",
        slot_, g1_, first_.session, g2_, second_.session);
  }
  int64_t Candidate(int64_t group, int64_t slot, const std::string& seat_no,
                    const std::string& name, const std::string& student_no) {
    return Id(
        "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, seat_no,"
        " name, student_no, grade, class_name, gender)"
        " VALUES ($1, $2, $3, $4, $5, $6, '初三', '2班', '男') RETURNING id",
        task_, group, slot, seat_no, name, student_no);
  }

  Classroom first_, second_;
  int64_t task_ = 0, g1_ = 0, g2_ = 0, slot_ = 0, later_ = 0;
};

TEST_F(ExamSessionRuleApi, TheSecondRoomsTerminalShowsItsOwnCandidate) {
  const int64_t mine = Candidate(g2_, slot_, "01", "张伟", "20250101");
  Candidate(g1_, slot_, "01", "第一考场的考生", "20250199");  // the same seat number, room one
  Db().Exec("UPDATE session_devices SET verified_candidate_id = $1 WHERE device_id = $2", mine,
            second_.devices[0]);

  HttpResult r = Get("/api/v1/device/session", TerminalHeaders(second_.devices[0]));
  ASSERT_EQ(r.status, 200) << r.body;
  const json j = r.Json();
  EXPECT_EQ(j["session_id"], second_.session);
  EXPECT_EQ(j["exam_slot_no"], 2);
  EXPECT_EQ(j["require_answer_card_upload"], true);
  EXPECT_EQ(j["identity_auth_mode"], "id_card");
  EXPECT_EQ(j["candidate_verified"], true);
  EXPECT_EQ(j["verified_candidate_name"], "张伟");
  EXPECT_EQ(j["assigned_candidate_name"], "张伟");
  EXPECT_EQ(j["assigned_student_no"], "20250101");
  EXPECT_EQ(j["assigned_candidate_grade"], "初三");
  EXPECT_EQ(j["assigned_candidate_class"], "2班");
  EXPECT_EQ(j["assigned_candidate_gender"], "男");

  // A seat the room's slot plans nobody for: no assigned candidate, even though the room's later
  // slot and room one have someone there.
  Candidate(g2_, later_, "02", "下午场考生", "20250301");
  Candidate(g1_, slot_, "02", "一号考场考生", "20250302");
  Db().Exec("UPDATE session_devices SET verified_candidate_id = $1 WHERE device_id = $2", mine,
            second_.devices[1]);
  const json other = Get("/api/v1/device/session", TerminalHeaders(second_.devices[1])).Json();
  EXPECT_EQ(other["session_id"], second_.session);
  EXPECT_EQ(other["candidate_verified"], true);
  EXPECT_FALSE(other.contains("assigned_candidate_name")) << other.dump();
}

TEST_F(ExamSessionRuleApi, EndingTheSecondRoomReleasesItsLiveGradingClaims) {
  const int64_t sub =
      Id("INSERT INTO submissions (session_id, device_id, seat_no, status)"
         " VALUES ($1, $2, '01', 'submitted') RETURNING id",
         second_.session, second_.devices[0]);
  for (const char* st : {"pending", "pending", "submitted"}) {
    Db().Exec(
        "INSERT INTO grading_assignments (exam_task_id, submission_id, status)"
        " VALUES ($1, $2, $3)",
        task_, sub, st);
  }
  HttpResult r = Post(LessonPath(second_.session, "/end"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["released_grading_claims"], 2);
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM grading_assignments")[0].as<int64_t>(), 1);
}

TEST_F(ExamSessionRuleApi, TheSecondRoomsSeatsAreNamedFromItsOwnSlot) {
  Candidate(g2_, slot_, "01", "张伟", "20250101");
  Candidate(g2_, slot_, "02", "李娜", "20250102");
  Candidate(g2_, later_, "02", "下午场考生", "20250301");   // the room's later slot
  Candidate(g1_, slot_, "03", "一号考场考生", "20250302");  // room one of the same slot

  HttpResult r = Get(LessonPath(second_.session, "/student-names"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"names", {{"01", "张伟"}, {"02", "李娜"}}}}));
  r = Get(LessonPath(first_.session, "/student-names"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"names", {{"03", "一号考场考生"}}}}));
}

TEST_F(ExamSessionRuleApi, TheSecondRoomsAnalyticsKnowItsCandidatesSchools) {
  const int64_t mine = Candidate(g2_, slot_, "01", "张伟", "20250101");
  const int64_t other = Candidate(g1_, slot_, "01", "王强", "20250102");
  Db().Exec(
      "UPDATE exam_candidates SET home_school_name = CASE id WHEN $1 THEN '第二中学'"
      " ELSE '第一中学' END WHERE id IN ($1, $2)",
      mine, other);
  Db().Exec(
      "INSERT INTO session_exam_answers (session_id, seat_id, device_id, status)"
      " VALUES ($1, $2, $3, 'submitted')",
      second_.session, second_.seats[0], second_.devices[0]);

  HttpResult r = Get(LessonPath(second_.session, "/exam-analytics"));
  ASSERT_EQ(r.status, 200) << r.body;
  const json a = r.Json();
  ASSERT_EQ(a["home_school_breakdown"].size(), 1u) << a.dump();
  EXPECT_EQ(a["home_school_breakdown"][0]["home_school_name"], "第二中学");
  EXPECT_EQ(a["home_school_breakdown"][0]["examined_count"], 1);
}

}  // namespace
}  // namespace orvella::testing
