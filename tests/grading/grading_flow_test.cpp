// The staff grading of a post-exam task over HTTP: grading staff, round-1 work in bulk, marks
// resolving into a mean, arbitration and the chief, claims and releases with their refusals,
// claims racing for a round's last place, disputes, integrity alerts, step markers and saved
// settings resolving the open rounds again.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "internal/repository/grading/grading_disputes.h"
#include "internal/repository/submissions/grading.h"
#include "internal/repository/submissions/submission.h"
#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Fixture shared by the tests below. The server and the staff accounts are made once for the
// suite, while each test starts from emptied exam and grading tables. A test builds its exam with
// MakeExam, hands out posts with Grader, claims and marks over HTTP, then checks the outcome with
// State, which reads the database directly instead of trusting the response.
class GradingFlow : public ServerSuite {
 protected:
  // The account role given here is separate from the grading role a test hands out later: gf_arb_y
  // has a "grader" account yet serves as an arbitrator. The outsider and the manager get no
  // grading post in any test, and the checks on what each may do depend on that.
  static void SetUpTestSuite() {
    StartServer();
    a_ = SeedStaff("gf_grader_a", "grader", &a_id_);
    b_ = SeedStaff("gf_grader_b", "grader", &b_id_);
    c_ = SeedStaff("gf_grader_c", "teacher", &c_id_);
    x_ = SeedStaff("gf_arb_x", "teacher", &x_id_);
    y_ = SeedStaff("gf_arb_y", "grader", &y_id_);
    z_ = SeedStaff("gf_chief_z", "teacher", &z_id_);
    outsider_ = SeedStaff("gf_outsider", "grader", &outsider_id_);
    manager_ = SeedStaff("gf_manager", "exam_staff", &manager_id_);
  }
  void SetUp() override {
    // Dependent tables are listed ahead of the ones they point at: assignments before submissions,
    // candidates before slots, slots before groups, groups before tasks. Keep that order when
    // adding a table. Staff accounts, sessions and question banks are not in the list, so a test
    // must not count on those being empty.
    DeleteRows({"grading_alerts", "grading_disputes", "grading_assignments",
                "submission_step_markers", "submission_files", "submissions", "exam_group_graders",
                "exam_candidates", "exam_slots", "exam_groups", "exam_tasks"});
  }

  // The ids a test needs to address its exam. The index in subs is the seat number less one, so
  // subs[0] is seat "01" and subs[2] is seat "03".
  struct Exam {
    int64_t task = 0;
    int64_t group = 0;
    int64_t slot = 0;
    int64_t session = 0;
    std::vector<int64_t> subs;  // one per seat, "01", "02", ...
  };

  // A task with one room group whose finished exam session has a submitted submission at each
  // of `seats` seats, and a candidate planned for each seat of that slot.
  static Exam MakeExam(int seats, const json& settings = json::object(),
                       const std::string& session_status = "finished") {
    Exam e;
    HttpResult r = Post("/api/v1/exam-tasks", {{"name", "物理实验考试"}});
    EXPECT_EQ(r.status, 201) << r.body;
    e.task = r.Json()["id"].get<int64_t>();
    r = Post(ItemPath("exam-tasks", e.task, "/groups"), {{"name", "第一考场"}});
    EXPECT_EQ(r.status, 201) << r.body;
    e.group = r.Json()["id"].get<int64_t>();
    // Saved before any submission exists, so grading starts under the test's settings. An empty
    // object still goes through the endpoint and stores the defaults, which is why tests that pass
    // nothing get double marking.
    EXPECT_EQ(Put(ItemPath("exam-tasks", e.task, "/grading-config"), settings).status, 200);
    Classroom room = BuildClassroom(
        Store(), {.seats = seats, .terminals = false, .type = "exam", .status = session_status});
    e.session = room.session;
    // Exam day links a slot to its session; this suite starts after exam day.
    e.slot = Db().QueryRow(
                     "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no,"
                     " session_id) VALUES ($1, $2, 1, $3) RETURNING id",
                     e.task, e.group, e.session)[0]
                 .as<int64_t>();
    for (int i = 1; i <= seats; ++i) {
      // Seats are zero-padded to two digits: 1 becomes "01" and 12 stays "12". The same string
      // goes to the submission and to the candidate, and the live test's seat list uses this form
      // too, so all of them must change together.
      const std::string seat = (i < 10 ? "0" : "") + std::to_string(i);
      const repository::Submission s =
          repository::GetOrCreateSubmissionBySeat(Store(), e.session, seat, "");
      // With a "running" session the submissions stay as they were created, not submitted. The
      // live grading test needs exactly that, since it claims seats that are still uploading.
      if (session_status == "finished") {
        repository::FinishSubmissionRow(Store(), e.session, s.device_id, std::nullopt);
      }
      e.subs.push_back(s.id);
      Candidate(e, e.slot, seat, "考生" + seat);
    }
    return e;
  }
  // Candidates are planned by exam planning's imports; the rows are what this suite reads.
  static void Candidate(const Exam& e, int64_t slot, const std::string& seat,
                        const std::string& name) {
    Db().Exec(
        "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, seat_no,"
        " name) VALUES ($1, $2, $3, $4, $5)",
        e.task, e.group, slot, seat, name);
  }
  // Gives the user a grading post through the API. With `whole` the body has no exam_group_id and
  // the post covers the whole task; without it the post is limited to the exam's one room group,
  // which still covers every submission MakeExam made.
  static void Grader(const Exam& e, int64_t user, const std::string& role, bool whole = true) {
    json body = {{"user_id", user}, {"grading_role", role}};
    if (!whole) body["exam_group_id"] = e.group;
    HttpResult r = Post(ItemPath("exam-tasks", e.task, "/graders"), body);
    EXPECT_EQ(r.status, 201) << r.body;
  }
  // Reads the submission's row without going through the API. Nullable columns become JSON null,
  // so an expectation can name nullptr for a sheet that has no final score yet.
  static json State(int64_t sub) {
    pg::Result r = Db().Query(
        "SELECT grading_status, grading_round, final_score, review_comment, status, reviewed_by"
        " FROM submissions WHERE id = $1",
        sub);
    json j = {{"grading_status", r[0][0].as<std::string>()},
              {"grading_round", r[0][1].as<int>()},
              {"review_comment", r[0][3].as<std::string>()},
              {"status", r[0][4].as<std::string>()}};
    j["final_score"] = r[0][2].is_null() ? json() : json(r[0][2].as<int64_t>());
    j["reviewed_by"] = r[0][5].is_null() ? json() : json(r[0][5].as<int64_t>());
    return j;
  }
  // The user's assignment of the submission in the round.
  static int64_t AssignmentOf(int64_t sub, int round, int64_t user) {
    pg::Result r = Db().Query(
        "SELECT id FROM grading_assignments WHERE submission_id = $1 AND round_no = $2"
        " AND user_id = $3",
        sub, round, user);
    // 0 means the user has no assignment in that round. Tests use it to see that a claim is gone,
    // and a mark sent to assignment 0 is answered with 404, so a missing row shows up as a failed
    // status.
    return r.empty() ? 0 : r[0][0].as<int64_t>();
  }
  // The body is sent as given, so a test can leave the score out, send it as null or add a
  // round_action; each of these takes a different path through the round.
  static HttpResult Mark(int64_t assignment, const json& body, const httpclient::Headers& as) {
    return Post("/api/v1/grading-assignments/" + std::to_string(assignment) + "/submit", body, as);
  }
  static HttpResult Claim(int64_t sub, const httpclient::Headers& as) {
    return Post(ItemPath("submissions", sub, "/grading-claim"), json::object(), as);
  }
  static HttpResult Release(int64_t assignment, const httpclient::Headers& as) {
    return Post("/api/v1/grading-assignments/" + std::to_string(assignment) + "/release",
                json::object(), as);
  }
  // The query must return one number and take the id as $1.
  static int64_t Count(const std::string& sql, int64_t id) {
    return Db().QueryRow(sql, id)[0].as<int64_t>();
  }
  // Adds a file row whose digest is marked as not verified. In post-exam grading this blocks
  // claims on the submission, and ScanSubmissionIntegrity raises an alert for it; the role doubles
  // as the object key's last part and appears in the alert's message.
  static void UnverifiedFile(int64_t sub, const std::string& role) {
    repository::AddSubmissionFileWithMeta(
        Store(), sub, role, "uploads", 10,
        {.object_key = "k/" + role, .md5 = "abc", .md5_verified = false});
  }

