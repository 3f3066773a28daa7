// The teacher console's lesson sessions: listed, created, read, started and ended (the session
// lifecycle, shared with the proctor's rows), and the resync of a running session's terminals.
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

namespace orvella::features::lessons {

// What the sessions use; the start and the end run the session lifecycle, hence its services.
struct SessionsDeps {
  repository::Store& store;
  media::Streams& media;                         // the session's camera streams
  recorder::Recordings& recorder;                // the session's recordings
  push::Pusher& push;                            // pushes to the room's terminals
  nodesync::Reports& sync;                       // reports to the upper node
  examtimer::Timer& exam_timer;                  // automatic end of timed exams
  const lessonplanmedia::PlanMedia& plan_media;  // lesson plans with media links
  examhandin::HandIns& hand_ins;                 // an ended exam's work closed
};

// Lesson readers: GET /lessons, GET /lessons/:id. Teachers: POST /lessons,
// POST /lessons/:id/{start,end,resync-devices}. School mode.
void RegisterSessionsRows(middleware::RouteGroups& g, SessionsDeps deps);

}  // namespace orvella::features::lessons
