// The write-back of finished submissions and class quizzes on a real database.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "internal/repository/learning/learning_states.h"
#include "internal/repository/learning/write_back.h"
#include "internal/repository/roster/semesters.h"
#include "internal/repository/submissions/submission.h"
#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/learning_rows.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using testing::LearningRows;

// Runs the write-back against seeded rows and reads the result back as plain strings. Submission
// leaves a submission that already has a student, the tests call the Record functions, and Lines
// and Status then show the evidence rows and the node states.
class LearningWriteBack : public testing::StoreSuite {
 protected:
  LearningWriteBack()
      : StoreSuite({"learning_evidence_events", "student_learning_states", "school_semesters",
                    "class_experiment_assignments", "curriculum_kp_experiments", "exam_candidates",
                    "exam_slots", "exam_groups", "exam_tasks"}) {}
  void SetUp() override {
    StoreSuite::SetUp();
    rows_ = testing::SeedLearningRows(pool(), 2);
  }
  // A lesson of the experiment with a finished submission at seat "01" of the first student.
  int64_t Submission(const std::string& experiment_name, int64_t* experiment_out = nullptr) {
    const testing::Classroom room = testing::BuildClassroom(
        store(), {.seats = 1,
                  .terminals = false,
                  .experiment = testing::ExperimentSeed{.name = experiment_name},
                  .status = "running"});
    if (experiment_out) *experiment_out = room.experiment;
    const int64_t id = GetOrCreateSubmissionBySeat(store(), room.session, "01", "").id;
    // The seat login writes a lesson submission's identity; this suite starts after it.
    pool().Exec("UPDATE submissions SET student_identity_id = $2 WHERE id = $1", id,
                rows_.identities[0]);
    return id;
  }
  // Without this call the evidence lines carry no semester, which the linked knowledge point test
  // checks.
  int64_t CurrentSemester() {
    return CreateSchoolSemester(store(), "当前学期", std::chrono::system_clock::now(),
                                std::chrono::system_clock::now(), true)
        .id;
  }
  // The experiment evidence in ID order, each line as title, detail, node, semester and score.
  // NULL becomes an empty string, so a whole line can be compared at once; quiz evidence is not
  // listed.
  std::vector<std::vector<std::string>> Lines() {
    std::vector<std::vector<std::string>> out;
    for (const pg::Row& r :
         pool().Query("SELECT title, detail, COALESCE(node_id::text, ''),"
                      " COALESCE(semester_id::text, ''), COALESCE(score::text, '')"
                      " FROM learning_evidence_events WHERE evidence_type = 'experiment'"
                      " ORDER BY id")) {
      out.push_back({r[0].as<std::string>(), r[1].as<std::string>(), r[2].as<std::string>(),
                     r[3].as<std::string>(), r[4].as<std::string>()});
    }
    return out;
  }
  // The state of a node in exactly one semester, or an empty string when there is no row. IS NOT
  // DISTINCT FROM lets an empty semester match a NULL column, where a plain = would match nothing;
  // the cast gives the parameter a type even when it is NULL.
  std::string Status(int64_t node, std::optional<int64_t> semester) {
    pg::Result r = pool().Query(
        "SELECT status FROM student_learning_states WHERE node_id = $1"
        " AND semester_id IS NOT DISTINCT FROM $2::bigint",
        node, semester);
    return r.empty() ? "" : r[0][0].as<std::string>();
  }
  LearningRows rows_;
};