  // Static because SetUpTestSuite fills them once for all tests. Each person has two parts that
  // must stay paired: the headers say who sends a request, the id says whom Grader and
  // AssignmentOf mean.
  static inline httpclient::Headers a_, b_, c_, x_, y_, z_, outsider_, manager_;
  static inline int64_t a_id_ = 0, b_id_ = 0, c_id_ = 0, x_id_ = 0, y_id_ = 0, z_id_ = 0,
                        outsider_id_ = 0, manager_id_ = 0;
};

// The steps build on one another, so their order matters. subs[0] is finalized in round 1 and
// later reopened by a dispute, subs[1] goes through all three rounds, and subs[2] keeps a single
// mark until the settings change near the end.
TEST_F(GradingFlow, PostExamTaskGradedEndToEnd) {
  Exam e = MakeExam(4, {{"grading_score_threshold", 5}});
  Grader(e, a_id_, "grader");
  Grader(e, b_id_, "grader");
  Grader(e, x_id_, "arbitrator");
  Grader(e, y_id_, "arbitrator");
  Grader(e, z_id_, "chief");

  // Bulk round 1 by somebody without a post is refused; by a grader it covers every submission
  // twice, and a second run makes nothing.
  HttpResult r =
      Post(ItemPath("exam-tasks", e.task, "/grading/assign-round1"), json::object(), outsider_);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "未分配阅卷分组");
  r = Post(ItemPath("exam-tasks", e.task, "/grading/assign-round1"), json::object(), a_);
  ASSERT_EQ(r.status, 200) << r.body;
  // Four submissions times two places under double marking make 8 assignments, shared by the two
  // graders. The arbitrators and the chief also have posts but get no round-1 work.
  EXPECT_EQ(r.Json()["assigned"], 8);
  r = Post(ItemPath("exam-tasks", e.task, "/grading/assign-round1"), json::object(), a_);
  EXPECT_EQ(r.Json()["assigned"], 0);
  for (int64_t s : e.subs) EXPECT_EQ(State(s)["grading_status"], "round1");

  // Round 1: agreeing marks give the mean, disagreeing ones open round 2, one mark waits.
  struct Round1 {
    int64_t sub;
    int a, b;  // -1: not marked
    json want;
  };
  // The threshold is 5 and a gap equal to it still counts as agreement: 70 and 75 are 5 apart, and
  // their mean of 72.5 is stored as 72. 70 and 76 are 6 apart, so no score is set and round 2
  // opens.
  const std::vector<Round1> round1 = {
      {e.subs[0],
       70,
       75,
       {{"grading_status", "finalized"},
        {"final_score", 72},
        {"review_comment", "双评均值"},
        {"status", "reviewed"}}},
      {e.subs[1],
       70,
       76,
       {{"grading_status", "round2"},
        {"grading_round", 2},
        {"final_score", nullptr},
        {"status", "submitted"}}},
      {e.subs[2], 70, -1, {{"grading_status", "round1"}, {"grading_round", 1}}},
  };
  for (const Round1& c : round1) {
    // a_ marks before b_ in every row. The reviewed_by check after the loop relies on this order,
    // because the person recorded is the one whose mark closed the round.
    for (auto [score, who, id] : {std::tuple{c.a, a_, a_id_}, std::tuple{c.b, b_, b_id_}}) {
      if (score < 0) continue;
      r = Mark(AssignmentOf(c.sub, 1, id), {{"score", score}, {"review_comment", "ok"}}, who);
      ASSERT_EQ(r.status, 200) << r.body;
      EXPECT_EQ(r.Json()["status"], "submitted");
      EXPECT_EQ(r.Json()["score"], score);
    }
    const json got = State(c.sub);
    for (const auto& [k, v] : c.want.items()) EXPECT_EQ(got[k], v) << c.sub << " " << k;
  }
  EXPECT_EQ(State(e.subs[0])["reviewed_by"], b_id_);

  // Marks already given, somebody else's assignment, a mark twice.
  r = Mark(AssignmentOf(e.subs[2], 1, b_id_), {{"score", 60}}, a_);
  // b's assignment on subs[2] is still unmarked, so the refusal comes from the wrong owner and not
  // from the state of the assignment.
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "permission denied");
  r = Mark(AssignmentOf(e.subs[0], 1, a_id_), {{"score", 60}}, a_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "assignment already submitted");

  // Round 2 of subs[1]: graders may not claim it, the arbitrators do; they disagree -> round 3.
  r = Claim(e.subs[1], a_);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "当前角色不可领此轮任务");
  // Both places of round 2 are taken, one by each arbitrator, because the round waits for two
  // marks unless a round_action cuts it short.
  for (const auto& who : {x_, y_}) {
    r = Claim(e.subs[1], who);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json()["round_no"], 2);
    EXPECT_EQ(r.Json()["role"], "arbitrator");
  }
  ASSERT_EQ(Mark(AssignmentOf(e.subs[1], 2, x_id_), {{"score", 60}}, x_).status, 200);
  // One arbitrator's plain mark leaves the round open. The second, 90 against 60, is 30 apart and
  // far past the threshold of 5, so the sheet moves on to the chief.
  EXPECT_EQ(State(e.subs[1])["grading_status"], "round2");
  ASSERT_EQ(Mark(AssignmentOf(e.subs[1], 2, y_id_), {{"score", 90}}, y_).status, 200);
  EXPECT_EQ(State(e.subs[1])["grading_status"], "round3");
  EXPECT_EQ(State(e.subs[1])["grading_round"], 3);

  // The chief's mark is final with the chief's own comment.
  r = Claim(e.subs[1], z_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["role"], "chief");
  // Round 3 needs one mark. The 77 stands as it is and is not averaged with the 60 and 90 of round
  // 2.
  ASSERT_EQ(Mark(r.Json()["id"].get<int64_t>(), {{"score", 77}, {"review_comment", "主审复核"}}, z_)
                .status,
            200);
  EXPECT_EQ(State(e.subs[1])["grading_status"], "finalized");
  EXPECT_EQ(State(e.subs[1])["final_score"], 77);
  EXPECT_EQ(State(e.subs[1])["review_comment"], "主审复核");

  // A dispute reopens the finalized subs[0] in round 2; an arbitrator's single "finalize" then
  // decides it, and the dispute is resolved with the arbitrator's note.
  r = Post(ItemPath("submissions", e.subs[0], "/grading-disputes"),
           {{"reason_type", "score"}, {"reason_text", "分数偏低"}}, a_);
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t dispute = r.Json()["id"].get<int64_t>();
  EXPECT_EQ(State(e.subs[0])["grading_status"], "round2");
  // The round-1 marks of 70 and 75 stay under round 1 and do not count here. Both arbitrators hold
  // a place so that the test can show one of them deciding while the other has given no mark.
  ASSERT_EQ(Claim(e.subs[0], x_).status, 200);
  ASSERT_EQ(Claim(e.subs[0], y_).status, 200);
  r = Mark(AssignmentOf(e.subs[0], 2, y_id_), {{"round_action", "finalize"}}, y_);
  EXPECT_EQ(r.status, 200) << r.body;  // no mark in the round yet: nothing to act on
  // x's 80 is the only mark in the round, and "finalize" makes it the final score without waiting
  // for y. The dispute's resolved_by must then be x, the arbitrator who decided.
  r = Mark(AssignmentOf(e.subs[0], 2, x_id_), {{"score", 80}, {"round_action", "finalize"}}, x_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(State(e.subs[0])["final_score"], 80);
  EXPECT_EQ(State(e.subs[0])["review_comment"], "仲裁员单评定稿");
  const pg::Result d = Db().Query(
      "SELECT status, resolution_note, resolved_by FROM grading_disputes WHERE id = $1", dispute);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0][0].as<std::string>(), "resolved");
  EXPECT_EQ(d[0][1].as<std::string>(), "仲裁员已定稿");
  EXPECT_EQ(d[0][2].as<int64_t>(), x_id_);

  // Saving the settings resolves the open rounds again: single marking finalizes subs[2]'s one
  // mark; a body without keys saves the defaults.
  r = Put(ItemPath("exam-tasks", e.task, "/grading-config"), {{"grading_review_policy", "single"}},
          manager_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["grading_review_policy"], "single");
  // No new mark arrives here. a_ gave subs[2] a 70 in round 1 and b_ never marked it; under double
  // marking the sheet waited, and saving "single" alone is enough to finalize it at 70.
  EXPECT_EQ(State(e.subs[2])["grading_status"], "finalized");
  EXPECT_EQ(State(e.subs[2])["final_score"], 70);
  EXPECT_EQ(State(e.subs[2])["review_comment"], "单评定稿");
  r = Put(ItemPath("exam-tasks", e.task, "/grading-config"), json::object(), manager_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json defaults = {{"grading_mode", "post_exam"},
                         {"grading_score_threshold", 5},
                         {"grading_claim_timeout_minutes", 30},
                         {"grading_review_policy", "double"}};
  for (const auto& [k, v] : defaults.items()) {
    EXPECT_EQ(r.Json()[k], v) << k;
  }
  struct Refused {
    json body;
    std::string error;
  };
  // The values are matched exactly, including case: "LIVE" is refused while "live" is accepted in
  // the live grading test.
  for (const Refused& c : std::vector<Refused>{
           {{{"grading_mode", "LIVE"}}, "invalid grading_mode"},
           {{{"grading_review_policy", "triple"}}, "invalid grading_review_policy"}}) {
    r = Put(ItemPath("exam-tasks", e.task, "/grading-config"), c.body, manager_);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(Err(r), c.error);
  }
  // An unknown task gives 404 to a manager. On the real task a_ gets 403: a grading post gives no
  // right to change the settings.
  EXPECT_EQ(Put("/api/v1/exam-tasks/987654321/grading-config", json::object(), manager_).status,
            404);
  EXPECT_EQ(Put(ItemPath("exam-tasks", e.task, "/grading-config"), json::object(), a_).status, 403);
}

