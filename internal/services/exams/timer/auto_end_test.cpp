/*
 * Drives AutoEnd on a fake clock over in-memory rows and checks which seats are handed in, which
 * sessions end and which timers remain. The fixture's Exam and Seat helpers write the rows; a test
 * then arms timers, often changes a row behind the timer's back, and moves the clock on. Stubs for
 * push and recordings write down their calls, so a test can tell a full end sequence from a mere
 * hand-in. The clock must be advanced, or RunDue called, before an armed action shows its effect.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/runtime/jobticker/testing_clock.h"
#include "internal/services/exams/timer/auto_end.h"
#include "internal/services/exams/timer/testing_reports.h"
#include "internal/services/media/mediaserver/testing_streams.h"
#include "internal/services/media/push/testing_pusher.h"
#include "internal/services/media/recorder/testing_recordings.h"

namespace orvella::examtimer {
namespace {

using repository::Session;
using repository::SessionDevice;
using std::chrono::minutes;
using std::chrono::seconds;

// The rows of the timers in memory; a hand-in marks the row "submitted" and is written down.
class MemoryRecords : public Records {
 public:
  std::map<int64_t, Session> sessions;
  std::map<int64_t, std::vector<SessionDevice>> rows;
  // Session IDs whose exam task counts as continuous.
  std::set<int64_t> continuous;
  std::set<std::string> failing_devices;  // their hand-in fails
  std::vector<SessionDevice> expired;     // what the sweep's query returns
  bool expired_fails = false;

  // The same seat appears again if it is handed in twice, as nothing is filtered here.
  std::vector<std::string> finished;  // "session:device", in order
  // ended lists the conditional ends that succeeded, closed the calls to CloseExamWork.
  std::vector<int64_t> ended, closed;

  Session GetSession(int64_t id) override {
    auto it = sessions.find(id);
    // An unknown ID throws, which AutoEnd treats as a failed read.
    if (it == sessions.end()) throw repository::NotFound();
    return it->second;
  }
  std::vector<SessionDevice> ListSessionDevices(int64_t id) override { return rows[id]; }
  bool IsContinuous(int64_t id) override { return continuous.count(id) > 0; }
  void ForceFinishSeat(int64_t id, std::string_view device) override {
    // Thrown before anything is written down, so a failed hand-in leaves neither a list entry nor
    // a changed row.
    if (failing_devices.count(std::string(device)) > 0) throw std::runtime_error("boom");
    finished.push_back(std::to_string(id) + ":" + std::string(device));
    for (SessionDevice& r : rows[id]) {
      if (r.device_id == device) r.status = repository::kSeatSubmitted;
    }
  }
  // The row as another server changes it between the timer's read and its end.
  std::function<void(Session&)> before_end;
  std::optional<Session> EndSessionIfTimeUp(int64_t id, jobticker::Clock::TimePoint now) override {
    Session& s = sessions.at(id);
    // The hook is emptied before it runs, so it changes one row once and later ends see the row as
    // it is.
    if (before_end) std::exchange(before_end, nullptr)(s);
    // The end goes through only for a running, unpaused, timed session with no time left. The
    // check comes after the hook, which is how a test makes an end lose its race.
    if (s.status != repository::kSessionRunning || s.is_paused || s.duration_minutes <= 0 ||
        s.TimeLeft(now).count() > 0) {
      return std::nullopt;
    }
    s.status = "finished";
    ended.push_back(id);
    return s;
  }
  void CloseExamWork(int64_t id) override { closed.push_back(id); }
  std::optional<int64_t> ExamTaskID(int64_t) override { return 7; }
  // Ignores the time: the test decides which seats count as expired, including ones that AutoEnd
  // has to skip.
  std::vector<SessionDevice> ListExpiredPersonalSeats(jobticker::Clock::TimePoint) override {
    if (expired_fails) throw std::runtime_error("query failed");
    return expired;
  }
  std::vector<int64_t> ListRunningTimedExamSessions() override {
    std::vector<int64_t> out;
    for (const auto& [id, s] : sessions) {
      // Paused and continuous sessions are returned as well, so the start-up test shows that
      // AutoEnd sorts them out itself.
      if (s.status == repository::kSessionRunning && s.duration_minutes > 0) out.push_back(id);
    }
    return out;
  }
};

// Notes the rooms told to sync and the sessions whose end was pushed, in call order.
class CountingPusher : public push::StubPusher {
 public:
  std::vector<int64_t> synced_labs, ended_sessions;
  push::PushStats SessionSyncToLab(int64_t lab) override {
    synced_labs.push_back(lab);
    return {};
  }
  push::PushStats SessionEnded(const Session& s) override {
    ended_sessions.push_back(s.id);
    return {};
  }
};

// Notes the sessions whose recordings were finalized, a sign that the end sequence ran.
class CountingRecordings : public recorder::StubRecordings {
 public:
  std::vector<int64_t> ended;
  void OnSessionEnd(int64_t id) override { ended.push_back(id); }
};

class AutoEndTest : public testing::Test {
 protected:
  AutoEndTest() {
    auto records = std::make_unique<MemoryRecords>();
    // The pointer is taken before the move below: AutoEnd owns the records from then on, and db_
    // stays valid as long as timer_ does.
    db_ = records.get();
    timer_ = std::make_unique<AutoEnd>(
        std::move(records), clock_,
        AutoEndServices{.push = push_, .media = media_, .recorder = recordings_, .sync = sync_},
        seconds(15));
  }

  // A running exam of `duration` minutes started `ago` before now, in room 3.
  Session& Exam(int64_t id, int duration, std::chrono::seconds ago) {
    Session s;
    s.id = id;
    s.session_type = repository::kSessionExam;
    s.status = repository::kSessionRunning;
    s.lab_id = 3;
    s.duration_minutes = duration;
    s.started_at = clock_.Now() - ago;
    // The reference is to the stored row, so a change made through it is what AutoEnd reads next,
    // as if another server had written it. References into a std::map survive later insertions.
    return db_->sessions[id] = s;
  }
  // A seat row; `started_ago` none: not started.
  SessionDevice Seat(int64_t session, int64_t row_id, const std::string& device, bool personal,
                     std::optional<std::chrono::seconds> started_ago = std::nullopt) {
    SessionDevice r;
    r.id = row_id;
    r.session_id = session;
    r.device_id = device;
    r.status = "running";
    r.exam_personal_timing = personal;
    if (started_ago) r.exam_started_at = clock_.Now() - *started_ago;
    // The row is stored and a copy returned. A test that wants to change the seat later must go
    // through db_->rows.
    db_->rows[session].push_back(r);
    return r;
  }
  bool Ended(int64_t id) const { return db_->sessions.at(id).status == "finished"; }

  jobticker::FakeClock clock_;
  CountingPusher push_;
  media::StubStreams media_;
  CountingRecordings recordings_;
  nodesync::StubReports sync_;
  MemoryRecords* db_ = nullptr;
  // Declared last and so destroyed first, while the clock and the stubs it refers to still exist.
  std::unique_ptr<AutoEnd> timer_;
};

// Covers what Schedule arms, and that a refused schedule also removes the timer an earlier one
// left.
TEST_F(AutoEndTest, ScheduleArmsOnlyTimedExamsThatAreNotContinuous) {
  struct Case {
    const char* name;
    std::function<void(Session&)> change;
    bool continuous;
    bool armed_before;  // a timer from an earlier schedule
    bool armed;
  };
  const std::vector<Case> cases = {
      {"timed exam with time left", [](Session&) {}, false, false, true},
      {"a lesson", [](Session& s) { s.session_type = "lesson"; }, false, false, false},
      {"an exam of 0 minutes", [](Session& s) { s.duration_minutes = 0; }, false, false, false},
      {"a continuous task removes the timer", [](Session&) {}, true, true, false},
      {"time already over (resumed late)",
       [](Session& s) { s.started_at = s.started_at.value() - minutes(60); }, false, true, false},
  };
  // The first case becomes session 101, the ID expected at the end.
  int64_t id = 100;
  for (const Case& c : cases) {
    ++id;
    // A copy: the changes below reach Schedule but not the stored row, which stays a running
    // 30-minute exam with 20 minutes left. A timer left over by mistake would therefore end a
    // session and show up in the last check.
    Session s = Exam(id, 30, minutes(10));
    if (c.armed_before) timer_->Schedule(s);
    c.change(s);
    if (c.continuous) db_->continuous.insert(id);
    timer_->Schedule(s);
    EXPECT_EQ(timer_->HasSessionTimer(id), c.armed) << c.name;
  }
  // A timer stopped by a later schedule never ends its session.
  clock_.Advance(minutes(120));
  EXPECT_EQ(db_->ended, std::vector<int64_t>{101}) << "only the armed exam ends";
}

// Follows one ordinary end through: the hand-ins, the closed work, the recordings, the push and
// the dropped timer.
TEST_F(AutoEndTest, SessionTimeUpHandsInPlainSeatsAndEndsTheSession) {
  // 30 minutes less the 20 gone leave 10 on the timer.
  Exam(1, 30, minutes(20));
  Seat(1, 11, "dev-a", false, minutes(20));
  // Without a start stamp, yet handed in with the others, because a plain seat follows the common
  // time.
  Seat(1, 12, "dev-b", false);
  Seat(1, 13, "", false);  // a seat without a terminal is left alone
  timer_->Schedule(db_->sessions[1]);

  clock_.Advance(minutes(10) - seconds(1));
  EXPECT_FALSE(Ended(1)) << "one second early";
  clock_.Advance(seconds(1));
  EXPECT_TRUE(Ended(1));
  EXPECT_EQ(db_->finished, (std::vector<std::string>{"1:dev-a", "1:dev-b"}));
  EXPECT_EQ(db_->closed, std::vector<int64_t>{1});
  EXPECT_EQ(recordings_.ended, std::vector<int64_t>{1});
  EXPECT_EQ(push_.ended_sessions, std::vector<int64_t>{1});
  EXPECT_FALSE(timer_->HasSessionTimer(1));
}

TEST_F(AutoEndTest, AnExamEndsAtItsEndTimeNotOnTheWholeSecondBefore) {
  using std::chrono::milliseconds;
  Session& s = Exam(1, 30, minutes(20));
  // 30 minutes less 20 plus 0.4 s leave 600.4 s. A timer set to the whole seconds left would run
  // out at 600 s.
  s.started_at = clock_.Now() - minutes(20) + milliseconds(400);  // ends in 10 min 0.4 s
  Seat(1, 11, "dev-a", false, minutes(20));
  const SessionDevice seat = Seat(1, 12, "dev-b", true);
  // The personal seat gets the session's own start, so both timers run out at the same moment.
  db_->rows[1][1].exam_started_at = *s.started_at;
  timer_->Schedule(s);
  timer_->ScheduleSeat(s, db_->rows[1][1]);
  clock_.Advance(minutes(10));
  EXPECT_FALSE(Ended(1)) << "0.4 s of the exam are left";
  EXPECT_TRUE(timer_->HasSeatTimer(1, seat.id)) << "the personal seat has 0.4 s left too";
  clock_.Advance(milliseconds(400));
  // Holds whichever timer acts first: FireSeat hands the seat in and drops its entry, or it finds
  // the session ended and drops it all the same.
  EXPECT_FALSE(timer_->HasSeatTimer(1, seat.id));
}

TEST_F(AutoEndTest, ASecondScheduleReplacesTheFirstAndCancelStopsIt) {
  Session& s = Exam(1, 30, minutes(20));
  timer_->Schedule(s);
  // Changes the stored row too, so the extended time also holds when the timer reads it again.
  s.exam_extended_minutes = 5;  // extended: the end moves 5 minutes on
  timer_->Schedule(s);
  clock_.Advance(minutes(10));
  EXPECT_FALSE(Ended(1)) << "the first timer must not fire";
  // 10 minutes were left and the extension adds 5, so the end comes 15 minutes after the schedule.
  clock_.Advance(minutes(5));
  EXPECT_TRUE(Ended(1));

  Session& cancelled = Exam(2, 30, minutes(0));
  timer_->Schedule(cancelled);
  timer_->Cancel(2);
  clock_.Advance(minutes(60));
  EXPECT_FALSE(Ended(2));
  EXPECT_FALSE(timer_->HasSessionTimer(2));
}

TEST_F(AutoEndTest, SchedulePausedUsesTheStoredRemainderAndAPausedExamNeverEnds) {
  // By its start stamp this exam has 60 s left, by its stored remainder 120 s, so the checks below
  // show which of the two armed the timer.
  Session& s = Exam(1, 30, minutes(29));
  s.is_paused = true;
  s.paused_at = clock_.Now();
  s.pause_remaining_seconds = 120;
  timer_->Schedule(s);
  clock_.Advance(seconds(119));
  EXPECT_TRUE(timer_->HasSessionTimer(1));
  // The timer runs out at 120 s, Fire finds the row paused and StillCounting drops the entry
  // without ending anything.
  clock_.Advance(seconds(1));
  EXPECT_FALSE(timer_->HasSessionTimer(1)) << "armed for the stored remainder";
  EXPECT_FALSE(Ended(1)) << "still paused when it ran out: the resume arms it again";

  // Resumed: the start moves on by the pause, 120 s are left.
  s.is_paused = false;
  s.paused_at.reset();
  s.pause_remaining_seconds.reset();
  // A start 28 minutes ago leaves a 30-minute exam 120 s.
  s.started_at = clock_.Now() - minutes(30) + seconds(120);
  timer_->Schedule(s);
  clock_.Advance(seconds(120));
  EXPECT_TRUE(Ended(1));
}

// A timer armed before the row moved (another server extended or paused the exam, whose own
// timer this server never sees) ends nothing early: the row read when it runs out decides.
TEST_F(AutoEndTest, TheRowReadWhenTheTimerRunsOutDecidesTheEnd) {
  struct Case {
    const char* name;
    std::function<void(Session&)> moved;  // the row's change
    bool at_fire;                         // changed before the timer ran out, else at the end
    bool armed_after;                     // the session keeps a timer
  };
  const auto extended = [](Session& s) { s.exam_extended_minutes += 4; };
  const auto paused = [](Session& s) {
    s.is_paused = true;
    s.paused_at = s.started_at;
    s.pause_remaining_seconds = 90;
  };
  const std::vector<Case> cases = {
      {"extended before the timer ran out", extended, true, true},
      {"paused before the timer ran out", paused, true, false},
      {"extended between the read and the end", extended, false, true},
      {"paused between the read and the end", paused, false, false},
  };
  // The pushes and hand-ins add up over the cases, so the order of the table matters: the two
  // cases that expect no hand-in come first.
  int64_t id = 0;
  for (const Case& c : cases) {
    ++id;
    // One minute is left, and the clock moves by one minute in each case, so the timer runs out in
    // its own case.
    Session& s = Exam(id, 30, minutes(29));
    Seat(id, 10 + id, "dev-" + std::to_string(id), false, minutes(29));
    timer_->Schedule(s);
    if (c.at_fire) {
      c.moved(s);
    } else {
      // Runs inside the conditional end, after Fire has read the row as over and handed in the
      // seats.
      db_->before_end = c.moved;
    }
    clock_.Advance(minutes(1));
    EXPECT_FALSE(Ended(id)) << c.name;
    EXPECT_EQ(timer_->HasSessionTimer(id), c.armed_after) << c.name;
    EXPECT_EQ(push_.ended_sessions.size(), 0u) << c.name << ": no end sequence ran";
    // In the other two cases the seat was handed in before the row moved, so a hand-in is expected
    // there and not checked.
    if (c.at_fire) {
      EXPECT_EQ(db_->finished.size(), 0u) << c.name << ": no seat handed in";
    }
  }

  // The extended exams end at their new end, 4 minutes on; the paused ones wait for a resume.
  clock_.Advance(minutes(4));
  EXPECT_TRUE(Ended(1));
  EXPECT_TRUE(Ended(3));
  EXPECT_FALSE(Ended(2));
  EXPECT_FALSE(Ended(4));
  EXPECT_EQ(push_.ended_sessions, (std::vector<int64_t>{1, 3}));
}

TEST_F(AutoEndTest, PersonalSeatsStillWorkingKeepTheSessionRunning) {
  // Started exactly 30 minutes ago, so nothing is left of the common time.
  Exam(1, 30, minutes(30));  // the session's own time is up
  Seat(1, 11, "plain", false, minutes(30));
  Seat(1, 12, "unstarted", true);
  Seat(1, 13, "late", true, minutes(25));         // 300 s left
  Seat(1, 14, "over", true, minutes(31));         // its own time is over too
  Seat(1, 15, "plain-late", false, minutes(20));  // on the common time, whatever its stamp
  timer_->ArmRunningSessions();                   // overdue: looked at at once
  clock_.RunDue();

  EXPECT_FALSE(Ended(1));
  // In row order. "unstarted" and "late" are missing because their personal time is not over.
  EXPECT_EQ(db_->finished, (std::vector<std::string>{"1:plain", "1:over", "1:plain-late"}));
  EXPECT_EQ(push_.synced_labs, std::vector<int64_t>{3});
  EXPECT_TRUE(timer_->HasSessionTimer(1)) << "re-check armed";

  // The re-check comes 302 s later (the latest personal remainder and 2 s).
  db_->rows[1][2].status = repository::kSeatSubmitted;  // "late" hands in by itself
  clock_.Advance(seconds(301));
  EXPECT_EQ(push_.synced_labs.size(), 1u) << "not checked again before 302 s";
  // The check finds only the unstarted seat, whose remainder counts as 0, and so arms the next one
  // for 30 s.
  clock_.Advance(seconds(1));
  EXPECT_EQ(push_.synced_labs.size(), 2u);
  EXPECT_FALSE(Ended(1)) << "the unstarted seat still holds the session";

  // Only the unstarted seat left: every 30 s, until it is gone.
  clock_.Advance(seconds(30));
  EXPECT_EQ(push_.synced_labs.size(), 3u);
  // TallySeats passes over a seat without a terminal, so nothing holds the session any more and
  // the next check ends it.
  db_->rows[1][1].device_id = "";  // its terminal left the seat
  clock_.Advance(seconds(30));
  EXPECT_TRUE(Ended(1));
  EXPECT_FALSE(timer_->HasSessionTimer(1));
}

TEST_F(AutoEndTest, FireOnASessionEndedMeanwhileOnlyForgetsIt) {
  Session& s = Exam(1, 10, minutes(5));
  Seat(1, 11, "dev", false, minutes(5));
  timer_->Schedule(s);
  // Written to the stored row without a Cancel, so the timer still runs out and Fire has to notice
  // the new status.
  s.status = "finished";  // the teacher ended it
  clock_.Advance(minutes(5));
  EXPECT_TRUE(db_->finished.empty());
  EXPECT_TRUE(db_->ended.empty());
  EXPECT_FALSE(timer_->HasSessionTimer(1));
}

// The hand-in throws, so Fire stops before the conditional end and before dropping the entry.
TEST_F(AutoEndTest, AFailedHandInLeavesTheSessionRunning) {
  Session& s = Exam(1, 10, minutes(5));
  Seat(1, 11, "dev", false, minutes(5));
  db_->failing_devices.insert("dev");
  timer_->Schedule(s);
  clock_.Advance(minutes(5));
  EXPECT_FALSE(Ended(1));
  EXPECT_TRUE(timer_->HasSessionTimer(1)) << "the fired entry stays";
}

// The timer is armed for 600 s and the row then changed, so the remainder FireSeat computes when
// it runs out decides between a hand-in and a new timer.
TEST_F(AutoEndTest, SeatTimerFinishesTheSeatOrRearmsAfterAnExtension) {
  struct Case {
    const char* name;
    int extension_at_fire;  // minutes given to the session before the timer fires
    int restamp_sec;        // the seat's start moved on before the timer fires
    bool finished;
  };
  const std::vector<Case> cases = {
      {"time up", 0, 0, true},
      {"one second left still finishes", 0, 1, true},
      {"two seconds left re-arms", 0, 2, false},
      {"extended by a minute", 1, 0, false},
  };
  int64_t id = 0;
  for (const Case& c : cases) {
    ++id;
    // The session started 5 minutes ago and has 15 left when the seat's timer runs out, so the
    // hand-in cannot end it.
    Session& s = Exam(id, 30, minutes(5));
    const SessionDevice row = Seat(id, 10 + id, "dev", true, minutes(20));  // 600 s left
    timer_->ScheduleSeat(s, row);
    EXPECT_TRUE(timer_->HasSeatTimer(id, 10 + id)) << c.name;
    // Made after ScheduleSeat, so the armed timer knows nothing of it and still runs out at 600 s.
    s.exam_extended_minutes = c.extension_at_fire;
    *db_->rows[id][0].exam_started_at += seconds(c.restamp_sec);
    clock_.Advance(seconds(600));
    EXPECT_EQ(db_->rows[id][0].status == repository::kSeatSubmitted, c.finished) << c.name;
    EXPECT_EQ(timer_->HasSeatTimer(id, 10 + id), !c.finished) << c.name;
    EXPECT_FALSE(Ended(id)) << c.name << ": the session has its own time left";
  }
  // The re-armed seats finish at their new end.
  clock_.Advance(seconds(60));
  // This seat was armed again for 2 s and finished while the fourth case moved the clock; the
  // fourth seat needed the 60 s above.
  EXPECT_EQ(db_->rows[3][0].status, repository::kSeatSubmitted);
  EXPECT_EQ(db_->rows[4][0].status, repository::kSeatSubmitted);
}

TEST_F(AutoEndTest, SeatWithNoTimeLeftFiresAtOnceAndTheLastPersonalSeatEndsTheSession) {
  Session& s = Exam(1, 30, minutes(40));  // own time over
  // Its 30 minutes ended a minute ago, so the seat's timer is armed with no delay.
  const SessionDevice row = Seat(1, 11, "retake", true, minutes(31));
  timer_->ScheduleSeat(s, row);
  clock_.RunDue();
  EXPECT_EQ(db_->finished, std::vector<std::string>{"1:retake"});
  // The hand-in leads to MaybeFinalizeAfterPersonalSeat, which finds the common time over by 10
  // minutes and no active seat.
  EXPECT_TRUE(Ended(1)) << "no personal seat works any more";
  EXPECT_FALSE(timer_->HasSeatTimer(1, 11));
}

TEST_F(AutoEndTest, SubmissionOfTheLastPersonalSeatEndsTheSession) {
  Session& s = Exam(1, 30, minutes(40));
  Seat(1, 11, "plain", false, minutes(40));
  // Started 10 minutes ago, so it has 20 minutes of its own while the session's time is over.
  const SessionDevice row = Seat(1, 12, "retake", true, minutes(10));
  timer_->ScheduleSeat(s, row);
  // No seat timer belongs to this terminal, so nothing is cancelled, and the tally still counts
  // the retake as active.
  timer_->OnSeatSubmitted(1, "plain");
  EXPECT_FALSE(Ended(1)) << "the retake seat still works";
  EXPECT_TRUE(timer_->HasSeatTimer(1, 12)) << "another terminal's submission keeps the timer";

  // The row is marked first because OnSeatSubmitted does not do it; unmarked, the retake would
  // still count as active.
  db_->rows[1][1].status = repository::kSeatSubmitted;
  timer_->OnSeatSubmitted(1, "retake");
  EXPECT_FALSE(timer_->HasSeatTimer(1, 12));
  EXPECT_TRUE(Ended(1));
  // The plain seat's row was never marked submitted, so the end hands it in; the retake is skipped
  // as submitted.
  EXPECT_EQ(db_->finished, std::vector<std::string>{"1:plain"});

  // A continuous session is never ended here.
  Exam(2, 30, minutes(40));
  db_->continuous.insert(2);
  timer_->OnSeatSubmitted(2, "any");
  EXPECT_FALSE(Ended(2));
}

TEST_F(AutoEndTest, AHandInNeverEndsALessonOrAnUntimedExam) {
  // Their remaining time always reads 0; a hand-in must not take it for a common time that is over.
  Exam(1, 0, minutes(5));
  Seat(1, 11, "a", false, minutes(5));
  Session& lesson = Exam(2, 45, minutes(5));
  // Built as an exam and then changed through the reference, so the stored row is the lesson.
  lesson.session_type = "lesson";
  lesson.duration_minutes = 0;
  Seat(2, 21, "b", false, minutes(5));
  timer_->OnSeatSubmitted(1, "a");
  timer_->OnSeatSubmitted(2, "b");
  EXPECT_FALSE(Ended(1));
  EXPECT_FALSE(Ended(2));
  EXPECT_TRUE(db_->finished.empty());
}

TEST_F(AutoEndTest, CancelSeatByTerminalStopsOnlyThatSeat) {
  Session& s = Exam(1, 30, minutes(0));
  const SessionDevice a = Seat(1, 11, "dev-a", true, minutes(0));
  const SessionDevice b = Seat(1, 12, "dev-b", true, minutes(5));  // 25 minutes left
  timer_->ScheduleSeat(s, a);
  timer_->ScheduleSeat(s, b);
  timer_->CancelSeat(1, "dev-a");
  timer_->CancelSeat(2, "dev-b");  // another session: nothing
  EXPECT_FALSE(timer_->HasSeatTimer(1, 11));
  EXPECT_TRUE(timer_->HasSeatTimer(1, 12));
  // Long enough for both timers, as dev-a would have run out at 30 minutes. Its absence below is
  // due to the cancel, not to the clock.
  clock_.Advance(minutes(30));
  EXPECT_EQ(db_->finished, std::vector<std::string>{"1:dev-b"});
}

TEST_F(AutoEndTest, SweepHandsInExpiredSeatsAndPushesOncePerSession) {
  Exam(1, 30, minutes(40));
  Session& other = Exam(2, 30, minutes(40));
  other.lab_id = 4;
  SessionDevice a = Seat(1, 11, "a", true, minutes(40));
  SessionDevice b = Seat(1, 12, "b", true, minutes(40));
  SessionDevice broken = Seat(1, 13, "broken", true, minutes(40));
  SessionDevice blank = Seat(1, 14, "", true, minutes(40));
  SessionDevice c = Seat(2, 21, "c", true, minutes(40));
  db_->failing_devices.insert("broken");
  // The blank and the failing seat stand before good ones, which shows that neither stops the run.
  db_->expired = {a, blank, broken, b, c};

  clock_.Advance(seconds(14));
  EXPECT_TRUE(db_->finished.empty()) << "the first sweep comes one interval after the start";
  clock_.Advance(seconds(1));
  EXPECT_EQ(db_->finished, (std::vector<std::string>{"1:a", "1:b", "2:c"}));
  // Rooms 3 and 4 once each, though two seats of session 1 were handed in.
  EXPECT_EQ(push_.synced_labs, (std::vector<int64_t>{3, 4}));
  // Both sessions are 10 minutes past their time, so an end here would have succeeded if the sweep
  // had asked for one.
  EXPECT_TRUE(db_->ended.empty()) << "the sweep never ends a session";

  // It keeps running every interval; a failed query only skips that run.
  db_->expired_fails = true;
  clock_.Advance(seconds(15));
  db_->expired_fails = false;
  db_->expired = {c};
  clock_.Advance(seconds(15));
  // The three from the first run plus "c" again. The run in between failed at its query and added
  // nothing.
  EXPECT_EQ(db_->finished.size(), 4u);
}

TEST_F(AutoEndTest, StartUpArmsRunningTimedExams) {
  Exam(1, 30, minutes(10));  // 20 minutes left: armed
  // By its start stamp it is 10 minutes over, so without the pause check it would be taken for an
  // exam that ran out.
  Session& paused = Exam(2, 30, minutes(40));
  paused.is_paused = true;  // left for its resume
  paused.pause_remaining_seconds = 60;
  Exam(3, 30, minutes(45));  // over while the server was down
  Seat(3, 31, "dev", false, minutes(45));
  Exam(4, 30, minutes(45));  // continuous: never ended by the timer
  db_->continuous.insert(4);

  timer_->ArmRunningSessions();
  EXPECT_TRUE(timer_->HasSessionTimer(1));
  EXPECT_FALSE(timer_->HasSessionTimer(2));
  clock_.RunDue();
  // Session 3 was armed with no delay, and its end waits for the clock to run. Session 4 is just
  // as late but continuous, so it is missing here.
  EXPECT_EQ(db_->ended, std::vector<int64_t>{3});
  EXPECT_EQ(db_->finished, std::vector<std::string>{"3:dev"});
  clock_.Advance(minutes(20));
  EXPECT_EQ(db_->ended, (std::vector<int64_t>{3, 1}));
}

}  // namespace
}  // namespace orvella::examtimer
