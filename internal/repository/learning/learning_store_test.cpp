// The learning store on a real database: state writes, the no-downgrade rule under concurrency,
// the class overview, evidence and the write-back of submissions.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/learning/learning_states.h"
#include "internal/repository/learning/write_back.h"
#include "internal/repository/roster/semesters.h"
#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/learning_rows.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using testing::LearningRows;

// Every test starts from one class of four students on a textbook with three sections. State
// builds a write for that class, and StoredStatus reads the row back by plain SQL, so a check on a
// stored status does not lean on the store's own listing.
class LearningStore : public testing::StoreSuite {
 protected:
  LearningStore()
      : StoreSuite({"learning_evidence_events", "student_learning_states", "school_semesters",
                    "exam_candidates", "exam_slots", "exam_groups", "exam_tasks", "submissions"}) {}
  void SetUp() override {
    StoreSuite::SetUp();
    rows_ = testing::SeedLearningRows(pool(), 4);
  }
  // Semester, score, remark, source and the switches keep their defaults, so each test sets only
  // the fields it is about.
  LearningStateUpsert State(int64_t student, int64_t section, const std::string& status) {
    LearningStateUpsert in;
    in.org_class_id = rows_.klass;
    in.org_student_id = student;
    in.textbook_id = rows_.textbook;
    in.node_type = "section";
    in.node_id = section;
    in.status = status;
    return in;
  }
  // IS NOT DISTINCT FROM lets a null semester match the row stored without one, where "=" would
  // match nothing; the cast gives the null parameter a type. An empty result means there is no
  // row, since a stored status is never empty after normalising.
  std::string StoredStatus(int64_t student, int64_t section,
                           std::optional<int64_t> semester = std::nullopt) {
    pg::Result r = pool().Query(
        "SELECT status FROM student_learning_states WHERE org_student_id = $1 AND node_id = $2"
        " AND semester_id IS NOT DISTINCT FROM $3::bigint",
        student, section, semester);
    return r.empty() ? "" : r[0][0].as<std::string>();
  }
  LearningRows rows_;
};

// The writes build on each other: the second updates the row of the first, the third opens a
// second row, and the last goes to another section with evidence switched on.
TEST_F(LearningStore, UpsertReplacesStatusKeepsScoreAndRemarkAndSeparatesSemesters) {
  const int64_t s1 = rows_.students[0];
  LearningStateUpsert in = State(s1, rows_.sections[1], " learning ");
  in.score = 50;
  in.remark = " 第一次 ";
  // "teacher" is not one of the known sources, so it is stored as "manual" instead of being
  // refused, unlike an unknown status.
  in.source = "teacher";
  LearningState got = UpsertStudentLearningState(store(), in);
  EXPECT_GT(got.id, 0);
  EXPECT_EQ(got.status, "learning");
  EXPECT_EQ(got.source, "manual");
  EXPECT_EQ(got.remark, "第一次");
  EXPECT_EQ(got.node_title, "测量小灯泡的电功率");
  EXPECT_EQ(got.unit_title, "第十八章 电功率");
  EXPECT_EQ(got.student_name, "学生1");

  in = State(s1, rows_.sections[1], "");
  // "evidence" is a known source and replaces the stored "manual"; the empty status of this write
  // normalises to "not_started".
  in.source = "evidence";
  got = UpsertStudentLearningState(store(), in);
  EXPECT_EQ(got.status, "not_started");  // a teacher's write may lower a state
  EXPECT_EQ(got.score, 50);              // no score given: kept
  EXPECT_EQ(got.remark, "第一次");       // empty remark: kept
  EXPECT_EQ(got.source, "evidence");

  const int64_t semester =
      CreateSchoolSemester(store(), "2026 秋", std::chrono::system_clock::now(),
                           std::chrono::system_clock::now(), false)
          .id;
  in = State(s1, rows_.sections[1], "mastered");
  // The semester is part of the row's key, so this write adds a row and leaves the one without a
  // semester at "not_started".
  in.semester_id = semester;
  UpsertStudentLearningState(store(), in);
  EXPECT_EQ(StoredStatus(s1, rows_.sections[1]), "not_started");
  EXPECT_EQ(StoredStatus(s1, rows_.sections[1], semester), "mastered");
  EXPECT_EQ(Count("student_learning_states"), 2);
  EXPECT_EQ(Count("learning_evidence_events"), 0);  // write_evidence off

  in = State(s1, rows_.sections[0], "learning");
  in.write_evidence = true;
  in.score = 70;
  UpsertStudentLearningState(store(), in);
  // A limit of 0 is outside 1 to 200 and reads as 50, so it does not cut the list to nothing.
  const std::vector<LearningEvidence> lines =
      ListLearningEvidence(store(), rows_.klass, s1, std::nullopt, 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].evidence_type, "manual_score");
  // No evidence_title was given, so the line carries the default title.
  EXPECT_EQ(lines[0].title, "教师更新学习状态");
  EXPECT_EQ(lines[0].score, 70);
  EXPECT_EQ(lines[0].node_title, "电功率");
}

