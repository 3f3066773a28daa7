// The stored score summaries and the analytics cache of exam tasks marked for a refresh, and the
// two reads of the score report.
#include "internal/repository/examresults/score_summary.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/repository/examresults/score_report_reads.h"
#include "platform/pg/errors.h"
#include "tests/harness/exam_schedule_rows.h"
#include "tests/harness/failing_writes.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// Fixture for the rebuild, the pending list, the report cache and the score report reads. Its
// helpers build a marked task, sessions linked to slots, and marked sheets; Rows and Pending then
// read back what a rebuild left.
class ExamScoreSummaryStore : public testing::StoreSuite {
 protected:
  ExamScoreSummaryStore()
      : StoreSuite({"exam_task_analytics_cache", "exam_score_summary", "exam_checkins",
                    "exam_candidates", "exam_slots", "exam_groups", "exam_tasks",
                    "session_exam_answers", "submissions", "sessions", "seats", "labs",
                    "experiments", "question_banks"}) {}

  // The mark is set by a separate UPDATE after seeding, so a test that needs an unmarked task
  // calls SeedExamTask directly.
  int64_t PendingTask() {
    const int64_t t = testing::SeedExamTask(pool(), "finished");
    pool().Exec("UPDATE exam_tasks SET summary_refresh_pending = TRUE WHERE id = $1", t);
    return t;
  }
  // A slot of the group holding a finished exam session of the room with the session's grade and
  // class.
  int64_t SlotSession(int64_t task, int64_t group, int slot_no, std::optional<int64_t> experiment,
                      const std::string& grade, const std::string& class_name,
                      int64_t* slot = nullptr) {
    const int64_t sl = testing::SeedExamSlot(pool(), task, group, slot_no);
    // INSERT ... SELECT takes the room from the group, so the session and its group cannot end up
    // in different rooms.
    const int64_t s =
        pool()
            .QueryRow(
                "INSERT INTO sessions (lab_id, title, status, session_type, experiment_id,"
                " grade, class_name) SELECT lab_id, '场次', 'finished', 'exam', $2, $3, $4"
                " FROM exam_groups WHERE id = $1 RETURNING id",
                group, experiment, grade, class_name)[0]
            .as<int64_t>();
    // The rebuild finds sessions only through exam_slots.session_id; without this link the
    // session's sheets would not be counted.
    pool().Exec("UPDATE exam_slots SET session_id = $2 WHERE id = $1", sl, s);
    // Only callers that plan candidates for the slot need its id; the others leave the pointer
    // null.
    if (slot != nullptr) *slot = sl;
    return s;
  }
  // A handed-in sheet of the seat and the terminal's submission with the score (none: unmarked).
  void Marked(int64_t session, int64_t lab, const std::string& seat, std::optional<int> score) {
    // The device id is built here in SQL and below in C++, and the two must agree: the rebuild
    // joins a sheet to its score by session and device. A seat number missing from the room
    // inserts no sheet at all.
    pool().Exec(
        "INSERT INTO session_exam_answers (session_id, seat_id, device_id, status, submitted_at)"
        " SELECT $1, id, 'dev-' || seat_no, 'submitted', now() FROM seats"
        " WHERE lab_id = $2 AND seat_no = $3",
        session, lab, seat);
    // Without a score the submission row is still written, with NULL. That covers a sheet that has
    // a submission but no mark.
    pool().Exec(
        "INSERT INTO submissions (session_id, device_id, seat_no, status, score)"
        " VALUES ($1, $2, $3, 'reviewed', $4)",
        session, "dev-" + seat, seat, score);
  }
  bool Pending(int64_t task) {
    return pool()
        .QueryRow("SELECT summary_refresh_pending FROM exam_tasks WHERE id = $1", task)[0]
        .as<bool>();
  }
  // The task's rows as "subject|grade|class|students|scored|avg|max|min|pass|line".
  std::vector<std::string> Rows(int64_t task) {
    // concat_ws drops NULL arguments, which would shift the later fields, so the three score
    // columns fall back to "-". Empty strings are kept: the semester comes last and is empty in
    // these rows, hence the closing bar in the expected texts.
    std::vector<std::string> out;
    // The "C" collation sorts by bytes, so the order does not depend on the database's locale. In
    // UTF-8 "初三" sorts before "初二", which is why the expected rows list it first.
    for (const pg::Row& r : pool().Query(
             "SELECT concat_ws('|', subject, grade, class_name, student_count, submitted_count,"
             " COALESCE(avg_score::text, '-'), COALESCE(max_score::text, '-'),"
             " COALESCE(min_score::text, '-'), pass_count, pass_line, semester_name)"
             " FROM exam_score_summary WHERE exam_task_id = $1"
             " ORDER BY subject COLLATE \"C\", grade COLLATE \"C\", class_name COLLATE \"C\"",
             task)) {
      out.push_back(r[0].as<std::string>());
    }
    return out;
  }
  // Only the class and student count are given; the rest is left to the column defaults. No
  // session or candidate here uses the class "旧", so finding it means the old row survived.
  void OldRow(int64_t task) {
    pool().Exec(
        "INSERT INTO exam_score_summary (exam_task_id, class_name, student_count)"
        " VALUES ($1, '旧', 9)",
        task);
  }
};