// Covers the two ways an arbitrator can end round 2 early. s1 is escalated to the chief, s2 tries
// to finalize without a score; both are first brought to round 2 with each arbitrator holding a
// place.
TEST_F(GradingFlow, ArbitratorsEscalateOrFinalizeOnTheirOwnMark) {
  Exam e = MakeExam(2);
  Grader(e, a_id_, "grader");
  Grader(e, b_id_, "grader");
  Grader(e, x_id_, "arbitrator");
  Grader(e, y_id_, "arbitrator");
  Grader(e, z_id_, "chief");
  ASSERT_EQ(
      Post(ItemPath("exam-tasks", e.task, "/grading/assign-round1"), json::object(), a_).status,
      200);
  for (int64_t s : e.subs) {
    // 50 and 90 are 40 apart, well past the default threshold of 5, so the pair opens round 2.
    ASSERT_EQ(Mark(AssignmentOf(s, 1, a_id_), {{"score", 50}}, a_).status, 200);
    ASSERT_EQ(Mark(AssignmentOf(s, 1, b_id_), {{"score", 90}}, b_).status, 200);
    ASSERT_EQ(State(s)["grading_status"], "round2");
    ASSERT_EQ(Claim(s, x_).status, 200);
    ASSERT_EQ(Claim(s, y_).status, 200);
  }
  const int64_t s1 = e.subs[0];
  const int64_t s2 = e.subs[1];
  // s1 is already in round 2, so this dispute is not what opens the round. It is here so that the
  // escalation has a pending dispute to leave its note on; the claims made above remain usable.
  ASSERT_EQ(Post(ItemPath("submissions", s1, "/grading-disputes"),
                 {{"reason_type", "score"}, {"reason_text", "复核"}}, a_)
                .status,
            201);

  // One arbitrator's mark with "escalate_chief" hands the sheet to the chief at once.
  HttpResult r =
      Mark(AssignmentOf(s1, 2, x_id_), {{"score", 70}, {"round_action", "escalate_chief"}}, x_);
  ASSERT_EQ(r.status, 200) << r.body;
  // y has not marked s1, yet the round moves on. The query below asks for status 'pending' because
  // escalation writes a note on the dispute without resolving it; that waits for the chief's
  // decision.
  EXPECT_EQ(State(s1)["grading_status"], "round3");
  EXPECT_EQ(Db().QueryRow("SELECT resolution_note FROM grading_disputes WHERE submission_id = $1"
                          " AND status = 'pending'",
                          s1)[0]
                .as<std::string>(),
            "仲裁员已提交主审，待终判");
  // A chief's mark without a score only resolves the round, which has no mark yet.
  r = Claim(s1, z_);
  ASSERT_EQ(r.status, 200) << r.body;
  const int64_t chief = r.Json()["id"].get<int64_t>();
  ASSERT_EQ(Mark(chief, {{"score", nullptr}, {"review_comment", "待定"}}, z_).status, 200);
  EXPECT_EQ(State(s1)["grading_status"], "round3");

  // "finalize" needs a score when another arbitrator's mark is the only one.
  ASSERT_EQ(Mark(AssignmentOf(s2, 2, y_id_), {{"score", 70}}, y_).status, 200);
  EXPECT_EQ(State(s2)["grading_status"], "round2");
  // y's 70 is in the round, but x cannot finalize on someone else's mark: with no score of its own
  // the request is refused and the round stays open. In the end-to-end test the same body passes
  // with 200 because the round there has no mark at all.
  r = Mark(AssignmentOf(s2, 2, x_id_), {{"round_action", "finalize"}}, x_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "定稿需要有效分数");
  EXPECT_EQ(State(s2)["grading_status"], "round2");

  // A reopened exam cancels the work: a cancelled assignment takes no mark.
  Store().pool.WithTx(
      [&](pg::Work& tx) { repository::VoidSessionSubmissionsForReopen(tx, e.session); });
  // This is the chief's assignment on s1, now cancelled along with the session's submissions. The
  // message differs from "assignment already submitted", so callers can tell cancelled work from
  // finished work.
  r = Mark(chief, {{"score", 80}}, z_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "assignment not editable");
}

