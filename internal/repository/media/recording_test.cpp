/*
 * Runs the recording queries against a database: creation, lookups by status, listing order,
 * deletion and the retention list. The fixture makes a lab and a session for each test. Rows come
 * mostly from the repository functions, and plain SQL sets the statuses and ages that those can't
 * produce. In several tests a second session shows that a lookup stays within its own.
 */
#include "internal/repository/media/recording.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/seat.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using std::chrono::hours;
using Clock = std::chrono::system_clock;

class RecordingStore : public testing::StoreSuite {
 protected:
  RecordingStore()
      : StoreSuite(
            {"session_recordings", "sessions", "seats", "labs", "exam_candidates", "exam_tasks"}) {}

  // The lab comes first because NewSession writes lab_ into the session row.
  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = CreateLab(store(), {"物理一室", "", "lab", "", ""}).id;
    session_ = NewSession();
  }
  int64_t NewSession() const {
    return pool()
        .QueryRow("INSERT INTO sessions (lab_id) VALUES ($1) RETURNING id", lab_)[0]
        .as<int64_t>();
  }
  // Returns the seat's ID. A one-digit number is stored padded, so Seat("2") later reads back as
  // "02".
  int64_t Seat(const std::string& no) const {
    return UpsertSeat(store(), lab_, no, "", "").seat.id;
  }
  // Ends a recording as the recorder does, `age` before now.
  static void Finish(int64_t id, const std::string& status, Clock::duration age) {
    // Written straight to the table because CompleteSessionRecording and FailSessionRecording set
    // ended_at to now and couldn't make an old row. The age is cut to whole seconds.
    pool().Exec(
        "UPDATE session_recordings SET status = $2,"
        " ended_at = now() - $3::bigint * interval '1 second' WHERE id = $1",
        id, status, std::chrono::duration_cast<std::chrono::seconds>(age).count());
  }
  static std::vector<int64_t> Ids(const std::vector<SessionRecording>& rows) {
    std::vector<int64_t> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  }

  int64_t lab_ = 0, session_ = 0;
};

TEST_F(RecordingStore, CreatesSeatAndTeacherScreenRows) {
  const int64_t seat = Seat("5");
  // Five seconds of slack, since started_at is filled in by the database, whose clock may lag
  // behind this one.
  const auto before = Clock::now() - std::chrono::seconds(5);
  SessionRecording r = CreateSessionRecordingBound(store(), session_, seat, "top", "s5_top",
                                                   "videos", "rec/1/top.mp4", std::nullopt);
  EXPECT_GT(r.id, 0);
  EXPECT_EQ(r.session_id, session_);
  EXPECT_EQ(r.seat_id, seat);
  EXPECT_EQ(r.seat_no, "");  // not joined
  EXPECT_EQ(r.role, "top");
  EXPECT_EQ(r.stream_name, "s5_top");
  EXPECT_EQ(r.bucket, "videos");
  EXPECT_EQ(r.object_key, "rec/1/top.mp4");
  EXPECT_EQ(r.status, "recording");
  EXPECT_EQ(r.size_bytes, 0);
  EXPECT_EQ(r.error_message, "");
  EXPECT_GT(r.started_at, before);
  EXPECT_FALSE(r.ended_at);
  EXPECT_FALSE(r.exam_candidate_id);

  const int64_t task =
      pool()
          .QueryRow("INSERT INTO exam_tasks (name) VALUES ('期末') RETURNING id")[0]
          .as<int64_t>();
  const int64_t cand =
      pool()
          .QueryRow("INSERT INTO exam_candidates (exam_task_id) VALUES ($1) RETURNING id", task)[0]
          .as<int64_t>();
  r = CreateSessionRecordingBound(store(), session_, seat, "side", "s5_side", "videos", "k2", cand);
  EXPECT_EQ(r.exam_candidate_id, cand);
  r = CreateSessionRecordingBound(store(), session_, seat, "side", "s5_side", "videos", "k3", 0);
  EXPECT_FALSE(r.exam_candidate_id);  // 0 is no candidate

  SessionRecording t =
      CreateTeacherScreenRecording(store(), session_, "teacher", "videos", "t.mp4");
  EXPECT_EQ(t.seat_id, 0);
  EXPECT_EQ(t.role, "teacher_screen");
  EXPECT_EQ(t.status, "recording");
  // seat_id is 0 in the struct but NULL in the table; counting the NULL rows shows that no 0 was
  // stored.
  EXPECT_EQ(pool()
                .QueryRow("SELECT count(*) FROM session_recordings WHERE seat_id IS NULL")[0]
                .as<int64_t>(),
            1);

  // A session that doesn't exist makes the insert fail. Only the throw is pinned down, not the
  // type of the error.
  EXPECT_THROW(CreateSessionRecordingBound(store(), 999999, seat, "top", "", "", "", std::nullopt),
               std::exception);
}

