// Class quizzes at the terminal: the active quiz aimed at the terminal's seat with the seat's
// response, the seat's draft answers and their one submission. A test's standard answers reach the
// terminal only once its seat has submitted. Nothing here appends a session event or pushes.
#include <nlohmann/json.hpp>

#include "internal/devicehandler/devicehandler.h"
#include "internal/lessonkit/lessonkit.h"
#include "internal/repository/classquiz/session_class_quiz.h"
#include "internal/repository/sessions/session.h"
#include "pkg/classquiz/classquiz.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::devicehandler {

void Handler::GetClassQuiz(web::Context& c) const {
  const repository::SessionWithDevice active = lessonkit::ResolveActiveSessionDevice(store, c);
  const web::ojson none{{"quiz", nullptr}, {"response", nullptr}};
  if (active.session.session_type != repository::kSessionLesson) return c.JSON(200, none);
  c.SetFailText("load failed");
  std::optional<classquiz::Quiz> quiz =
      repository::GetActiveClassQuizForSeat(store, active.session.id, active.device.seat_no);
  if (!quiz) return c.JSON(200, none);

  std::optional<classquiz::Response> response;
  const int64_t seat_id = active.device.seat_id.value_or(0);
  if (seat_id > 0) {
    try {
      response = repository::GetClassQuizResponse(store, quiz->id, seat_id);
    } catch (const repository::NotFound&) {
    } catch (const std::exception& e) {
      log::Warn("read class quiz response failed",
                {{"quiz_id", quiz->id}, {"seat_id", seat_id}, {"error", pg::ErrorMessage(e)}});
    }
  }
  const bool submitted = response && response->status == classquiz::kResponseSubmitted;
  web::ojson out = web::ojson::object();
  out["quiz"] = ToJSON(submitted ? *quiz : classquiz::WithoutStandardAnswers(*quiz));
  out["response"] = response ? ToJSON(*response) : web::ojson(nullptr);
  c.JSON(200, out);
}

namespace {

// The draft save (submit false) and the submit of the seat's answers.
void WriteClassQuizAnswers(const Handler& h, web::Context& c, bool submit) {
  repository::Store& store = h.store;
  const repository::SessionWithDevice active = lessonkit::ResolveActiveSessionDevice(store, c);
  const repository::Session& s = active.session;
  if (s.status != repository::kSessionRunning || s.session_type != repository::kSessionLesson) {
    throw web::HttpError(409, "session is not a running lesson");
  }
  classquiz::Quiz quiz;
  try {
    quiz = repository::GetClassQuiz(store, s.id, web::PathInt(c, "quizId"));
  } catch (const repository::ClassQuizNotFound&) {
    throw web::HttpError(404, "quiz not found");
  } catch (const std::exception& e) {
    log::Error("load class quiz failed", {{"session_id", s.id}, {"error", pg::ErrorMessage(e)}});
    throw web::HttpError(500, "load quiz failed");
  }
  if (quiz.status != classquiz::kStatusActive) throw web::HttpError(409, "quiz is not active");
  if (!quiz.MatchesSeat(active.device.seat_no)) {
    throw web::HttpError(403, "quiz not assigned to this seat");
  }
  const int64_t seat_id = active.device.seat_id.value_or(0);
  if (seat_id <= 0) throw web::HttpError(400, "device not bound to seat");

  web::json answers;
  web::Binder b(c);
  b.Raw("answers", answers).Required();
  if (!b.Ok()) return b.Fail();
  if (!answers.is_object()) {
    throw web::HttpError(400, "json: cannot unmarshal " +
                                  std::string(answers.is_array()    ? "array"
                                              : answers.is_string() ? "string"
                                              : answers.is_boolean() ? "bool"
                                                                     : "number") +
                                  " into field answers of type object");
  }

  repository::ClassQuizAnswerWrite in;
  in.quiz_id = quiz.id;
  in.session_id = s.id;
  in.seat_id = seat_id;
  in.seat_no = active.device.seat_no;
  in.device_id = active.device.device_id;
  in.answers_json = classquiz::WrapAnswers(classquiz::Value::parse(answers.dump()));
  classquiz::Response stored;
  c.SetFailText("save failed");
  try {
    stored = submit ? repository::SubmitClassQuizResponse(store, in)
                    : repository::UpsertClassQuizResponseDraft(store, in);
  } catch (const repository::ClassQuizResponseSubmitted&) {
    throw web::HttpError(409, "already submitted");
  }
  if (submit) {
    try {
      h.learning.RecordLearningFromClassQuiz(s.id, quiz.id, in.device_id, quiz.title);
    } catch (const std::exception& e) {
      log::Warn("record learning from class quiz failed",
                {{"quiz_id", quiz.id}, {"error", std::string(e.what())}});
    }
  }
  c.JSON(200, ToJSON(stored));
}

}  // namespace

void Handler::SaveClassQuizDraft(web::Context& c) const { WriteClassQuizAnswers(*this, c, false); }

void Handler::SubmitClassQuiz(web::Context& c) const { WriteClassQuizAnswers(*this, c, true); }

}  // namespace orvella::devicehandler