// Three write-backs of one submission add evidence each time, two lines a call: one without a node
// and one for the matched node. The lower score cannot pull a node's state down, though its
// evidence is still kept.
TEST_F(LearningWriteBack, WeakMatchUnderTheCurrentSemesterRaisesAndNeverLowers) {
  const int64_t semester = CurrentSemester();
  int64_t experiment = 0;
  const int64_t sub = Submission("测量小灯泡的电功率", &experiment);
  pool().Exec(
      "INSERT INTO class_experiment_assignments (org_class_id, experiment_id)"
      " VALUES ($1, $2)",
      rows_.klass, experiment);
  const std::string sid = std::to_string(sub);

  RecordSubmissionLearning(store(), sub, std::nullopt);  // the hand-in: no score yet
  RecordSubmissionLearning(store(), sub, 85);            // the final score
  RecordSubmissionLearning(store(), sub, 30);            // a later, lower score
  const std::string node = std::to_string(rows_.sections[1]);
  const std::string sem = std::to_string(semester);
  const std::string session =
      pool().QueryRow("SELECT session_id FROM submissions WHERE id = $1", sub)[0].as<std::string>();
  // The first five of the six lines. In these rows the match score equals the characters of the
  // matched tokens added up: 3 + 3 + 9 = 15. The title gains the score in brackets only when there
  // is one, and the weak match suffix comes after it.
  const std::vector<std::vector<std::string>> want = {
      {"完成实验：测量小灯泡的电功率", "submission_id=" + sid + " session_id=" + session, "", sem,
       ""},
      {"完成实验：测量小灯泡的电功率（班级实验弱匹配）",
       "weak_match;score=15;tokens=小灯泡,电功率,测量小灯泡的电功率;submission_id=" + sid, node,
       sem, ""},
      {"完成实验：测量小灯泡的电功率（成绩 85）", "submission_id=" + sid + " session_id=" + session,
       "", sem, "85"},
      {"完成实验：测量小灯泡的电功率（成绩 85）（班级实验弱匹配）",
       "weak_match;score=15;tokens=小灯泡,电功率,测量小灯泡的电功率;submission_id=" + sid, node,
       sem, "85"},
      {"完成实验：测量小灯泡的电功率（成绩 30）", "submission_id=" + sid + " session_id=" + session,
       "", sem, "30"},
  };
  // Once mastered, the node is no weak-match candidate any more: the third call takes the next
  // best node, "电功率" (its title twice: as a token and inside the name).
  std::vector<std::vector<std::string>> got = Lines();
  // An assertion and not an expectation, since got[5] is read next and would be out of range on a
  // shorter list.
  ASSERT_EQ(got.size(), 6u);
  // The same three-character token matched twice counts twice: 3 + 3 = 6.
  EXPECT_EQ(got[5][1], "weak_match;score=6;tokens=电功率,电功率;submission_id=" + sid);
  EXPECT_EQ(got[5][2], std::to_string(rows_.sections[0]));
  got.pop_back();
  EXPECT_EQ(got, want);
  EXPECT_EQ(Status(rows_.sections[1], semester), "mastered");  // 30 did not lower it
  // The score of 30 went to this node instead, and leaves it practiced, not mastered.
  EXPECT_EQ(Status(rows_.sections[0], semester), "practiced");
  EXPECT_EQ(Status(rows_.sections[1], std::nullopt), "");
  // The highest ID is the weak match line of the third call, so the payload must carry the same 6
  // and the same doubled token as its detail.
  pg::Row payload = pool().QueryRow(
      "SELECT payload::text FROM learning_evidence_events ORDER BY id DESC LIMIT 1");
  // Parsed JSON is compared by value, so key order and spacing in the column do not matter. The
  // extra parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(nlohmann::json::parse(payload[0].as<std::string>()),
            (nlohmann::json{{"weak_match", true},
                            {"match_score", 6},
                            {"matched_tokens", {"电功率", "电功率"}},
                            {"fallback", false},
                            {"experiment_name", "测量小灯泡的电功率"},
                            {"submission_id", sub}}));
}

TEST_F(LearningWriteBack, LinkedKnowledgePointsOfTheClassTextbooks) {
  int64_t experiment = 0;
  const int64_t sub = Submission("焦耳定律实验", &experiment);
  const int64_t kp1 =
      testing::SeedKnowledgePoint(pool(), rows_, "电热", rows_.sections[2], experiment);
  // A second, separate set of rows whose knowledge point is tied to the same experiment; a lookup
  // by experiment alone would add a third line for it.
  const LearningRows other = testing::SeedLearningRows(pool(), 1);
  testing::SeedKnowledgePoint(pool(), other, "别的教材", 0, experiment);  // not assigned here

  RecordSubmissionLearning(store(), sub, 50);
  const std::vector<std::vector<std::string>> got = Lines();
  ASSERT_EQ(got.size(), 2u);  // the class line and one linked line; no weak match
  EXPECT_EQ(got[1][0], "完成实验：焦耳定律实验（成绩 50）");
  EXPECT_EQ(got[1][1], "自动回写；submission_id=" + std::to_string(sub));
  EXPECT_EQ(got[1][2], std::to_string(kp1));
  EXPECT_EQ(got[1][3], "");                           // no semester is current
  EXPECT_EQ(Status(kp1, std::nullopt), "practiced");  // 50 is below physics' mastered 60
}

// A paper worth more than 100: the lines are written, the score off the evidence scale only in
// the title.
TEST_F(LearningWriteBack, AScoreOffTheEvidenceScaleStaysInTheTitleOnly) {
  int64_t experiment = 0;
  const int64_t sub = Submission("焦耳定律实验", &experiment);
  testing::SeedKnowledgePoint(pool(), rows_, "电热", rows_.sections[2], experiment);
  RecordSubmissionLearning(store(), sub, 120);
  const std::vector<std::vector<std::string>> got = Lines();
  // The class line and the linked line must both exist, or the loop below could pass without
  // checking anything.
  ASSERT_EQ(got.size(), 2u);
  for (const std::vector<std::string>& line : got) {
    EXPECT_EQ(line[0], "完成实验：焦耳定律实验（成绩 120）");
    EXPECT_EQ(line[4], "");
  }
}