// Single marking lets one accepted mark finalize the sheet at once, so final_score shows directly
// which mark got through. Both limits are tried on each side: 101 and 100 without a paper, 31 and
// 30 with one.
TEST_F(GradingFlow, MarksStayWithinThePapersFullMarks) {
  Exam e = MakeExam(2, {{"grading_review_policy", "single"}});
  Grader(e, a_id_, "grader");
  ASSERT_EQ(
      Post(ItemPath("exam-tasks", e.task, "/grading/assign-round1"), json::object(), a_).status,
      200);
  // Joins status and score into one string, for example "pending:-" for an unmarked assignment.
  // The COALESCE is needed because || with a NULL score would turn the whole string into NULL.
  const auto marked = [&](int64_t assignment) {
    return Db()
        .QueryRow(
            "SELECT status || ':' || COALESCE(score::text, '-') FROM grading_assignments"
            " WHERE id = $1",
            assignment)[0]
        .as<std::string>();
  };
  // Without a paper a mark is out of 100.
  const int64_t first = AssignmentOf(e.subs[0], 1, a_id_);
  const std::string path = "/api/v1/grading-assignments/" + std::to_string(first) + "/submit";
  // Sent as raw text so that each number reaches the server exactly as written, including the
  // exponent forms. 1000000000000 does not fit a 32-bit integer, so it must be refused and not cut
  // down to something that looks valid.
  for (const char* body : {R"({"score": -5})", R"({"score": 101})", R"({"score": 1000000000000})",
                           R"({"score": 1e12})", R"({"score": -1e12})"}) {
    SCOPED_TRACE(body);
    HttpResult r = SendRaw("POST", path, body, "application/json", a_);
    EXPECT_EQ(r.status, 400) << r.body;
    if (r.status == 400 && std::string(body).find('e') == std::string::npos) {
      EXPECT_EQ(Err(r), "score out of range");
    }
  }
  // The refused marks must leave no trace: the assignment is still pending without a score, and
  // the same assignment then takes 100.
  EXPECT_EQ(marked(first), "pending:-");
  EXPECT_EQ(State(e.subs[0])["grading_status"], "round1");
  ASSERT_EQ(Mark(first, {{"score", 100}}, a_).status, 200);
  EXPECT_EQ(State(e.subs[0])["final_score"], 100);

  // The seat's drawn paper sets the bound: its scoring points give 30 marks.
  const int64_t bank = Db().QueryRow(
                               "INSERT INTO question_banks (name) VALUES ('物理卷')"
                               " RETURNING id")[0]
                           .as<int64_t>();
  // The item's body is empty, so the limit can come from the scoring points alone: 20 + 10 = 30.
  Db().Exec(
      "INSERT INTO question_bank_items (bank_id, title, body_json, scoring_points,"
      " sort_order) VALUES ($1, '测量', '{}', '[{\"title\":\"读数\",\"max_score\":20},"
      " {\"title\":\"记录\",\"max_score\":10}]', 1)",
      bank);
  Db().Exec("UPDATE exam_candidates SET question_bank_id = $1 WHERE exam_task_id = $2", bank,
            e.task);
  // This assignment was made by the bulk run before the paper was set on the candidate, so the
  // limit has to be looked up when the mark is given and not when the work is handed out.
  const int64_t second = AssignmentOf(e.subs[1], 1, a_id_);
  HttpResult r = Mark(second, {{"score", 31}}, a_);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(Err(r), "score out of range");
  EXPECT_EQ(marked(second), "pending:-");
  ASSERT_EQ(Mark(second, {{"score", 30}}, a_).status, 200);
  EXPECT_EQ(State(e.subs[1])["final_score"], 30);
}

