/*
 * Checks the student score queries against a real database, using exam records inserted row by
 * row. The fixture's helpers each insert one kind of row and return its ID, so a test builds from
 * experiment and task through group, slot and candidate to submission, then calls the public
 * functions. The tests cover a student without results, which submissions are credited to whom,
 * the mapping of fields and times, and ordering with limits.
 */
#include "internal/repository/roster/student_scores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "pkg/text/text.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using testing::StoreSuite;
using Opt = std::optional<std::string>;

// Exam records built row by row; times are SQL timestamptz literals.
class StudentScores : public StoreSuite {
 protected:
  // The tables these tests write to. One whose IDs point at another stands ahead of it, as
  // submissions does before sessions and sessions before experiments.
  StudentScores()
      : StoreSuite({"ai_grading_results", "submissions", "exam_checkins", "exam_candidates",
                    "exam_slots", "exam_groups", "exam_tasks", "sessions", "experiments",
                    "student_identities"}) {}
  // The base set-up goes first, since the inserts need its pool. GoogleTest calls this before each
  // test, so me_ and other_ are new rows every time; other_ is the student whose work must not
  // show up under me_.
  void SetUp() override {
    StoreSuite::SetUp();
    me_ = Identity("11010519491231002X", "张三");
    other_ = Identity("220102199001011234", "李四");
  }

  static pg::Pool& Pool() { return pool(); }
  // Keeps an absent time absent, so a test can compare it with std::nullopt. Present times are
  // compared as UTC text: 15:30 at +08:00 reads 07:30:00Z.
  static std::optional<std::string> Time(
      const std::optional<std::chrono::system_clock::time_point>& t) {
    if (!t) return std::nullopt;
    return text::FormatRFC3339(*t);
  }

  // Expects a statement ending in RETURNING id: the first column of the first row is taken without
  // a check for an empty result.
  int64_t Id(const pg::Result& r) { return r[0][0].as<int64_t>(); }

  // $1 is used twice, so the card number goes unchanged into both the plain and the normalised
  // column.
  int64_t Identity(const std::string& card, const std::string& name) {
    return Id(Pool().Query(
        "INSERT INTO student_identities (id_card_no, id_card_no_norm, name) VALUES ($1, $1, $2)"
        " RETURNING id",
        card, name));
  }
  int64_t Experiment(const std::string& name, const std::string& subject = "physics") {
    return Id(Pool().Query("INSERT INTO experiments (name, subject) VALUES ($1, $2) RETURNING id",
                           name, subject));
  }
  int64_t Task(const std::string& name) {
    return Id(Pool().Query("INSERT INTO exam_tasks (name) VALUES ($1) RETURNING id", name));
  }
  int64_t Group(int64_t task) {
    return Id(
        Pool().Query("INSERT INTO exam_groups (exam_task_id) VALUES ($1) RETURNING id", task));
  }
  // Creates no slot, so a session made directly with this helper stays outside the exam slots;
  // MakeSlot adds the link. Without an end time ended_at is NULL.
  int64_t Session(int64_t experiment, const std::string& type = "exam", Opt ended = {}) {
    return Id(
        Pool().Query("INSERT INTO sessions (session_type, experiment_id, lab_id, ended_at)"
                     " VALUES ($1, $2, 1, $3::timestamptz) RETURNING id",
                     type, experiment, ended));
  }
  // A slot of the group with its own exam session.
  struct Slot {
    int64_t id;
    int64_t session;
  };
  // The session is inserted first because the slot row stores its ID.
  Slot MakeSlot(int64_t task, int64_t group, int slot_no, int64_t experiment, Opt ended = {}) {
    const int64_t session = Session(experiment, "exam", ended);
    const int64_t id =
        Id(Pool().Query("INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, session_id)"
                        " VALUES ($1, $2, $3, $4) RETURNING id",
                        task, group, slot_no, session));
    return {id, session};
  }
  // An empty slot makes a candidate who belongs to the group but is not assigned to one of its
  // slots.
  int64_t Candidate(int64_t task, int64_t group, std::optional<int64_t> slot,
                    const std::string& seat, std::optional<int64_t> identity) {
    return Id(Pool().Query(
        "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, seat_no,"
        " student_identity_id) VALUES ($1, $2, $3, $4, $5) RETURNING id",
        task, group, slot, seat, identity));
  }
  // Filled by position in the tests, so the member order is part of every brace list: {session,
  // "07", my_cand, 70, 85} sets score 70 and final score 85. A {} for candidate, score or time is
  // stored as NULL, and trailing members left out take their defaults.
  struct Sub {
    int64_t session;
    std::string seat;
    std::optional<int64_t> candidate;
    std::optional<int> score;
    std::optional<int> final_score;
    Opt reviewed;
    Opt submitted;
    // Shared by the submissions that set no creation time. It is later than all the January times
    // in OrderAndLimits, which matters there.
    Opt created = std::string("2026-03-01T08:00:00Z");
  };
  int64_t Submission(const Sub& s) {
    // The counter outlives a single test, so each submission made in one run of the program has
    // its own device ID.
    static int n = 0;
    return Id(Pool().Query(
        "INSERT INTO submissions (session_id, device_id, seat_no, exam_candidate_id, score,"
        " final_score, reviewed_at, submitted_at, created_at, status)"
        " VALUES ($1, $2, $3, $4, $5, $6, $7::timestamptz, $8::timestamptz, $9::timestamptz,"
        " 'reviewed') RETURNING id",
        s.session, "dev-" + std::to_string(++n), s.seat, s.candidate, s.score, s.final_score,
        s.reviewed, s.submitted, s.created));
  }