TEST_F(RecordingStore, FindsTheActiveTeacherScreenRecording) {
  EXPECT_FALSE(ActiveTeacherScreenRecording(store(), session_));
  // Both stay open at once, so the lookup must choose b by its higher ID. The two rows added after
  // it, one of another session and one of a seat, are newer still and must not be taken.
  const int64_t a = CreateTeacherScreenRecording(store(), session_, "t", "videos", "a").id;
  const int64_t b = CreateTeacherScreenRecording(store(), session_, "t", "videos", "b").id;
  CreateTeacherScreenRecording(store(), NewSession(), "t", "videos", "other");
  CreateSessionRecordingBound(store(), session_, Seat("1"), "top", "", "", "", std::nullopt);
  EXPECT_EQ(ActiveTeacherScreenRecording(store(), session_)->id, b);
  // Ending b uncovers a, which is still open; ending a as well leaves none.
  Finish(b, "completed", hours(0));
  EXPECT_EQ(ActiveTeacherScreenRecording(store(), session_)->object_key, "a");
  Finish(a, "failed", hours(0));
  EXPECT_FALSE(ActiveTeacherScreenRecording(store(), session_));
}

TEST_F(RecordingStore, TellsAnOpenRecordingOfSeatAndRole) {
  const int64_t seat = Seat("1");
  EXPECT_FALSE(HasOpenSessionRecordingForSeatRole(store(), session_, seat, "top"));
  const int64_t id =
      CreateSessionRecordingBound(store(), session_, seat, "top", "", "", "", std::nullopt).id;
  struct Case {
    const char* status;
    bool open;
  };
  for (const Case& c : {Case{"recording", true}, Case{"completed", true}, Case{"failed", false}}) {
    pool().Exec("UPDATE session_recordings SET status = $2 WHERE id = $1", id, c.status);
    EXPECT_EQ(HasOpenSessionRecordingForSeatRole(store(), session_, seat, "top"), c.open)
        << c.status;
  }
  // The loop left the row 'failed', with which the checks below would be false in any case.
  // 'completed' makes them depend on the role, the seat and the session.
  pool().Exec("UPDATE session_recordings SET status = 'completed' WHERE id = $1", id);
  EXPECT_FALSE(HasOpenSessionRecordingForSeatRole(store(), session_, seat, "side"));
  EXPECT_FALSE(HasOpenSessionRecordingForSeatRole(store(), session_, Seat("2"), "top"));
  EXPECT_FALSE(HasOpenSessionRecordingForSeatRole(store(), NewSession(), seat, "top"));
}

