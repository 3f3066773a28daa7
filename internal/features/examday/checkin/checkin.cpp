// Exam-day admission at the draw desk and in the room: on-site slots and their check-in, the
// seated check-ins, seat confirmation (on a chosen seat, on the roster seat or a picked free seat,
// or by the proctor on a seat of the room), cancel, unseat and seat transfer.
//
// Who may act: a draw-staff caller needs a draw post of the task, the central desk or the slot's
// own room group (any group of the task for a venue pool); a proctor caller needs the post of the
// room group concerned (the session's, or the check-in's). Administrators and exam staff pass.
#include <exception>
#include <optional>
#include <string>

#include "internal/features/examday/checkin/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examday/exam_checkin.h"
#include "internal/repository/examday/exam_checkin_json.h"
#include "internal/repository/examday/exam_onsite.h"
#include "internal/repository/examday/exam_seat_confirm.h"
#include "internal/repository/examday/exam_seat_transfer.h"
#include "internal/repository/examday/proctor_scope.h"
#include "internal/repository/examplanning/exam_candidate.h"
#include "internal/repository/examplanning/exam_session_rule.h"
#include "internal/repository/examplanning/exam_slot.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/sessions/session.h"
#include "internal/services/media/mediaserver/streams.h"
#include "internal/services/media/recorder/recorder.h"
#include "pkg/subjects/subjects.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::examday::checkin {
namespace {

using repository::ExamCheckinRefused;

constexpr char kNoDrawPost[] = "未分配该考务抽签岗位";
constexpr char kNoProctorPost[] = "未分配监考分组";
constexpr char kUnknownSession[] = "无法解析场次";

// Runs a confirmation or transfer and answers its refusals: the admission conflicts (check-in not
// open or closed, no free seat, a seat or candidate already seated) 409, every other check-in or
// planning refusal 400 with its text ("未找到就位记录" of a transfer included); a missing record
// (404) and a failed statement (the route's text) are the engine's.
template <typename F>
auto AnswerSeatErrors(F&& op) -> decltype(op()) {
  try {
    return op();
  } catch (const ExamCheckinRefused& e) {
    throw web::HttpError(e.kind() == repository::Refusal::kConflict ? 409 : 400, e.text());
  } catch (const repository::ExamPlanningRefusal& e) {
    throw web::HttpError(400, e.text());
  }
}

bool IsManager(const auth::Claims& me) { return me.role == "admin" || me.role == "exam_staff"; }

// A draw-staff caller holds a draw post for the slot's room group or the task's central desk.
void RequireDrawPost(repository::Store& store, const auth::Claims& me, int64_t task_id,
                     int64_t group_id, bool venue_pool) {
  if (me.role != "draw_staff") return;
  const repository::ExamDrawPosts posts = repository::GetExamDrawPosts(store, task_id, me.user_id);
  const bool ok =
      venue_pool ? posts.task_level || !posts.group_ids.empty() : posts.Covers(group_id);
  if (!ok) throw web::HttpError(403, kNoDrawPost);
}

// The slot of the path, checked against the caller's draw posts when it is the task's (a slot of
// another task is refused by the store's own check).
void RequireDrawPostForSlot(repository::Store& store, const auth::Claims& me, int64_t task_id,
                            int64_t slot_id) {
  if (me.role != "draw_staff") return;
  const repository::ExamSlot slot = repository::GetExamSlot(store, slot_id);
  if (slot.exam_task_id == task_id) {
    RequireDrawPost(store, me, task_id, slot.exam_group_id, slot.venue_pool);
  }
}

// The slot and room group of the path's session: 400 "无法解析场次" when it serves no exam slot.
repository::ExamSessionScope SessionScope(repository::Store& store, int64_t session_id) {
  try {
    return repository::ExamScopeForSession(store, session_id);
  } catch (const repository::SessionServesNoExamSlot&) {
    throw web::HttpError(400, kUnknownSession);
  } catch (const repository::NotFound&) {
    throw web::HttpError(400, kUnknownSession);
  }
}

// A proctor caller proctors the session's room group.
void RequireProctorOfSession(repository::Store& store, const auth::Claims& me, int64_t session_id) {
  if (IsManager(me)) return;
  try {
    repository::GetProctorSessionScope(store, me.user_id, me.role, session_id);
  } catch (const repository::PermissionDenied&) {
    throw web::HttpError(403, kNoProctorPost);
  }
}

// The cancel of a check-in: a draw-staff caller needs a draw post for its room group, a proctor
// a post in its room group (any of the groups he proctors).
void RequireCheckinAccess(repository::Store& store, const auth::Claims& me, int64_t task_id,
                          const repository::ExamCheckin& ci) {
  if (IsManager(me) || ci.exam_task_id != task_id) return;
  const int64_t group_id = ci.exam_group_id.value_or(0);
  if (me.role == "draw_staff") {
    bool venue_pool = false;
    if (ci.exam_slot_id) venue_pool = repository::GetExamSlot(store, *ci.exam_slot_id).venue_pool;
    return RequireDrawPost(store, me, task_id, group_id, venue_pool);
  }
  if (!repository::UserProctorsExamGroup(store, me.user_id, task_id, group_id)) {
    throw web::HttpError(403, kNoProctorPost);
  }
}

// The candidate of a body: "candidate_id" when above 0, else the first of the task's candidates
// whose student number, admission ticket number or ID-card number is the trimmed "student_no".
int64_t ResolveCandidateID(repository::Store& store, web::Context& c, int64_t task_id,
                           int64_t candidate_id, const std::string& student_no) {
  if (candidate_id > 0) return candidate_id;
  const std::string key = text::TrimSpace(student_no);
  if (key.empty()) throw web::HttpError(400, "请提供 candidate_id 或 student_no");
  const std::string route_fail_text = c.FailText();
  c.SetFailText("lookup failed");
  for (const auto& cand : repository::ListExamCandidates(store, task_id, 0)) {
    if (cand.student_no == key || cand.admission_ticket_no == key || cand.id_card_no == key) {
      c.SetFailText(route_fail_text);
      return cand.id;
    }
  }
  throw web::HttpError(404, "考生不存在");
}

// "clear_seat": only "0" keeps the roster seat.
bool ClearSeat(const web::Context& c) { return c.Query("clear_seat") != "0"; }

struct SeatRequest {
  int64_t candidate_id = 0;
  std::string student_no;
  std::string seat_no;
  std::string channel;
};

// The body of a confirmation or transfer; 400 with the binder's message when it does not bind.
SeatRequest BindSeatRequest(web::Context& c, bool seat_required) {
  SeatRequest r;
  web::Binder b(c);
  b.Int("candidate_id", r.candidate_id);
  b.Text("student_no", r.student_no);
  if (seat_required) {
    b.Text("seat_no", r.seat_no).Required();
  } else {
    b.Text("seat_no", r.seat_no);
  }
  b.Text("channel", r.channel);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  return r;
}

std::string DeskChannel(const std::string& channel) {
  const std::string ch = text::TrimSpace(channel);
  return ch.empty() ? repository::kCheckinChannelDrawDesk : ch;
}

}  // namespace

