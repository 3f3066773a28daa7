/*
 * Finds a candidate by student number and name for the terminal's seat and, on login, admits them,
 * marks them as verified on the terminal's session row and starts the seat timer where one
 * applies. Preview stops after the lookup; login goes on to check the identity mode, check the
 * candidate within the found session, ensure the row and bind. Face verification uses the same
 * helpers and ends in the same BindVerifiedCandidate. The terminal's attempt window is asked first
 * and filled only by failures. Logout clears the verified candidate from the row again.
 */
#include "internal/features/terminals/examlogin/login.h"

#include <string>

#include "internal/middleware/terminal.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/devicesession/device_session.h"
#include "internal/repository/examday/exam_checkin.h"
#include "internal/repository/exams/exam_session.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/sessions/seat_login_rows.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/repository/sessions/terminal_rows.h"
#include "internal/runtime/ratelimit/ratelimit.h"
#include "internal/services/exams/candidatephotos/candidatemedia.h"
#include "internal/services/exams/timer/examtimer.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/pg.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::terminals::examlogin {

// Only asks whether the window has room. Attempts are recorded by CountFailure, so successful
// logins use none of it.
void RequireAttemptsLeft(const Handler& h, const std::string& device_id) {
  if (!h.seat_login_limit.Peek(device_id)) throw web::HttpError(429, "rate_limited");
}

// Reached from RunLoginStep on wrong credentials and from VerifyFace on a failed verdict. Other
// refusals, such as a required check-in, leave the window as it is.
void CountFailure(const Handler& h, const std::string& device_id) {
  h.seat_login_limit.Record(device_id);
}

// A room id that is unset, zero or negative counts as no room. The seat number is trimmed before
// the test, so " 12 " becomes "12" and one of spaces only counts as none.
TerminalSeat RequireTerminalSeat(const repository::ClientDevice& dev, bool need_seat) {
  TerminalSeat out;
  out.seat_no = text::TrimSpace(dev.seat_no);
  if (!dev.lab_id || *dev.lab_id <= 0 || (need_seat && out.seat_no.empty())) {
    throw web::HttpError(400, "设备未绑定座位");
  }
  out.lab_id = *dev.lab_id;
  return out;
}

web::ojson CandidatePayload(const Handler& h, const repository::ExamCandidateRecord& c) {
  web::ojson j = web::ojson::object();
  j["student_no"] = c.student_no;
  j["name"] = c.name;
  j["grade"] = c.grade;
  j["class_name"] = c.class_name;
  j["gender"] = c.gender;
  j["seat_no"] = c.seat_no;
  // The key "photo_url" is left out, not set to null, when there is no stored photo or no link for
  // it.
  if (!c.photo_object_key.empty()) {
    if (auto url = h.candidate_media.ResolveURL(c.photo_object_key)) j["photo_url"] = *url;
  }
  return j;
}

