// The grading room of an exam task and the graders' seat choice, which the exam administration
// keeps to itself.
#include <string>
#include <vector>

#include "internal/features/grading/room/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_task_json.h"
#include "internal/repository/examplanning/grading_staff.h"
#include "internal/repository/gradingreads/grading_room.h"
#include "internal/services/exams/forms/grading_access.h"
#include "internal/services/exams/forms/grading_json.h"
#include "platform/web/errors.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::grading::room {

namespace {

constexpr char kErrSeatWatchNotOwn[] = "阅卷座位由考务管理员指定，阅卷员不可自选";
constexpr char kFailRoom[] = "grading room failed";

// An ID of 0 stands for "no record" here, so a seat without a submission or a session lacks that
// key instead of carrying a 0 that a client might take for an ID.
web::ojson SeatOptionJSON(const repository::LiveSeatOption& s) {
  web::ojson j;
  j["seat_no"] = s.seat_no;
  web::PutNonEmpty(j, "student_name", s.student_name);
  j["device_status"] = s.device_status;
  j["verified"] = s.verified;
  j["gradable"] = s.gradable;
  if (s.submission_id != 0) j["submission_id"] = s.submission_id;
  if (s.session_id != 0) j["session_id"] = s.session_id;
  web::PutOpt(j, "seat_id", s.seat_id);
  return j;
}

// Flattens the room and its grading settings into one object. "items" is written even when empty,
// but the seat lists, "slot_nos", "active_slot_no" and "unfinished_prior_count" appear only when
// they hold something.
web::ojson RoomJSON(const repository::GradingRoomContext& r) {
  web::ojson j;
  j["task"] = repository::ToJSON(r.task);
  j["group"] = examkit::ToJSON(r.group);
  j["grading_mode"] = r.config.mode;
  j["score_threshold"] = r.config.score_threshold;
  j["claim_timeout_minutes"] = r.config.claim_timeout_minutes;
  j["grading_review_policy"] = r.config.review_policy;
  web::PutNonEmpty(j, "my_grading_role", r.my_grading_role);
  j["summary"] = examkit::ToJSON(r.summary);
  web::ojson items = web::ojson::array();
  for (const repository::GradingQueueItem& it : r.items) items.push_back(examkit::ToJSON(it));
  j["items"] = std::move(items);
  j["identity_auth_mode"] = r.identity_auth_mode;
  web::PutOpt(j, "active_session_id", r.active_session_id);
  if (r.active_slot_no != 0) j["active_slot_no"] = r.active_slot_no;
  j["live_session_running"] = r.live_session_running;
  if (!r.watched_seats.empty()) j["watched_seats"] = r.watched_seats;
  if (!r.available_seats.empty()) {
    web::ojson seats = web::ojson::array();
    for (const repository::LiveSeatOption& s : r.available_seats)
      seats.push_back(SeatOptionJSON(s));
    j["available_seats"] = std::move(seats);
  }
  if (r.unfinished_prior_count != 0) j["unfinished_prior_count"] = r.unfinished_prior_count;
  if (!r.slot_nos.empty()) j["slot_nos"] = r.slot_nos;
  return j;
}

}  // namespace

// Finds the caller's group, builds the room for it, strips marks the caller may not see and only
// then writes the reply. Unlike the statistics endpoint, it has no fallback group for managers:
// without a post they get the 403 too.
void Handler::GradingRoom(web::Context& c) const {
  const auth::Claims& me = middleware::StaffCaller(c);
  const int64_t task_id = web::PathInt(c);
  // The failure text is set before each storage step, so an unexpected error says which of the two
  // failed; it is switched again once the group is known.
  c.SetFailText("resolve grader group failed");
  int64_t group_id = 0;
  try {
    group_id = repository::ResolveGraderGroupID(store, me.user_id, task_id);
  } catch (const repository::PermissionDenied&) {
    throw web::HttpError(403, examkit::kErrNoGradingGroup);
  }
  c.SetFailText(kFailRoom);
  repository::GradingRoomContext room;
  try {
    room = repository::BuildGradingRoomContext(store, task_id, group_id, me.user_id);
  } catch (const repository::NotFound&) {
    // The code after the try block relies on this call not returning. If it did, the room would
    // still be default-built and would go out as a 200.
    repository::AnswerAsFailure();
  } catch (const repository::GradingRoomRefused&) {
    repository::AnswerAsFailure();  // a live room without its room group
  }
  // Graders who are not managers may see marks of finalized submissions only. For an item still
  // being graded, both scores and the reviewer's name are emptied; a finalized item with a score
  // of 85 keeps it. This has to run before RoomJSON, which copies the items as they are.
  if (!examkit::IsGradingManager(me)) {
    for (repository::GradingQueueItem& it : room.items) {
      if (it.grading_status == repository::kGradingFinalized) continue;
      it.score.reset();
      it.final_score.reset();
      it.reviewer_name.clear();
    }
  }
  c.JSON(200, RoomJSON(room));
}

void Handler::SaveGradingSeatWatch(web::Context&) const {
  throw web::HttpError(403, kErrSeatWatchNotOwn);
}

}  // namespace orvella::features::grading::room