// Two slots of one room reuse the seat numbers: each sheet counts once, with the candidate of its
// own slot; the class and grade fall back to the session's, then to "未填写" and "".
TEST_F(ExamScoreSummaryStore, RebuildGroupsEachSheetOnceByItsOwnSlotsCandidate) {
  const int64_t task = PendingTask();
  const int64_t lab = testing::SeedExamLab(pool(), 3);
  const int64_t group = testing::SeedExamGroup(pool(), task, "一组", lab);
  const int64_t exp =
      pool()
          .QueryRow(
              "INSERT INTO experiments (name, subject) VALUES ('滴定', '化学') RETURNING id")[0]
          .as<int64_t>();
  int64_t slot1 = 0, slot2 = 0;
  // The first session has a grade but no class and the second a class but no grade, so each
  // fallback shows up in a different result row.
  const int64_t s1 = SlotSession(task, group, 1, exp, "初三", "", &slot1);
  const int64_t s2 = SlotSession(task, group, 2, exp, "", "实验班", &slot2);
  const auto cand = [&](const char* name, const char* seat, int64_t slot, const char* cls,
                        const char* grade) {
    // The student number is derived from the name, so candidates with different names get
    // different numbers.
    testing::SeedExamCandidate(pool(), task, group,
                               {.student_no = std::string("S-") + name,
                                .seat_no = seat,
                                .class_name = cls,
                                .grade = grade,
                                .slot = slot,
                                .name = name});
  };
  // 甲 and 乙 share seat 01 and a class but sit in different slots. The shared class puts sheets
  // from two sessions into one result row.
  cand("甲", "01", slot1, "一班", "初二");
  cand("乙", "01", slot2, "一班", "初二");
  cand("丙", "02", slot1, "二班", "");
  cand("丁", "03", slot1, "一班", "初二");
  // 80, 61 and the unmarked sheet land in the row for "初二" and "一班": three students, two scores,
  // average (80 + 61) / 2 = 70.50.
  Marked(s1, lab, "01", 80);
  Marked(s1, lab, "02", 60);            // exactly the pass line
  Marked(s1, lab, "03", std::nullopt);  // a candidate, but unmarked
  Marked(s2, lab, "01", 61);
  Marked(s2, lab, "02", 59);  // nobody planned there in slot 2
  pool().Exec(
      "INSERT INTO session_exam_answers (session_id, seat_id, device_id, status)"
      " SELECT $1, id, 'dev-x', 'draft' FROM seats WHERE lab_id = $2 AND seat_no = '03'",
      s2, lab);  // not handed in
  // Both tasks start with an old row, so the test can tell a delete limited to one task from one
  // that empties the table.
  OldRow(task);
  const int64_t other = testing::SeedExamTask(pool(), "finished");
  OldRow(other);

  RebuildExamScoreSummary(store(), task);

  // The first row is the 59 at the unplanned seat: no candidate, so 0 students but 1 scored sheet,
  // with the session's class and an empty grade. In the second, 丙 has no grade and takes the
  // session's "初三", and a score of 60 counts as a pass.
  EXPECT_EQ(Rows(task), (std::vector<std::string>{
                            "化学||实验班|0|1|59.00|59|59|0|60|",
                            "化学|初三|二班|1|1|60.00|60|60|1|60|",
                            "化学|初二|一班|3|2|70.50|80|61|2|60|",
                        }));
  EXPECT_FALSE(Pending(task));
  EXPECT_EQ(Rows(other).size(), 1u) << "another task's rows stay";
}

