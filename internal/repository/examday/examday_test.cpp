/*
 * Checks the exam-day operations against a real database: who may proctor a group, which sessions
 * count as voided, forced hand-in, retakes, and attaching recordings to submissions. SetUp makes
 * one room, one task and two groups that the tests share, and each test adds its own sessions and
 * rows. Most tests walk one state forward, so their steps depend on the rows inserted before them
 * and cannot be reordered freely.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "internal/repository/examday/practical_exam.h"
#include "internal/repository/examday/proctor_scope.h"
#include "internal/repository/examday/seat_exam.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class ExamDayStore : public testing::StoreSuite {
 protected:
  ExamDayStore()
      : StoreSuite({"session_recordings", "seat_video_sources", "seats", "experiments",
                    "grading_assignments", "exam_task_dispatches", "exam_group_proctors",
                    "exam_slot_group_sessions", "exam_slots", "exam_groups", "exam_tasks",
                    "session_exam_answers", "submission_files", "submissions", "session_events",
                    "session_devices", "sessions", "labs", "users"}) {}

  // The order counts: Group() reads lab_ and task_, so both must be set before the groups are
  // made.
  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = pool().QueryRow("INSERT INTO labs (name) VALUES ('R') RETURNING id")[0].as<int64_t>();
    task_ =
        pool().QueryRow("INSERT INTO exam_tasks (name) VALUES ('T') RETURNING id")[0].as<int64_t>();
    group_a_ = Group();
    group_b_ = Group();
  }
  int64_t Group() const {
    return pool()
        .QueryRow("INSERT INTO exam_groups (exam_task_id, lab_id) VALUES ($1, $2) RETURNING id",
                  task_, lab_)[0]
        .as<int64_t>();
  }
  static int64_t User(const std::string& name) {
    return pool()
        .QueryRow("INSERT INTO users (username, role) VALUES ($1, 'proctor') RETURNING id", name)[0]
        .as<int64_t>();
  }
  // All sessions share the fixture's room, running ones too. Without Map() a session belongs to no
  // slot.
  int64_t Session(const std::string& type = "exam", const std::string& status = "running",
                  const std::string& title = "S") const {
    return pool()
        .QueryRow(
            "INSERT INTO sessions (session_type, status, title, lab_id) VALUES ($1, $2, $3, $4)"
            " RETURNING id",
            type, status, title, lab_)[0]
        .as<int64_t>();
  }
  // Maps the session to a slot of the group.
  void Map(int64_t session, int64_t group) const {
    // The slot's own session column stays empty, so the session reaches its group through the
    // mapping row alone.
    const int64_t slot = pool()
                             .QueryRow(
                                 "INSERT INTO exam_slots (exam_task_id, exam_group_id)"
                                 " VALUES ($1, $2) RETURNING id",
                                 task_, group)[0]
                             .as<int64_t>();
    pool().Exec(
        "INSERT INTO exam_slot_group_sessions (exam_slot_id, exam_group_id, session_id)"
        " VALUES ($1, $2, $3)",
        slot, group, session);
  }
  static std::string Status(const std::string& sql) {
    pg::Result r = pool().Query(sql);
    return r.empty() ? "<none>" : r[0][0].as<std::string>();
  }

  int64_t lab_ = 0, task_ = 0, group_a_ = 0, group_b_ = 0;
};

TEST_F(ExamDayStore, ProctorScopeNeedsMembershipOfTheSessionsGroup) {
  const int64_t s = Session();
  Map(s, group_a_);
  const int64_t u = User("p");
  // No dispatch and no group proctor row yet, so membership fails.
  EXPECT_THROW(GetProctorSessionScope(store(), u, "proctor", s), PermissionDenied);
  // Dispatched to group B, or dispatched to A as another role or without a group: not A's.
  pool().Exec(
      "INSERT INTO exam_task_dispatches (exam_task_id, target_role, user_id, exam_group_id)"
      " VALUES ($1, 'proctor', $2, $3), ($1, 'grader', $2, $4), ($1, 'proctor', $2, NULL)",
      task_, u, group_b_, group_a_);
  // Membership needs the proctor role and the session's own group in the same dispatch. The row
  // for B has the wrong group, the grader row the wrong role, and a NULL group equals nothing.
  EXPECT_THROW(GetProctorSessionScope(store(), u, "proctor", s), PermissionDenied);
  EXPECT_FALSE(UserMayProctorGroup(store(), u, "proctor", task_, group_a_));
  EXPECT_TRUE(UserMayProctorGroup(store(), u, "proctor", task_, group_b_));
  // Listed among A's proctors too: A's sessions are theirs although their dispatch names B.
  pool().Exec(
      "INSERT INTO exam_group_proctors (exam_task_id, exam_group_id, user_id)"
      " VALUES ($1, $2, $3)",
      task_, group_a_, u);
  // Either source of membership is enough, so the new row opens A while the dispatch to B stays as
  // it was.
  EXPECT_EQ(GetProctorSessionScope(store(), u, "proctor", s).group_id, group_a_);
  EXPECT_TRUE(UserProctorsExamGroup(store(), u, task_, group_a_));
  EXPECT_TRUE(UserMayProctorGroup(store(), u, "proctor", task_, group_a_));
  // Another task's assignment does not count.
  const int64_t other_task =
      pool().QueryRow("INSERT INTO exam_tasks (name) VALUES ('U') RETURNING id")[0].as<int64_t>();
  // Both kinds of membership row are looked up by task as well as group, so A's row under the
  // first task gives nothing here.
  EXPECT_FALSE(UserMayProctorGroup(store(), u, "proctor", other_task, group_a_));

  // User 0 has no membership rows. The role lets the call through, yet task and group are still
  // read from the session, so the result is filled in as for a proctor.
  const ProctorSessionScope admin = GetProctorSessionScope(store(), 0, "admin", s);
  EXPECT_EQ(admin.task_id, task_);
  EXPECT_EQ(admin.group_id, group_a_);
  EXPECT_EQ(admin.session_id, s);
  EXPECT_TRUE(UserMayProctorGroup(store(), 0, "exam_staff", task_, group_b_));
  // Without the role grant: membership alone.
  EXPECT_FALSE(UserProctorsExamGroup(store(), 0, task_, group_b_));
  // The session's scope is read before the role is looked at, so even an admin gets NotFound for a
  // session outside any exam.
  EXPECT_THROW(GetProctorSessionScope(store(), 0, "admin", Session("lesson")), NotFound);
}

TEST_F(ExamDayStore, ProctorGroupOfATaskTakesTheDispatchFirst) {
  const int64_t u = User("p");
  // With neither a dispatch nor a group proctor row the lookup yields NULL, which is reported as a
  // refusal and not as group 0.
  EXPECT_THROW(ResolveProctorGroupID(store(), u, task_), PermissionDenied);
  pool().Exec(
      "INSERT INTO exam_group_proctors (exam_task_id, exam_group_id, user_id)"
      " VALUES ($1, $2, $3)",
      task_, group_a_, u);
  // Only the group proctor row exists so far, so the fallback answers.
  EXPECT_EQ(ResolveProctorGroupID(store(), u, task_), group_a_);
  pool().Exec(
      "INSERT INTO exam_task_dispatches (exam_task_id, target_role, user_id, exam_group_id)"
      " VALUES ($1, 'proctor', $2, $3)",
      task_, u, group_b_);
  // Both rows now exist and name different groups; the dispatch wins although it was added later.
  EXPECT_EQ(ResolveProctorGroupID(store(), u, task_), group_b_);
  const int64_t other_task =
      pool().QueryRow("INSERT INTO exam_tasks (name) VALUES ('U') RETURNING id")[0].as<int64_t>();
  EXPECT_THROW(ResolveProctorGroupID(store(), u, other_task), PermissionDenied);
}

TEST_F(ExamDayStore, VoidedSessions) {
  EXPECT_FALSE(IsVoidedExamSession(store(), Session()));
  // Either sign is enough. Here it is the mark inside the title, found at any position, with no
  // event recorded.
  EXPECT_TRUE(IsVoidedExamSession(store(), Session("exam", "finished", "A [已作废重开]")));
  const int64_t s = Session();
  // The other sign: the event alone, with the plain title "S".
  pool().Exec(
      "INSERT INTO session_events (session_id, event_type) VALUES ($1, 'exam_voided_reopen')", s);
  EXPECT_TRUE(IsVoidedExamSession(store(), s));
  // A missing session is an error, so callers cannot mistake it for one that was not voided.
  EXPECT_THROW(IsVoidedExamSession(store(), 999999), NotFound);
}

TEST_F(ExamDayStore, ForceFinishSeatExamLeavesReviewedAndVoidedWorkAlone) {
  const int64_t s = Session();
  // Terminal A starts without a submission; B and C get one whose status must survive the forced
  // finish.
  pool().Exec(
      "INSERT INTO session_devices (session_id, device_id, seat_no) VALUES"
      " ($1, 'A', '01'), ($1, 'B', '02'), ($1, 'C', '03')",
      s);
  pool().Exec(
      "INSERT INTO submissions (session_id, device_id, status) VALUES"
      " ($1, 'B', 'reviewed'), ($1, 'C', 'voided')",
      s);
  for (const char* d : {"A", "B", "C"}) ForceFinishSeatExam(store(), s, d);
  EXPECT_EQ(Status("SELECT status FROM submissions WHERE device_id = 'A'"), "submitted");
  // A's submission was made by the call, with the seat number taken from the terminal's row.
  EXPECT_EQ(Status("SELECT seat_no FROM submissions WHERE device_id = 'A'"), "01");
  EXPECT_EQ(Status("SELECT status FROM submissions WHERE device_id = 'B'"), "reviewed");
  EXPECT_EQ(Status("SELECT status FROM submissions WHERE device_id = 'C'"), "voided");
  // Two were there before and only A's was added.
  EXPECT_EQ(Count("submissions"), 3);
  // The terminal rows of all three are closed, even where the submission kept its status.
  EXPECT_EQ(Status("SELECT count(*)::text FROM session_devices WHERE status = 'submitted'"), "3");

  EXPECT_THROW(ForceFinishSeatExam(store(), s, ""), SeatExamRefused);
  EXPECT_THROW(ForceFinishSeatExam(store(), s, "Z"), SeatDeviceNotFound);
  // The two failed calls above left no submission behind.
  EXPECT_EQ(Count("submissions"), 3);
}

TEST_F(ExamDayStore, RetakeTakesTheTerminalsRowBeforeTheSeatNumber) {
  const int64_t s = Session();
  pool().Exec(
      "INSERT INTO session_devices (session_id, device_id, seat_no) VALUES"
      " ($1, 'A', '01'), ($1, 'B', '02')",
      s);
  const int64_t sub =
      pool()
          .QueryRow(
              "INSERT INTO submissions (session_id, device_id, status, review_comment)"
              " VALUES ($1, 'A', 'voided', 'x') RETURNING id",
              s)[0]
          .as<int64_t>();
  (void)sub;
  // Seat number and terminal disagree on purpose: terminal A sits at 01, while 02 belongs to B.
  // A's submission is the one that goes.
  const SeatExamRetakeResult r = AllowSeatExamRetake(store(), s, "02", "A", 0);
  EXPECT_EQ(r.device_id, "A");
  EXPECT_EQ(r.seat_no, "02");          // the number given is reported
  EXPECT_EQ(r.voided_submissions, 1);  // already voided counts
  EXPECT_EQ(r.voided_answers, 0);
  EXPECT_TRUE(r.cleared_device);
  EXPECT_EQ(Count("submissions"), 0);
  EXPECT_EQ(Status("SELECT status FROM session_devices WHERE device_id = 'B'"), "idle");

  EXPECT_THROW(AllowSeatExamRetake(store(), 0, "01", "", 0), SeatExamRefused);
  // Blanks count as empty, and with neither a seat number nor a terminal there is nothing to look
  // up.
  EXPECT_THROW(AllowSeatExamRetake(store(), s, " ", " ", 0), SeatExamRefused);
  EXPECT_THROW(AllowSeatExamRetake(store(), s, "09", "", 0), NotFound);
  EXPECT_THROW(AllowSeatExamRetake(store(), Session("lesson"), "01", "", 0), NotFound);
  // The lesson above had no seat rows and gave NotFound. This one has a matching row and gets the
  // refusal instead, so the seat is looked up before the session's type is judged.
  const int64_t lesson = Session("lesson");
  pool().Exec("INSERT INTO session_devices (session_id, device_id, seat_no) VALUES ($1, 'A', '01')",
              lesson);
  // Caught by hand because the text is checked too; FAIL() covers a call that throws nothing.
  try {
    AllowSeatExamRetake(store(), lesson, "01", "", 0);
    FAIL();
  } catch (const SeatExamRefused& e) {
    EXPECT_STREQ(e.what(), "not an exam session");
  }
}

TEST_F(ExamDayStore, PackagingDoesNothingOutsideAPracticalExam) {
  EXPECT_EQ(PackagePracticalExamSubmissions(store(), Session()), 0);
  EXPECT_EQ(PackagePracticalExamSubmissions(store(), Session("lesson")), 0);
  // The failed session read comes out as the packaging error, not as NotFound.
  EXPECT_THROW(PackagePracticalExamSubmissions(store(), 999999), PracticalPackagingFailed);
}

TEST_F(ExamDayStore, MergeAttachesEachEnabledCameraOnce) {
  const int64_t exp =
      pool().QueryRow("INSERT INTO experiments (name) VALUES ('E') RETURNING id")[0].as<int64_t>();
  const int64_t s = Session();
  // Without an experiment the merge stops before it looks at any camera.
  pool().Exec("UPDATE sessions SET experiment_id = $2 WHERE id = $1", s, exp);
  const int64_t seat = pool()
                           .QueryRow(
                               "INSERT INTO seats (lab_id, seat_no) VALUES ($1, '07')"
                               " RETURNING id",
                               lab_)[0]
                           .as<int64_t>();
  // "top" and "side" enabled, "front" disabled; top recorded twice (the newer wins), side still
  // recording, front completed but without an enabled source.
  pool().Exec(
      "INSERT INTO seat_video_sources (seat_id, role, source_type, enabled) VALUES"
      " ($1, 'top', 'usb', true), ($1, 'side', 'usb', true), ($1, 'front', 'usb', false)",
      seat);
  // Newer means the higher ID, so new.mp4 must be inserted after old.mp4.
  pool().Exec(
      "INSERT INTO session_recordings (session_id, seat_id, role, bucket, object_key,"
      " status, size_bytes) VALUES"
      " ($1, $2, 'top', 'b', 'old.mp4', 'completed', 1),"
      " ($1, $2, 'top', 'b', 'new.mp4', 'completed', 2),"
      " ($1, $2, 'side', 'b', 'side.mp4', 'recording', 0),"
      " ($1, $2, 'front', 'b', 'front.mp4', 'completed', 3)",
      s, seat);
  // The second call finds the file role already present on the same submission, so it attaches
  // nothing.
  EXPECT_EQ(MergeSubmissionRecordingsBySeat(store(), s, seat, "07", ""), 1);
  EXPECT_EQ(MergeSubmissionRecordingsBySeat(store(), s, seat, "07", ""), 0);
  pg::Result files = pool().Query(
      "SELECT f.file_role, f.object_key, sub.device_id FROM submission_files f"
      " JOIN submissions sub ON sub.id = f.submission_id");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0][0].as<std::string>(), "video_main");
  EXPECT_EQ(files[0][1].as<std::string>(), "new.mp4");
  // No terminal was given, so the submission carries a placeholder built from the seat number.
  EXPECT_EQ(files[0][2].as<std::string>(), "live-seat:07");

  // A session that does not record merges nothing.
  pool().Exec("DELETE FROM submission_files");
  pool().Exec("UPDATE sessions SET recording_enabled = false WHERE id = $1", s);
  EXPECT_EQ(MergeSubmissionRecordingsBySeat(store(), s, seat, "07", ""), 0);
}

}  // namespace
}  // namespace orvella::repository
