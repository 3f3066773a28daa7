/*
 * Ends timed exam sessions and hands in seats when their time is over. Schedule and ScheduleSeat
 * put clock timers into two maps under one lock; when a timer runs out, Fire or FireSeat reads the
 * rows again and decides from them, not from what was known at arming. Fire hands in the seats
 * that TallySeats lists and goes on to EndSession once no personal seat is working; a single
 * seat's hand-in gets there through MaybeFinalizeAfterPersonalSeat. The mutex is not recursive, so
 * a function that takes it must not be called with it held.
 */
#include "internal/services/exams/timer/auto_end.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "internal/repository/exams/exam_session.h"
#include "internal/runtime/jobticker/quiet.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::examtimer {

using jobticker::Quietly;
using repository::Session;
using repository::SessionDevice;

namespace {

// Reported for a single seat's hand-in as well as for the end of a whole session.
constexpr char kSubmissionMilestone[] = "submission";

// The colon keeps the pairs apart: session 1 with row 23 gives "1:23", session 12 with row 3 gives
// "12:3".
std::string SeatKey(int64_t session_id, int64_t row_id) {
  return std::to_string(session_id) + ":" + std::to_string(row_id);
}

// The time from now until `end`, rounded up to whole milliseconds, never below 0. Timers are armed
// with it rather than with the whole seconds left, which would end an exam up to a second early.
std::chrono::milliseconds Until(jobticker::Clock::TimePoint end, jobticker::Clock::TimePoint now) {
  if (end <= now) return std::chrono::milliseconds(0);
  // An end 600000.3 ms away arms 600001 ms, so the timer runs out after the end and not just
  // before it.
  return std::chrono::ceil<std::chrono::milliseconds>(end - now);
}

// Reads the start stamp without a check: call it only for a seat that has one.
int64_t SeatRemaining(const Session& s, const SessionDevice& row, jobticker::Clock::TimePoint now) {
  return repository::SeatExamRemainingSeconds(s.duration_minutes, s.exam_extended_minutes,
                                              *row.exam_started_at, now);
}

}  // namespace

// Sorts the open seats into those to hand in and those that hold the session open. In a 30-minute
// exam a personal seat started 25 minutes ago is active with 300 s left, one started 31 minutes
// ago is to be handed in, and a plain seat is handed in even if it started 20 minutes ago, since
// it follows the common time.
SeatTally TallySeats(const Session& s, const std::vector<SessionDevice>& rows,
                     jobticker::Clock::TimePoint now) {
  SeatTally t;
  for (const SessionDevice& row : rows) {
    if (row.status == repository::kSeatSubmitted) continue;
    const bool started = row.exam_started_at.has_value();
    const int64_t left = started ? SeatRemaining(s, row, now) : 0;
    if (row.exam_personal_timing && started) {
      t.max_personal_remaining = std::max(t.max_personal_remaining, left);
    }
    if (row.device_id.empty()) continue;
    // An unstarted seat also has a left of 0, so started must be asked too; without it a retake
    // nobody has begun would be handed in.
    if (!row.exam_personal_timing || (started && left == 0)) {
      t.finish.push_back(row.device_id);
    } else {
      ++t.active_personal;  // not started yet, or time left
    }
  }
  return t;
}

AutoEnd::AutoEnd(std::unique_ptr<Records> records, jobticker::Clock& clock,
                 AutoEndServices services, std::chrono::seconds sweep_interval)
    : records_(std::move(records)),
      clock_(clock),
      services_(services),
      sweep_("exam timer sweep", clock,
             {.interval = sweep_interval.count() > 0 ? sweep_interval : kDefaultSweepInterval},
             [this] { Sweep(); }) {}

// ---- Session timers

bool AutoEnd::Continuous(int64_t session_id) {
  bool continuous = false;
  Quietly([&] { continuous = records_->IsContinuous(session_id); });
  return continuous;  // a failed check counts as not continuous
}