// Walks through the sources of a submission's student in turn: no match, then the candidate of the
// slot bound to its session, then the identity stored on the submission itself, which wins over
// the candidate.
TEST_F(LearningWriteBack, AnExamSubmissionBelongsToTheCandidateOfItsOwnSlot) {
  const testing::Classroom room = testing::BuildClassroom(
      store(), {.seats = 1, .terminals = false, .type = "exam", .status = "running"});
  const int64_t task =
      pool()
          .QueryRow("INSERT INTO exam_tasks (name) VALUES ('考试') RETURNING id")[0]
          .as<int64_t>();
  const int64_t group = pool()
                            .QueryRow(
                                "INSERT INTO exam_groups (exam_task_id, name)"
                                " VALUES ($1, '考场') RETURNING id",
                                task)[0]
                            .as<int64_t>();
  auto slot = [&](int no, std::optional<int64_t> session) {
    return pool()
        .QueryRow(
            "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, session_id)"
            " VALUES ($1, $2, $3, $4) RETURNING id",
            task, group, no, session)[0]
        .as<int64_t>();
  };
  // Exam planning's imports write the candidates; these are the rows it leaves.
  auto candidate = [&](int64_t slot_id, int64_t identity) {
    // Seat and name are fixed, so the candidates differ only in slot and identity.
    pool().Exec(
        "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, seat_no,"
        " name, student_identity_id) VALUES ($1, $2, $3, '01', '考生', $4)",
        task, group, slot_id, identity);
  };
  const int64_t own_slot = slot(2, room.session);
  candidate(slot(1, std::nullopt), rows_.identities[1]);  // another slot's, at the same seat
  const int64_t sub = GetOrCreateSubmissionBySeat(store(), room.session, "01", "").id;
  // The only candidate so far sits at seat 01 of the other slot; matching by seat alone would give
  // identities[1].
  EXPECT_EQ(ResolveSubmissionStudentIdentity(store(), sub), std::nullopt);
  candidate(own_slot, rows_.identities[0]);
  EXPECT_EQ(ResolveSubmissionStudentIdentity(store(), sub), rows_.identities[0]);
  // The stored identity differs from the candidate's, so the answer shows which of the two is
  // taken first.
  pool().Exec("UPDATE submissions SET student_identity_id = $2 WHERE id = $1", sub,
              rows_.identities[1]);
  EXPECT_EQ(ResolveSubmissionStudentIdentity(store(), sub), rows_.identities[1]);  // its own
}

TEST_F(LearningWriteBack, ClassQuizOfAVerifiedCandidate) {
  const testing::Classroom room =
      testing::BuildClassroom(store(), {.seats = 1, .type = "lesson", .status = "running"});
  // The same call is made twice, before and after the terminal has a verified candidate, so that
  // link decides whether evidence is written.
  RecordClassQuizLearning(store(), room.session, 7, room.devices[0], "  浮力  ");
  EXPECT_EQ(Count("learning_evidence_events"), 0);  // no verified candidate
  // The candidate has no slot or group; it is tied to the session only through
  // verified_candidate_id on the terminal's row.
  const int64_t task =
      pool()
          .QueryRow("INSERT INTO exam_tasks (name) VALUES ('考试') RETURNING id")[0]
          .as<int64_t>();
  const int64_t candidate =
      pool()
          .QueryRow(
              "INSERT INTO exam_candidates (exam_task_id, seat_no, name,"
              " student_identity_id) VALUES ($1, '01', '考生', $2) RETURNING id",
              task, rows_.identities[0])[0]
          .as<int64_t>();
  pool().Exec(
      "UPDATE session_devices SET verified_candidate_id = $3"
      " WHERE session_id = $1 AND device_id = $2",
      room.session, room.devices[0], candidate);
  RecordClassQuizLearning(store(), room.session, 7, room.devices[0], "  浮力  ");
  // The table was empty before the second call, so this row is the one it wrote. The quiz title
  // comes out trimmed of its outer spaces.
  pg::Row r = pool().QueryRow(
      "SELECT title, detail, evidence_type, org_student_id FROM learning_evidence_events");
  EXPECT_EQ(r[0].as<std::string>(), "提交随堂测：浮力");
  EXPECT_EQ(r[1].as<std::string>(), "quiz_id=7 session_id=" + std::to_string(room.session));
  EXPECT_EQ(r[2].as<std::string>(), "quiz");
  EXPECT_EQ(r[3].as<int64_t>(), rows_.students[0]);
}

}  // namespace
}  // namespace orvella::repository
