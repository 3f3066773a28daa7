// Practice: the classroom practice of a running lesson at the teacher's console (a paper of the
// question banks selected, started on the room's terminals, dispatched again and cleared; the
// end of the terminals' practice activity), and the practice papers at terminals (the list of
// enabled papers, one paper as a seat receives it, a draft paper authored for a teacher).
//
//   features::RegisterPracticePaperRows(g, deps);  // both modes
//   features::RegisterPracticeRows(g, deps);       // school mode
#pragma once

#include "internal/exampaper/delivery.h"
#include "internal/middleware/route_groups.h"
#include "internal/middleware/teacher_check.h"
#include "internal/push/pusher.h"
#include "internal/questionbankmedia/service.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features {

struct PracticeDeps {
  repository::Store& store;
  push::Pusher& push;                                       // the room's terminals told
  const questionbankmedia::QuestionMedia& question_media;  // the items' picture addresses
  exampaper::PoolDraw& pool_draw;                           // a pool-random paper's items
  middleware::TeacherCheck& teacher_check;                  // the teacher behind a new paper
};

// The teacher's rows under /lessons/:id/classroom-practice and /lessons/:id/end-practice
// (teachers). School mode.
void RegisterPracticeRows(middleware::RouteGroups& g, PracticeDeps deps);
// The terminal's rows under /device/practice-papers (the catalogue reads in the strict refusal
// form, the authoring in the usual one). Both modes.
void RegisterPracticePaperRows(middleware::RouteGroups& g, PracticeDeps deps);

}  // namespace orvella::features