// Single marking leaves one place per round, so one claim fills a submission. subs[0] is fought
// over, subs[1] is held by c_, and subs[2] has an unverified file and stays out of reach for the
// whole test.
TEST_F(GradingFlow, ClaimsAndReleasesKeepToTheRoundsPlaces) {
  Exam e = MakeExam(3, {{"grading_review_policy", "single"}});
  Grader(e, a_id_, "grader");
  Grader(e, b_id_, "grader", false);
  Grader(e, x_id_, "arbitrator");
  Grader(e, c_id_, "");
  UnverifiedFile(e.subs[2], "video_main");

  struct Step {
    const char* name;
    int64_t sub;
    httpclient::Headers who;
    int status;
    std::string error;  // "" on success
  };
  // The order matters, since the first step takes the place the next two run into. a_ asking again
  // hears that they already hold the sheet and not that the round is full, so a caller's own claim
  // is recognised before the places are counted.
  const std::vector<Step> steps = {
      {"the first grader takes the only place", e.subs[0], a_, 200, ""},
      {"the round is then full", e.subs[0], b_, 409, "该答卷本轮名额已满"},
      {"a grader holds a round once", e.subs[0], a_, 409, "您已领过该答卷本轮任务"},
      {"an arbitrator cannot take round 1", e.subs[1], x_, 409, "当前角色不可领此轮任务"},
      {"no post in the task", e.subs[1], outsider_, 403, "未加入该考务阅卷组"},
      {"an empty role claims as a grader", e.subs[1], c_, 200, ""},
      {"unverified files are refused", e.subs[2], a_, 400, "答卷包校验异常，暂不可领卷"},
  };
  for (const Step& s : steps) {
    HttpResult r = Claim(s.sub, s.who);
    EXPECT_EQ(r.status, s.status) << s.name << " " << r.body;
    if (!s.error.empty()) {
      EXPECT_EQ(Err(r), s.error) << s.name;
    }
  }
  EXPECT_EQ(State(e.subs[0])["grading_status"], "round1");
  EXPECT_EQ(Claim(987654321, a_).status, 404);
  EXPECT_EQ(Err(Claim(987654321, a_)), "答卷不存在");

  // Releases: somebody else's claim only for a manager; a released place is free again.
  const int64_t claim = AssignmentOf(e.subs[0], 1, a_id_);
  // b_ has a post over the same room group, but that does not extend to a colleague's claim. The
  // manager can release it without any post.
  HttpResult r = Release(claim, b_);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "无权释放该任务");
  EXPECT_EQ(Release(claim, manager_).status, 200);
  r = Release(claim, manager_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "not found");
  // b_ was refused as "full" above; the same request succeeds now that a_'s place has been given
  // back.
  r = Claim(e.subs[0], b_);
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(Mark(r.Json()["id"].get<int64_t>(), {{"score", 88}}, b_).status, 200);
  EXPECT_EQ(State(e.subs[0])["grading_status"], "finalized");
  // `r` still holds the claim's response, since the Mark result was not stored in it. Once marked,
  // an assignment cannot be released even by its owner, which keeps a given mark from
  // disappearing.
  r = Release(r.Json()["id"].get<int64_t>(), b_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "仅可释放未提交的领卷任务");
  EXPECT_EQ(Err(Claim(e.subs[0], a_)), "该答卷当前不可领卷");

  // A random claim takes what is left to the caller, then finds nothing.
  r = Post(ItemPath("exam-tasks", e.task, "/grading-claim-random"), json::object(), a_);
  // Nothing is left for a_: subs[0] is finalized, c_ holds the only place of subs[1], and subs[2]
  // has an unverified file.
  EXPECT_EQ(r.status, 404) << r.body;
  EXPECT_EQ(Err(r), "暂无可领卷任务");
  // c_ gives subs[1] back, which makes it the single sheet that can be claimed. That is what lets
  // the test name the result of a random pick.
  ASSERT_EQ(Release(AssignmentOf(e.subs[1], 1, c_id_), c_).status, 200);
  r = Post(ItemPath("exam-tasks", e.task, "/grading-claim-random"), json::object(), a_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["submission_id"], e.subs[1]);
  r = Post(ItemPath("exam-tasks", e.task, "/grading-claim-random"), json::object(), outsider_);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "未加入该考务阅卷组");

  // Removing a grader frees their unmarked claims.
  const int64_t post = Db().QueryRow(
                               "SELECT id FROM exam_group_graders WHERE exam_task_id = $1"
                               " AND user_id = $2",
                               e.task, a_id_)[0]
                           .as<int64_t>();
  // a_ still holds the unmarked claim on subs[1] from the random pick. Removing the post must
  // remove that claim too, or the place would stay taken by someone who can no longer mark.
  EXPECT_EQ(Delete("/api/v1/exam-group-graders/" + std::to_string(post), manager_).status, 204);
  EXPECT_EQ(AssignmentOf(e.subs[1], 1, a_id_), 0);
  EXPECT_EQ(Delete("/api/v1/exam-group-graders/" + std::to_string(post), manager_).status, 404);
}

