// A proctor's confirmation of the candidate at a seat of an exam session: the candidate is bound
// to the seat's terminal row as a terminal verification binds it, and the act is logged as a
// verification by the proctor. Only proctors of the session's own room group may confirm,
// administrators included.
#include <optional>
#include <string>

#include "internal/features/examday/verify/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examday/exam_proctor_verify.h"
#include "internal/repository/examday/proctor_scope.h"
#include "internal/repository/exams/exam_session.h"
#include "internal/repository/sessions/terminal_rows.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::examday::verify {
namespace {

// The optional body {"student_no", "name"}; one that cannot be read names nobody.
struct NamedCandidate {
  std::string student_no;
  std::string name;
};

NamedCandidate BindNamedCandidate(web::Context& c) {
  NamedCandidate out;
  web::Binder b(c);
  b.Text("student_no", out.student_no);
  b.Text("name", out.name);
  if (!b.Ok()) return {};
  return out;
}

}  // namespace

void Handler::ProctorVerifyCandidate(web::Context& c) const {
  const int64_t task_id = web::PathID(c, {.refusal = "invalid task id"});
  const int64_t session_id = web::PathID(c, {.refusal = "invalid session id", .name = "sessionId"});
  const std::string seat_no = text::TrimSpace(c.Param("seatNo"));
  if (seat_no.empty()) throw web::HttpError(400, "seat_no required");
  const auth::Claims& me = middleware::Caller(c);
  const std::string route_text = c.FailText();

  c.SetFailText("resolve proctor group failed");
  try {
    repository::ResolveProctorGroupID(store, me.user_id, task_id);
  } catch (const repository::PermissionDenied&) {
    throw web::HttpError(403, "未分配监考分组");
  }

  c.SetFailText("校验课次状态失败");
  bool voided = false;
  try {
    voided = repository::IsVoidedExamSession(store, session_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "校验课次状态失败");
  }
  if (voided) throw web::HttpError(409, "该课次已作废重开，不能再进行任何监考操作");

  const NamedCandidate named = BindNamedCandidate(c);

  c.SetFailText("exam context failed");
  repository::ExamSessionContext ctx;
  try {
    ctx = repository::GetExamSessionContext(store, session_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(400, "exam context failed");
  }

  c.SetFailText(route_text);
  if (!repository::UserProctorsExamGroup(store, me.user_id, task_id, ctx.group_id)) {
    throw web::HttpError(403, "session not in your proctor group");
  }
  const std::string mode =
      ctx.task.identity_auth_mode.empty() ? "none" : ctx.task.identity_auth_mode;
  if (!repository::ExamIdentityModeVerifies(mode)) {
    throw web::HttpError(400, "identity verification not required");
  }

  c.SetFailText("lookup seat failed");
  int64_t row_id = 0;
  try {
    row_id = repository::SessionDeviceIDBySeat(store, session_id, seat_no);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "seat device not found");
  }

  // A failed candidate read is the route's own failure.
  c.SetFailText(route_text);
  repository::SeatCandidate candidate;
  try {
    candidate = repository::FindSeatCandidate(store, ctx.task.id, ctx.group_id, seat_no,
                                              named.student_no, named.name);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "candidate not found");
  }

  c.SetFailText("save verification failed");
  try {
    repository::SetSessionDeviceVerifiedCandidate(store, row_id, candidate.id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "save verification failed");  // the row went since the lookup
  }
  c.SetFailText(route_text);

  try {
    repository::InsertProctorVerifyLog(store, session_id, row_id, candidate.id);
  } catch (const std::exception& e) {
    // The binding stands; only the log row is missing.
    log::Warn("write proctor verification log failed",
              {{"session_id", session_id}, {"error", pg::ErrorMessage(e)}});
  }
  c.JSON(200, web::ojson{{"verified", true},
                         {"seat_no", seat_no},
                         {"student_no", candidate.student_no},
                         {"name", candidate.name}});
}

}  // namespace orvella::features::examday::verify