// Arms from the record passed in, replacing the timer the session has. With no time left it arms
// nothing, so a session that is already over must go through ArmFire instead.
void AutoEnd::Schedule(const Session& s) {
  if (s.session_type != repository::kSessionExam || s.duration_minutes <= 0) return;
  if (Continuous(s.id)) {
    // A timer from an earlier call could still be in the map; it is dropped.
    Cancel(s.id);
    return;
  }
  const std::chrono::milliseconds remaining = s.TimeLeft(clock_.Now());
  // Taken this late because the query in Continuous must not run under it and Cancel locks it
  // itself.
  std::lock_guard<std::mutex> lk(mu_);
  auto it = timers_.find(s.id);
  if (it != timers_.end()) {
    clock_.Stop(it->second);
    // With time left the entry stays, as the assignment below overwrites it.
    if (remaining.count() <= 0) timers_.erase(it);
  }
  if (remaining.count() <= 0) return;  // nothing armed; the session is not ended by this call
  timers_[s.id] = clock_.After(remaining, [this, id = s.id] { Fire(id); });
}

void AutoEnd::Cancel(int64_t session_id) {
  std::lock_guard<std::mutex> lk(mu_);
  auto it = timers_.find(session_id);
  if (it == timers_.end()) return;
  clock_.Stop(it->second);
  timers_.erase(it);
}

void AutoEnd::ArmFire(int64_t session_id, std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lk(mu_);
  auto it = timers_.find(session_id);
  if (it != timers_.end()) clock_.Stop(it->second);
  // Captures the ID alone; Fire reads the session again when the delay is over.
  timers_[session_id] = clock_.After(delay, [this, session_id] { Fire(session_id); });
}

void AutoEnd::ScheduleSessionCheck(int64_t session_id, std::chrono::seconds delay) {
  if (delay.count() <= 0) return;
  ArmFire(session_id, delay);
}

bool AutoEnd::StillCounting(const Session& s, jobticker::Clock::TimePoint now) {
  if (s.is_paused) {
    Cancel(s.id);  // the resume arms the timer again, on whichever server takes it
    return true;
  }
  const std::chrono::milliseconds left = s.TimeLeft(now);
  // The timer entry is left as it is here; the caller goes on to the end or drops it.
  if (left.count() <= 0) return false;
  ArmFire(s.id, left);  // extended (here or by another server), or resumed after a pause
  return true;
}

void AutoEnd::Fire(int64_t session_id) {
  // The timer's memory may be stale: the row, as it is now, says whether the exam is over.
  Session s;
  if (!Quietly([&] { s = records_->GetSession(session_id); }) ||
      s.status != repository::kSessionRunning || Continuous(session_id)) {
    Cancel(session_id);
    return;
  }
  // One moment serves both the session's check and the tally, so no seat is measured against a
  // later time than the session.
  const jobticker::Clock::TimePoint now = clock_.Now();
  if (StillCounting(s, now)) return;
  std::vector<SessionDevice> rows;
  if (!Quietly([&] { rows = records_->ListSessionDevices(session_id); })) return;
  const SeatTally tally = TallySeats(s, rows, now);
  // Hand-ins come before the end, so a failed one stops the action while the session is still
  // running.
  if (!FinishSeats(session_id, tally.finish)) return;  // the entry stays
  Quietly([&] { services_.push.SessionSyncToLab(s.lab_id); });
  if (tally.active_personal > 0) {
    // Personal seats still work: the session stays running and looks again later.
    Cancel(session_id);
    // With 300 s left on the longest personal seat the next look comes after 302 s. When no
    // started personal seat has time left, the remainder is 0 and it comes after 30 s.
    ScheduleSessionCheck(session_id,
                         tally.max_personal_remaining > 0
                             ? std::chrono::seconds(tally.max_personal_remaining) + kRecheckMargin
                             : kRecheckWithoutRemainder);
    return;
  }
  EndSession(session_id);
}

bool AutoEnd::FinishSeats(int64_t session_id, const std::vector<std::string>& devices) {
  for (const std::string& device : devices) {
    if (!Quietly([&] { records_->ForceFinishSeat(session_id, device); })) return false;
  }
  return true;
}

void AutoEnd::EndSession(int64_t session_id) {
  std::optional<Session> ended;
  // A failed query leaves here without the follow-up steps; an empty result means that the row did
  // not meet the condition.
  if (!Quietly([&] { ended = records_->EndSessionIfTimeUp(session_id, clock_.Now()); })) return;
  if (!ended) {
    // The row moved since it was read (extended, paused, or ended by another server): the
    // session keeps the timer its row now calls for, or none.
    Session s;
    // StillCounting does the work as a side effect: it arms a timer for an extended row and drops
    // the timer of a paused one. Cancel is left for a row that cannot be read, is no longer
    // running or has no time left.
    if (!Quietly([&] { s = records_->GetSession(session_id); }) ||
        s.status != repository::kSessionRunning || !StillCounting(s, clock_.Now())) {
      Cancel(session_id);
    }
    return;
  }
  // Reached only by the caller whose conditional end succeeded, so a server that lost the race
  // sends no second set of pushes and reports.
  Quietly([&] { services_.recorder.OnSessionEnd(session_id); });
  services_.media.OnSessionEnd(session_id);
  records_->CloseExamWork(session_id);
  Quietly([&] { services_.push.SessionEnded(*ended); });
  Quietly([&] { services_.sync.NotifySessionFinished(session_id); });
  ReportSubmission(session_id);
  // The fired timer's entry is still in the map until this drops it.
  Cancel(session_id);
}

