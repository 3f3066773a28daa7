/*
 * Runs the seat camera functions against database rows that the tests write through repository
 * calls or plain SQL. SeatCameraStore prepares one room with one seat and can add experiments;
 * RecordingTargetStore builds on it with sessions, seats with cameras and exam rows. The first
 * three tests cover readiness and room validation, the later ones stream selection, attaching and
 * merging. An experiment stored without a requirements document is expected to require top and
 * side, in that order, and several expected counts depend on this.
 */
#include "internal/repository/media/seat_camera.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "internal/repository/examplanning/session_roster.h"
#include "internal/repository/exams/seat_occupancy.h"
#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/labs/video_source.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using Roles = std::vector<std::string>;

// Holds the room and seat that the tests share. Tests that need more seats add them to the same
// room, so counts over the room must take this first seat into account.
class SeatCameraStore : public testing::StoreSuite {
 protected:
  // Names the tables the tests write to, with dependent rows first: submission_files before
  // submissions, seats before labs. Keep a new table ahead of those its rows point to.
  SeatCameraStore()
      : StoreSuite({"submission_files", "submissions", "session_recordings", "session_devices",
                    "exam_checkins", "exam_candidates", "exam_slots", "exam_groups", "exam_tasks",
                    "sessions", "seat_video_sources", "client_devices", "seats", "labs",
                    "experiments"}) {}

  void SetUp() override {
    // The base set-up comes first, and the rows below are created after it. The seat also needs
    // the ID of the room made just before it.
    StoreSuite::SetUp();
    lab_ = CreateLab(store(), {"生物一室", "", "lab", "", ""}).id;
    // The number is given as "3" but read back as "03", which is the form the expectations use.
    seat_ = UpsertSeat(store(), lab_, "3", "", "").seat.id;
  }
  // An experiment with the stored requirements document (NULL when empty).
  static int64_t Experiment(const std::string& req, bool eyepiece = false) {
    // NULLIF is applied before the cast, because empty text is not valid JSON and casting it would
    // fail the insert.
    return pool()
        .QueryRow(
            "INSERT INTO experiments (name, camera_requirements_json, eyepiece_enabled)"
            " VALUES ('e', NULLIF($1, '')::jsonb, $2) RETURNING id",
            req, eyepiece)[0]
        .as<int64_t>();
  }

  int64_t lab_ = 0, seat_ = 0;
};

// The four sources cover different outcomes: top is usable, side is disabled, front is enabled but
// not configured, and microscope is usable but not required by default.
TEST_F(SeatCameraStore, CountsRequiredRolesWithUsableSources) {
  UpsertSeatVideoSource(store(), seat_, "top", "rtsp", "rtsp://h/top", "", "server", true);
  UpsertSeatVideoSource(store(), seat_, "side", "usb", "", "k", "terminal", false);
  UpsertSeatVideoSource(store(), seat_, "front", "usb", "", "", "terminal", true);  // invalid
  UpsertSeatVideoSource(store(), seat_, "microscope", "usb", "", "m", "terminal", true);

  // Top counts and the disabled side does not, which gives 1 of 2. The usable microscope must not
  // raise the count, because this experiment does not ask for it.
  SeatCameraReadiness r = GetSeatCameraReadiness(store(), seat_, Experiment(""));
  EXPECT_EQ(r.seat_id, seat_);
  EXPECT_EQ(r.seat_no, "03");
  EXPECT_EQ(r.device_id, "");
  EXPECT_EQ(r.required, 2);
  EXPECT_EQ(r.configured, 1);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(r.missing_roles, (Roles{"side"}));

  // The stored document replaces the default roles, so the disabled side no longer matters.
  // Microscope and top count and front fails the configuration check, giving 2 of 3.
  r = GetSeatCameraReadiness(store(), seat_,
                             Experiment(R"({"required":["microscope","front","top"]})"));
  EXPECT_EQ(r.required, 3);
  EXPECT_EQ(r.configured, 2);
  EXPECT_EQ(r.missing_roles, (Roles{"front"}));

  // With top as the single required role the seat is complete, although two of its other sources
  // are unusable.
  r = GetSeatCameraReadiness(store(), seat_, Experiment(R"({"required":["top"]})"));
  EXPECT_TRUE(r.complete);
  EXPECT_TRUE(r.missing_roles.empty());
  EXPECT_EQ(r.configured, 1);
}

