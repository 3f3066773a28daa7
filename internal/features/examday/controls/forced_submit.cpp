// Forced hand-in during a running exam: of the whole exam (teacher or proctor), of one seat, and a
// seat's retake, which throws away what the seat handed in so far. The session stays running: a
// forced hand-in neither ends it nor stops its timer or recordings.
#include <optional>
#include <string>
#include <vector>

#include "internal/features/examday/controls/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examday/practical_exam.h"
#include "internal/repository/examday/seat_exam.h"
#include "internal/repository/exams/seat_occupancy.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/sessions/hand_in.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/submissions/submission.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "platform/log/log.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::examday::controls {

using lessonkit::AppendEventFromRequest;
using lessonkit::FollowUp;
using repository::Session;

namespace {

constexpr char kForceSubmitFailed[] = "force submit failed";
constexpr char kForceSubmitSeatFailed[] = "force submit seat failed";
constexpr char kNotRunningExam[] = "session not running exam";

struct SeatBody {
  std::string device_id;
  std::string seat_no;
  std::string reason;
};

SeatBody BindSeatBody(web::Context& c, bool with_reason) {
  SeatBody body;
  web::Binder b(c);
  b.Text("device_id", body.device_id);
  b.Text("seat_no", body.seat_no);
  if (with_reason) b.Text("reason", body.reason);
  if (!b.Ok()) throw web::HttpError(400, "invalid body");
  return body;
}

// The candidate seated at the seat of a practical exam; none for an exam without seating.
std::optional<int64_t> SeatedCandidate(repository::Store& store, int64_t session_id,
                                       const std::string& seat_no) {
  std::optional<int64_t> candidate;
  FollowUp("seat candidate", session_id, [&] {
    try {
      for (const auto& t : repository::ListPracticalExamSeatTargets(store, session_id)) {
        if (t.seat_no == seat_no) {
          candidate = t.candidate_id;
          return;
        }
      }
    } catch (const repository::NotFound&) {
      // a lesson-like exam has no seating, so no candidate
    }
  });
  return candidate;
}

}  // namespace

// ---- The whole exam

void Handler::ForceSubmitExam(web::Context& c) const {
  const Session s = lessonkit::RequireSession(store, c,
                                              {.running = true,
                                               .type = repository::kSessionExam,
                                               .refusal = kNotRunningExam,
                                               .fail_text = kForceSubmitFailed});

  // A practical exam hands in the seats that hold a seated candidate; any other exam every
  // submission still open.
  int64_t forced = 0;
  try {
    forced = repository::PackagePracticalExamSubmissions(store, s.id);
  } catch (const repository::PracticalPackagingFailed& e) {
    log::Warn("practical packaging failed",
              {{"session_id", s.id}, {"finished", e.Finished()}, {"error", std::string(e.what())}});
    throw web::HttpError(500, kForceSubmitFailed);
  }
  if (forced == 0) forced = repository::ForceFinishAllSubmissions(store, s.id);

  AppendEventFromRequest(store, c, s.id, repository::session_event::kExamForceSubmit,
                         web::ojson{{"count", forced}});
  FollowUp("push session.sync", s.id, [&] { push.SessionSyncToLab(s.lab_id); });
  c.JSON(200, web::ojson{{"ok", true}, {"forced_count", forced}});
}

// ---- One seat

