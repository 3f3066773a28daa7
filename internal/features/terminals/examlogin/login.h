// What the seat login and the face verification of exam candidates share: the attempt limit of a
// terminal, the seat the terminal is registered at, the candidate's reply object, the terminal's
// admission of a walk-in candidate and the seat's personal timer after a login.
#pragma once

#include <cstdint>
#include <string>

#include "internal/features/terminals/examlogin/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examday/exam_seat_login.h"
#include "internal/repository/labs/device.h"
#include "platform/web/web.h"

namespace orvella::features::terminals::examlogin {

// Wrong credentials and failed face attempts counted per terminal (the window's figures:
// terminalkit/seat_login.h): a full window answers 429 {"error": "rate_limited"} before anything
// is looked up.
// Throws web::HttpError 429 "rate_limited" while the terminal's window is full.
void RequireAttemptsLeft(const Handler& h, const std::string& device_id);
// Counts one failed attempt of the terminal.
void CountFailure(const Handler& h, const std::string& device_id);

// The terminal's room, and its seat number ("" when none). Throws web::HttpError 400
// "设备未绑定座位" without a room, and with `need_seat` also without a seat number.
struct TerminalSeat {
  int64_t lab_id = 0;
  std::string seat_no;
};
TerminalSeat RequireTerminalSeat(const repository::ClientDevice& dev, bool need_seat);

// "student_no", "name", "grade", "class_name", "gender", "seat_no" and, with a stored photo that
// the photo service signs, "photo_url".
web::ojson CandidatePayload(const Handler& h, const repository::ExamCandidateRecord& c);

// Runs one lookup step of a seat login and answers its refusals, returning false when it did:
// no such candidate `invalid_status` with `invalid_text` (a failed attempt of the terminal), the
// check-in-first refusal 403, the other login refusals and a missing row 400 with their texts.
template <class Step>
bool RunLoginStep(const Handler& h, web::Context& c, const std::string& device_id,
                  int invalid_status, const char* invalid_text, Step&& step) {
  try {
    step();
    return true;
  } catch (const repository::InvalidCandidateCredentials&) {
    CountFailure(h, device_id);
    c.Error(invalid_status, invalid_text);
  } catch (const repository::CandidateCheckinRequired& e) {
    c.Error(403, e.what());
  } catch (const repository::SeatLoginRefused& e) {
    c.Error(400, e.what());
  } catch (const repository::NotFound& e) {
    c.Error(400, e.what());
  }
  return false;
}

// The session's exam context; throws web::HttpError 400 "exam context failed" without one.
repository::ExamSessionContext RequireExamContext(const Handler& h, int64_t session_id);

// Seats and binds a checked login on the terminal's row `row_id` of the session: the terminal's
// admission (walk-in and continuous; a seat another candidate holds throws web::HttpError 400
// "该考位已有考生就位" and binds nothing), the verified candidate on the row (a failure 500 "save
// verification failed"), then the seat timer.
void BindVerifiedCandidate(const Handler& h, web::Context& c,
                           const repository::SeatLoginCheck& check,
                           const repository::Session& session, int64_t row_id);

// The seat's personal timer after a login, when the session admits continuously or the row times
// personally. Best effort: a failure is logged, never answered.
void ScheduleSeatExamTimer(const Handler& h, const repository::Session& s, int64_t row_id);

}  // namespace orvella::features::terminals::examlogin
