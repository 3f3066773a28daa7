/*
 * Checks the practice functions of a session against a real database. One test walks the paper and
 * start-time columns through choose, start, choose again and clear; the other fills four tables
 * with work in different states, counts it, clears it and counts again. The rows are inserted by
 * SQL, so that each column the clearing must reset begins with a known value.
 */
#include "internal/repository/answersheets/session_extras.h"

#include <gtest/gtest.h>

#include "internal/repository/sessions/session.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// Names every table the tests fill, including those reached only through the clearing, such as the
// terminals' rows.
class PracticeStore : public testing::StoreSuite {
 protected:
  PracticeStore()
      : StoreSuite({"session_exam_answers", "submission_files", "submissions", "session_devices",
                    "sessions", "labs", "question_banks"}) {}

  // The session starts without a paper, which the first check of PaperColumns relies on.
  void SetUp() override {
    StoreSuite::SetUp();
    const int64_t lab =
        pool().QueryRow("INSERT INTO labs (name) VALUES ('R') RETURNING id")[0].as<int64_t>();
    session_ = pool()
                   .QueryRow(
                       "INSERT INTO sessions (lab_id, status) VALUES ($1, 'running')"
                       " RETURNING id",
                       lab)[0]
                   .as<int64_t>();
    bank_ = pool()
                .QueryRow("INSERT INTO question_banks (name) VALUES ('练习') RETURNING id")[0]
                .as<int64_t>();
  }
  // Binds the fixture's session as $1, so the SQL passed in must use that one parameter and return
  // a single integer.
  int64_t Scalar(const std::string& sql) const {
    return pool().QueryRow(sql, session_)[0].as<int64_t>();
  }

  int64_t session_ = 0;
  int64_t bank_ = 0;
};

// The order of the steps matters: each check starts from the state that the previous call left in
// the same session row.
TEST_F(PracticeStore, PaperColumns) {
  // The session exists but has no paper yet, so this NotFound comes from the start's condition and
  // not from a missing row.
  EXPECT_THROW(MarkClassroomPracticeStarted(store(), session_), NotFound);
  Session s = SelectClassroomPracticePaper(store(), session_, bank_);
  EXPECT_EQ(s.question_bank_id, bank_);
  EXPECT_FALSE(s.classroom_practice_started_at);
  s = MarkClassroomPracticeStarted(store(), session_);
  EXPECT_TRUE(s.classroom_practice_started_at);
  // Choosing again clears the start: chosen, not started.
  s = SelectClassroomPracticePaper(store(), session_, bank_);
  EXPECT_FALSE(s.classroom_practice_started_at);
  s = ClearClassroomPractice(store(), session_);
  EXPECT_FALSE(s.question_bank_id);
  // Clearing removed the paper, so a start is refused again just as it was at the beginning.
  EXPECT_THROW(MarkClassroomPracticeStarted(store(), session_), NotFound);
  EXPECT_THROW(SelectClassroomPracticePaper(store(), session_ + 100, bank_), NotFound);
  EXPECT_THROW(ClearClassroomPractice(store(), session_ + 100), NotFound);
}

TEST_F(PracticeStore, CountsAndClearing) {
  // One draft and one submitted sheet: the count of submitted sheets must give 1, while the
  // artifact count takes both and gives 2.
  pool().Exec(
      "INSERT INTO session_exam_answers (session_id, seat_id, status) VALUES"
      " ($1, 1, 'draft'), ($1, 2, 'submitted')",
      session_);
  // The first submission has a non-default value in every column checked after the clearing; the
  // second is already in the reset state and must come through unchanged.
  pool().Exec(
      "INSERT INTO submissions (session_id, device_id, seat_no, status, submitted_at, score,"
      " review_comment, grading_status, grading_round, omr_status, ai_grading_status) VALUES"
      " ($1, 'd1', '01', 'submitted', now(), 9, 'ok', 'done', 2, 'done', 'done'),"
      " ($1, 'd2', '02', 'uploading', NULL, NULL, '', 'pending', 0, 'none', 'none')",
      session_);
  // The file hangs on d1's submission, so the file count has to reach the session through the
  // submission's row.
  pool().Exec(
      "INSERT INTO submission_files (submission_id, file_role, object_key)"
      " SELECT id, 'answer_card', 'k' FROM submissions WHERE device_id = 'd1'");
  pool().Exec(
      "INSERT INTO session_devices (session_id, device_id, status) VALUES"
      " ($1, 'd1', 'submitted'), ($1, 'd2', 'running')",
      session_);

  EXPECT_EQ(CountSubmittedSessionExamAnswers(store(), session_), 1);
  ClassroomPracticeArtifacts c = CountClassroomPracticeArtifacts(store(), session_);
  EXPECT_EQ(c.answers, 2);
  EXPECT_EQ(c.submissions, 1);  // the uploading one counts nowhere
  EXPECT_EQ(c.files, 1);

  ClearClassroomPracticeArtifacts(store(), session_);
  c = CountClassroomPracticeArtifacts(store(), session_);
  EXPECT_EQ(c.Total(), 0);
  // Expecting 2 proves two things at once: d1's submission was reset in every listed column, and
  // neither submission was deleted.
  EXPECT_EQ(Scalar("SELECT count(*) FROM submissions WHERE session_id = $1 AND status = 'uploading'"
                   " AND submitted_at IS NULL AND score IS NULL AND review_comment = ''"
                   " AND grading_status = 'pending' AND grading_round = 0 AND omr_status = 'none'"
                   " AND ai_grading_status = 'none'"),
            2);
  EXPECT_EQ(Scalar("SELECT count(*) FROM session_devices WHERE session_id = $1"
                   " AND status = 'running'"),
            2);
  // Nothing is left to delete, and a repeated clearing reports 0 instead of failing.
  EXPECT_EQ(ClearSessionExamAnswers(store(), session_), 0);
}

}  // namespace
}  // namespace orvella::repository