TEST_F(GradingFlow, RacingClaimsNeverPassTheLastPlace) {
  constexpr int kSubs = 12;
  Exam e = MakeExam(kSubs);  // double marking: two places a round
  Grader(e, a_id_, "grader");
  Grader(e, b_id_, "grader");
  Grader(e, c_id_, "grader");
  // a_ takes the first of the two places on each submission, leaving one for b_ and c_ to race
  // for. Twelve submissions give the race twelve chances to overlap.
  for (int64_t s : e.subs) ASSERT_EQ(Claim(s, a_).status, 200);
  for (int64_t s : e.subs) {
    std::atomic<int> won{0};
    std::atomic<int> full{0};
    std::vector<std::thread> racers;
    for (const auto& who : {b_, c_}) {
      // `who` is captured by value because the braced list it refers to is gone once the starting
      // loop ends, while the threads run until the join. The counters are atomic since both
      // threads write to them, and any unexpected status raises neither one, so the checks below
      // fail.
      racers.emplace_back([&, who] {
        HttpResult r = Claim(s, who);
        if (r.status == 200) ++won;
        if (r.status == 409 && Err(r) == "该答卷本轮名额已满") ++full;
      });
    }
    for (std::thread& t : racers) t.join();
    EXPECT_EQ(won.load(), 1) << s;
    EXPECT_EQ(full.load(), 1) << s;
    // a_'s row plus the winner's. This also catches a loser who was told the round was full but
    // still left an assignment behind.
    EXPECT_EQ(Count("SELECT count(*) FROM grading_assignments WHERE submission_id = $1", s), 2);
  }
  // Bulk round 1 afterwards adds nothing to submissions already in round 1.
  HttpResult r = Post(ItemPath("exam-tasks", e.task, "/grading/assign-round1"), json::object(), a_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["assigned"], 0);
}

