// The student portal over HTTP: login with the ID-card number and the name, the student token and
// who it admits, the profile, the exam score pages, and the login's brute-force protection.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "internal/runtime/auth/auth.h"
#include "pkg/text/text.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

constexpr const char* kLogin = "/api/v1/student-auth/login";
constexpr const char* kCard = "11010519491231002X";

HttpResult Login(TestServer& srv, const std::string& card, const std::string& name) {
  return srv.PostJSON(kLogin, {{"id_card_no", card}, {"name", name}});
}

template <typename... A>
int64_t Id(TestServer& srv, const std::string& sql, const A&... args) {
  return srv.Db().Pool().QueryRow(sql, args...)[0].template as<int64_t>();
}

// One server for the suite: 张三 has an identity and one scored exam; 王五 is known only from an
// exam candidate list.
class StudentPortal : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    TestServer& s = Srv();
    me_ = Id(s,
             "INSERT INTO student_identities (id_card_no, id_card_no_norm, name, home_school_name,"
             " grade, class_name) VALUES ('110105 19491231002X', '11010519491231002X', '张三',"
             " '第一中学', '八年级', '3班') RETURNING id");
    experiment_ = SeedExperiment(Store(), {.name = "凸透镜成像", .status = "draft"});
    const int64_t task =
        Id(s, "INSERT INTO exam_tasks (name) VALUES ('期中实验考试') RETURNING id");
    const int64_t group =
        Id(s, "INSERT INTO exam_groups (exam_task_id) VALUES ($1) RETURNING id", task);
    // An exam of a room that is not there and without a planned length: a row only SQL writes.
    const int64_t session = Id(s,
                               "INSERT INTO sessions (session_type, experiment_id, lab_id)"
                               " VALUES ('exam', $1, 1) RETURNING id",
                               experiment_);
    const int64_t slot = Id(s,
                            "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no,"
                            " session_id) VALUES ($1, $2, 1, $3) RETURNING id",
                            task, group, session);
    const int64_t cand =
        Id(s,
           "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id,"
           " seat_no, student_identity_id, id_card_no, name)"
           " VALUES ($1, $2, $3, '07', $4, $5, '张三') RETURNING id",
           task, group, slot, me_, std::string(kCard));
    s.Db().Pool().Exec(
        "INSERT INTO submissions (session_id, device_id, seat_no, exam_candidate_id, score,"
        " final_score, reviewed_at, status) VALUES ($1, 'd1', '07', $2, 70, 85,"
        " '2026-04-01T10:00:00+08:00', 'reviewed')",
        session, cand);
    s.Db().Pool().Exec(
        "INSERT INTO exam_candidates (exam_task_id, id_card_no, name, home_school_name)"
        " VALUES ($1, '320102200801015678', '王五', '实验中学')",
        task);
  }
  static std::string StudentToken(const std::string& card, const std::string& name) {
    HttpResult r = Login(*srv_, card, name);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json().value("token", "");
  }

  static inline int64_t me_ = 0;
  static inline int64_t experiment_ = 0;
};

TEST_F(StudentPortal, LoginIssuesATwoHourStudentToken) {
  HttpResult r = Login(*srv_, " 110105-19491231002x ", "张 三");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_LT(r.body.find("\"token\""), r.body.find("\"expires_at\""));
  EXPECT_LT(r.body.find("\"student_identity_id\""), r.body.find("\"id_card_no_masked\""));
  json body = r.Json();
  EXPECT_EQ(body["role"], "student");
  EXPECT_EQ(body["display_name"], "张三");
  EXPECT_EQ(body["student_identity_id"], me_);
  EXPECT_EQ(body["id_card_no_masked"], "1101********002X");

  auth::Claims claims = auth::ParseToken(body["token"].get<std::string>(), srv_->JwtSecret());
  EXPECT_EQ(claims.student_identity_id, me_);
  EXPECT_EQ(claims.user_id, 0);
  EXPECT_EQ(claims.role, "student");
  auto expires = text::TryParseRFC3339(body["expires_at"].get<std::string>());
  ASSERT_TRUE(expires.has_value());
  const auto left = *expires - std::chrono::system_clock::now();
  EXPECT_GT(left, std::chrono::minutes(119));
  EXPECT_LE(left, std::chrono::minutes(120));
}

TEST_F(StudentPortal, LoginRefusals) {
  for (const std::string& bad :
       {std::string("{}"), std::string(R"({"id_card_no":"1"})"),
        json{{"id_card_no", std::string(33, '1')}, {"name", "x"}}.dump(),
        json{{"id_card_no", kCard}, {"name", std::string(129, 'a')}}.dump()}) {
    HttpResult r = srv_->Do("POST", kLogin, bad, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 400) << bad;
  }
  // A wrong number, a wrong name and an unusable number all read the same.
  for (const auto& [card, name] : {std::pair<std::string, std::string>{kCard, "李四"},
                                   {"11010519491231002", "张三"},
                                   {"no-digits", "张三"},
                                   {kCard, " "}}) {
    HttpResult r = Login(*srv_, card, name);
    EXPECT_EQ(r.status, 401) << card << " " << name;
    EXPECT_EQ(r.Json(), json({{"error", "invalid id_card_no or name"}}));
  }
}

