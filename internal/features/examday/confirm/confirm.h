// Schedule confirmation of a school's exam task and the start and end of its exams: the
// readiness and the preview, the confirmation (sessions and dispatch), the task-wide start and
// end (each room started and ended as the exam day starts and ends every exam) and a slot's
// start, each reported upward as the task's milestone.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/exams/handin/hand_ins.h"
#include "internal/services/exams/timer/examtimer.h"
#include "internal/services/exams/timer/reports.h"
#include "internal/services/media/mediaserver/streams.h"
#include "internal/services/media/push/pusher.h"
#include "internal/services/media/recorder/recorder.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::examday {

struct ConfirmDeps {
  repository::Store& store;
  // Exam milestones, finished sessions and the task's analytics, reported upward by the
  // confirmation and the task-wide start and end; their failures never change a reply.
  nodesync::Reports& sync;
  // What the task-wide start runs for each room it starts, as every exam start does: the exam's
  // timer, the room's streams and recordings, "session.start" to its terminals.
  media::Streams& media;
  recorder::Recordings& recorder;
  push::Pusher& push;
  examtimer::Timer& exam_timer;
  // Each room the task-wide end ends has its work closed as every exam end closes it.
  examhandin::HandIns& hand_ins;
};

// Exam staff read the readiness and the preview, exam managers confirm, proctor roles start and
// end tasks (a proctor only his own groups' rooms) and open a slot.
void RegisterConfirmRows(middleware::RouteGroups& g, ConfirmDeps deps);

}  // namespace orvella::features::examday
