// The session lifecycle's start and end with their follow-up steps, and the session reply with
// its lesson plan. The teacher console's start and end rows and the proctor's run this one code,
// so both answer alike byte for byte.
//
//   sessionlifecycle::LifecycleOf(*this).Start(c);
#pragma once

#include "internal/services/exams/handin/hand_ins.h"
#include "internal/services/exams/sessionlifecycle/start.h"
#include "internal/services/lessons/planmedia/service.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct Session;
}  // namespace orvella::repository

namespace orvella::sessionlifecycle {

// The session's reply with "remaining_seconds", and its lesson plan ("lesson_plan",
// "lesson_plan_current_section") when the plan can be read.
web::ojson EnrichSessionResponse(const lessonplanmedia::PlanMedia& plan_media,
                                 const repository::Session& s);

// The store and services a start and an end touch, as references (built on the spot by the
// endpoints that run them, LifecycleOf): those of every start (SessionStart) and two more.
struct Lifecycle : SessionStart {
  const lessonplanmedia::PlanMedia& plan_media;  // the session's lesson plan
  examhandin::HandIns& hand_ins;                 // an ended exam's work closed

  // The start of the route's ":id" (query "force": "1" or "true" finishes the room's running
  // session first): an exam's practical seat gate (409 "practical_no_seated"), the start in the
  // store (409 "lab already has a running session" with its ID, 409 "session is not pending"),
  // the sessions a forced start finished, then the steps every start runs (start.h: the timer,
  // the streams ("media_warning"), the recordings ("recording_warning"), the start push, an
  // exam's task status and progress), the camera warning, the lesson plan's current section and
  // the "session_started" event. Writes the reply.
  void Start(web::Context& c) const;
  // The end of the route's ":id" (409 "session is not running"): the timer, recordings and
  // streams stopped; for an exam its work closed as every end closes it (examhandin), the exam
  // task's progress reported, live grading claims released and the room's next exam round told;
  // the end push and the "session_ended" event. Writes the reply.
  void End(web::Context& c) const;

 private:
  // Adds "camera_warning" when seats with an active terminal lack a required camera of the
  // session's experiment; nothing otherwise.
  void AppendCameraWarning(web::ojson& reply, const repository::Session& s) const;
  // Tidies a session that a forced start has just finished: its timer, an exam's work closed,
  // recordings, streams, the sync reports and its "session_ended" event.
  void FinalizeReplacedSession(const web::Context& c, int64_t session_id) const;
};

// The lifecycle over the store and services of a record that holds them under the same names
// (the lesson sessions, the exam controls).
template <class Holder>
Lifecycle LifecycleOf(const Holder& h) {
  return Lifecycle{SessionStartOf(h), h.plan_media, h.hand_ins};
}

}  // namespace orvella::sessionlifecycle
