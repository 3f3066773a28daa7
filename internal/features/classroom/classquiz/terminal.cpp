// Class quizzes at the terminal: the active quiz aimed at the terminal's seat with the seat's
// response, the seat's draft answers and their one submission. A test's standard answers reach the
// terminal only once its seat has submitted. Nothing here appends a session event or pushes.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/features/classroom/classquiz/handler.h"
#include "internal/repository/classquiz/session_class_quiz.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/sessions/session.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::classroom::classquiz {

// Having nothing to show is a normal 200 reply with both members null, used when the session is
// not a lesson and when no active quiz is aimed at the seat.
void Handler::GetSeatQuiz(web::Context& c) const {
  const repository::SessionWithDevice active = lessonkit::ResolveActiveSessionDevice(store, c);
  const web::ojson none{{"quiz", nullptr}, {"response", nullptr}};
  if (active.session.session_type != repository::kSessionLesson) return c.JSON(200, none);
  c.SetFailText("load failed");
  std::optional<quiz::Quiz> q =
      repository::GetActiveClassQuizForSeat(store, active.session.id, active.device.seat_no);
  if (!q) return c.JSON(200, none);

  std::optional<quiz::Response> response;
  // A device without a seat counts as seat 0; the response lookup is then skipped and the quiz
  // goes out without standard answers.
  const int64_t seat_id = active.device.seat_id.value_or(0);
  if (seat_id > 0) {
    try {
      response = repository::GetClassQuizResponse(store, q->id, seat_id);
    } catch (const repository::NotFound&) {
      // The seat has not answered yet: no response.
    } catch (const std::exception& e) {
      // A failed read does not hide the quiz. The response stays empty, so the seat counts as not
      // submitted and the standard answers are withheld.
      log::Warn("read class quiz response failed",
                {{"quiz_id", q->id}, {"seat_id", seat_id}, {"error", pg::ErrorMessage(e)}});
    }
  }
  const bool submitted = response && response->status == quiz::kResponseSubmitted;
  web::ojson out = web::ojson::object();
  out["quiz"] = quiz::ToJSON(submitted ? *q : quiz::WithoutStandardAnswers(*q));
  out["response"] = response ? quiz::ToJSON(*response) : web::ojson(nullptr);
  c.JSON(200, out);
}

void Handler::SaveClassQuizDraft(web::Context& c) const { WriteAnswers(c, false); }

void Handler::SubmitClassQuiz(web::Context& c) const { WriteAnswers(c, true); }

// Shared by saving and submitting. The checks run from the session to the quiz, its status, the
// seat and last the body, so the first failing one picks the reply: a closed quiz answers 409 even
// when the answers are malformed.
void Handler::WriteAnswers(web::Context& c, bool submit) const {
  const repository::SessionWithDevice active = lessonkit::ResolveActiveSessionDevice(store, c);
  const repository::Session& s = active.session;
  if (s.status != repository::kSessionRunning || s.session_type != repository::kSessionLesson) {
    throw web::HttpError(409, "session is not a running lesson");
  }
  c.SetFailText("load quiz failed");
  quiz::Quiz q;
  try {
    // Looked up with the active session's id, so the quiz id in the path is read within that
    // lesson.
    q = repository::GetClassQuiz(store, s.id, web::PathInt(c, "quizId"));
  } catch (const repository::ClassQuizNotFound&) {
    throw web::HttpError(404, "quiz not found");
  }
  if (q.status != quiz::kStatusActive) throw web::HttpError(409, "quiz is not active");
  if (!q.MatchesSeat(active.device.seat_no)) {
    throw web::HttpError(403, "quiz not assigned to this seat");
  }
  const int64_t seat_id = active.device.seat_id.value_or(0);
  // The response is stored under the seat id, so a matching seat number alone is not enough.
  if (seat_id <= 0) throw web::HttpError(400, "device not bound to seat");

  web::json answers;
  web::Binder b(c);
  b.Raw("answers", answers).Required();
  if (!b.Ok()) return b.Fail();
  // Raw binding leaves the JSON kind open, so an array or a string has to be refused here.
  if (!answers.is_object()) BodyTypeError(answers, "answers", "object");

  repository::ClassQuizAnswerWrite in;
  in.quiz_id = q.id;
  in.session_id = s.id;
  in.seat_id = seat_id;
  in.seat_no = active.device.seat_no;
  in.device_id = active.device.device_id;
  // Dumping and parsing again carries the answers from the web JSON type to the quiz value type
  // that WrapAnswers is given.
  in.answers_json = quiz::WrapAnswers(quiz::Value::parse(answers.dump()));
  quiz::Response stored;
  c.SetFailText("save failed");
  try {
    // The catch covers both calls: a draft reported as coming after the submission answers 409
    // just like a second submission.
    stored = submit ? repository::SubmitClassQuizResponse(store, in)
                    : repository::UpsertClassQuizResponseDraft(store, in);
  } catch (const repository::ClassQuizResponseSubmitted&) {
    throw web::HttpError(409, "already submitted");
  }
  // Reached only after the store accepted the answers, so a refused submission records no learning
  // and a draft never does.
  if (submit) {
    lessonkit::FollowUp("record learning from class quiz", s.id, [&] {
      learning.RecordLearningFromClassQuiz(s.id, q.id, in.device_id, q.title);
    });
  }
  c.JSON(200, quiz::ToJSON(stored));
}

}  // namespace orvella::features::classroom::classquiz