// ---- Session media after a seat changes (best effort: never changes the reply)

namespace {

// Brings the streams and recordings of the check-in's pending or running session up to date.
void RefreshSessionMedia(repository::Store& store, media::Streams& streams,
                         recorder::Recordings& recordings, const repository::ExamCheckin& ci) {
  if (!ci.exam_slot_id || !ci.exam_group_id) return;
  try {
    const int64_t session_id =
        repository::ResolveExamSessionIDForSlotGroup(store, *ci.exam_slot_id, *ci.exam_group_id);
    if (session_id < 1) return;
    const std::string status = repository::GetSession(store, session_id).status;
    if (status != "pending" && status != "running") return;
    streams.OnSessionStart(session_id);
    recordings.EnsureSessionRecordings(session_id);
  } catch (const std::exception& e) {
    log::Warn("refresh exam session media after seat confirm failed",
              {{"checkin_id", ci.id}, {"error", std::string(e.what())}});
  }
}

// Aborts the seat's recordings in the session of the slot and group when the task is practical.
void StopPracticalSeatRecording(repository::Store& store, recorder::Recordings& recordings,
                                int64_t task_id, int64_t slot_id, int64_t group_id,
                                const std::string& seat_no) {
  const std::string seat = text::TrimSpace(seat_no);
  if (seat.empty() || slot_id <= 0) return;
  try {
    const repository::ExamTask task = repository::GetExamTask(store, task_id);
    if (subjects::NormalizeRuntimeMode(task.runtime_mode) != "practical") return;
    const int64_t session_id =
        repository::ResolveExamSessionIDForSlotGroup(store, slot_id, group_id);
    if (session_id < 1) return;
    const repository::Session session = repository::GetSession(store, session_id);
    const repository::Seat room_seat =
        repository::FindSeatByLabAndSeatNo(store, session.lab_id, seat);
    recordings.StopSeatRecordings(session_id, room_seat.id, true);
  } catch (const std::exception& e) {
    log::Warn("stop exam seat recording failed",
              {{"slot_id", slot_id}, {"seat_no", seat}, {"error", std::string(e.what())}});
  }
}

}  // namespace

