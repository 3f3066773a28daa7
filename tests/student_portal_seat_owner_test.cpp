// Exam work without its own identity or candidate in the student portal: it belongs to the
// candidate seated at its seat number in its own session's slot, never to a candidate of another
// slot of the same task and room group at that seat. Two slots share seat numbers here.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// The fixture seeds one exam once for the whole suite: two slots of one task and room group, each
// with its own session, and two students who hold the same seat numbers in them. The tests then
// ask over HTTP, as each student, whose work is whose.
class StudentPortalSeatOwnership : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    TestServer& s = Srv();
    // Runs an INSERT ... RETURNING id and gives back the first column as the new ID. The result's
    // type depends on the argument pack, hence the "template" before as.
    auto returning = [&s](const std::string& sql, const auto&... args) {
      return s.Db().Pool().QueryRow(sql, args...)[0].template as<int64_t>();
    };
    const int64_t me = returning(
        "INSERT INTO student_identities (id_card_no, id_card_no_norm, name)"
        " VALUES ('310101200901011235', '310101200901011235', '赵六') RETURNING id");
    const int64_t other = returning(
        "INSERT INTO student_identities (id_card_no, id_card_no_norm, name)"
        " VALUES ('320102200902021234', '320102200902021234', '钱七') RETURNING id");
    const int64_t experiment = SeedExperiment(Store(), {.name = "测量密度", .status = "draft"});
    const int64_t task =
        returning("INSERT INTO exam_tasks (name) VALUES ('期末实验考') RETURNING id");
    const int64_t group =
        returning("INSERT INTO exam_groups (exam_task_id) VALUES ($1) RETURNING id", task);
    // Every slot gets a session of its own, so a submission's session is enough to tell which slot
    // it was made in.
    auto slot = [&](int no) {
      const int64_t session = returning(
          "INSERT INTO sessions (session_type, experiment_id, lab_id)"
          " VALUES ('exam', $1, 1) RETURNING id",
          experiment);
      const int64_t id = returning(
          "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, session_id)"
          " VALUES ($1, $2, $3, $4) RETURNING id",
          task, group, no, session);
      return std::pair<int64_t, int64_t>{id, session};
    };
    // A slot_id of std::nullopt seats the candidate in the task and room group without tying them
    // to a slot.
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
    // Seat 09 of slot 2 now has a planned candidate, who goes before the one without a slot. Slot
    // 1 has nobody planned there, so its seat 09 falls to the candidate without a slot.
    candidate(second_slot, "09", other);

    // Neither an identity nor a candidate is stored with the row, which leaves session and seat as
    // the only way to its owner. The seat number doubles as the device ID.
    auto work = [&](int64_t session, const std::string& seat) {
      return returning(
          "INSERT INTO submissions (session_id, device_id, seat_no, status, score, submitted_at)"
          " VALUES ($1, $2, $2, 'submitted', 75, now()) RETURNING id",
          session, seat);
    };
    // The tests compare ID lists in ascending order, so within each student's pair seat 05 must be
    // inserted before seat 09.
    first_05_ = work(first_session, "05");
    second_05_ = work(second_session, "05");
    first_09_ = work(first_session, "09");
    second_09_ = work(second_session, "09");

    me_ = Login("310101200901011235", "赵六");
    other_ = Login("320102200902021234", "钱七");
  }

  static httpclient::Headers Login(const std::string& id_card, const std::string& name) {
    json login = Srv()
                     .PostJSON("/api/v1/student-auth/login",
                               {{"id_card_no", id_card}, {"name", name}})
                     .Json();
    const std::string token = login.value("token", "");
    // Fatal ASSERT macros need a function returning void, so a failed login is recorded here and
    // the setup goes on with an empty token.
    EXPECT_FALSE(token.empty()) << login.dump();
    return TestServer::Bearer(token);
  }

  static std::vector<int64_t> GradeIDs(const httpclient::Headers& as) {
    HttpResult r = Get("/api/v1/student/me/grades", as);
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<int64_t> out;
    // The named copy keeps the parsed body alive while the loop walks its items.
    const json body = r.Json();
    for (const json& g : body["items"]) out.push_back(g["submission_id"].get<int64_t>());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Static because the suite setup runs once, while each test gets a fresh fixture object.
  static inline httpclient::Headers me_, other_;
  static inline int64_t first_05_ = 0, second_05_ = 0, first_09_ = 0, second_09_ = 0;
};

TEST_F(StudentPortalSeatOwnership, EachSlotsSeatHasItsOwnOwner) {
  EXPECT_EQ(GradeIDs(me_), (std::vector<int64_t>{first_05_, first_09_}));
  EXPECT_EQ(GradeIDs(other_), (std::vector<int64_t>{second_05_, second_09_}));

  struct Case {
    int64_t submission;
    bool mine;
  };
  for (const Case& c : std::vector<Case>{{first_05_, true},
                                         {second_05_, false},
                                         {first_09_, true},
                                         {second_09_, false}}) {
    const std::string id = std::to_string(c.submission);
    HttpResult r = Get("/api/v1/student/me/grades/" + id, me_);
    if (c.mine) {
      ASSERT_EQ(r.status, 200) << id << " " << r.body;
      EXPECT_EQ(r.Json()["submission_id"], c.submission);
      EXPECT_EQ(r.Json()["exam_task_name"], "期末实验考");
      EXPECT_EQ(r.Json()["experiment_name"], "测量密度");
    } else {
      EXPECT_EQ(r.status, 404) << id << " " << r.body;
      EXPECT_EQ(r.Json(), json({{"error", "not found"}})) << id;
    }
    // The report is sent for foreign work too, with the same text, so that a write made despite a
    // 404 would show up in the query after the loop.
    r = SendRaw("PUT", "/api/v1/student/me/submissions/" + id + "/report",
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
  // Fatal, since the rows are indexed next. Four reports were sent and just the two owned ones may
  // be stored.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0].as<int64_t>(), first_05_);
  EXPECT_EQ(rows[1][0].as<int64_t>(), first_09_);
}

}  // namespace
}  // namespace orvella::testing
