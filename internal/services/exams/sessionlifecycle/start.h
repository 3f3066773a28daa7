// The start of a session and what follows it, apart from any request: the one start of the exam
// day (the auto-start worker's, the task's start) and the steps that every start runs after the
// store's start, the teacher console's and the proctor's included (lifecycle.h).
//
//   sessionlifecycle::SessionStartOf(*this).StartPending(id);
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/repository/core/store.h"
#include "internal/repository/sessions/session.h"
#include "internal/services/exams/timer/examtimer.h"
#include "internal/services/exams/timer/reports.h"
#include "internal/services/media/mediaserver/streams.h"
#include "internal/services/media/push/pusher.h"
#include "internal/services/media/recorder/recorder.h"

namespace orvella::sessionlifecycle {

// What the steps after a start report back.
struct StartedSteps {
  std::optional<std::string> media_warning;      // the stream service's failure, its reply text
  std::optional<std::string> recording_warning;  // the recorder's failure, its reply text
  push::PushStats push;                          // "session.start" to the room
};

struct SessionStart {
  repository::Store& store;
  media::Streams& media;           // the session's camera streams
  recorder::Recordings& recorder;  // the session's recordings
  push::Pusher& push;              // "session.start" to the room's terminals
  nodesync::Reports& sync;         // the exam's progress upward
  examtimer::Timer& exam_timer;    // the exam's automatic end

  // The steps after a start in the store, in this order, each failure logged and the next step
  // run: the exam timer armed, the streams, the recordings, "session.start" pushed to the room;
  // for an exam (or a session whose record is not known), its task's status refreshed and the
  // milestone "examining" reported upward. The timer and the push need the started record and
  // are skipped without one (a start whose session could not be read back).
  StartedSteps Follow(int64_t session_id, const repository::Session* started) const;

  // Starts a pending session without force, then Follow. Throws the store's refusals
  // (repository::InvalidSessionStatus, SessionRunningConflict, NotFound) and failures; a start
  // committed but not read back is followed all the same and returns none.
  std::optional<repository::Session> StartPending(int64_t session_id) const;
};

// The start over the store and services of a record that holds them under the same names.
template <class Holder>
SessionStart SessionStartOf(const Holder& h) {
  return SessionStart{.store = h.store,
                      .media = h.media,
                      .recorder = h.recorder,
                      .push = h.push,
                      .sync = h.sync,
                      .exam_timer = h.exam_timer};
}

}  // namespace orvella::sessionlifecycle
