// Exam work without its own identity or candidate in the student portal: it belongs to the
// candidate seated at its seat number in its own session's slot, never to a candidate of another
// slot of the same task and room group at that seat. Two slots share seat numbers here.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Seats and logins of the portal suites below.
class PortalSeatSuite : public ServerSuite {
 protected:
  template <typename... Args>
  static int64_t Returning(const std::string& sql, const Args&... args) {
    return Srv().Db().Pool().QueryRow(sql, args...)[0].template as<int64_t>();
  }

  static int64_t Identity(const std::string& id_card, const std::string& name) {
    return Returning(
        "INSERT INTO student_identities (id_card_no, id_card_no_norm, name)"
        " VALUES ($1, $1, $2) RETURNING id",
        id_card, name);
  }

  static int64_t ExamSession(int64_t experiment) {
    return Returning(
        "INSERT INTO sessions (session_type, experiment_id, lab_id)"
        " VALUES ('exam', $1, 1) RETURNING id",
        experiment);
  }

  static int64_t RoomGroup(int64_t task) {
    return Returning("INSERT INTO exam_groups (exam_task_id) VALUES ($1) RETURNING id", task);
  }

  // Submitted, scored work at a seat of a session, without identity or candidate.
  static int64_t Work(int64_t session, const std::string& seat) {
    return Returning(
        "INSERT INTO submissions (session_id, device_id, seat_no, status, score, submitted_at)"
        " VALUES ($1, $2, $2, 'submitted', 75, now()) RETURNING id",
        session, seat);
  }

  static httpclient::Headers Login(const std::string& id_card, const std::string& name) {
    json login =
        Srv()
            .PostJSON("/api/v1/student-auth/login", {{"id_card_no", id_card}, {"name", name}})
            .Json();
    const std::string token = login.value("token", "");
    EXPECT_FALSE(token.empty()) << login.dump();
    return TestServer::Bearer(token);
  }

  // The grade items as (submission ID, exam task name), by submission ID.
  static std::vector<std::pair<int64_t, std::string>> Grades(const httpclient::Headers& as) {
    HttpResult r = Get("/api/v1/student/me/grades", as);
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::pair<int64_t, std::string>> out;
    const json body = r.Json();
    for (const json& g : body["items"]) {
      out.emplace_back(g["submission_id"].get<int64_t>(), g.value("exam_task_name", ""));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  static std::vector<int64_t> GradeIDs(const httpclient::Headers& as) {
    std::vector<int64_t> out;
    for (const auto& g : Grades(as)) out.push_back(g.first);
    return out;
  }
  // The submission's detail as `as` sees it: the exam and experiment names when owned, else not
  // found.
  static void ExpectDetail(const httpclient::Headers& as, int64_t submission, bool owned,
                           const std::string& task_name, const std::string& experiment_name) {
    const std::string id = std::to_string(submission);
    HttpResult r = Get("/api/v1/student/me/grades/" + id, as);
    if (owned) {
      ASSERT_EQ(r.status, 200) << id << " " << r.body;
      EXPECT_EQ(r.Json()["submission_id"], submission);
      EXPECT_EQ(r.Json()["exam_task_name"], task_name);
      EXPECT_EQ(r.Json()["experiment_name"], experiment_name);
    } else {
      EXPECT_EQ(r.status, 404) << id << " " << r.body;
      EXPECT_EQ(r.Json(), json({{"error", "not found"}})) << id;
    }
  }

  // Signs in the suite's two students.
  static void SignIn(const std::string& my_card, const std::string& my_name,
                     const std::string& other_card, const std::string& other_name) {
    me_ = Login(my_card, my_name);
    other_ = Login(other_card, other_name);
  }

  // The two students of a suite, signed in.
  static inline httpclient::Headers me_, other_;
};

class StudentPortalSeatOwnership : public PortalSeatSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    TestServer& s = Srv();
    const int64_t me = Identity("310101200901011235", "赵六");
    const int64_t other = Identity("320102200902021234", "钱七");
    const int64_t experiment = SeedExperiment(Store(), {.name = "测量密度", .status = "draft"});
    const int64_t task =
        Returning("INSERT INTO exam_tasks (name) VALUES ('期末实验考') RETURNING id");
    const int64_t group = RoomGroup(task);
    auto slot = [&](int no) {
      const int64_t session = ExamSession(experiment);
      const int64_t id = Returning(
          "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, session_id)"
          " VALUES ($1, $2, $3, $4) RETURNING id",
          task, group, no, session);
      return std::pair<int64_t, int64_t>{id, session};
    };
    auto candidate = [&](std::optional<int64_t> slot_id, const std::string& seat,
                         int64_t identity) {
      s.Db().Pool().Exec(
          "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, seat_no,"
          " student_identity_id) VALUES ($1, $2, $3, $4, $5)",
          task, group, slot_id, seat, identity);
    };
    const auto [first_slot, first_session] = slot(1);
    const auto [second_slot, second_session] = slot(2);
    candidate(first_slot, "05", me);
    candidate(second_slot, "05", other);
    candidate(std::nullopt, "09", me);  // either slot, unless one plans someone there
    candidate(second_slot, "09", other);

    first_05_ = Work(first_session, "05");
    second_05_ = Work(second_session, "05");
    first_09_ = Work(first_session, "09");
    second_09_ = Work(second_session, "09");

    SignIn("310101200901011235", "赵六", "320102200902021234", "钱七");
  }

