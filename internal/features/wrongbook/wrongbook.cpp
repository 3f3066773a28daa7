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

struct Handler : WrongBookDeps {
  // The student of the terminal's seat in its running session; none when no candidate of the
  // seat has an identity or the lookup fails.
  std::optional<int64_t> Student(web::Context& c) const {
    const repository::SessionWithDevice a = lessonkit::ResolveActiveSessionDevice(store, c);
    try {
      const std::optional<int64_t> id = examwrongbook::ResolveStudentIdentityForSessionSeat(
          store, a.session.id, a.device.seat_no, a.device.verified_candidate_id);
      if (id && *id > 0) return id;
    } catch (const repository::NotFound&) {
      // no candidate at the seat
    } catch (const pg::Failure& e) {
      log::Warn("wrong book student lookup failed",
                {{"session_id", a.session.id}, {"error", pg::ErrorMessage(e)}});
    }
    return std::nullopt;
  }

  void List(web::Context& c) const {
    const std::optional<int64_t> student = Student(c);
    if (!student) {
      return c.JSON(200, ojson{{"items", ojson::array()}, {"subjects", ojson::array()}});
    }
    c.SetFailText("list failed");
    ojson items = examwrongbook::EnrichWrongQuestions(
        store,
        repository::ListStudentWrongQuestions(store, *student, c.Query("subject"),
                                              c.Query("include_mastered") == "true"),
        &question_media);
    ojson subjects = nullptr;
    try {
      subjects = repository::ListStudentWrongQuestionSubjects(store, *student);
    } catch (const pg::Failure& e) {
      log::Warn("wrong book subjects failed",
                {{"student_identity_id", *student}, {"error", pg::ErrorMessage(e)}});
    }
    c.JSON(200, ojson{{"items", std::move(items)}, {"subjects", std::move(subjects)}});
  }

  void Get(web::Context& c) const {
    const std::optional<int64_t> student = Student(c);
    if (!student) throw web::HttpError(404, "not found");
    c.SetFailText("get failed");
    const repository::WrongQuestion row =
        repository::GetStudentWrongQuestion(store, *student, web::PathInt(c));
    c.JSON(200, ojson{{"item", examwrongbook::EnrichWrongQuestion(store, row, &question_media)}});
  }

  void SetMastered(web::Context& c) const {
    const std::optional<int64_t> student = Student(c);
    if (!student) throw web::HttpError(403, "identity required");
    bool mastered = false;
    web::Binder b(c);
    b.Bool("mastered", mastered);
    if (!b.Ok()) return b.Fail();
    c.SetFailText("update failed");
    const repository::WrongQuestion row =
        repository::SetStudentWrongQuestionMastered(store, *student, web::PathInt(c), mastered);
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