// The slot has a session but nobody handed in a sheet. The grouped insert then yields no row, not
// a row of zeros, while the delete and the clearing of the mark still take effect.
TEST_F(ExamScoreSummaryStore, TaskWithoutSheetsLosesItsRowsAndItsMark) {
  const int64_t lab = testing::SeedExamLab(pool(), 1);
  const int64_t task = PendingTask();
  const int64_t group = testing::SeedExamGroup(pool(), task, "一组", lab);
  SlotSession(task, group, 1, std::nullopt, "", "");
  OldRow(task);
  RebuildExamScoreSummary(store(), task);
  EXPECT_TRUE(Rows(task).empty());
  EXPECT_FALSE(Pending(task));
}

// The delete, the insert and the clearing of the mark are one: a failing last step leaves the
// previous rows and the mark as they were.
TEST_F(ExamScoreSummaryStore, FailedRebuildKeepsThePreviousRowsAndTheMark) {
  const int64_t lab = testing::SeedExamLab(pool(), 1);
  const int64_t task = PendingTask();
  const int64_t group = testing::SeedExamGroup(pool(), task, "一组", lab);
  const int64_t s = SlotSession(task, group, 1, std::nullopt, "", "");
  Marked(s, lab, "01", 90);
  OldRow(task);
  {
    // The trigger condition matches only an update that changes the mark, which is the last
    // statement of the rebuild. The delete and the insert have already run by then, so the
    // rollback has something to undo.
    testing::FailingWrites fail(
        pool(), "exam_tasks", "UPDATE",
        "NEW.summary_refresh_pending IS DISTINCT FROM OLD.summary_refresh_pending");
    EXPECT_THROW(RebuildExamScoreSummary(store(), task), pg::SqlError);
  }
  // This is the row from OldRow with its defaults; the new row for the score of 90 must not be
  // there.
  EXPECT_EQ(Rows(task), (std::vector<std::string>{"||旧|9|0|-|-|-|0|60|"}));
  EXPECT_TRUE(Pending(task));

  // The block above has ended and taken the failing write with it, so the same call now succeeds.
  RebuildExamScoreSummary(store(), task);
  // Neither a candidate nor the session supplies a class, so the last fallback "未填写" applies. The
  // sheet counts as scored but adds no student.
  EXPECT_EQ(Rows(task), (std::vector<std::string>{"||未填写|0|1|90.00|90|90|1|60|"}));
}

TEST_F(ExamScoreSummaryStore, PendingTasksLowestFirstWithinTheLimit) {
  std::vector<int64_t> pending;
  for (int i = 0; i < 7; ++i) {
    // An unmarked task goes in before each marked one, so a read that ignored the mark would
    // return the wrong ids.
    testing::SeedExamTask(pool(), "finished");  // not marked
    pending.push_back(PendingTask());
  }
  const std::vector<int64_t> first5(pending.begin(), pending.begin() + 5);
  struct Case {
    int limit;
    std::vector<int64_t> want;
  };
  // Seven tasks wait. Limits 0 and -1 fall back to the default of five, and 10 is more than there
  // are, so all seven come back.
  for (const Case& c : {Case{5, first5}, Case{0, first5}, Case{-1, first5}, Case{10, pending},
                        Case{2, {pending[0], pending[1]}}}) {
    EXPECT_EQ(ListPendingSummaryExamTaskIDs(store(), c.limit), c.want) << c.limit;
  }
}