  static inline int64_t first_05_ = 0, second_05_ = 0, first_09_ = 0, second_09_ = 0;
};

TEST_F(StudentPortalSeatOwnership, EachSlotsSeatHasItsOwnOwner) {
  EXPECT_EQ(GradeIDs(me_), (std::vector<int64_t>{first_05_, first_09_}));
  EXPECT_EQ(GradeIDs(other_), (std::vector<int64_t>{second_05_, second_09_}));

  struct Case {
    int64_t submission;
    bool mine;
  };
  for (const Case& c : std::vector<Case>{
           {first_05_, true}, {second_05_, false}, {first_09_, true}, {second_09_, false}}) {
    const std::string id = std::to_string(c.submission);
    ExpectDetail(me_, c.submission, c.mine, "期末实验考", "测量密度");
    HttpResult r = SendRaw("PUT", "/api/v1/student/me/submissions/" + id + "/report",
                           R"({"report": "密度报告"})", "application/json", me_);
    if (c.mine) {
      EXPECT_EQ(r.status, 200) << id << " " << r.body;
      EXPECT_EQ(r.Json(), json({{"ok", true}}));
    } else {
      EXPECT_EQ(r.status, 404) << id << " " << r.body;
      EXPECT_EQ(r.Json(), json({{"error", "not found"}})) << id;
    }
  }
  pg::Result rows = Srv().Db().Pool().Query(
      "SELECT id FROM submissions WHERE student_report = '密度报告' ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0].as<int64_t>(), first_05_);
  EXPECT_EQ(rows[1][0].as<int64_t>(), first_09_);
}

// Exam work in the further rooms of a venue-pool slot: the slot's own session is the first
// room's; the second room's session is known only from the slot's room-group sessions. Work
// without a candidate belongs to the candidate of the room group its session serves at its seat,
// and shows the exam task's name.
class StudentPortalVenuePool : public PortalSeatSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    TestServer& s = Srv();
    const int64_t me = Identity("310101200903031236", "孙八");
    const int64_t other = Identity("320102200904041237", "周九");
    const int64_t experiment = SeedExperiment(Store(), {.name = "酸碱滴定", .status = "draft"});
    const int64_t task =
        Returning("INSERT INTO exam_tasks (name) VALUES ('化学实验考') RETURNING id");
    const int64_t room_a = RoomGroup(task);
    const int64_t room_b = RoomGroup(task);
    const int64_t session_a = ExamSession(experiment);
    const int64_t session_b = ExamSession(experiment);
    const int64_t slot = Returning(
        "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, session_id)"
        " VALUES ($1, $2, 1, $3) RETURNING id",
        task, room_a, session_a);
    s.Db().Pool().Exec(
        "INSERT INTO exam_slot_group_sessions (exam_slot_id, exam_group_id, session_id)"
        " VALUES ($1, $2, $3)",
        slot, room_b, session_b);

    auto candidate = [&](int64_t room, const std::string& seat, int64_t who) {
      s.Db().Pool().Exec(
          "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, seat_no,"
          " student_identity_id) VALUES ($1, $2, $3, $4, $5)",
          task, room, slot, seat, who);
    };
    candidate(room_b, "03", me);
    candidate(room_a, "03", other);
    candidate(room_b, "05", me);  // nobody sits at seat 05 of room A
    candidate(room_b, "07", me);  // two candidates at seat 07 of room B
    candidate(room_b, "07", other);

    b_03_ = Work(session_b, "03");
    a_03_ = Work(session_a, "03");
    a_05_ = Work(session_a, "05");
    b_07_ = Work(session_b, "07");

    SignIn("310101200903031236", "孙八", "320102200904041237", "周九");
  }

  static inline int64_t b_03_ = 0, a_03_ = 0, a_05_ = 0, b_07_ = 0;
};

TEST_F(StudentPortalVenuePool, EachRoomsSeatBelongsToItsOwnRoomGroup) {
  using Items = std::vector<std::pair<int64_t, std::string>>;
  EXPECT_EQ(Grades(me_), (Items{{b_03_, "化学实验考"}}));
  EXPECT_EQ(Grades(other_), (Items{{a_03_, "化学实验考"}}));

  struct Case {
    const httpclient::Headers* as;
    int64_t submission;
    bool owned;
  };
  for (const Case& c : std::vector<Case>{{&me_, b_03_, true},
                                         {&other_, b_03_, false},
                                         {&me_, a_03_, false},
                                         {&other_, a_03_, true},
                                         {&me_, a_05_, false},
                                         {&me_, b_07_, false},
                                         {&other_, b_07_, false}}) {
    ExpectDetail(*c.as, c.submission, c.owned, "化学实验考", "酸碱滴定");
  }
}

}  // namespace
}  // namespace orvella::testing
