/*
 * Finds the paper a submission was answered on and holds a proposed score against that paper's
 * full marks. CheckSubmissionMark goes from the submission's grading place to the seat's answer
 * sheet, from the sheet to the paper, and from there to the full marks.
 */
#include "internal/services/exams/forms/submission_paper.h"

#include <exception>

#include "internal/repository/answersheets/session_exam_answer.h"
#include "internal/repository/examplanning/exam_task_paper.h"
#include "internal/repository/gradingreads/grade_detail.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/submissions/submission.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/errors.h"

namespace orvella::examkit {

std::optional<int64_t> SubmissionPaper(repository::Store& store, const repository::Submission& sub,
                                       const repository::SessionExamAnswer* sheet) {
  // The paper recorded on the sheet wins; only without one is it resolved from the session and
  // seat number.
  if (sheet && sheet->question_bank_id) return sheet->question_bank_id;
  repository::SessionDevice seat;
  seat.seat_no = sub.seat_no;
  try {
    return repository::ResolveExamQuestionBankForDevice(store, sub.session_id, &seat);
  } catch (const std::exception& e) {
    // A failed lookup is logged and treated as no paper, so the caller gets no exception from it.
    log::Warn("paper of submission seat failed",
              {{"submission_id", sub.id}, {"error", pg::ErrorMessage(e)}});
    return std::nullopt;
  }
}

void CheckSubmissionMark(repository::Store& store, int64_t submission_id,
                         std::optional<int64_t> score) {
  if (!score) return;
  // A negative score skips the lookups and falls through to the refusal. With full marks of 20, 0
  // and 20 pass while 21 is refused.
  if (*score >= 0) {
    const repository::Submission sub = repository::GetSubmission(store, submission_id);
    const std::optional<repository::SessionExamAnswer> sheet =
        SubmissionSheet(store, sub, repository::GetSubmissionGradingPlace(store, submission_id));
    const int64_t full =
        repository::PaperFullMarks(store, SubmissionPaper(store, sub, sheet ? &*sheet : nullptr));
    if (*score <= full) return;
  }
  throw web::HttpError(400, repository::kErrScoreOutOfRange);
}

std::optional<repository::SessionExamAnswer> SubmissionSheet(
    repository::Store& store, const repository::Submission& sub,
    const repository::SubmissionGradingPlace& place) {
  if (!place.seat_id) return std::nullopt;
  // Only a missing sheet becomes an empty result; other store errors reach the caller.
  try {
    return repository::GetSessionExamAnswerBySeat(store, sub.session_id, *place.seat_id);
  } catch (const repository::ExamAnswerNotFound&) {
    return std::nullopt;
  }
}

}  // namespace orvella::examkit