void AutoEnd::ReportSubmission(int64_t session_id) {
  Quietly([&] {
    // A session without an exam task reports nothing.
    if (std::optional<int64_t> task = records_->ExamTaskID(session_id)) {
      services_.sync.NotifyExamExecutionProgress(*task, kSubmissionMilestone);
    }
  });
}

// Ends the session after a hand-in if its common time is over and no personal seat is working.
// Unlike Fire it arms no later check when it finds one still active; that seat's own hand-in leads
// here again.
void AutoEnd::MaybeFinalizeAfterPersonalSeat(int64_t session_id) {
  if (Continuous(session_id)) return;  // a continuous session is never ended here
  Session s;
  if (!Quietly([&] { s = records_->GetSession(session_id); })) return;
  // Only a timed exam has a common time that can be over: a lesson, or an exam without a
  // duration (whose remaining time always reads 0), goes on after any hand-in.
  if (s.session_type != repository::kSessionExam || s.duration_minutes <= 0) return;
  if (s.status != repository::kSessionRunning || s.RemainingSeconds(clock_.Now()) > 0) return;
  std::vector<SessionDevice> rows;
  if (!Quietly([&] { rows = records_->ListSessionDevices(session_id); })) return;
  const SeatTally tally = TallySeats(s, rows, clock_.Now());
  if (tally.active_personal > 0) return;
  // Plain seats may still be open at this point and are handed in before the end.
  if (!FinishSeats(session_id, tally.finish)) return;
  EndSession(session_id);
}

void AutoEnd::ArmRunningSessions() {
  std::vector<int64_t> ids;
  try {
    ids = records_->ListRunningTimedExamSessions();
  } catch (const std::exception& e) {
    log::Warn("exam timers not armed", {{"error", pg::ErrorMessage(e)}});
    return;
  }
  for (int64_t id : ids) {
    try {
      const Session s = records_->GetSession(id);
      if (s.is_paused) continue;  // the resume arms it
      if (s.RemainingSeconds(clock_.Now()) > 0) {
        Schedule(s);
      } else if (!Continuous(id)) {
        // Schedule would arm nothing for a session without time left, so Fire is armed directly
        // with no delay.
        ArmFire(id, std::chrono::milliseconds(0));  // its time ran out while the server was down
      }
    } catch (const std::exception& e) {
      log::Warn("exam timer not armed", {{"session_id", id}, {"error", pg::ErrorMessage(e)}});
    }
  }
}

// ---- Seat timers

void AutoEnd::ScheduleSeat(const Session& session, const SessionDevice& row) {
  // Without a start stamp there is no moment to count the duration from.
  if (!row.exam_started_at || session.duration_minutes <= 0) return;
  // A seat started 20 minutes ago in a 30-minute exam gets 10 minutes, or 15 with an extension of
  // 5. An end already past gives 0, and the timer is still armed, so FireSeat deals with the
  // overdue seat.
  const std::chrono::milliseconds remaining =
      Until(*row.exam_started_at +
                std::chrono::minutes(session.duration_minutes + session.exam_extended_minutes),
            clock_.Now());
  const std::string key = SeatKey(session.id, row.id);
  std::lock_guard<std::mutex> lk(mu_);
  auto it = seat_timers_.find(key);
  if (it != seat_timers_.end()) clock_.Stop(it->second.timer);
  const uint64_t timer =
      clock_.After(remaining, [this, id = session.id, device = row.device_id, row_id = row.id] {
        FireSeat(id, device, row_id);
      });
  seat_timers_[key] =
      SeatEntry{.timer = timer, .session_id = session.id, .device_id = row.device_id};
}