TEST_F(SeatCameraStore, NamesAnActiveTerminalAndRefusesUnknownRows) {
  // Both terminals are bound to the same seat, so only their status can decide which one is
  // reported.
  pool().Exec(
      "INSERT INTO client_devices (device_id, seat_id, status) VALUES ('t-old', $1, 'displaced'),"
      " ('t-on', $1, 'active')",
      seat_);
  const int64_t exp = Experiment("");
  SeatCameraReadiness r = GetSeatCameraReadiness(store(), seat_, exp);
  EXPECT_EQ(r.device_id, "t-on");
  // The seat has no sources at all, so this also pins that missing roles follow the order of the
  // requirement.
  EXPECT_EQ(r.missing_roles, (Roles{"top", "side"}));
  // The two refusals come from different lookups, the seat in this call and the experiment in the
  // next, but share one exception type.
  EXPECT_THROW(GetSeatCameraReadiness(store(), 999999, exp), NotFound);
  EXPECT_THROW(GetSeatCameraReadiness(store(), seat_, 999999), NotFound);
}

// Readiness of the room: a seat without sources, a seat with a disabled source, a complete seat
// and an incomplete seat without terminal.
TEST_F(SeatCameraStore, ValidatesTheRoomsSeats) {
  const int64_t s5 = UpsertSeat(store(), lab_, "5", "", "").seat.id;
  const int64_t s7 = UpsertSeat(store(), lab_, "7", "", "").seat.id;
  const int64_t s9 = UpsertSeat(store(), lab_, "9", "", "").seat.id;
  // The terminal on seat 9 is bound but disabled, so that seat counts as having none. This is what
  // separates the session check from the check of the whole room.
  pool().Exec(
      "INSERT INTO client_devices (device_id, seat_id, status) VALUES ('t3', $1, 'active'),"
      " ('t5', $2, 'active'), ('t7', $3, 'active'), ('t9', $4, 'disabled')",
      seat_, s5, s7, s9);
  // Seat 5 gets a disabled top and a usable side, so it should reach 1 of 2 with only top missing.
  UpsertSeatVideoSource(store(), s5, "top", "rtsp", "rtsp://h/top", "", "server", false);
  UpsertSeatVideoSource(store(), s5, "side", "usb", "", "k", "terminal", true);
  for (const char* role : {"top", "side"}) {
    UpsertSeatVideoSource(store(), s7, role, "usb", "", "k", "terminal", true);
  }
  const int64_t exp = Experiment("");

  // The error is caught by hand because its seat list is examined. FAIL() ends the test if the
  // call returns normally.
  try {
    ValidateLabCamerasForSession(store(), lab_, exp);
    FAIL() << "no error";
  } catch (const SeatsNotReadyError& e) {
    EXPECT_STREQ(e.what(), "seats_camera_not_ready");
    // Seat 7 is complete and seat 9 has no active terminal, which leaves seats 3 and 5. The
    // assertion also guards the indexing that follows.
    ASSERT_EQ(e.Seats().size(), 2u);
    EXPECT_EQ(e.Seats()[0].seat_no, "03");
    EXPECT_EQ(e.Seats()[0].device_id, "t3");
    EXPECT_EQ(e.Seats()[0].configured, 0);
    EXPECT_EQ(e.Seats()[0].required, 2);
    EXPECT_EQ(e.Seats()[0].missing_roles, (Roles{"top", "side"}));
    EXPECT_EQ(e.Seats()[1].seat_no, "05");
    EXPECT_EQ(e.Seats()[1].configured, 1);  // the disabled top counts as missing
    EXPECT_EQ(e.Seats()[1].missing_roles, (Roles{"top"}));
  }
  try {
    ValidateLabCamerasForLab(store(), lab_, exp);
    FAIL() << "no error";
  } catch (const SeatsNotReadyError& e) {
    // The room check adds seat 9, making three of the four seats incomplete.
    ASSERT_EQ(e.Seats().size(), 3u);
    EXPECT_EQ(e.Seats()[2].seat_no, "09");
    // A disabled terminal is not named even though its row points to the seat.
    EXPECT_EQ(e.Seats()[2].device_id, "");
  }

  // Only the seat without a terminal is incomplete: the session check passes.
  for (int64_t seat : {seat_, s5}) {
    // Writing the same seat and role again updates the source, so the disabled top of seat 5
    // becomes usable here.
    for (const char* role : {"top", "side"}) {
      UpsertSeatVideoSource(store(), seat, role, "usb", "", "k", "terminal", true);
    }
  }
  EXPECT_NO_THROW(ValidateLabCamerasForSession(store(), lab_, exp));
  // Seat 9 still has no cameras, so the same data passes one check and fails the other.
  EXPECT_THROW(ValidateLabCamerasForLab(store(), lab_, exp), SeatsNotReadyError);
  // No required roles: nothing to miss.
  const int64_t none = Experiment(R"({"required":[]})");
  // Seat 9 remains without cameras, so this passes only because an empty requirement is met by any
  // seat.
  EXPECT_NO_THROW(ValidateLabCamerasForLab(store(), lab_, none));
  EXPECT_THROW(ValidateLabCamerasForSession(store(), lab_, 999999), NotFound);
}