TEST_F(GradingFlow, DisputesAlertsAndMarkersNeedAPostOverTheRoomGroup) {
  Exam e = MakeExam(2);
  Grader(e, a_id_, "grader", false);
  Grader(e, x_id_, "arbitrator");
  // Another slot of the same room group plans a candidate for seat 01 too; lists name the
  // candidate of the submission's own slot only.
  const int64_t later = Db().QueryRow(
                                "INSERT INTO exam_slots (exam_task_id, exam_group_id,"
                                " slot_no) VALUES ($1, $2, 2) RETURNING id",
                                e.task, e.group)[0]
                            .as<int64_t>();
  // Seat "01" now has two candidates in the same task and room group. A lookup by group and seat
  // alone would pick the wrong name or return the row twice.
  Candidate(e, later, "01", "别场考生");
  const std::string sub0 = std::to_string(e.subs[0]);
  const json reason = {{"reason_type", "score"}, {"reason_text", "复核"}};

  struct Access {
    const char* name;
    httpclient::Headers who;
    int status;
  };
  // The outsider goes first, and the three accepted requests follow on the same submission. Each
  // one takes over the pending dispute, so it ends up belonging to the manager, which the list
  // checks below depend on.
  for (const Access& c : std::vector<Access>{{"no post", outsider_, 403},
                                             {"a group grader", a_, 201},
                                             {"a whole-task arbitrator", x_, 201},
                                             {"a manager without a post", manager_, 201}}) {
    HttpResult r = Post(ItemPath("submissions", e.subs[0], "/grading-disputes"), reason, c.who);
    EXPECT_EQ(r.status, c.status) << c.name << " " << r.body;
    if (c.status == 403) {
      EXPECT_EQ(Err(r), "未分配阅卷分组") << c.name;
    }
  }
  // Every request updated the one pending dispute.
  EXPECT_EQ(Count("SELECT count(*) FROM grading_disputes WHERE submission_id = $1", e.subs[0]), 1);
  HttpResult r = Post(ItemPath("submissions", e.subs[0], "/grading-disputes"),
                      {{"reason_type", std::string(65, 'x')}, {"reason_text", "复核"}}, a_);
  EXPECT_EQ(r.status, 400);
  // An unknown submission is answered with 400 and "not found" here, while the claim endpoint
  // gives 404 for the same id.
  r = Post("/api/v1/submissions/987654321/grading-disputes", reason, manager_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "not found");
  ASSERT_EQ(Post(ItemPath("submissions", e.subs[1], "/grading-disputes"), reason, a_).status, 201);

  // The list: a grader sees their own, an arbitrator every one unless "mine".
  auto list = [&](const httpclient::Headers& who, const std::string& query = "") {
    HttpResult l = Get(ItemPath("exam-tasks", e.task, "/grading-disputes") + query, who);
    EXPECT_EQ(l.status, 200) << l.body;
    return l.Json()["items"];
  };
  // a_ also raised the dispute on subs[0], but later requests took it over, so only the one on
  // subs[1] counts as their own.
  EXPECT_EQ(list(a_).size(), 1u);
  const json all = list(x_);
  ASSERT_EQ(all.size(), 2u);
  // Nobody has marked these sheets, yet both are in round 2: a dispute moves a sheet there by
  // itself. The name must match slot 1's candidate and not the other one planned for seat "01".
  for (const json& row : all) {
    EXPECT_EQ(row["student_name"], "考生" + row["seat_no"].get<std::string>());
    EXPECT_EQ(row["slot_no"], 1);
    EXPECT_EQ(row["grading_status"], "round2");
  }
  // x_ raised the dispute on subs[0] as well, but the manager's request came after it, so x_ owns
  // none.
  EXPECT_EQ(list(x_, "?mine=true").size(), 0u);
  r = Get(ItemPath("exam-tasks", e.task, "/grading-disputes"), outsider_);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "未分配阅卷分组");

  // Alerts: one per unverified file, never raised twice, closed by an acknowledgement.
  UnverifiedFile(e.subs[0], "video_main");
  UnverifiedFile(e.subs[0], "answer_card");
  // subs[0] has two unverified files and subs[1] has none, which makes 2. The function returns the
  // number of new alerts, so scanning again gives 0.
  EXPECT_EQ(repository::ScanSubmissionIntegrity(Store(), {e.subs[0], e.subs[1]}), 2);
  EXPECT_EQ(repository::ScanSubmissionIntegrity(Store(), {e.subs[0]}), 0);
  auto alerts = [&](const std::string& query = "") {
    HttpResult l = Get(ItemPath("exam-tasks", e.task, "/grading-alerts") + query, a_);
    EXPECT_EQ(l.status, 200) << l.body;
    return l.Json()["items"];
  };
  json open = alerts();
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0]["message"], "文件 answer_card MD5 校验失败，存在篡改风险");
  EXPECT_EQ(open[0]["student_name"], "考生01");
  const std::string ack =
      "/api/v1/grading-alerts/" + std::to_string(open[0]["id"].get<int64_t>()) + "/acknowledge";
  r = Post(ack, json::object(), outsider_);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "未分配阅卷分组");
  EXPECT_EQ(Post(ack, json::object(), a_).status, 200);
  // By default the list shows open alerts; "open=false" brings the acknowledged one back, which
  // makes 2. The next scan must not raise it again, although the file is still unverified.
  EXPECT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts("?open=false").size(), 2u);
  EXPECT_EQ(repository::ScanSubmissionIntegrity(Store(), {e.subs[0]}), 0);
  EXPECT_EQ(alerts().size(), 1u);
  r = Mark(0, json::object(), a_);
  EXPECT_EQ(r.status, 404);
  // A manager without a post sees the alerts of the task's first room group.
  r = Get(ItemPath("exam-tasks", e.task, "/grading-alerts"), manager_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["items"].size(), 1u);

  // Step markers: checked, saved whole, for posts over the group only.
  const std::string markers = "/api/v1/submissions/" + sub0 + "/step-markers";
  struct Save {
    const char* name;
    json items;
    httpclient::Headers who;
    int status;
  };
  // The valid case sits on the limits: the first step ends at 1000 where the second starts, and
  // the second has no length at all. Equal start and end are allowed; a start after the end is
  // not.
  const json good = json::array(
      {{{"step_order", 1}, {"step_title", "连接电路"}, {"start_ms", 0}, {"end_ms", 1000}},
       {{"step_order", 2}, {"step_title", "读数"}, {"start_ms", 1000}, {"end_ms", 1000}}});
  for (const Save& c : std::vector<Save>{
           {"start after end", json::array({{{"step_order", 1}, {"start_ms", 5}, {"end_ms", 4}}}),
            a_, 400},
           {"negative start", json::array({{{"step_order", 1}, {"start_ms", -1}, {"end_ms", 4}}}),
            a_, 400},
           {"no post", good, outsider_, 403},
           {"a group grader", good, a_, 200}}) {
    r = Put(markers, {{"items", c.items}}, c.who);
    EXPECT_EQ(r.status, c.status) << c.name << " " << r.body;
  }
  // Reading is open to staff without a post, although the same person was refused when saving.
  r = Get(markers, outsider_);
  ASSERT_EQ(r.status, 200);
  ASSERT_EQ(r.Json()["items"].size(), 2u);
  EXPECT_EQ(r.Json()["items"][1]["step_title"], "读数");
  EXPECT_EQ(r.Json()["items"][1]["submission_id"], e.subs[0]);
  // A save replaces the whole set, so an empty list clears the markers.
  EXPECT_EQ(Put(markers, {{"items", json::array()}}, a_).status, 200);
  EXPECT_EQ(Get(markers, a_).Json()["items"], json::array());
}