TEST_F(RecordingStore, ListsBySeatNumberThenRoleWithTheTeacherScreenLast) {
  EXPECT_TRUE(ListSessionRecordings(store(), session_).empty());
  // Seat 10 is created before seat 2, and the teacher row is inserted before all other recordings,
  // so neither order of creation can give the expected list by chance.
  const int64_t s10 = Seat("10"), s02 = Seat("2");
  auto add = [&](int64_t seat, const char* role) {
    return CreateSessionRecordingBound(store(), session_, seat, role, "", "", "", std::nullopt).id;
  };
  const int64_t teacher = CreateTeacherScreenRecording(store(), session_, "t", "", "").id;
  const int64_t a = add(s10, "top");
  const int64_t b = add(s02, "top");
  const int64_t c = add(s02, "side");
  const int64_t d = add(s10, "side");
  const int64_t e = add(s02, "side");
  CreateTeacherScreenRecording(store(), NewSession(), "t", "", "");

  const std::vector<SessionRecording> rows = ListSessionRecordings(store(), session_);
  // Seat 02 with side (c and e, by ID) and top (b), then seat 10 with side (d) and top (a), then
  // the teacher row. Without the padding, "10" would come before "2" as text.
  EXPECT_EQ(Ids(rows), (std::vector<int64_t>{c, e, b, d, a, teacher}));
  EXPECT_EQ(rows[0].seat_no, "02");
  EXPECT_EQ(rows[4].seat_no, "10");
  EXPECT_EQ(rows[5].seat_no, "");
  EXPECT_EQ(rows[5].seat_id, 0);

  const SessionRecording got = GetSessionRecording(store(), d);
  EXPECT_EQ(got.seat_no, "10");
  EXPECT_EQ(got.role, "side");
  EXPECT_EQ(GetSessionRecording(store(), teacher).seat_no, "");
  EXPECT_THROW(GetSessionRecording(store(), 999999), NotFound);
}

TEST_F(RecordingStore, DeletesOnceThenReportsNotFound) {
  const int64_t id = CreateTeacherScreenRecording(store(), session_, "t", "", "").id;
  DeleteSessionRecording(store(), id);
  EXPECT_EQ(Count("session_recordings"), 0);
  EXPECT_THROW(DeleteSessionRecording(store(), id), NotFound);
}

TEST_F(RecordingStore, ListsOnlyCompletedRowsEndedBeforeTheCutoff) {
  const int64_t seat = Seat("1");
  // Without an age ended_at stays NULL, even for 'completed'.
  auto add = [&](const char* status, std::optional<Clock::duration> age) {
    const int64_t id =
        CreateSessionRecordingBound(store(), session_, seat, "top", "", "", "k", std::nullopt).id;
    if (age) {
      Finish(id, status, *age);
    } else {
      pool().Exec("UPDATE session_recordings SET status = $2 WHERE id = $1", id, status);
    }
    return id;
  };
  const int64_t old1 = add("completed", hours(24 * 40));
  add("completed", hours(24));     // too young
  add("completed", std::nullopt);  // never ended
  add("failed", hours(24 * 400));  // failed rows stay
  add("recording", std::nullopt);  // still recording
  const int64_t old2 = add("completed", hours(24 * 31));
  const int64_t teacher = CreateTeacherScreenRecording(store(), session_, "t", "", "").id;
  Finish(teacher, "completed", hours(24 * 90));

  const auto cutoff = Clock::now() - hours(24 * 30);
  const std::vector<SessionRecording> rows = ListExpiredSessionRecordings(store(), cutoff);
  // The order is by ID, not by age: the teacher row ended 90 days ago, before the other two, yet
  // comes last. The nearest row, at 31 days, is a whole day past the cutoff, so a small difference
  // between the two clocks doesn't matter.
  EXPECT_EQ(Ids(rows), (std::vector<int64_t>{old1, old2, teacher}));
  EXPECT_EQ(rows[0].object_key, "k");
  EXPECT_TRUE(rows[0].ended_at);
  EXPECT_EQ(rows[2].seat_id, 0);
}

TEST_F(RecordingStore, ListsExpiredRowsInBatchesOfFiveHundredByLowestId) {
  // All 1200 rows are past the cutoff and share one ended_at, since now() is fixed within a
  // statement, so only the ID can order them.
  pool().Exec(
      "INSERT INTO session_recordings (session_id, role, status, ended_at)"
      " SELECT $1, 'top', 'completed', now() - interval '10 days' FROM generate_series(1, 1200)",
      session_);
  const std::vector<SessionRecording> rows =
      ListExpiredSessionRecordings(store(), Clock::now() - hours(24));
  ASSERT_EQ(rows.size(), 500u);
  const int64_t lowest = pool().QueryRow("SELECT min(id) FROM session_recordings")[0].as<int64_t>();
  // The IDs must run on from the lowest without a gap, which shows that the batch is the first 500
  // of the 1200 and not just some 500.
  for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i].id, lowest + static_cast<int64_t>(i));
}

}  // namespace
}  // namespace orvella::repository