void AutoEnd::CancelSeatRow(int64_t session_id, int64_t row_id) {
  std::lock_guard<std::mutex> lk(mu_);
  auto it = seat_timers_.find(SeatKey(session_id, row_id));
  if (it == seat_timers_.end()) return;
  clock_.Stop(it->second.timer);
  seat_timers_.erase(it);
}

// Walks the whole map because the keys hold the row ID, not the terminal. Matching on the session
// as well spares the same terminal's seat in another session.
void AutoEnd::CancelSeat(int64_t session_id, std::string_view device_id) {
  std::lock_guard<std::mutex> lk(mu_);
  for (auto it = seat_timers_.begin(); it != seat_timers_.end();) {
    if (it->second.session_id == session_id && it->second.device_id == device_id) {
      clock_.Stop(it->second.timer);
      it = seat_timers_.erase(it);
    } else {
      ++it;
    }
  }
}

// Drops the seat's timer first, since the seat is in already, then checks whether it was the last
// one holding an overdue session open.
void AutoEnd::OnSeatSubmitted(int64_t session_id, std::string_view device_id) {
  CancelSeat(session_id, device_id);
  MaybeFinalizeAfterPersonalSeat(session_id);
}

void AutoEnd::FireSeat(int64_t session_id, const std::string& device_id, int64_t row_id) {
  Session s;
  std::vector<SessionDevice> rows;
  if (!Quietly([&] { s = records_->GetSession(session_id); }) ||
      s.status != repository::kSessionRunning ||
      !Quietly([&] { rows = records_->ListSessionDevices(session_id); })) {
    CancelSeatRow(session_id, row_id);
    return;
  }
  auto row = std::find_if(rows.begin(), rows.end(), [&](const SessionDevice& r) {
    // The terminal is a second way to find the seat if its row ID no longer matches. An empty
    // terminal must not be compared, or it would match the first row that has none.
    return r.id == row_id || (!device_id.empty() && r.device_id == device_id);
  });
  if (row == rows.end() || row->status == repository::kSeatSubmitted || !row->exam_started_at ||
      row->device_id.empty()) {
    CancelSeatRow(session_id, row_id);
    return;
  }
  // A remainder of 1 s counts as over and the seat is handed in; from 2 s on the timer is armed
  // again.
  if (SeatRemaining(s, *row, clock_.Now()) > 1) {
    ScheduleSeat(s, *row);  // an extension moved the seat's end: armed again for what is left
    return;
  }
  if (!Quietly([&] { records_->ForceFinishSeat(session_id, row->device_id); })) {
    CancelSeatRow(session_id, row_id);
    return;
  }
  Quietly([&] { services_.push.SessionSyncToLab(s.lab_id); });
  ReportSubmission(session_id);
  // This may have been the last active personal seat of a session whose common time is over.
  MaybeFinalizeAfterPersonalSeat(session_id);
  CancelSeatRow(session_id, row_id);
}

// ---- The sweep

void AutoEnd::Sweep() {
  std::vector<SessionDevice> rows;
  if (!Quietly([&] { rows = records_->ListExpiredPersonalSeats(clock_.Now()); })) return;
  // Sessions whose room has been told in this run: two seats of session 1 and one of session 2
  // make two pushes, not three.
  std::set<int64_t> pushed;
  for (const SessionDevice& row : rows) {
    if (row.device_id.empty()) continue;
    // One failed hand-in leaves the seat's timer alone and goes on with the next seat.
    if (!Quietly([&] { records_->ForceFinishSeat(row.session_id, row.device_id); })) continue;
    CancelSeatRow(row.session_id, row.id);
    if (pushed.count(row.session_id) > 0) continue;
    Quietly([&] {
      const Session s = records_->GetSession(row.session_id);
      services_.push.SessionSyncToLab(s.lab_id);
      // Noted after the push, so if reading the session throws, the next seat of the same session
      // tries again.
      pushed.insert(row.session_id);
    });
  }
}

// ---- Reads

bool AutoEnd::HasSessionTimer(int64_t session_id) const {
  std::lock_guard<std::mutex> lk(mu_);
  // Tells whether the map holds an entry. One whose timer has run out still counts until the
  // action drops it.
  return timers_.count(session_id) > 0;
}

bool AutoEnd::HasSeatTimer(int64_t session_id, int64_t row_id) const {
  std::lock_guard<std::mutex> lk(mu_);
  return seat_timers_.count(SeatKey(session_id, row_id)) > 0;
}

}  // namespace orvella::examtimer
