// The lifecycle of lesson and exam sessions: create (pending), start (running, one row per seated
// terminal), end (finished), the lists of sessions and of a session's terminals, the seat grid of
// a room before the start, and the default question bank of an experiment. The reads of one
// session and of a terminal's running session are in session.h.
//
// The running-session rule: a room has at most one running session. A start without force in a
// room with another running session fails with SessionRunningConflict (a LabHasRunningSession);
// a forced start finishes every other running session of the room in its own transaction. Starts
// of one room are serialised: the start locks the room's row inside its transaction and checks
// the running sessions again under that lock, so two starts can never both pass the check.
//
// A forced start that replaces a running exam session finishes that exam's submissions in the
// same transaction, as the end of an exam does: only submissions still "uploading" become
// "submitted" (reviewed and voided ones keep their status) and the exam's terminal rows become
// "submitted". Callers need no further step for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "internal/repository/sessions/session.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

// The session's present status does not fit the operation (start of a session that is not
// pending, end of one that is not running, and the exam controls).
class InvalidSessionStatus : public Refusal {
 public:
  InvalidSessionStatus() : Refusal(kConflict, "invalid session status for operation") {}
};

// The room has another running session. Catch this type to test for the condition.
class LabHasRunningSession : public Refusal {
 public:
  LabHasRunningSession() : Refusal(kConflict, "lab already has a running session") {}
};

// A start refused because another session of the room runs: the blocking session's ID. Reads as
// "lab already has a running session" and is caught as LabHasRunningSession.
class SessionRunningConflict : public LabHasRunningSession {
 public:
  explicit SessionRunningConflict(int64_t running_session_id)
      : running_session_id_(running_session_id) {}
  int64_t RunningSessionID() const { return running_session_id_; }

 private:
  int64_t running_session_id_;
};

// Input that CreateSession refuses; the text is one of the four below, compared by callers.
class InvalidSessionInput : public Refusal {
 public:
  explicit InvalidSessionInput(const char* text) : Refusal(kInvalid, text) {}
};
inline constexpr char kErrInvalidSessionType[] = "invalid session_type";
inline constexpr char kErrLessonRequiresExperiment[] = "lesson requires experiment";
inline constexpr char kErrExamRequiresDuration[] = "exam requires duration_minutes";
inline constexpr char kErrExperimentMustBeEnabled[] = "experiment must be enabled";

struct CreateSessionInput {
  std::string title;
  std::optional<int64_t> experiment_id;  // none (or 0 or less): no experiment
  int64_t lab_id = 0;
  std::string grade;
  std::string class_name;
  std::string session_type;                 // "" becomes "lesson"; else "lesson" or "exam"
  int duration_minutes = 0;                 // above 0 for an exam
  std::optional<int64_t> teacher_user_id;   // none (or 0 or less): NULL
  std::optional<int64_t> question_bank_id;  // an exam without one takes the experiment's newest
  std::optional<int64_t> lesson_plan_id;
  std::string runtime_mode;  // normalised: "experimental", "practical" or "computer"
  bool recording_enabled = true;
};

// Creates a pending session and returns it read whole. Checks in order: the session type
// (InvalidSessionInput "invalid session_type"), a lesson's experiment ("lesson requires
// experiment"), an exam's duration ("exam requires duration_minutes"), the experiment (NotFound;
// "experiment must be enabled" unless its status is "enabled"), the room (NotFound). A lesson
// plan that cannot be read is stored with section order 0; a readable one with sections gets
// order 1. Nothing is written when a check fails.
Session CreateSession(Store& store, const CreateSessionInput& in);

// CreateSession in two steps, for a caller whose insert belongs to its own transaction: the
// checks and reads of CreateSession (same refusals, nothing written), giving the input as it
// is stored; then the insert of the pending session into `tx`, returning its ID.
struct CheckedSessionInput {
  CreateSessionInput in;  // normalised: type, runtime mode, IDs above 0 or none, the bank
  int section_order = 0;
};
CheckedSessionInput CheckSessionInput(Store& store, const CreateSessionInput& in);
int64_t InsertSession(pg::Tx& tx, const CheckedSessionInput& checked);

// A voided session's close inside the caller's transaction: "finished", its end time kept or
// now, and `marker` added to its title after a blank unless the title already holds it.
void FinishVoidedSession(pg::Tx& tx, int64_t session_id, std::string_view marker);

struct SessionListPage {
  std::vector<Session> items;  // never null
  int64_t total = 0;
  int page = 0;
  int page_size = 0;
};