// Each refusal has to come before the first statement that writes, which the row count of 0 at the
// end confirms for all the cases together.
TEST_F(LearningStore, RefusalsOfTheWrites) {
  // A second seeded class supplies a student who exists but belongs elsewhere, so the refusal is
  // about membership and not about an unknown ID.
  const LearningRows other = testing::SeedLearningRows(pool(), 1);
  struct Case {
    const char* name;
    LearningStateUpsert in;
    std::string error;
  };
  std::vector<Case> cases = {
      {"status", State(rows_.students[0], rows_.sections[0], "Learning"),
       "invalid learning status"},
      {"node", State(rows_.students[0], rows_.sections[0], "learning"), "invalid learning node"},
      {"student of another class", State(other.students[0], rows_.sections[0], "learning"),
       "student not in class"},
  };
  // State always sets "section", so the bad node type is patched in afterwards. The status case
  // needs no patch: "Learning" fails because case is not folded.
  cases[1].in.node_type = "chapter";
  for (const Case& c : cases) {
    try {
      UpsertStudentLearningState(store(), c.in);
      // Records the failure and goes on, so one accepted write does not hide the remaining cases.
      ADD_FAILURE() << c.name;
    } catch (const LearningRefused& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.name;
    }
  }
  LearningStateUpsert missing = State(rows_.students[0], rows_.sections[0], "learning");
  missing.textbook_id = other.textbook + 1000;
  EXPECT_THROW(UpsertStudentLearningState(store(), missing), NotFound);
  EXPECT_EQ(Count("student_learning_states"), 0);
}

// "learning" and "remedial" share rank 2, and a tie takes the new status, so each may replace the
// other. "learning" (2) then "not_started" (1) stays "learning", while "practiced" (3) then
// "mastered" (4) moves up. Without a row there is nothing to compare and the new status is stored.
TEST_F(LearningStore, KeepHigherNeverLowersTheRank) {
  struct Case {
    std::string stored;  // empty: no row
    std::string next;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"mastered", "practiced", "mastered"}, {"remedial", "learning", "learning"},
      {"learning", "remedial", "remedial"},  {"", "practiced", "practiced"},
      {"practiced", "mastered", "mastered"}, {"learning", "not_started", "learning"},
  };
  for (const Case& c : cases) {
    // Clears the row of the case before, which would otherwise act as this case's stored status.
    pool().Exec("DELETE FROM student_learning_states");
    const int64_t s = rows_.students[0];
    if (!c.stored.empty())
      UpsertStudentLearningState(store(), State(s, rows_.sections[0], c.stored));
    LearningStateUpsert in = State(s, rows_.sections[0], c.next);
    in.keep_higher = true;
    EXPECT_EQ(UpsertStudentLearningState(store(), in).status, c.want)
        << c.stored << " then " << c.next;
  }
}

// Both orders must end at "mastered": written first, it outranks the later "learning"; written
// second, it replaces it. Reading the rank and writing in separate steps could let "learning" land
// last, which is why the comparison happens under the row's lock.
TEST_F(LearningStore, TwoWriteBacksAtOnceKeepTheHigherStatus) {
  // The interleaving differs from run to run, so one round would prove little; each starts without
  // a row, which also covers two first inserts meeting.
  for (int round = 0; round < 20; ++round) {
    pool().Exec("DELETE FROM student_learning_states");
    const int64_t s = rows_.students[round % 4];
    auto bump = [&](const std::string& status) {
      LearningStateUpsert in = State(s, rows_.sections[2], status);
      in.keep_higher = true;
      UpsertStudentLearningState(store(), in);
    };
    std::thread a([&] { bump("mastered"); });
    std::thread b([&] { bump("learning"); });
    // Both writes must be finished before the status is read.
    a.join();
    b.join();
    ASSERT_EQ(StoredStatus(s, rows_.sections[2]), "mastered") << "round " << round;
  }
}

