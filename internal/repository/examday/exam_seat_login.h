// A candidate's login at a seat terminal: which live exam session of the room the candidate logs
// into, whether the candidate fits the seat under the task's admission mode, and the admission a
// terminal itself makes under walk-in and continuous admission. Reads the planning, exam-day and
// session tables; the admission writes exam_checkins (this folder) and the roster seat through
// examplanning/exam_terminal_seat.h, in one transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/exam_candidate.h"
#include "internal/repository/exams/exam_session.h"
#include "internal/repository/sessions/session.h"

namespace orvella::repository {

// No candidate matches, or the candidate does not fit this seat.
class InvalidCandidateCredentials : public Refusal {
 public:
  InvalidCandidateCredentials() : Refusal(kInvalid, "invalid candidate credentials") {}
};

// The task admits by check-in and the candidate has no seated check-in.
class CandidateCheckinRequired : public Refusal {
 public:
  CandidateCheckinRequired() : Refusal(kForbidden, "请先完成抽签签到后再登录考场") {}
};

// Another refusal of a seat login, with its text: "您未签到到本座位，请到抽签分座的座位登录",
// "当前无可登录的考试场次，请等待监考建课".
class SeatLoginRefused : public Refusal {
 public:
  explicit SeatLoginRefused(const char* text) : Refusal(kInvalid, text) {}
};

inline constexpr char kSeatLoginNotThisSeat[] = "您未签到到本座位，请到抽签分座的座位登录";
inline constexpr char kSeatLoginNoLiveSession[] = "当前无可登录的考试场次，请等待监考建课";

struct SeatExamLoginResult {
  ExamCandidateRecord candidate;
  Session session;
  bool pending = false;  // the session is still "pending"
};

// The session a candidate (student number and name, trimmed) logs into at a seat of the room:
//  1. the candidate's seated check-in in this room (on this seat unless the number is empty)
//     whose slot and group map to a pending or running exam session, running first, then the
//     newest check-in, then the highest check-in ID, of a "scheduled" or "active" task;
//  2. else the candidate alone (highest task, then highest ID) and, under walk-in or continuous
//     admission, the room's live exam session (SeatLoginRefused kSeatLoginNoLiveSession
//     without one);
//  3. else SeatLoginRefused kSeatLoginNotThisSeat when the candidate is seated on another seat,
//     CandidateCheckinRequired otherwise.
// InvalidCandidateCredentials for an empty student number or name, or no candidate.
SeatExamLoginResult ResolveSeatExamLogin(Store& store, int64_t lab_id, std::string_view seat_no,
                                         std::string_view student_no, std::string_view name);

// The room's live exam session: type "exam", running or pending, whose task (by the session
// rule) is "scheduled" or "active" or missing; running first, then the highest ID. NotFound.
Session ResolveLiveExamSessionForLab(Store& store, int64_t lab_id);

// Whether the candidate is seated in the session's slot on the seat (any seat when empty).
bool CandidateHasCheckinOnSessionSeat(Store& store, int64_t session_id, int64_t candidate_id,
                                      std::string_view seat_no);

// A login the seat accepts, not yet written.
struct SeatLoginCheck {
  ExamSessionContext context;
  ExamCandidateRecord candidate;
  std::string seat_no;             // the terminal's, trimmed
  bool admit_at_terminal = false;  // AdmitExamCandidateAtTerminal must seat the candidate
};

// Whether the candidate (trimmed student number and name) may log into the session at the seat,
// without writing anything. The candidate is the task's with that number and name, the session's
// group first, then the lowest ID (InvalidCandidateCredentials for none, or for a candidate with
// another roster seat who is not seated on this one in the session's slot). Check-in admission:
// seated on this seat (or any seat without a seat number), else CandidateCheckinRequired when
// not seated at all, SeatLoginRefused kSeatLoginNotThisSeat when seated elsewhere. Walk-in and
// continuous admission: a candidate with no seated check-in at a seat with a number is to be
// admitted by the terminal. NotFound when the session has no exam context.
SeatLoginCheck VerifyExamCandidateLogin(Store& store, int64_t session_id, std::string_view seat_no,
                                        std::string_view student_no, std::string_view name);

// The terminal's admission of a checked login (nothing unless `admit_at_terminal`), in one
// transaction with the candidate's row locked: a "seat_terminal" check-in in the session's slot
// and group on the seat, and the roster seat and group while empty; nothing when the candidate
// has been seated meanwhile. ExamSeatOccupied when the seat already holds a seated candidate.
void AdmitExamCandidateAtTerminal(Store& store, const SeatLoginCheck& check);

// Whether a terminal's seat may work on and hand in its exam work (its answer sheet, its
// submission): a session not of type "exam", or an exam session without an exam context, always;
// otherwise exactly when the seat's row exists and has a verified candidate. A failed read of the
// exam context is thrown.
bool IsSessionDeviceCandidateVerified(Store& store, std::string_view session_type,
                                      int64_t session_id, const SessionDevice* row);

}  // namespace orvella::repository
