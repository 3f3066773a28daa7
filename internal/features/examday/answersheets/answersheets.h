// Answer sheets: the teacher's list of a session's sheets with their automatic marking, one seat's
// sheet, the teacher's grade and the publication of the answer explanations; the terminal's own
// sheet (read, draft, submit, and its review once the explanations are published).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/middleware/route_groups.h"
#include "internal/services/exams/handin/hand_ins.h"
#include "internal/services/exams/paper/papers.h"
#include "internal/services/exams/timer/examtimer.h"
#include "internal/services/media/push/pusher.h"
#include "internal/services/media/uploads/service.h"
#include "internal/services/questionbanks/bankmedia/service.h"

namespace orvella::repository {
struct Store;
struct SessionExamAnswer;
}  // namespace orvella::repository

namespace orvella::features::examday {

struct AnswerSheetsDeps {
  repository::Store& store;
  push::Pusher& push;                                      // the explanations to the room
  const upload::Uploads& upload;                           // links of media answers
  const questionbankmedia::QuestionMedia& question_media;  // pictures of the paper's items
  exampaper::PaperResolver& exam_papers;                   // the paper an exam seat answers
  examtimer::Timer& exam_timer;                            // a submitted seat's personal timer
  examhandin::HandIns& hand_ins;  // a submitted sheet's statistics and wrong questions
};

// Teachers: GET /lessons/:id/exam-answers, GET /lessons/:id/exam-answers/:seatId,
// PUT /lessons/:id/exam-answers/:seatId/grade, POST /lessons/:id/publish-exam-explanations.
// Terminals (usual refusal form): GET|PUT /device/exam-answers, POST /device/exam-answers/submit,
// GET /device/exam-answers/review.
void RegisterAnswerSheetsRows(middleware::RouteGroups& g, AnswerSheetsDeps deps);

}  // namespace orvella::features::examday