// Only the first three students count. The fourth is "mastered" on the first section but inactive,
// so that row must add neither to the counts nor to the rates.
TEST_F(LearningStore, OverviewCountsActiveStudentsOfTheClass) {
  const std::vector<int64_t>& st = rows_.students;
  UpsertStudentLearningState(store(), State(st[0], rows_.sections[0], "mastered"));
  UpsertStudentLearningState(store(), State(st[1], rows_.sections[0], "learning"));
  UpsertStudentLearningState(store(), State(st[2], rows_.sections[1], "remedial"));
  UpsertStudentLearningState(store(), State(st[3], rows_.sections[0], "mastered"));
  pool().Exec("UPDATE org_students SET is_active = false WHERE id = $1", st[3]);

  const ClassLearningOverview o =
      GetClassLearningOverview(store(), rows_.klass, rows_.textbook, std::nullopt);
  EXPECT_EQ(o.node_mode, "section");
  EXPECT_EQ(o.student_count, 3);
  ASSERT_EQ(o.node_count, 3);
  const ClassLearningNodeStat& n0 = o.nodes[0];
  EXPECT_EQ(n0.node_title, "电功率");
  EXPECT_EQ(n0.mastered, 1);
  EXPECT_EQ(n0.learning, 1);
  EXPECT_EQ(n0.not_started, 1);
  EXPECT_EQ(n0.covered_count, 2);
  EXPECT_DOUBLE_EQ(n0.mastery_rate, 1.0 / 3);
  EXPECT_DOUBLE_EQ(n0.coverage_rate, 2.0 / 3);
  EXPECT_EQ(o.nodes[1].remedial, 1);
  EXPECT_EQ(o.nodes[1].not_started, 2);
  // The class rates run over students times nodes, here 3 x 3 = 9. One pair is mastered; three are
  // covered, as "learning" and "remedial" count as covered too.
  EXPECT_DOUBLE_EQ(o.mastery_rate, 1.0 / 9);
  EXPECT_DOUBLE_EQ(o.coverage_rate, 3.0 / 9);
  ASSERT_EQ(o.weak_nodes.size(), 3u);
  // All three nodes fit within the five weakest. The first section has the only mastery rate above
  // 0, so it comes last.
  EXPECT_EQ(o.weak_nodes.back().node_id, rows_.sections[0]);

  // A semester that holds no rows reads every student as not started.
  const int64_t semester = CreateSchoolSemester(store(), "S", std::chrono::system_clock::now(),
                                                std::chrono::system_clock::now(), false)
                               .id;
  EXPECT_EQ(
      GetClassLearningOverview(store(), rows_.klass, rows_.textbook, semester).nodes[0].not_started,
      3);
  EXPECT_THROW(GetClassLearningOverview(store(), rows_.klass + 1000, rows_.textbook, {}), NotFound);
}

// The same input is sent twice, first without a node and then with one, to show that a bump status
// alone changes no state.
TEST_F(LearningStore, EvidenceDefaultsBumpsAndLists) {
  const int64_t s = rows_.students[0];
  LearningEvidenceInput in;
  in.org_class_id = rows_.klass;
  in.org_student_id = s;
  in.evidence_type = " quiz ";
  // A blank title falls back to the trimmed evidence type.
  in.title = "   ";
  in.bump_status = "mastered";  // no node: no state
  const LearningEvidence e = CreateLearningEvidence(store(), in);
  EXPECT_EQ(e.title, "quiz");
  EXPECT_EQ(e.student_name, "学生1");
  EXPECT_EQ(Count("student_learning_states"), 0);

  in.textbook_id = rows_.textbook;
  in.node_type = "section";
  in.node_id = rows_.sections[1];
  in.detail = " 实验课 ";
  in.score = 90;
  CreateLearningEvidence(store(), in);
  EXPECT_EQ(StoredStatus(s, rows_.sections[1]), "mastered");
  pg::Row row = pool().QueryRow(
      "SELECT source, remark, last_evidence_at IS NOT NULL FROM student_learning_states");
  // The bump carries the line along: its trimmed detail becomes the remark and its time the last
  // evidence time.
  EXPECT_EQ(row[0].as<std::string>(), "evidence");
  EXPECT_EQ(row[1].as<std::string>(), "实验课");
  EXPECT_TRUE(row[2].as<bool>());

  // Outside the evidence types, so it is refused and appends no line; the totals below depend on
  // that.
  in.evidence_type = "note";
  EXPECT_THROW(CreateLearningEvidence(store(), in), LearningRefused);
  LearningEvidenceInput other;
  other.org_class_id = rows_.klass;
  other.org_student_id = rows_.students[1];
  other.evidence_type = "other";
  for (int i = 0; i < 3; ++i) CreateLearningEvidence(store(), other);
  // Two quiz lines and three others make 5. Student 0 means the whole class, and the limit of 500
  // is out of range and reads as 50.
  EXPECT_EQ(ListLearningEvidence(store(), rows_.klass, 0, std::nullopt, 500).size(), 5u);
  // Only the second quiz line names a textbook, so one line comes back although the limit allows
  // two.
  EXPECT_EQ(ListLearningEvidence(store(), rows_.klass, 0, rows_.textbook, 2).size(), 1u);
}

}  // namespace
}  // namespace orvella::repository
