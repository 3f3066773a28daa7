// Answer sheets: the teacher's list of a session's sheets with their automatic marking, one seat's
// sheet, the teacher's grade and the publication of the answer explanations; the terminal's own
// sheet (read, draft, submit, and its review once the explanations are published).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/exampaper/papers.h"
#include "internal/examtimer/examtimer.h"
#include "internal/middleware/route_groups.h"
#include "internal/push/pusher.h"
#include "internal/questionbankmedia/service.h"
#include "internal/upload/service.h"

namespace orvella::repository {
struct Store;
struct SessionExamAnswer;
}  // namespace orvella::repository

namespace orvella::features {

// The wrong-question book of results analysis, which a submitted sheet is recorded into: the
// wrong objective questions of the seat's student (found from the session, the seat number and
// the verified candidate), once per sheet. The subsystem is not built yet; the composition root
// binds UnavailableWrongBook.
class WrongBook {
 public:
  virtual ~WrongBook() = default;
  // Throws on the first failure; the caller logs it and carries on.
  virtual void RecordFromSubmittedAnswer(const repository::SessionExamAnswer& sheet,
                                         std::string_view seat_no,
                                         std::optional<int64_t> verified_candidate_id) = 0;
};

// The book while its subsystem is off: nothing is recorded. Logs "feature off" once when made.
class UnavailableWrongBook : public WrongBook {
 public:
  UnavailableWrongBook();
  void RecordFromSubmittedAnswer(const repository::SessionExamAnswer&, std::string_view,
                                 std::optional<int64_t>) override {}
};

struct AnswerSheetsDeps {
  repository::Store& store;
  push::Pusher& push;                                      // the explanations to the room
  const upload::Uploads& upload;                           // links of media answers
  const questionbankmedia::QuestionMedia& question_media;  // pictures of the paper's items
  exampaper::PaperResolver& exam_papers;                   // the paper an exam seat answers
  examtimer::Timer& exam_timer;                            // a submitted seat's personal timer
  WrongBook& wrong_book;                                   // a submitted sheet's wrong questions
};

// Teachers: GET /lessons/:id/exam-answers, GET /lessons/:id/exam-answers/:seatId,
// PUT /lessons/:id/exam-answers/:seatId/grade, POST /lessons/:id/publish-exam-explanations.
// Terminals (usual refusal form): GET|PUT /device/exam-answers, POST /device/exam-answers/submit,
// GET /device/exam-answers/review.
void RegisterAnswerSheetsRows(middleware::RouteGroups& g, AnswerSheetsDeps deps);

}  // namespace orvella::features