  // Keeps the order of the result, so a test can compare the whole ranking at once.
  std::vector<int64_t> RecentIDs(int64_t identity, int limit = 10) {
    std::vector<int64_t> ids;
    for (const auto& r : ListStudentRecentScores(store(), identity, limit)) {
      ids.push_back(r.submission_id);
    }
    return ids;
  }

  int64_t me_ = 0;
  int64_t other_ = 0;
};

TEST_F(StudentScores, EmptyDashboardAndUnknownIdentity) {
  StudentDashboard d = GetStudentDashboard(store(), me_);
  EXPECT_EQ(d.identity.name, "张三");
  EXPECT_TRUE(d.recent_scores.empty());
  EXPECT_TRUE(d.by_experiment.empty());
  EXPECT_EQ(d.identity.id_card_no, "11010519491231002X");
  // An ID beyond the two inserted identities belongs to nobody. This is the counterpart to the
  // case above, where a known student without results gets empty lists instead of an exception.
  EXPECT_THROW(GetStudentDashboard(store(), other_ + 100), NotFound);
}

// Which submissions count for whom: by the submission's own candidate, or by the candidate of the
// submission's own slot at its seat.
TEST_F(StudentScores, CreditsOnlyTheStudentsOwnExamWork) {
  const int64_t exp = Experiment("Lens");
  const int64_t task = Task("期中");
  const int64_t group = Group(task);
  Slot morning = MakeSlot(task, group, 1, exp);
  Slot afternoon = MakeSlot(task, group, 2, exp);
  // Seat 07 is taken in both slots by different students, so a seat number alone cannot decide
  // whom a submission belongs to.
  const int64_t my_cand = Candidate(task, group, morning.id, "07", me_);
  const int64_t their_cand = Candidate(task, group, afternoon.id, "07", other_);
  Candidate(task, group, morning.id, "09", me_);  // nobody has seat 09 in the afternoon

  // Unslotted candidates of a second group, one seat shared: that seat is ambiguous.
  const int64_t group2 = Group(task);
  // The group's candidates name no slot, so a submission in this slot can reach them only by group
  // and seat. Seat 04 has one candidate and is credited; seat 03 has two and is credited to
  // neither.
  Slot g2 = MakeSlot(task, group2, 1, exp);
  Candidate(task, group2, std::nullopt, "03", me_);
  Candidate(task, group2, std::nullopt, "03", other_);
  Candidate(task, group2, std::nullopt, "04", me_);

  // A third group where the check-in seats the candidate elsewhere than planned.
  const int64_t group3 = Group(task);
  Slot g3 = MakeSlot(task, group3, 1, exp);
  // The plan puts other_ on seat 01 and me_ on seat 02; the check-ins swap them. The check-in
  // wins, so the 66 handed in at seat 01 is mine and the 11 at seat 02 is theirs.
  const int64_t seated_cand = Candidate(task, group3, g3.id, "01", other_);
  const int64_t moved_cand = Candidate(task, group3, g3.id, "02", me_);
  Pool().Exec(
      "INSERT INTO exam_checkins (exam_task_id, exam_slot_id, exam_group_id, exam_candidate_id,"
      " seat_no) VALUES ($1, $2, $3, $4, '02'), ($1, $2, $3, $5, '01')",
      task, g3.id, group3, seated_cand, moved_cand);

  const int64_t lesson = Session(exp, "lesson");
  // Of type exam, so it is the missing exam_slots row that keeps its submission out.
  const int64_t no_slot = Session(exp, "exam");

  // Keyed by the reason for each case, so a failed comparison prints which case went wrong and not
  // a bare ID.
  std::map<std::string, int64_t> sub;
  // The final score 85 has to replace 70 in the figures checked at the end.
  sub["by candidate"] = Submission({morning.session, "07", my_cand, 70, 85});
  sub["their candidate"] = Submission({afternoon.session, "07", their_cand, 90});
  sub["my seat, my slot"] = Submission({morning.session, "07", {}, 60});
  sub["same seat, their slot"] = Submission({afternoon.session, "07", {}, 95});
  // My candidate with seat 09 belongs to the morning slot, so this afternoon submission is
  // credited to nobody.
  sub["my seat number, a slot I was not in"] = Submission({afternoon.session, "09", {}, 45});
  // Has my candidate but neither score nor final score, and is dropped by the NOT NULL condition.
  sub["unscored"] = Submission({morning.session, "08", my_cand, {}, {}});
  // This one and the next carry both my candidate and a score, so only their sessions can exclude
  // them.
  sub["lesson"] = Submission({lesson, "07", my_cand, 99});
  sub["session without slot"] = Submission({no_slot, "07", my_cand, 98});
  sub["ambiguous seat"] = Submission({g2.session, "03", {}, 50});
  sub["unslotted seat"] = Submission({g2.session, "04", {}, 55});
  sub["seated by check-in"] = Submission({g3.session, "01", {}, 66});
  sub["planned seat, taken by another"] = Submission({g3.session, "02", {}, 11});

  // Of the 12 submissions 4 are mine and 3 theirs. The other 5 must appear in neither list: the
  // seat from another slot, the unscored one, the lesson, the session without a slot and the
  // ambiguous seat.
  const std::vector<std::string> mine = {"by candidate", "my seat, my slot", "unslotted seat",
                                         "seated by check-in"};
  const std::vector<std::string> theirs = {"their candidate", "same seat, their slot",
                                           "planned seat, taken by another"};
  auto names_of = [&](int64_t identity) {
    std::vector<std::string> names;
    // The limit of 50 is above the number of submissions, so nothing is missing merely because it
    // was cut off. A submission returned twice would give its name twice and fail the comparison.
    for (int64_t id : RecentIDs(identity, 50)) {
      for (const auto& [name, sid] : sub) {
        if (sid == id) names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  // Takes its argument by value because the expected lists are const.
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(names_of(me_), sorted(mine));
  EXPECT_EQ(names_of(other_), sorted(theirs));

  // Final score wins over score, in the rows and in the figures.
  std::vector<StudentExperimentScoreRow> by = ListStudentScoresByExperiment(store(), me_);
  ASSERT_EQ(by.size(), 1u);
  EXPECT_EQ(by[0].exam_count, 4);
  EXPECT_EQ(by[0].scored_count, 4);
  // 266 / 4 = 66.5. With 70 in place of the final score 85 it would be 62.75, and a wrongly
  // credited 45 or 50 would also lower the minimum below 55.
  EXPECT_DOUBLE_EQ(by[0].avg_score, (85 + 60 + 55 + 66) / 4.0);
  EXPECT_EQ(by[0].max_score, 85);
  EXPECT_EQ(by[0].min_score, 55);
}

TEST_F(StudentScores, RowFieldsAndTimes) {
  // Name and subject are both empty: the name must come back as the placeholder, the subject as it
  // is.
  const int64_t exp = Experiment("", "");
  const int64_t task = Task("期末考试");
  const int64_t group = Group(task);
  Slot slot = MakeSlot(task, group, 3, exp, "2026-05-01T10:00:00+08:00");
  const int64_t cand = Candidate(task, group, slot.id, "05", me_);
  // The first {} leaves the final score unset, so the score 70 is reported; the last one leaves
  // the submission time unset.
  const int64_t with_ai =
      Submission({slot.session, "05", cand, 70, {}, "2026-05-01T15:30:00+08:00", {}});
  // Differs from the score, so a mix-up of the two columns would show.
  Pool().Exec("INSERT INTO ai_grading_results (submission_id, total_score) VALUES ($1, 77)",
              with_ai);

  // Passes 0 to go through the default limit as well.
  std::vector<StudentScoreRow> rows = ListStudentRecentScores(store(), me_, 0);
  ASSERT_EQ(rows.size(), 1u);
  const StudentScoreRow& row = rows[0];
  EXPECT_EQ(row.submission_id, with_ai);
  EXPECT_EQ(row.session_id, slot.session);
  EXPECT_EQ(row.exam_task_id, task);
  EXPECT_EQ(row.exam_task_name, "期末考试");
  EXPECT_EQ(row.experiment_id, exp);
  EXPECT_EQ(row.experiment_name, "未命名实验");
  EXPECT_EQ(row.subject, "");
  EXPECT_EQ(row.score, 70);
  EXPECT_EQ(row.ai_score, 77);
  EXPECT_EQ(Time(row.reviewed_at), "2026-05-01T07:30:00Z");
  EXPECT_EQ(Time(row.submitted_at), std::nullopt);
  EXPECT_EQ(Time(row.ended_at), "2026-05-01T02:00:00Z");
  EXPECT_EQ(row.slot_no, 3);
  EXPECT_EQ(row.seat_no, "05");

  // Without an AI result and a review time those values are absent.
  Pool().Exec("DELETE FROM ai_grading_results");
  // The table holds a single submission here, so no WHERE is needed. The row must still be listed,
  // because the AI result is a left join and the activity time falls back to the session's end.
  Pool().Exec("UPDATE submissions SET reviewed_at = NULL");
  StudentScoreRow bare = ListStudentRecentScores(store(), me_, 0)[0];
  EXPECT_FALSE(bare.ai_score);
  EXPECT_FALSE(bare.reviewed_at);
  EXPECT_FALSE(bare.submitted_at);
}

TEST_F(StudentScores, OrderAndLimits) {
  const int64_t alpha = Experiment("Alpha");
  const int64_t beta = Experiment("Beta");
  const int64_t gamma = Experiment("Gamma");
  const int64_t task = Task("练习");
  const int64_t group = Group(task);

  // 25 Alpha exams on 25 days, the activity time coming from a different field by turns.
  std::vector<int64_t> alpha_ids;
  // Day 24 is dated by its review, day 25 by its submission and day 23 by the session's end. Day n
  // is stored at alpha_ids[n - 1].
  for (int day = 1; day <= 25; ++day) {
    // The day is padded to two digits to form a regular timestamp: day 5 gives
    // 2026-01-05T09:00:00Z.
    const std::string t =
        "2026-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "T09:00:00Z";
    Slot s = MakeSlot(task, group, day, alpha, day % 3 == 2 ? Opt(t) : Opt());
    const int64_t cand = Candidate(task, group, s.id, "01", me_);
    Sub sub{s.session, "01", cand, 60 + day};
    // Reviewed and submitted days keep the default creation time in March, after all these dates,
    // so a query that preferred it would break the order. Days dated by the session's end get one
    // in 2025 and would sink to the bottom if the end were ignored.
    if (day % 3 == 0) sub.reviewed = t;
    if (day % 3 == 1) sub.submitted = t;
    if (day % 3 == 2) sub.created = "2025-01-01T00:00:00Z";  // the session's end decides
    alpha_ids.push_back(Submission(sub));
  }
  // Beta: one exam reviewed after every Alpha exam. Gamma: no time but the creation time.
  Slot b = MakeSlot(task, group, 30, beta);
  const int64_t beta_id = Submission(
      {b.session, "01", Candidate(task, group, b.id, "01", me_), 40, {}, "2026-02-01T00:00:00Z"});
  Slot g = MakeSlot(task, group, 31, gamma);
  // The three {} leave final score, review and submission time unset, and the slot was made
  // without an end, so only the creation time is left to rank it.
  const int64_t gamma_id = Submission({g.session,
                                       "01",
                                       Candidate(task, group, g.id, "01", me_),
                                       50,
                                       {},
                                       {},
                                       {},
                                       "2027-01-01T00:00:00Z"});

  // The creation time counts last in the chain, so Gamma's future creation time comes first.
  std::vector<int64_t> want = {gamma_id, beta_id};
  // Two places are taken, so the loop adds 8 entries, alpha_ids[24] down to alpha_ids[17], which
  // are days 25 to 18.
  for (int i = 24; want.size() < 10; --i) want.push_back(alpha_ids[i]);
  EXPECT_EQ(RecentIDs(me_), want);

  // Per experiment: latest review/submission/end first, an experiment without one last.
  std::vector<StudentExperimentScoreRow> by = ListStudentScoresByExperiment(store(), me_);
  ASSERT_EQ(by.size(), 3u);
  EXPECT_EQ(by[0].experiment_id, beta);
  EXPECT_EQ(by[1].experiment_id, alpha);
  // Gamma leads the recent results yet comes last here, because the per-experiment order does not
  // look at the creation time.
  EXPECT_EQ(by[2].experiment_id, gamma);
  EXPECT_EQ(by[1].exam_count, 25);

  StudentExperimentDetail d = GetStudentExperimentDetail(store(), me_, alpha);
  // The figures cover all 25 exams, while the list beside them stops at 20: days 25 down to 6,
  // hence alpha_ids[5] at the end.
  EXPECT_EQ(d.exam_count, 25);
  ASSERT_EQ(d.recent_scores.size(), 20u);
  EXPECT_EQ(d.recent_scores.front().submission_id, alpha_ids[24]);
  EXPECT_EQ(d.recent_scores.back().submission_id, alpha_ids[5]);

  // The experiment exists and has results, but none of this student's, which is refused just like
  // an unknown experiment ID.
  EXPECT_THROW(GetStudentExperimentDetail(store(), other_, alpha), NotFound);
  EXPECT_THROW(GetStudentExperimentDetail(store(), me_, gamma + 100), NotFound);
}

}  // namespace
}  // namespace orvella::repository
