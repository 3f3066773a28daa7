// The practice papers at terminals: the list of enabled papers, one paper as a seat receives it,
// and a draft paper authored for a teacher.
//
//   features::classroom::RegisterPracticePapersRows(g, deps);  // both modes
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/middleware/teacher_check.h"
#include "internal/services/exams/paper/delivery.h"
#include "internal/services/questionbanks/bankmedia/service.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::classroom {

struct PracticePapersDeps {
  repository::Store& store;
  const questionbankmedia::QuestionMedia& question_media;  // the items' picture addresses
  exampaper::PoolDraw& pool_draw;                          // a pool-random paper's items
  middleware::TeacherCheck& teacher_check;                 // the teacher behind a new paper
};

// The terminal's rows under /device/practice-papers (the catalogue reads in the strict refusal
// form, the authoring in the usual one). Both modes.
void RegisterPracticePapersRows(middleware::RouteGroups& g, PracticePapersDeps deps);

}  // namespace orvella::features::classroom