// Adds builders for the rows around a session. They put their sessions, seats and exam groups in
// the room made by the base fixture, which is where the stream listing looks for cameras.
class RecordingTargetStore : public SeatCameraStore {
 protected:
  // The default mode leaves an exam ungated; a test of the seat gate has to pass "practical"
  // together with the type "exam". The experiment stays unset, so a merge test must add one.
  int64_t Session(const std::string& type, const std::string& mode = "experimental") {
    return pool()
        .QueryRow(
            "INSERT INTO sessions (lab_id, session_type, status, runtime_mode)"
            " VALUES ($1, $2, 'running', $3) RETURNING id",
            lab_, type, mode)[0]
        .as<int64_t>();
  }
  // A seat with a server-pulled top camera and a terminal-published side camera.
  int64_t CameraSeat(const std::string& no) {
    const int64_t seat = UpsertSeat(store(), lab_, no, "", "").seat.id;
    // This is the camera that should become a recording target. The side camera below is published
    // by the terminal and must be left out, so each such seat yields exactly one target.
    UpsertSeatVideoSource(store(), seat, "top", "rtsp", "rtsp://cam/" + no, "", "server", true);
    UpsertSeatVideoSource(store(), seat, "side", "usb", "", "k", "terminal", true);
    return seat;
  }
  // An exam task with one slot naming `session`; returns the task and slot IDs.
  std::pair<int64_t, int64_t> ExamSlot(int64_t session) {
    const int64_t task =
        pool().QueryRow("INSERT INTO exam_tasks (name) VALUES ('t') RETURNING id")[0].as<int64_t>();
    const int64_t group = pool()
                              .QueryRow(
                                  "INSERT INTO exam_groups (exam_task_id, lab_id)"
                                  " VALUES ($1, $2) RETURNING id",
                                  task, lab_)[0]
                              .as<int64_t>();
    const int64_t slot = pool()
                             .QueryRow(
                                 "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no,"
                                 " session_id) VALUES ($1, $2, 1, $3) RETURNING id",
                                 task, group, session)[0]
                             .as<int64_t>();
    group_ = group;
    return {task, slot};
  }
  // Seats a candidate by adding the candidate and a check-in that name the same seat number. The
  // seat is given as text and not by ID, so a number that matches no seat in the room can be
  // stored too. Returns the candidate's ID.
  int64_t Seated(int64_t task, int64_t slot, const std::string& seat_no, const std::string& name,
                 const std::string& student_no) {
    const int64_t cand = pool()
                             .QueryRow(
                                 "INSERT INTO exam_candidates (exam_task_id, exam_group_id,"
                                 " exam_slot_id, name, student_no, seat_no)"
                                 " VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
                                 task, group_, slot, name, student_no, seat_no)[0]
                             .as<int64_t>();
    pool().Exec(
        "INSERT INTO exam_checkins (exam_task_id, exam_slot_id, exam_group_id,"
        " exam_candidate_id, seat_no) VALUES ($1, $2, $3, $4, $5)",
        task, slot, group_, cand, seat_no);
    return cand;
  }
  // Set by ExamSlot and read by Seated, so ExamSlot has to run first; until then it is 0 and names
  // no group.
  int64_t group_ = 0;
};

TEST_F(RecordingTargetStore, LessonRecordsTheServerPulledCamerasOfEverySeat) {
  // The seat from the base fixture has no cameras, so the three seats of the room give two
  // targets.
  const int64_t a = CameraSeat("1"), b = CameraSeat("2");
  const int64_t session = Session("lesson");
  std::vector<RecordingStreamTarget> t =
      ListRecordingStreamTargetsForSession(store(), session, false);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].seat_id, a);
  EXPECT_EQ(t[0].role, "top");
  // Without `always_on` the name contains the session, so the same camera gets a different stream
  // name in each session.
  EXPECT_EQ(t[0].stream_name,
            "session_" + std::to_string(session) + "_seat_" + std::to_string(a) + "_top");
  EXPECT_FALSE(t[0].exam_candidate_id);
  EXPECT_EQ(t[1].seat_id, b);
  t = ListRecordingStreamTargetsForSession(store(), session, true);
  // With `always_on` the room takes the place of the session in the name, which therefore stays
  // the same from one session to the next.
  EXPECT_EQ(t[1].stream_name,
            "lab_" + std::to_string(lab_) + "_seat_" + std::to_string(b) + "_top");
  EXPECT_THROW(ListRecordingStreamTargetsForSession(store(), 999999, false), NotFound);
}

