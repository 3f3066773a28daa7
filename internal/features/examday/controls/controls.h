// The exam controls of the teacher console and the proctor: pause, resume and extra time of a
// running exam, the forced hand-in of the whole exam, and the proctor's door to start, end, the
// same controls, a seat's forced hand-in and a seat's retake.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/exams/handin/hand_ins.h"
#include "internal/services/exams/timer/examtimer.h"
#include "internal/services/exams/timer/reports.h"
#include "internal/services/lessons/planmedia/service.h"
#include "internal/services/media/mediaserver/streams.h"
#include "internal/services/media/push/pusher.h"
#include "internal/services/media/recorder/recorder.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::examday {

// What the exam controls use; the proctor's start and end run the session lifecycle, hence its
// services.
struct ControlsDeps {
  repository::Store& store;
  media::Streams& media;                         // the session's camera streams
  recorder::Recordings& recorder;                // the session's recordings
  push::Pusher& push;                            // "session.sync" to the room
  nodesync::Reports& sync;                       // reports to the upper node
  examtimer::Timer& exam_timer;                  // the exam's and the seats' timers
  const lessonplanmedia::PlanMedia& plan_media;  // the start's lesson plan
  examhandin::HandIns& hand_ins;                 // a seat's forced hand-in, an ended exam's work
};

// Teachers: POST /lessons/:id/{pause,resume,extend,force-submit}. Proctors:
// POST /proctor/lessons/:id/{start,end,pause,resume,extend,force-submit,force-submit-seat,
// allow-seat-retake}.
void RegisterControlsRows(middleware::RouteGroups& g, ControlsDeps deps);

}  // namespace orvella::features::examday