TEST_F(ExamScoreSummaryStore, AnalyticsCacheOneRowPerTaskReplaced) {
  const int64_t task = testing::SeedExamTask(pool(), "finished");
  UpsertExamTaskAnalyticsCache(store(), task, R"({"scope":"exam_task","n":1})");
  // Backdates the row by a day. Otherwise the first write alone would satisfy the one-hour check,
  // even if the second left the time untouched.
  pool().Exec("UPDATE exam_task_analytics_cache SET refreshed_at = now() - interval '1 day'");
  UpsertExamTaskAnalyticsCache(store(), task, R"({"scope":"exam_task","n":2})");
  // The count of 1 shows that the second write added no row, so max() simply returns that row's
  // text.
  const pg::Row r = pool().QueryRow(
      "SELECT count(*), max(report_json::text), bool_and(refreshed_at > now() - interval '1 hour')"
      " FROM exam_task_analytics_cache WHERE exam_task_id = $1",
      task);
  EXPECT_EQ(r[0].as<int64_t>(), 1);
  EXPECT_EQ(r[1].as<std::string>(), R"({"scope":"exam_task","n":2})");
  EXPECT_TRUE(r[2].as<bool>());
}

TEST_F(ExamScoreSummaryStore, ScoreReportReadsOfPapersAndStartTimes) {
  // pass_score is left out of the insert to exercise the fallback checked below.
  const int64_t bank = pool()
                           .QueryRow(
                               "INSERT INTO question_banks (name, paper_no, subject, total_score)"
                               " VALUES ('甲卷', 'A-1', '化学', 100) RETURNING id")[0]
                           .as<int64_t>();
  const QuestionBank b = GetQuestionBankMeta(store(), bank);
  EXPECT_EQ(b.name, "甲卷");
  EXPECT_EQ(b.paper_no, "A-1");
  EXPECT_EQ(b.subject, "化学");
  EXPECT_EQ(b.pass_score, 60) << "an unset pass score reads as 60";
  EXPECT_EQ(b.total_score, 100);
  // Only one bank was inserted, so the next id does not exist.
  EXPECT_THROW(GetQuestionBankMeta(store(), bank + 1), pg::NoRows);

  const int64_t lab = testing::SeedExamLab(pool(), 1);
  const int64_t started =
      pool()
          .QueryRow(
              "INSERT INTO sessions (lab_id, title, status, session_type, started_at)"
              " VALUES ($1, 'a', 'finished', 'exam', '2026-05-01T08:00:00Z') RETURNING id",
              lab)[0]
          .as<int64_t>();
  // This session has no started_at, unlike the one above: it must appear in the map with an empty
  // time.
  const int64_t never = pool()
                            .QueryRow(
                                "INSERT INTO sessions (lab_id, title, status, session_type)"
                                " VALUES ($1, 'b', 'pending', 'exam') RETURNING id",
                                lab)[0]
                            .as<int64_t>();
  // The third id belongs to no session and must be missing from the map, which leaves two entries.
  const auto m = ListSessionStartedAt(store(), {started, never, never + 100});
  ASSERT_EQ(m.size(), 2u);
  // 1777622400 is 2026-05-01T08:00:00Z in seconds since the Unix epoch, the time inserted above.
  EXPECT_EQ(m.at(started), std::chrono::system_clock::time_point(std::chrono::seconds(1777622400)));
  EXPECT_EQ(m.at(never), std::nullopt);
  EXPECT_TRUE(ListSessionStartedAt(store(), {}).empty());
}

}  // namespace
}  // namespace orvella::repository