// ---- On-site slots and check-in

void Handler::OpenOnsiteSlot(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  // A body that does not bind (one holding a NUL included), or a key of another type, keeps the
  // zero value.
  int64_t group_id = 0;
  std::string title;
  bool venue_pool = false;
  const web::Binder bound(c);
  if (const web::json& body = bound.Body(); body.is_object()) {
    if (auto it = body.find("exam_group_id"); it != body.end() && it->is_number_integer()) {
      group_id = it->get<int64_t>();
    }
    if (auto it = body.find("title"); it != body.end() && it->is_string()) {
      title = it->get<std::string>();
    }
    if (auto it = body.find("venue_pool"); it != body.end() && it->is_boolean()) {
      venue_pool = it->get<bool>();
    }
  }
  const auth::Claims& me = middleware::Caller(c);
  c.JSON(201, ToJSON(AnswerSeatErrors([&] {
           return repository::OpenOnsiteSlot(store, task_id, group_id, title, venue_pool,
                                             me.user_id);
         })));
}

void Handler::OpenSlotCheckin(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const int64_t slot_id = web::PathInt(c, "slotId");
  RequireDrawPostForSlot(store, middleware::Caller(c), task_id, slot_id);
  c.JSON(200, ToJSON(AnswerSeatErrors(
                  [&] { return repository::OpenSlotCheckin(store, task_id, slot_id); })));
}

void Handler::CloseSlotCheckin(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const int64_t slot_id = web::PathInt(c, "slotId");
  RequireDrawPostForSlot(store, middleware::Caller(c), task_id, slot_id);
  c.JSON(200, ToJSON(AnswerSeatErrors(
                  [&] { return repository::CloseSlotCheckin(store, task_id, slot_id); })));
}

void Handler::ListCheckins(web::Context& c) const {
  repository::PageReq page;
  const std::optional<std::string> p = c.req().QueryOpt("page");
  const std::optional<std::string> size = c.req().QueryOpt("page_size");
  if (p || size) page = repository::PageFromQuery(p ? *p : "1", size ? *size : "50");
  c.JSON(200, repository::ToJSON(repository::ListExamCheckinsPaged(
                  store, web::PathInt(c), web::QueryInt(c, "slot_id", 0),
                  web::QueryInt(c, "group_id", 0), page)));
}

void Handler::EnsureContinuousSlot(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  // Every refusal, a missing task included, answers 400 with its text; a failed statement is the
  // route's failure.
  try {
    c.JSON(200, ToJSON(repository::EnsureContinuousSlot(store, task_id)));
  } catch (const repository::Refusal& e) {
    throw web::HttpError(400, e.what());
  }
}

// ---- Seat confirmation

void Handler::ConfirmSeat(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const int64_t slot_id = web::PathInt(c, "slotId");
  const SeatRequest r = BindSeatRequest(c, false);
  const auth::Claims& me = middleware::Caller(c);
  RequireDrawPostForSlot(store, me, task_id, slot_id);
  const int64_t candidate_id = ResolveCandidateID(store, c, task_id, r.candidate_id, r.student_no);
  const repository::CheckinAssignResult result = AnswerSeatErrors([&] {
    return repository::ConfirmExamCandidateSeat(store, task_id, slot_id, candidate_id, r.seat_no,
                                                me.user_id, DeskChannel(r.channel));
  });
  RefreshSessionMedia(store, streams, recordings, result.checkin);
  c.JSON(200, repository::ToJSON(result));
}

void Handler::CheckinDraw(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const int64_t slot_id = web::PathInt(c, "slotId");
  SeatRequest r;
  {
    web::Binder b(c);
    b.Int("candidate_id", r.candidate_id);
    b.Text("student_no", r.student_no);
    b.Text("channel", r.channel);
    if (!b.Ok()) throw web::HttpError(400, b.Message());
  }
  const auth::Claims& me = middleware::Caller(c);
  RequireDrawPostForSlot(store, me, task_id, slot_id);
  const int64_t candidate_id = ResolveCandidateID(store, c, task_id, r.candidate_id, r.student_no);
  const repository::CheckinAssignResult result = AnswerSeatErrors([&] {
    return repository::ConfirmExamCandidateSeat(store, task_id, slot_id, candidate_id, "",
                                                me.user_id, DeskChannel(r.channel));
  });
  RefreshSessionMedia(store, streams, recordings, result.checkin);
  c.JSON(200, repository::ToJSON(result));
}