TEST_F(RecordingTargetStore, PracticalExamRecordsOnlySeatedSeats) {
  const int64_t a = CameraSeat("1");
  // This seat has cameras but never gets a candidate, so it must be absent from the gated list.
  CameraSeat("2");
  const int64_t c = CameraSeat("4");
  const int64_t session = Session("exam", "practical");
  // Without an exam slot the seated listing fails: nothing is recorded.
  EXPECT_TRUE(ListRecordingStreamTargetsForSession(store(), session, false).empty());

  auto [task, slot] = ExamSlot(session);
  const int64_t ca = Seated(task, slot, "01", "Wang", "A15");
  // The spaces around the number must not stop the match with the seat created as "4".
  const int64_t cc = Seated(task, slot, " 04 ", "Li", "");
  Seated(task, slot, "44", "Nobody", "");  // no such seat in the room
  std::vector<RecordingStreamTarget> t =
      ListRecordingStreamTargetsForSession(store(), session, false);
  // Three candidates are checked in, but 44 matches no seat, so two targets remain. Each carries
  // the ID of its own candidate.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].seat_id, a);
  EXPECT_EQ(t[0].exam_candidate_id, ca);
  EXPECT_EQ(t[1].seat_id, c);
  EXPECT_EQ(t[1].exam_candidate_id, cc);

  // The same seats as recorder labels, with the terminal on the seat or a placeholder.
  pool().Exec(
      "INSERT INTO session_devices (session_id, device_id, seat_no) VALUES ($1, 'd1', '01')",
      session);
  std::vector<PracticalExamSeatTarget> seats = ListPracticalExamSeatTargets(store(), session);
  ASSERT_EQ(seats.size(), 2u);
  // Seat 01 has a session_devices row and reports that terminal. Seat 04 has none, so its
  // placeholder is made from the trimmed seat number.
  EXPECT_EQ(seats[0].device_id, "d1");
  EXPECT_EQ(seats[0].student_no, "A15");
  EXPECT_EQ(seats[1].device_id, "live-seat:04");
  EXPECT_EQ(seats[1].seat_no, "04");
  EXPECT_EQ(StudentNamesBySessionID(store(), session).at("01"), "Wang");

  // An experimental exam is not gated: every seat is recorded, without candidates.
  pool().Exec("UPDATE sessions SET runtime_mode = 'experimental' WHERE id = $1", session);
  t = ListRecordingStreamTargetsForSession(store(), session, false);
  // The three are the seats 1, 2 and 4; the fixture's own seat still has no camera to record.
  EXPECT_EQ(t.size(), 3u);
  EXPECT_FALSE(t[0].exam_candidate_id);
}

