/*
 * Marks a submitted sheet and puts its wrong objective questions into the student's book, at most
 * once per sheet. Control runs from the status and flag checks through the student lookup and the
 * marking to one transaction that claims the flag and writes the rows. The flag stored with the
 * sheet is the state that concurrent calls share, so the reads and the marking come before it is
 * claimed. StoreWrongBook passes its store on to the free function.
 */
#include "internal/services/exams/wrongbook/record.h"

#include <string>
#include <vector>

#include "internal/repository/answersheets/session_exam_answer.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examplanning/exam_candidate.h"
#include "internal/repository/examplanning/exam_session_rule.h"
#include "internal/repository/exams/exam_session.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/roster/wrong_questions.h"
#include "internal/services/exams/wrongbook/grading_items.h"
#include "pkg/examanswer/examanswer.h"
#include "pkg/text/text.h"
#include "platform/pg/errors.h"
#include "platform/pg/pg.h"

namespace orvella::examwrongbook {
namespace {

// An ID that is not above 0 counts as no identity, the same as an absent one.
std::optional<int64_t> IdentityOf(const repository::ExamCandidateRecord& c) {
  if (c.student_identity_id && *c.student_identity_id > 0) return c.student_identity_id;
  return std::nullopt;
}

// The candidate linked to its identity and read again.
repository::ExamCandidateRecord Linked(repository::Store& store, int64_t candidate_id) {
  repository::LinkExamCandidateToIdentity(store, candidate_id);
  return repository::GetExamCandidateRecord(store, candidate_id);
}

// Tolerates a database failure only; another exception leaves the function and stops the
// recording.
std::optional<int64_t> TaskOfSession(repository::Store& store, int64_t session_id) {
  try {
    return repository::GetExamTaskIDBySessionID(store, session_id);
  } catch (const pg::Failure& e) {
    repository::SkipStep("read exam task of session", e, {{"session_id", session_id}});
    return std::nullopt;  // the rows go without their task
  }
}

// An absent value becomes the text null, which is valid JSON, where an empty string would not be.
std::string JSONText(const std::optional<examanswer::json>& v) {
  return v ? v->dump() : std::string("null");
}

}  // namespace

std::optional<int64_t> ResolveStudentIdentityForSessionSeat(repository::Store& store,
                                                            int64_t session_id,
                                                            std::string_view seat_no,
                                                            std::optional<int64_t> candidate_id) {
  if (candidate_id && *candidate_id > 0) {
    // This read stands outside the try, so an unknown candidate throws NotFound and the seat is
    // not asked. The seat decides only after a failed link or one that yields no identity.
    if (auto id = IdentityOf(repository::GetExamCandidateRecord(store, *candidate_id))) return id;
    try {
      if (auto id = IdentityOf(Linked(store, *candidate_id))) return id;
    } catch (const repository::NotFound&) {
      // linking failed: the seat decides
    } catch (const pg::Failure& e) {
      repository::SkipStep("link candidate to identity", e, {{"exam_candidate_id", *candidate_id}});
      // linking failed: the seat decides
    }
  }
  const std::string seat = text::TrimSpace(seat_no);
  if (seat.empty()) return std::nullopt;
  // The seat is the last resort, so a failure from here on, in the lookup or in the link, goes to
  // the caller.
  const repository::ExamCandidate at_seat =
      repository::GetExamCandidateBySessionSeat(store, session_id, seat);
  if (auto id = IdentityOf(repository::GetExamCandidateRecord(store, at_seat.id))) return id;
  return IdentityOf(Linked(store, at_seat.id));
}

void RecordFromSubmittedAnswer(repository::Store& store, const repository::SessionExamAnswer& sheet,
                               std::string_view seat_no,
                               std::optional<int64_t> verified_candidate_id) {
  if (sheet.id <= 0 || sheet.status != "submitted") return;
  // Saves the marking for a sheet already done. It does not settle a race: two callers can both
  // pass it, and the claim inside the transaction decides between them.
  if (repository::IsExamAnswerWrongBookRecorded(store, sheet.id)) return;

  // A failed read of the student (the database away for a moment) is thrown: the sheet stays
  // unrecorded for a later call, never marked done without its questions.
  std::optional<int64_t> identity;
  try {
    identity = ResolveStudentIdentityForSessionSeat(store, sheet.session_id, seat_no,
                                                    verified_candidate_id);
  } catch (const repository::NotFound&) {
    // NotFound is handled like a seat without an identity, while a pg::Failure passes through and
    // leaves the flag unset.
    identity.reset();
  }
  if (!identity) {
    // A sheet of no student is never recorded later.
    repository::ClaimExamAnswerWrongBook(store, sheet.id);
    return;
  }

  // Unlike a sheet of no student, a sheet without a paper or without items returns with its flag
  // unclaimed.
  if (!sheet.question_bank_id || *sheet.question_bank_id <= 0) return;
  repository::QuestionBank paper = repository::GetQuestionBank(store, *sheet.question_bank_id);
  // Copied out first, because the paper is moved away in the next statement.
  const std::string subject = paper.subject;
  const std::vector<repository::QuestionBankItem> items =
      GradingItemsFromPaper(std::move(paper), sheet);
  if (items.empty()) return;
  const std::optional<int64_t> task = TaskOfSession(store, sheet.session_id);

  const examanswer::GradedSheet graded =
      examanswer::GradeSheet(MarkingItems(items), examanswer::ParseAnswers(sheet.answers_json));
  // Stays empty when nothing was wrong. The transaction below still claims the flag then, so such
  // a sheet is not marked again.
  std::vector<repository::WrongQuestionInput> wrong;
  for (const examanswer::GradedQuestion& q : graded.questions) {
    if (!CountsAsWrong(q)) continue;
    wrong.push_back({.student_identity_id = *identity,
                     .subject = subject,
                     .question_bank_id = sheet.question_bank_id,
                     .item_id = q.item_id,
                     .question_id = q.question_id,
                     .question_type = q.type,
                     .title = q.title,
                     .user_answer_json = JSONText(q.user_answer),
                     .standard_answer_json = JSONText(q.standard_answer),
                     .last_session_id = sheet.session_id,
                     .last_exam_task_id = task});
  }
  // The flag is claimed first, in the rows' own transaction: a recording that finds it taken
  // adds nothing, and a failed row leaves it unset for a later call.
  store.pool.WithTx([&](pg::Work& tx) {
    // False means another call has claimed the sheet; returning before the upsert keeps its wrong
    // counts from going up twice.
    if (!repository::ClaimExamAnswerWrongBook(tx, sheet.id)) return;
    repository::UpsertStudentWrongQuestions(tx, wrong);
  });
}

void StoreWrongBook::RecordFromSubmittedAnswer(const repository::SessionExamAnswer& sheet,
                                               std::string_view seat_no,
                                               std::optional<int64_t> verified_candidate_id) {
  examwrongbook::RecordFromSubmittedAnswer(store_, sheet, seat_no, verified_candidate_id);
}

}  // namespace orvella::examwrongbook
