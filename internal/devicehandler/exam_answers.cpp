// The seat's answer sheet at the terminal: read it, save a draft, submit it. The sheet answers
// the seat's paper (an exam seat's drawn paper, a lesson's paper once classroom practice
// started); a submitted sheet is counted into the question difficulty statistics once.
#include <exception>
#include <nlohmann/json.hpp>

#include "internal/devicehandler/devicehandler.h"
#include "internal/examdifficulty/record.h"
#include "internal/repository/answersheets/session_exam_answer.h"
#include "internal/repository/exams/exam_session.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/answersheets/session_exam_answer_json.h"
#include "pkg/examanswer/examanswer.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/list_body.h"

namespace orvella::devicehandler {

namespace {

using nlohmann::json;
using web::ojson;

// An exam seat works only with a verified candidate; lessons and exam sessions without an exam
// context pass.
void RequireExamCandidateVerified(const Handler& h, const repository::SessionWithDevice& a) {
  if (a.session.session_type != repository::kSessionExam) return;
  try {
    repository::GetExamSessionContext(h.store, a.session.id);
  } catch (const repository::NotFound&) {
    return;
  } catch (const std::exception& e) {
    log::Error("verify check failed", {{"session_id", a.session.id}, {"error", pg::ErrorMessage(e)}});
    throw web::HttpError(500, "verify check failed");
  }
  if (a.device.id <= 0 || !a.device.verified_candidate_id) {
    throw web::HttpError(403, "candidate verification required");
  }
}

// The sheet to store from the body {"answers": {...}, "student_no", "student_name", "id_last4"}.
repository::ExamAnswerInput BindExamAnswers(const Handler& h, web::Context& c,
                                            const repository::SessionWithDevice& a) {
  const std::optional<int64_t> bank = h.ResolveSessionQuestionBankID(&a.session, &a.device);
  if (!bank) throw web::HttpError(400, "session has no question bank");
  json answers;
  repository::ExamAnswerInput in;
  web::Binder b(c);
  b.Raw("answers", answers).Required();
  b.Text("student_no", in.student_no);
  b.Text("student_name", in.student_name);
  b.Text("id_last4", in.id_last4);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  if (!answers.is_object()) web::ListTypeError("answers", answers, "map[string]interface {}");
  examanswer::Answers map;
  for (auto it = answers.begin(); it != answers.end(); ++it) map[it.key()] = it.value();
  in.session_id = a.session.id;
  in.seat_id = *a.device.seat_id;
  in.device_id = a.device.device_id;
  in.question_bank_id = bank;
  in.answers_json = examanswer::WrapAnswers(map);
  return in;
}

}  // namespace

void Handler::GetExamAnswers(web::Context& c) const {
  const repository::SessionWithDevice a = ResolveActiveSessionDevice(c);
  repository::SessionExamAnswer sheet;
  try {
    sheet = repository::GetSessionExamAnswerBySeat(store, a.session.id, *a.device.seat_id);
  } catch (const repository::ExamAnswerNotFound&) {
    c.JSON(200, ojson{{"item", nullptr}, {"status", "none"}});
    return;
  }
  c.JSON(200, ojson{{"item", ToJSON(sheet)}, {"status", sheet.status}});
}

void Handler::SaveExamAnswersDraft(web::Context& c) const {
  const repository::SessionWithDevice a = ResolveActiveSessionDevice(c);
  RequireExamCandidateVerified(*this, a);
  const repository::ExamAnswerInput in = BindExamAnswers(*this, c, a);
  repository::SessionExamAnswer sheet;
  try {
    sheet = repository::UpsertSessionExamAnswerDraft(store, in);
  } catch (const repository::ExamAnswerAlreadySubmitted&) {
    throw web::HttpError(409, "already submitted");
  }
  c.JSON(200, ToJSON(sheet));
}

void Handler::SubmitExamAnswers(web::Context& c) const {
  const repository::SessionWithDevice a = ResolveActiveSessionDevice(c);
  RequireExamCandidateVerified(*this, a);
  const repository::ExamAnswerInput in = BindExamAnswers(*this, c, a);
  const repository::SessionExamAnswer sheet = repository::SubmitSessionExamAnswer(store, in);

  // What follows the hand-in never changes the reply.
  try {
    examdifficulty::RecordAnswer(store, &sheet);
  } catch (const std::exception& e) {
    log::Warn("record difficulty failed", {{"sheet_id", sheet.id}, {"error", pg::ErrorMessage(e)}});
  }
  try {
    repository::AppendSessionEvent(
        store, a.session.id, "exam_answer_submitted", std::nullopt,
        ojson{{"seat_id", *a.device.seat_id}, {"seat_no", a.device.seat_no}}.dump());
  } catch (const std::exception&) {
  }
  c.JSON(200, ToJSON(sheet));
}

}  // namespace orvella::devicehandler