TEST_F(RecordingTargetStore, AttachesARecordingOncePerFileRole) {
  const int64_t session = Session("lesson");
  const int64_t sub = pool()
                          .QueryRow(
                              "INSERT INTO submissions (session_id, device_id)"
                              " VALUES ($1, 'd1') RETURNING id",
                              session)[0]
                          .as<int64_t>();
  // Two recordings of the same seat and role make the lookup choose between them.
  SessionRecording older = CreateSessionRecordingBound(store(), session, seat_, "top", "s",
                                                       "videos", "k/old.mp4", std::nullopt);
  SessionRecording newer = CreateSessionRecordingBound(store(), session, seat_, "top", "s",
                                                       "videos", "k/new.mp4", std::nullopt);
  // Neither recording is completed yet, so the lookup has to come back empty.
  EXPECT_FALSE(GetCompletedSessionRecordingForSeatRole(store(), session, seat_, "top"));
  // Completes both rows at once, so status cannot settle the choice and the newer one must win.
  // The size is checked again on the attached file.
  pool().Exec("UPDATE session_recordings SET status = 'completed', size_bytes = 42");
  std::optional<SessionRecording> done =
      GetCompletedSessionRecordingForSeatRole(store(), session, seat_, "top");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->id, newer.id);
  EXPECT_NE(done->id, older.id);

  EXPECT_FALSE(HasSubmissionFileRole(store(), sub, "video_main"));
  // Merges running at once add one file.
  std::vector<std::thread> threads;
  // The threads raise this counter together, so it has to be atomic. They capture local variables
  // by reference, which holds because they are joined before the test ends.
  std::atomic<int> added{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      if (AttachRecordingAsSubmissionFile(store(), sub, "video_main", *done)) ++added;
    });
  }
  for (auto& t : threads) t.join();
  // One of the four calls adds the file and the other three return false. They must not throw,
  // since an exception leaving a thread function would end the process.
  EXPECT_EQ(added.load(), 1);
  EXPECT_TRUE(HasSubmissionFileRole(store(), sub, "video_main"));
  pg::Row f = pool().QueryRow(
      "SELECT bucket, object_key, md5, size_bytes, content_type FROM submission_files"
      " WHERE submission_id = $1",
      sub);
  // The index follows the column list of the query: 1 is the object key, 2 the MD5, 3 the size and
  // 4 the content type.
  EXPECT_EQ(f[1].as<std::string>(), "k/new.mp4");
  EXPECT_EQ(f[2].as<std::string>(), "");
  EXPECT_EQ(f[3].as<int64_t>(), 42);
  EXPECT_EQ(f[4].as<std::string>(), "video/mp4");
}

TEST_F(RecordingTargetStore, MergesCompletedRecordingsIntoTheTerminalsSubmission) {
  const int64_t exp = Experiment(R"({"required":["top","side"],"optional":["microscope"]})");
  for (const char* role : {"top", "side", "microscope"}) {
    UpsertSeatVideoSource(store(), seat_, role, "usb", "", "k", "terminal", true);
  }
  // The second terminal is active but bound to no seat, which is the case the merge refuses
  // further down.
  pool().Exec(
      "INSERT INTO client_devices (device_id, seat_id, status) VALUES ('t1', $1, 'active'),"
      " ('loose', NULL, 'active')",
      seat_);
  const int64_t session = Session("lesson");
  // Without an experiment the merge would return early and attach nothing.
  pool().Exec("UPDATE sessions SET experiment_id = $1 WHERE id = $2", exp, session);
  auto completed = [&](const char* role, const char* key) {
    SessionRecording r = CreateSessionRecordingBound(store(), session, seat_, role, "s", "videos",
                                                     key, std::nullopt);
    CompleteSessionRecording(store(), r.id, 7);
  };
  // Top gets two completed recordings, of which the later must be attached. Side gets none, so it
  // is the one role to be reported missing.
  completed("top", "k/top-old.mp4");
  completed("top", "k/top.mp4");
  completed("microscope", "k/micro.mp4");

  std::vector<std::string> missing = MergeSubmissionRecordings(store(), session, "t1");
  EXPECT_EQ(missing, (Roles{"side"}));
  pg::Result files = pool().Query(
      "SELECT f.file_role, f.object_key FROM submission_files f JOIN submissions s"
      " ON s.id = f.submission_id WHERE s.device_id = 't1' ORDER BY f.file_role");
  // The optional microscope recording is attached alongside top, while side adds no row.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0][0].as<std::string>(), "video_main");
  EXPECT_EQ(files[0][1].as<std::string>(), "k/top.mp4");
  EXPECT_EQ(files[1][0].as<std::string>(), "video_microscope");
  // Again: nothing attached twice.
  EXPECT_EQ(MergeSubmissionRecordings(store(), session, "t1"), (Roles{"side"}));
  // The second merge finds both file roles present and leaves the table at two rows, yet it still
  // reports side.
  EXPECT_EQ(Count("submission_files"), 2);

  // A required role without an enabled source is not missing.
  UpsertSeatVideoSource(store(), seat_, "side", "usb", "", "k", "terminal", false);
  // Side is still required and still has no file; it drops out of the result only because its
  // source is now disabled.
  EXPECT_TRUE(MergeSubmissionRecordings(store(), session, "t1").empty());

  EXPECT_THROW(MergeSubmissionRecordings(store(), session, "loose"), DeviceSeatNotFound);
  // A session that does not record blocks nothing.
  pool().Exec("UPDATE sessions SET recording_enabled = false WHERE id = $1", session);
  // The same terminal was refused a moment ago. It passes now because the recording flag is
  // checked before the seat is looked up.
  EXPECT_TRUE(MergeSubmissionRecordings(store(), session, "loose").empty());
}

}  // namespace
}  // namespace orvella::repository
