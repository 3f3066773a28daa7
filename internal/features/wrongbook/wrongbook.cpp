#include "internal/features/wrongbook/wrongbook.h"

#include <memory>
#include <optional>
#include <string>

#include "internal/examwrongbook/enrich.h"
#include "internal/examwrongbook/record.h"
#include "internal/lessonkit/lessonkit.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/roster/wrong_questions.h"
#include "internal/repository/sessions/session.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features {
namespace {

using web::ojson;

// The seat's student and what the terminal's session withholds of the book.
struct SeatBook {
  std::optional<int64_t> student;  // none: no candidate of the seat has an identity
  int64_t running_exam = 0;        // the exam session the terminal sits in; 0 in a lesson
};

struct Handler : WrongBookDeps {
  // The student of the terminal's seat in its running session; none when no candidate of the
  // seat has an identity or the lookup fails. A running exam withholds what would show its key.
  SeatBook Seat(web::Context& c) const {
    const repository::SessionWithDevice a = lessonkit::ResolveActiveSessionDevice(store, c);
    SeatBook out;
    if (a.session.session_type == repository::kSessionExam) out.running_exam = a.session.id;
    try {
      const std::optional<int64_t> id = examwrongbook::ResolveStudentIdentityForSessionSeat(
          store, a.session.id, a.device.seat_no, a.device.verified_candidate_id);
      if (id && *id > 0) out.student = id;
    } catch (const repository::NotFound&) {
      // no candidate at the seat
    } catch (const pg::Failure& e) {
      log::Warn("wrong book student lookup failed",
                {{"session_id", a.session.id}, {"error", pg::ErrorMessage(e)}});
    }
    return out;
  }

  void List(web::Context& c) const {
    const SeatBook seat = Seat(c);
    if (!seat.student) {
      return c.JSON(200, ojson{{"items", ojson::array()}, {"subjects", ojson::array()}});
    }
    c.SetFailText("list failed");
    ojson items = examwrongbook::EnrichWrongQuestions(
        store,
        repository::ListStudentWrongQuestions(store, *seat.student, c.Query("subject"),
                                              c.Query("include_mastered") == "true",
                                              seat.running_exam),
        &question_media);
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

  void Get(web::Context& c) const {
    const SeatBook seat = Seat(c);
    if (!seat.student) throw web::HttpError(404, "not found");
    c.SetFailText("get failed");
    const repository::WrongQuestion row = repository::GetStudentWrongQuestion(
        store, *seat.student, web::PathInt(c), seat.running_exam);
    c.JSON(200, ojson{{"item", examwrongbook::EnrichWrongQuestion(store, row, &question_media)}});
  }

  // A question the running exam withholds is answered as the book of a seat without a student.
  void SetMastered(web::Context& c) const {
    const SeatBook seat = Seat(c);
    if (!seat.student) throw web::HttpError(403, "identity required");
    bool mastered = false;
    web::Binder b(c);
    b.Bool("mastered", mastered);
    if (!b.Ok()) return b.Fail();
    c.SetFailText("update failed");
    repository::WrongQuestion row;
    try {
      row = repository::SetStudentWrongQuestionMastered(store, *seat.student, web::PathInt(c),
                                                        mastered, seat.running_exam);
    } catch (const repository::WrongQuestionWithheld&) {
      throw web::HttpError(403, "identity required");
    }
    c.JSON(200, ojson{{"item", examwrongbook::EnrichWrongQuestion(store, row, &question_media)}});
  }
};

}  // namespace

void RegisterWrongBookRows(middleware::RouteGroups& g, WrongBookDeps deps) {
  using middleware::Bind;
  const auto h = std::make_shared<const Handler>(Handler{deps});
  web::Group& t = g.terminal;
  t.GET("/device/wrong-questions", Bind(h, &Handler::List), "list failed");
  t.GET("/device/wrong-questions/:id", Bind(h, &Handler::Get), "get failed");
  t.PUT("/device/wrong-questions/:id/mastered", Bind(h, &Handler::SetMastered), "update failed");
}

}  // namespace orvella::features