void Handler::ForceSubmitSeatExam(web::Context& c) const {
  const Session s = lessonkit::RequireSession(store, c,
                                              {.running = true,
                                               .type = repository::kSessionExam,
                                               .refusal = kNotRunningExam,
                                               .fail_text = kForceSubmitSeatFailed});
  const SeatBody body = BindSeatBody(c, false);

  // The terminal: the one named, else the first of the seat's rows that has one.
  std::string device_id = body.device_id;
  if (device_id.empty() && !body.seat_no.empty()) {
    c.SetFailText("list seats failed");
    for (const auto& r : repository::ListSessionDevices(store, s.id)) {
      if (r.seat_no == body.seat_no && !r.device_id.empty()) {
        device_id = r.device_id;
        break;
      }
    }
  }

  if (!device_id.empty()) {
    c.SetFailText(kForceSubmitSeatFailed);
    try {
      hand_ins.HandInSeat(s.id, device_id);
    } catch (const repository::SeatDeviceNotFound&) {
      throw web::HttpError(404, "seat device not found");
    }
  } else if (!body.seat_no.empty()) {
    // A seat without a terminal in the session: its submission under the seat's placeholder.
    c.SetFailText("create seat submission failed");
    const repository::Submission sub =
        repository::GetOrCreateSubmissionBySeat(store, s.id, body.seat_no, "");
    device_id = sub.device_id;
    FollowUp("merge seat recordings", s.id, [&] {
      std::optional<int64_t> seat_id;
      try {
        seat_id = repository::FindSeatByLabAndSeatNo(store, s.lab_id, body.seat_no).id;
      } catch (const repository::NotFound&) {
        return;  // not a seat of the room: no recordings
      }
      repository::MergeSubmissionRecordingsBySeat(store, s.id, *seat_id, body.seat_no, device_id);
    });
    const std::optional<int64_t> candidate = SeatedCandidate(store, s.id, body.seat_no);
    c.SetFailText(kForceSubmitSeatFailed);
    try {
      repository::ForceFinishSubmission(store, s.id, device_id, candidate);
    } catch (const repository::SubmissionNotFound&) {
      throw web::HttpError(500, kForceSubmitSeatFailed);  // reviewed or voided work
    }
  } else {
    throw web::HttpError(400, "device_id or seat_no required");
  }

  // The seat is handed in: its personal timer stops; an exam whose time is up may end.
  FollowUp("timer seat submitted", s.id, [&] { exam_timer.OnSeatSubmitted(s.id, device_id); });
  AppendEventFromRequest(store, c, s.id, repository::session_event::kExamForceSubmitSeat,
                         web::ojson{{"device_id", device_id}, {"seat_no", body.seat_no}});
  FollowUp("push session.sync", s.id, [&] { push.SessionSyncToLab(s.lab_id); });
  c.JSON(200, web::ojson{{"ok", true}});
}

// ---- A seat's retake

void Handler::AllowSeatExamRetake(web::Context& c) const {
  const Session s = lessonkit::RequireSession(store, c,
                                              {.type = repository::kSessionExam,
                                               .refusal = "not an exam session",
                                               .fail_text = "lookup session failed"});
  if (s.status != repository::kSessionRunning && s.status != repository::kSessionPending) {
    throw web::HttpError(409, "session is not open for retake");
  }
  const SeatBody body = BindSeatBody(c, true);

  repository::SeatExamRetakeResult res;
  try {
    res = repository::AllowSeatExamRetake(store, s.id, body.seat_no, body.device_id,
                                          middleware::CallerID(c).value_or(0));
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "seat device not found");
  } catch (const repository::SeatExamRefused& e) {
    throw web::HttpError(400, e.what());
  }

  FollowUp("timer seat cancel", s.id, [&] { exam_timer.CancelSeat(s.id, res.device_id); });
  AppendEventFromRequest(store, c, s.id, repository::session_event::kExamSeatRetakeDone,
                         web::ojson{{"device_id", res.device_id},
                                    {"seat_no", res.seat_no},
                                    {"voided_answers", res.voided_answers},
                                    {"voided_submissions", res.voided_submissions},
                                    {"reason", body.reason}});
  FollowUp("push session.sync", s.id, [&] { push.SessionSyncToLab(s.lab_id); });
  if (!res.device_id.empty()) {
    FollowUp("push device session.sync", s.id, [&] { push.SyncDeviceSession(res.device_id); });
  }
  c.JSON(200, web::ojson{{"ok", true},
                         {"seat_no", res.seat_no},
                         {"device_id", res.device_id},
                         {"voided_answers", res.voided_answers},
                         {"voided_submissions", res.voided_submissions}});
}

}  // namespace orvella::features::examday::controls