void Handler::ProctorConfirmSeat(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const int64_t session_id = web::PathInt(c, "sessionId");
  const std::string seat_no = text::TrimSpace(c.Param("seatNo"));
  const SeatRequest r = BindSeatRequest(c, false);
  if (seat_no.empty()) throw web::HttpError(400, "seat_no required");
  const int64_t candidate_id = ResolveCandidateID(store, c, task_id, r.candidate_id, r.student_no);
  const repository::ExamSessionScope scope = SessionScope(store, session_id);
  const auth::Claims& me = middleware::Caller(c);
  RequireProctorOfSession(store, me, session_id);
  const repository::CheckinAssignResult result = AnswerSeatErrors([&] {
    return repository::ConfirmExamCandidateSeat(store, task_id, scope.slot_id, candidate_id,
                                                seat_no, me.user_id,
                                                repository::kCheckinChannelProctor);
  });
  RefreshSessionMedia(store, streams, recordings, result.checkin);
  c.JSON(200, repository::ToJSON(result));
}

// ---- Cancel, unseat and transfer
//
// A cancel's refusals are the engine's: a missing check-in 404 "not found", none seated 404
// "未找到就位记录", the others 400 with their texts.

void Handler::CancelCheckin(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const int64_t checkin_id = web::PathInt(c, "checkinId");
  const bool clear = ClearSeat(c);
  const repository::ExamCheckin before = repository::GetExamCheckin(store, checkin_id);
  RequireCheckinAccess(store, middleware::Caller(c), task_id, before);
  const repository::ExamCheckin ci =
      repository::CancelExamCandidateCheckin(store, task_id, checkin_id, clear);
  if (ci.exam_slot_id) {
    StopPracticalSeatRecording(store, recordings, task_id, *ci.exam_slot_id,
                               ci.exam_group_id.value_or(0), ci.seat_no);
  }
  c.JSON(200, repository::ToJSON(ci));
}

void Handler::ProctorUnseat(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const int64_t session_id = web::PathInt(c, "sessionId");
  const std::string seat_no = text::TrimSpace(c.Param("seatNo"));
  const bool clear = ClearSeat(c);
  const repository::ExamSessionScope scope = SessionScope(store, session_id);
  RequireProctorOfSession(store, middleware::Caller(c), session_id);
  const repository::ExamCheckin ci = repository::CancelExamCandidateCheckinBySeat(
      store, task_id, scope.slot_id, scope.group_id, seat_no, clear);
  if (ci.exam_slot_id) {
    StopPracticalSeatRecording(store, recordings, task_id, *ci.exam_slot_id,
                               ci.exam_group_id.value_or(0), ci.seat_no);
  }
  c.JSON(200, repository::ToJSON(ci));
}

namespace {

// The transfer both desks share: the seat left has its practical recording aborted, the new seat
// joins the session's media.
void DoTransferSeat(const Handler& h, web::Context& c, int64_t task_id, int64_t slot_id,
                    const SeatRequest& r, const std::string& channel) {
  const auth::Claims& me = middleware::Caller(c);
  const int64_t candidate_id =
      ResolveCandidateID(h.store, c, task_id, r.candidate_id, r.student_no);
  int64_t group_before = 0;
  try {
    group_before =
        repository::GetExamCandidateRecord(h.store, candidate_id).exam_group_id.value_or(0);
  } catch (const repository::NotFound&) {
    // the store answers the missing candidate
  }
  const repository::ExamSeatTransfer t = AnswerSeatErrors([&] {
    return repository::TransferExamCandidateSeat(h.store, task_id, slot_id, candidate_id, r.seat_no,
                                                 me.user_id, channel);
  });
  if (!t.previous_seat_no.empty() && t.previous_seat_no != text::TrimSpace(r.seat_no)) {
    StopPracticalSeatRecording(h.store, h.recordings, task_id, slot_id, group_before,
                               t.previous_seat_no);
  }
  RefreshSessionMedia(h.store, h.streams, h.recordings, t.result.checkin);
  c.JSON(200, repository::ToJSON(t.result));
}

}  // namespace

void Handler::TransferSeat(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const int64_t slot_id = web::PathInt(c, "slotId");
  const SeatRequest r = BindSeatRequest(c, true);
  RequireDrawPostForSlot(store, middleware::Caller(c), task_id, slot_id);
  DoTransferSeat(*this, c, task_id, slot_id, r, DeskChannel(r.channel));
}

void Handler::ProctorTransferSeat(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const int64_t session_id = web::PathInt(c, "sessionId");
  const SeatRequest r = BindSeatRequest(c, true);
  const repository::ExamSessionScope scope = SessionScope(store, session_id);
  RequireProctorOfSession(store, middleware::Caller(c), session_id);
  DoTransferSeat(*this, c, task_id, scope.slot_id, r, repository::kCheckinChannelProctor);
}

}  // namespace orvella::features::examday::checkin
