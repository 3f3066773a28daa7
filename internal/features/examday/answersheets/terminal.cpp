// The seat's answer sheet at the terminal: read it, save a draft, submit it, and review it once
// the session's explanations are published, also after the exam has ended. The sheet answers the
// seat's paper (an exam seat's drawn paper, a lesson's paper once classroom practice started); a
// submitted sheet is counted into the question difficulty statistics and the wrong-question book
// once. An exam terminal never sees the answer key in its delivered items before its review is
// open.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/features/examday/answersheets/handler.h"
#include "internal/repository/answersheets/session_exam_answer.h"
#include "internal/repository/answersheets/session_exam_answer_json.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/core/question_bank_errors.h"
#include "internal/repository/exams/exam_session.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/services/exams/paper/delivered.h"
#include "internal/services/exams/paper/papers.h"
#include "internal/services/exams/wrongbook/grading_items.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/examanswer/examanswer.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::examday::answersheets {

namespace {

using web::ojson;

// The sheet to store from the body {"answers": {...}, "student_no", "student_name", "id_last4"}.
// An exam seat's sheet is its verified candidate's: the body's student number and name give way
// to the candidate's own.
repository::ExamAnswerInput BindExamAnswers(repository::Store& store,
                                            exampaper::PaperResolver& papers, web::Context& c,
                                            const repository::SessionWithDevice& a) {
  const std::optional<int64_t> bank =
      exampaper::ResolveSessionQuestionBankID(papers, &a.session, &a.device);
  if (!bank) throw web::HttpError(400, "session has no question bank");
  web::json answers;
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
  if (a.session.session_type == repository::kSessionExam && a.device.verified_candidate_id) {
    repository::CandidateSummary who;  // a candidate gone since: the sheet keeps what it holds
    try {
      who = repository::GetVerifiedCandidateSummary(store, *a.device.verified_candidate_id);
    } catch (const repository::NotFound&) {
      who = {};
    }
    in.student_no = who.student_no;
    in.student_name = who.name;
  }
  return in;
}

// Whether the seat may see its review: a submitted sheet of a session whose explanations are out.
bool ReviewOpen(const repository::Session& s, const repository::SessionExamAnswer& sheet) {
  return s.exam_explanations_published_at.has_value() &&
         sheet.status == repository::kExamAnswerSubmitted;
}

// The sheet as its terminal receives it: in an exam, its delivered items carry no answer key
// until the review is open.
web::ojson TerminalSheetJSON(const repository::Session& s, repository::SessionExamAnswer sheet) {
  if (s.session_type == repository::kSessionExam && !ReviewOpen(s, sheet)) {
    sheet.delivered_items_json =
        exampaper::DeliveredItemsWithoutAnswerKey(sheet.delivered_items_json);
  }
  return ToJSON(sheet);
}

}  // namespace

void Handler::GetExamAnswers(web::Context& c) const {
  const repository::SessionWithDevice a = lessonkit::ResolveActiveSessionDevice(store, c);
  repository::SessionExamAnswer sheet;
  try {
    sheet = repository::GetSessionExamAnswerBySeat(store, a.session.id, *a.device.seat_id);
  } catch (const repository::ExamAnswerNotFound&) {
    c.JSON(200, ojson{{"item", nullptr}, {"status", "none"}});
    return;
  }
  c.JSON(200, ojson{{"item", TerminalSheetJSON(a.session, sheet)}, {"status", sheet.status}});
}

void Handler::SaveExamAnswersDraft(web::Context& c) const {
  const repository::SessionWithDevice a = lessonkit::ResolveActiveSessionDevice(store, c);
  lessonkit::RequireVerifiedCandidate(store, c, a);
  const repository::ExamAnswerInput in = BindExamAnswers(store, exam_papers, c, a);
  repository::SessionExamAnswer sheet;
  try {
    sheet = repository::UpsertSessionExamAnswerDraft(store, in);
  } catch (const repository::ExamAnswerAlreadySubmitted&) {
    throw web::HttpError(409, "already submitted");
  }
  c.JSON(200, TerminalSheetJSON(a.session, sheet));
}

void Handler::SubmitExamAnswers(web::Context& c) const {
  const repository::SessionWithDevice a = lessonkit::ResolveActiveSessionDevice(store, c);
  lessonkit::RequireVerifiedCandidate(store, c, a);
  const repository::ExamAnswerInput in = BindExamAnswers(store, exam_papers, c, a);
  const repository::SessionExamAnswer sheet = repository::SubmitSessionExamAnswer(store, in);

  // What follows the hand-in never changes the reply.
  hand_ins.RecordSheet(sheet, a.device.seat_no, a.device.verified_candidate_id);
  lessonkit::AppendEvent(store, a.session.id, repository::session_event::kExamAnswerSubmitted,
                         std::nullopt,
                         ojson{{"seat_id", *a.device.seat_id}, {"seat_no", a.device.seat_no}});
  lessonkit::FollowUp("seat timer", a.session.id,
                      [&] { exam_timer.OnSeatSubmitted(a.session.id, a.device.device_id); });
  c.JSON(200, TerminalSheetJSON(a.session, sheet));
}

void Handler::GetExamAnswerReview(web::Context& c) const {
  // The running session's sheet, or once the exam is over the sheet of the seat's last exam.
  const repository::SessionWithDevice a = lessonkit::ResolveReviewedSessionDevice(store, c);
  if (!a.session.exam_explanations_published_at) {
    throw web::HttpError(403, "explanations not published");
  }
  repository::SessionExamAnswer sheet;
  try {
    sheet = repository::GetSessionExamAnswerBySeat(store, a.session.id, *a.device.seat_id);
  } catch (const repository::ExamAnswerNotFound&) {
    throw web::HttpError(404, "no exam answer");
  }
  if (sheet.status != repository::kExamAnswerSubmitted) {
    throw web::HttpError(403, "exam answer not submitted");
  }

  c.SetFailText("load questions failed");
  std::vector<repository::QuestionBankItem> paper;
  try {
    paper = examwrongbook::GradingItemsForExamAnswer(store, &sheet);
  } catch (const repository::QuestionBankNotFound&) {
    throw web::HttpError(500, "load questions failed");
  }
  std::vector<examanswer::Item> items;
  items.reserve(paper.size());
  for (auto& it : paper) {
    items.push_back(examanswer::MakeItem(it.id, std::move(it.title), it.body_json,
                                         std::move(it.scoring_points)));
  }
  EnrichPictures(items, question_media);

  AnswerMediaSigner signer(upload);
  const examanswer::Answers answers =
      examanswer::EnrichAnswersMedia(&signer, examanswer::ParseAnswers(sheet.answers_json));
  c.JSON(200, ojson{{"review", examanswer::ToJSON(examanswer::BuildReviewSheet(items, answers))}});
}

}  // namespace orvella::features::examday::answersheets
