/*
 * Serves the wrong-question book to whichever student the terminal's seat resolves to. Each
 * endpoint calls Seat first, then hands the student id and the running exam's id to the repository
 * and enriches the rows it returns before replying. Without a student the endpoints differ: the
 * list is empty, a read is 404 and a mark is 403.
 */
#include "internal/features/examresults/wrongbook/handler.h"

#include <optional>
#include <string>

#include "internal/repository/core/errors.h"
#include "internal/repository/roster/wrong_questions.h"
#include "internal/repository/sessions/session.h"
#include "internal/services/exams/wrongbook/enrich.h"
#include "internal/services/exams/wrongbook/record.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::examresults::wrongbook {

using web::ojson;

SeatBook Handler::Seat(web::Context& c) const {
  const repository::SessionWithDevice a = lessonkit::ResolveActiveSessionDevice(store, c);
  SeatBook out;
  // Set before the student lookup, and left at 0 for any other session type.
  if (a.session.session_type == repository::kSessionExam) out.running_exam = a.session.id;
  try {
    const std::optional<int64_t> id = examwrongbook::ResolveStudentIdentityForSessionSeat(
        store, a.session.id, a.device.seat_no, a.device.verified_candidate_id);
    // An id of 0 or below counts as no student, the same as an absent one.
    if (id && *id > 0) out.student = id;
  } catch (const repository::NotFound&) {
    // no candidate at the seat
  } catch (const pg::Failure& e) {
    // A database failure is only logged, so the seat is then treated as having no student; other
    // exceptions still leave this method.
    log::Warn("wrong book student lookup failed",
              {{"session_id", a.session.id}, {"error", pg::ErrorMessage(e)}});
  }
  return out;
}

void Handler::List(web::Context& c) const {
  const SeatBook seat = Seat(c);
  if (!seat.student) {
    return c.JSON(200, ojson{{"items", ojson::array()}, {"subjects", ojson::array()}});
  }
  c.SetFailText("list failed");
  // Only the exact text "true" includes mastered questions; "1" or "TRUE" leaves them out.
  ojson items = examwrongbook::EnrichWrongQuestions(
      store,
      repository::ListStudentWrongQuestions(store, *seat.student, c.Query("subject"),
                                            c.Query("include_mastered") == "true",
                                            seat.running_exam),
      &question_media);
  // Stays null when the subject query fails, so the items are still sent; a seat without a student
  // gets an empty array instead.
  ojson subjects = nullptr;
  try {
    subjects =
        repository::ListStudentWrongQuestionSubjects(store, *seat.student, seat.running_exam);
  } catch (const pg::Failure& e) {
    log::Warn("wrong book subjects failed",
              {{"student_identity_id", *seat.student}, {"error", pg::ErrorMessage(e)}});
  }
  c.JSON(200, ojson{{"items", std::move(items)}, {"subjects", std::move(subjects)}});
}

void Handler::Get(web::Context& c) const {
  const SeatBook seat = Seat(c);
  if (!seat.student) throw web::HttpError(404, "not found");
  c.SetFailText("get failed");
  const repository::WrongQuestion row =
      repository::GetStudentWrongQuestion(store, *seat.student, web::PathInt(c), seat.running_exam);
  c.JSON(200, ojson{{"item", examwrongbook::EnrichWrongQuestion(store, row, &question_media)}});
}

void Handler::SetMastered(web::Context& c) const {
  const SeatBook seat = Seat(c);
  if (!seat.student) throw web::HttpError(403, "identity required");
  bool mastered = false;
  web::Binder b(c);
  b.Bool("mastered", mastered);
  // A body that fails to bind is answered here, before anything is written.
  if (!b.Ok()) return b.Fail();
  c.SetFailText("update failed");
  repository::WrongQuestion row;
  try {
    row = repository::SetStudentWrongQuestionMastered(store, *seat.student, web::PathInt(c),
                                                      mastered, seat.running_exam);
  } catch (const repository::WrongQuestionWithheld&) {
    // Same status and text as the refusal without a student above; if they differed, the reply
    // would reveal that the running exam withholds this question.
    throw web::HttpError(403, "identity required");
  }
  c.JSON(200, ojson{{"item", examwrongbook::EnrichWrongQuestion(store, row, &question_media)}});
}

}  // namespace orvella::features::examresults::wrongbook