repository::ExamSessionContext RequireExamContext(const Handler& h, int64_t session_id) {
  try {
    return repository::GetExamSessionContext(h.store, session_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(400, "exam context failed");
  }
}

// The order carries the rule: the admission can refuse, and its exception leaves before the
// candidate is written to the row. The timer comes last, so only a bound seat starts one. `row_id`
// must come from EnsureSessionDeviceForExam for the same session.
void BindVerifiedCandidate(const Handler& h, web::Context& c,
                           const repository::SeatLoginCheck& check,
                           const repository::Session& session, int64_t row_id) {
  try {
    repository::AdmitExamCandidateAtTerminal(h.store, check);
  } catch (const repository::ExamCheckinRefused& e) {
    throw web::HttpError(400, e.what());
  }
  c.SetFailText("save verification failed");
  try {
    repository::SetSessionDeviceVerifiedCandidate(h.store, row_id, check.candidate.id);
  } catch (const repository::NotFound&) {
    // Both callers have just ensured the row, so a missing one is answered as a server error and
    // not as a wrong request.
    throw web::HttpError(500, "save verification failed");
  }
  ScheduleSeatExamTimer(h, session, row_id);
}

void ScheduleSeatExamTimer(const Handler& h, const repository::Session& s, int64_t row_id) {
  if (s.id <= 0 || row_id <= 0) return;
  try {
    // The timer needs the whole row and the callers pass only its id, so it is looked up among the
    // session's rows. If it is not there, no timer starts.
    for (repository::SessionDevice& row : repository::ListSessionDevices(h.store, s.id)) {
      if (row.id != row_id) continue;
      // Either condition is enough. A session that is not continuous still gets a timer for a row
      // with personal timing; with neither, the seat has no timer of its own.
      if (!repository::IsContinuousExamSession(h.store, s.id) && !row.exam_personal_timing) return;
      // The start time goes into the row before ScheduleSeat receives it, so the timer works from
      // the recorded start.
      row.exam_started_at = repository::EnsureSessionDeviceExamStarted(h.store, row.id);
      h.exam_timer.ScheduleSeat(s, row);
      return;
    }
  } catch (const pg::Failure& e) {
    log::Warn("seat timer start failed",
              {{"session_id", s.id}, {"row_id", row_id}, {"error", pg::ErrorMessage(e)}});
  } catch (const repository::NotFound&) {
    // the row went away meanwhile: no timer to arm
  }
}

namespace {

struct CandidateRequest {
  std::string student_no;
  std::string name;
};

// Binds {"student_no", "name"}; answers 400 with the binding's text and returns false.
bool BindCandidateRequest(web::Context& c, CandidateRequest& req) {
  web::Binder b(c);
  b.Text("student_no", req.student_no).Required().MaxLen(64);
  b.Text("name", req.name).Required().MaxLen(128);
  // Fail writes the reply, so callers only return on false.
  if (!b.Ok()) {
    b.Fail();
    return false;
  }
  return true;
}

}  // namespace

void Handler::PreviewExamCandidate(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  RequireAttemptsLeft(*this, dev.device_id);
  // Preview also works for a terminal without a seat number; the lookup then gets an empty one.
  const TerminalSeat seat = RequireTerminalSeat(dev, false);
  CandidateRequest req;
  if (!BindCandidateRequest(c, req)) return;
  repository::SeatExamLoginResult found;
  // Wrong credentials answer 404 here and 401 at login, but both fill the same window, so previews
  // cannot be repeated without limit to try out names.
  if (!RunLoginStep(*this, c, dev.device_id, 404, "考号或姓名不正确", [&] {
        found = repository::ResolveSeatExamLogin(store, seat.lab_id, seat.seat_no, req.student_no,
                                                 req.name);
      })) {
    return;
  }
  c.JSON(200, CandidatePayload(*this, found.candidate));
}

void Handler::VerifyExamCandidate(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  RequireAttemptsLeft(*this, dev.device_id);
  const TerminalSeat seat = RequireTerminalSeat(dev, true);
  CandidateRequest req;
  if (!BindCandidateRequest(c, req)) return;

  repository::SeatExamLoginResult found;
  if (!RunLoginStep(*this, c, dev.device_id, 401, "考号或姓名不正确", [&] {
        found = repository::ResolveSeatExamLogin(store, seat.lab_id, seat.seat_no, req.student_no,
                                                 req.name);
      })) {
    return;
  }

  const repository::ExamSessionContext ctx = RequireExamContext(*this, found.session.id);
  const std::string mode = text::TrimSpace(ctx.task.identity_auth_mode);
  // Without this check, number and name alone would bind a candidate in an exam that asks for a
  // face. It stands before the row is ensured, so the refusal changes nothing.
  if (mode == "face" || mode == "face_assist") return c.Error(400, "use face verify for this exam");

  repository::SeatLoginCheck check;
  // This step also checks the candidate against the seat, so its text names a check-in mismatch as
  // a possible cause.
  if (!RunLoginStep(*this, c, dev.device_id, 401, "考号或姓名不正确，或与本座位签到不符", [&] {
        check = repository::VerifyExamCandidateLogin(store, found.session.id, seat.seat_no,
                                                     req.student_no, req.name);
      })) {
    return;
  }

  c.SetFailText("bind seat device failed");
  // Ensured only after both lookups have passed, so a failed login adds no row to the session.
  const repository::SessionDevice row = repository::EnsureSessionDeviceForExam(
      store, found.session.id, dev.device_id, dev.seat_id, seat.seat_no);
  BindVerifiedCandidate(*this, c, check, found.session, row.id);

  web::ojson out = CandidatePayload(*this, check.candidate);
  out["verified"] = true;
  out["session_id"] = found.session.id;
  out["session_status"] = found.session.status;
  out["exam_round_pending"] = found.pending;
  c.JSON(200, out);
}

void Handler::LogoutExamCandidate(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  // Built first because a terminal without a session gets the same success, only without
  // "session_id". Logging out twice is therefore no error.
  web::ojson out = web::ojson::object();
  out["ok"] = true;
  out["logged_out"] = true;
  c.SetFailText("logout exam candidate failed");
  repository::DeviceSessionBind bind;
  try {
    bind = repository::GetDeviceSessionContext(store, dev);
  } catch (const repository::NotFound&) {
    return c.JSON(200, out);
  }
  if (bind.device.id > 0) {
    try {
      repository::ClearSessionDeviceVerifiedCandidate(store, bind.device.id);
    } catch (const repository::NotFound&) {
      // The context named this row a moment ago, so its absence now is a failure and not an
      // already finished logout.
      return c.Error(500, "logout exam candidate failed");
    }
    out["session_id"] = bind.session.id;
  }
  c.JSON(200, out);
}

}  // namespace orvella::features::terminals::examlogin