TEST_F(StudentPortal, FirstLoginFromExamCandidates) {
  ASSERT_EQ(Login(*srv_, "320102200801015678", "王六").status, 401);
  HttpResult r = Login(*srv_, "320102200801015678", "王五");
  ASSERT_EQ(r.status, 200) << r.body;
  const int64_t id = r.Json()["student_identity_id"];
  auto row = srv_->Db().Pool().QueryRow(
      "SELECT i.home_school_name, c.student_identity_id FROM student_identities i"
      " JOIN exam_candidates c ON c.name = '王五' WHERE i.id = $1",
      id);
  EXPECT_EQ(row[0].as<std::string>(), "实验中学");
  EXPECT_EQ(row[1].as<int64_t>(), id);
}

TEST_F(StudentPortal, ProfileAndWhoMayReadIt) {
  const std::string token = StudentToken(kCard, "张三");
  HttpResult r = srv_->Get("/api/v1/student/me", TestServer::Bearer(token));
  ASSERT_EQ(r.status, 200) << r.body;
  // Keys in this order on the wire.
  EXPECT_EQ(r.body, nlohmann::ordered_json({{"role", "student"},
                                            {"student_identity_id", me_},
                                            {"display_name", "张三"},
                                            {"id_card_no_masked", "1101********002X"},
                                            {"home_school_name", "第一中学"},
                                            {"grade", "八年级"},
                                            {"class_name", "3班"}})
                        .dump());

  // Staff tokens are turned away by the guard, requests without a token by the token check,
  // and a student token reaches no staff route.
  EXPECT_EQ(srv_->Get("/api/v1/student/me", admin_).Json(), json({{"error", "permission denied"}}));
  EXPECT_EQ(srv_->Get("/api/v1/student/me").status, 401);
  EXPECT_EQ(srv_->Get("/api/v1/users", TestServer::Bearer(token)).status, 403);

  // A token past its two hours is refused.
  auth::IssuedToken expired =
      auth::IssueStudentToken(me_, "张三", srv_->JwtSecret(), -std::chrono::minutes(1));
  EXPECT_EQ(srv_->Get("/api/v1/student/me", TestServer::Bearer(expired.token)).status, 401);
}

TEST_F(StudentPortal, ExamScores) {
  const auto auth = TestServer::Bearer(StudentToken(kCard, "张三"));
  HttpResult r = srv_->Get("/api/v1/student/me/dashboard", auth);
  ASSERT_EQ(r.status, 200) << r.body;
  json d = r.Json();
  EXPECT_EQ(d["identity"]["id_card_no"], "110105 19491231002X");  // unmasked here
  ASSERT_EQ(d["recent_scores"].size(), 1u);
  EXPECT_EQ(d["recent_scores"][0]["score"], 85);
  EXPECT_EQ(d["recent_scores"][0]["reviewed_at"], "2026-04-01T02:00:00Z");
  EXPECT_EQ(d["recent_scores"][0]["exam_task_name"], "期中实验考试");
  EXPECT_EQ(d["by_experiment"][0]["avg_score"], 85.0);

  const std::string path = "/api/v1/student/me/scores/experiments/";
  r = srv_->Get(path + std::to_string(experiment_), auth);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["exam_count"], 1);
  EXPECT_EQ(r.Json()["recent_scores"].size(), 1u);
  EXPECT_EQ(srv_->Get(path + std::to_string(experiment_ + 1), auth).Json(),
            json({{"error", "not found"}}));
  EXPECT_EQ(srv_->Get(path + "0", auth).Json(), json({{"error", "invalid experiment id"}}));

  // Another student sees none of it.
  const auto other = TestServer::Bearer(StudentToken("320102200801015678", "王五"));
  d = srv_->Get("/api/v1/student/me/dashboard", other).Json();
  EXPECT_EQ(d["recent_scores"], json::array());
  EXPECT_EQ(srv_->Get(path + std::to_string(experiment_), other).status, 404);
}

// Its own server, setup not yet completed: the setup gate, and login failures filling the
// per-number and per-address windows of this process.
class StudentPortalLimits : public ServerSuite {
 protected:
  static void SetUpTestSuite() { StartServer({}, /*complete_setup=*/false); }
};

TEST_F(StudentPortalLimits, SetupGateAndFailedLoginLimits) {
  TestServer& srv = Srv();
  EXPECT_EQ(Login(srv, kCard, "张三").status, 503);
  srv.CompleteSetup();
  srv.Db().Pool().Exec(
      "INSERT INTO student_identities (id_card_no, id_card_no_norm, name)"
      " VALUES ($1, $1, '张三'), ('220102199001011234', '220102199001011234', '李四')",
      std::string(kCard));

  ASSERT_EQ(Login(srv, kCard, "张三").status, 200);  // successes never count
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Login(srv, kCard, "李四").status, 401) << i;
  // The number is blocked in any of its forms, even with the right name; others are not.
  EXPECT_EQ(Login(srv, "11010519491231002x", "张三").Json(), json({{"error", "rate_limited"}}));
  EXPECT_EQ(Login(srv, "220102199001011234", "李四").status, 200);

  // 60 failures from one address block it for every number.
  for (int i = 10; i < 60; ++i) {
    ASSERT_EQ(Login(srv, "5000" + std::to_string(i), "无名").status, 401) << i;
  }
  EXPECT_EQ(Login(srv, "220102199001011234", "李四").status, 429);
}

}  // namespace
}  // namespace orvella::testing