// Sessions newest first, filtered by status and type when not empty; sessions without an
// experiment are neither listed nor counted. Page and size both 0 or less: every row, page 1 and
// the row count as size (20 when none); else the size is cut to 1..200 (0 or less becomes 20)
// and a page below 1 becomes 1. Items carry only ID, type, status, title, experiment ID and
// name, room ID and name, grade, class, teacher ID and name, start and end times, duration,
// lesson plan ID and name, created and updated times; every other field has its zero value
// (runtime_mode "", recording_enabled and ai_assistant_enabled false). Two statements.
SessionListPage ListSessionsPaged(Store& store, std::string_view status,
                                  std::string_view session_type, int page, int page_size);

// The room's running sessions, read whole, in ascending ID. One statement.
std::vector<Session> ListRunningSessionsByLab(Store& store, int64_t lab_id);

struct StartSessionResult {
  Session session;
  std::vector<int64_t> replaced_ids;  // sessions a forced start finished, ascending
};

// The start committed but the session could not be read again. The start stands; the replaced
// session IDs are carried so the caller can still do the follow-up steps of the start.
class StartedSessionUnreadable : public std::runtime_error {
 public:
  StartedSessionUnreadable(int64_t session_id, std::vector<int64_t> replaced_ids,
                           const std::string& cause)
      : std::runtime_error(cause),
        session_id_(session_id),
        replaced_ids_(std::move(replaced_ids)) {}
  int64_t SessionID() const { return session_id_; }
  const std::vector<int64_t>& ReplacedIDs() const { return replaced_ids_; }

 private:
  int64_t session_id_;
  std::vector<int64_t> replaced_ids_;
};

// Starts a pending session: NotFound for a missing session; InvalidSessionStatus unless it is
// pending; SessionRunningConflict when another session of the room runs and `force` is off
// (nothing is written). In one transaction, under a lock of the room's row: the running sessions
// of the room are read again (a conflict found only now is reported the same way); with force,
// every other running session of the room is finished (running terminal rows become idle; a
// replaced exam's submissions still "uploading" become "submitted" and its terminal rows
// "submitted"); the session becomes running (status checked again) with started_at now; every
// active terminal bound to a seat of the room gets a running row (an existing row of the terminal
// keeps its verified candidate, exam start, and its seat when the new one is missing). After the
// commit the session is read again; when that read fails, StartedSessionUnreadable.
StartSessionResult StartSessionWithOptions(Store& store, int64_t session_id, bool force);

// Ends a running session: NotFound for a missing session, InvalidSessionStatus unless it is
// running. In one transaction the session becomes finished with ended_at now and its running
// terminal rows idle ("submitted" rows stay). Returns the session read again. Submissions are
// the caller's step (ForceFinishAllSubmissions for an exam).
Session EndSession(Store& store, int64_t session_id);

// The end of a timed exam when its time is up by its own row at `now`: in one statement the row
// is finished only while it runs, is not paused, and its start plus its duration and extra
// minutes lies at or before `now` (a resume moves the start on by the pause); its running
// terminal rows become idle in the same transaction. None when the row says the exam goes on or
// another end came first, so of two ends racing for one session exactly one wins. Returns the
// session read again.
std::optional<Session> EndSessionIfTimeUp(Store& store, int64_t session_id,
                                          std::chrono::system_clock::time_point now);

// The IDs of the running exam sessions with a duration above 0, ascending. One statement.
std::vector<int64_t> ListRunningTimedExamSessionIDs(Store& store);

// Every terminal row of the session ordered by seat number as text, then ID. One statement.
std::vector<SessionDevice> ListSessionDevices(Store& store, int64_t session_id);

// The seat grid of a room before the start, written nowhere: one entry per pair of a seat and an
// active terminal bound to it, one entry with an empty terminal ID per seat without one, ordered
// by seat number as text. Entries carry the session ID, terminal, seat ID and number and status
// "idle"; ID 0 and zero times. One statement.
std::vector<SessionDevice> ListPendingSeatGrid(Store& store, int64_t session_id, int64_t lab_id);

// Removes a session that never started (status "pending"); false when no such pending session
// exists. For a caller whose start of a session it just created was refused.
bool DeletePendingSession(Store& store, int64_t session_id);

// The experiment's newest question bank (highest ID); none when it has none.
std::optional<int64_t> FindDefaultQuestionBankForExperiment(Store& store, int64_t experiment_id);

}  // namespace orvella::repository