TEST_F(GradingFlow, LiveClaimsKeepToTheGradersSeats) {
  Exam e = MakeExam(3, {{"grading_mode", "live"}}, "running");
  UnverifiedFile(e.subs[0], "video_main");  // live grading does not wait for the digests
  HttpResult r =
      Post(ItemPath("exam-tasks", e.task, "/graders"),
           {{"user_id", a_id_}, {"exam_group_id", e.group}, {"seat_nos", {" 01 ", "02"}}});
  ASSERT_EQ(r.status, 201) << r.body;
  // Blanks around a seat number are trimmed: " 01 " is stored as "01". Without that it would never
  // match the submission's seat and the first claim below would be refused.
  EXPECT_EQ(r.Json()["seat_nos"], json({"01", "02"}));
  ASSERT_EQ(Post(ItemPath("exam-tasks", e.task, "/graders"),
                 {{"user_id", x_id_}, {"exam_group_id", e.group}, {"grading_role", "arbitrator"}})
                .status,
            201);
  struct Step {
    const char* name;
    int64_t sub;
    httpclient::Headers who;
    int status;
    std::string error;
  };
  // a_ is limited to seats "01" and "02", so subs[2] at seat "03" is refused. The arbitrator's
  // post names no seats and is turned away for the role instead.
  for (const Step& s : std::vector<Step>{
           {"an uploading seat of the grader", e.subs[0], a_, 200, ""},
           {"a seat outside the grader's", e.subs[2], a_, 400,
            "该座位不在您被分配的阅卷座位范围内"},
           {"an arbitrator cannot take round 1", e.subs[1], x_, 409, "当前角色不可领此轮任务"}}) {
    r = Claim(s.sub, s.who);
    EXPECT_EQ(r.status, s.status) << s.name << " " << r.body;
    if (!s.error.empty()) {
      EXPECT_EQ(Err(r), s.error) << s.name;
    }
  }
  // Once the session is over, a grader's live claim is refused.
  Db().Exec("UPDATE sessions SET status = 'finished' WHERE id = $1", e.session);
  // subs[1] is seat "02", one of a_'s seats, and nobody holds it since the arbitrator was refused.
  // The ended session is therefore the one thing left to block the claim.
  r = Claim(e.subs[1], a_);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "该答卷当前不可领卷");
}

TEST_F(GradingFlow, GradingStaffRowsShowTheirScope) {
  Exam e = MakeExam(1);
  HttpResult r = Post(ItemPath("exam-tasks", e.task, "/graders"),
                      {{"user_id", c_id_}, {"grading_role", "chief"}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.Json()["scope"], "task");
  EXPECT_EQ(r.Json()["group_name"], "全场");
  r = Post(ItemPath("exam-tasks", e.task, "/graders"),
           {{"user_id", c_id_}, {"grading_role", "chief"}});
  // A second whole-task post for the same user is refused, so the list read further down holds one
  // row per person.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "该用户已是本场全场阅卷员");
  struct Refused {
    json body;
    std::string error;
  };
  for (const Refused& c : std::vector<Refused>{
           {{{"user_id", a_id_}, {"grading_role", "boss"}}, "invalid grading role"},
           {{{"user_id", 987654321}}, "user not found"},
           {{{"user_id", a_id_}, {"exam_group_id", 987654321}}, "task, group or user not found"}}) {
    r = Post(ItemPath("exam-tasks", e.task, "/graders"), c.body);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_EQ(Err(r), c.error) << c.body.dump();
  }
  ASSERT_EQ(Post(ItemPath("exam-tasks", e.task, "/graders"),
                 {{"user_id", a_id_}, {"exam_group_id", e.group}})
                .status,
            201);
  // Read as a_, who is a plain grader: seeing the staff list takes no manager rights, while adding
  // to it at the end of the test gives 403.
  const json items = Get(ItemPath("exam-tasks", e.task, "/graders"), a_).Json()["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["scope"], "task");
  EXPECT_EQ(items[1]["scope"], "group");
  EXPECT_EQ(items[1]["grading_role"], "grader");
  // MakeExam saved the default mode, "post_exam", and seats can be assigned in live grading only.
  // The row is a group post, so the mode is what causes the refusal and not the post's scope.
  r = Put("/api/v1/exam-group-graders/" + std::to_string(items[1]["id"].get<int64_t>()) + "/seats",
          {{"seat_nos", {"01"}}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "仅现场阅卷需要分配座位");
  EXPECT_EQ(Post(ItemPath("exam-tasks", e.task, "/graders"), {{"user_id", a_id_}}, a_).status, 403);
}

}  // namespace
}  // namespace orvella::testing
