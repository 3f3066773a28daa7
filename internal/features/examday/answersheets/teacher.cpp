// The answer sheets of a session for the teacher: the list and the single sheet with their
// automatic marking, the teacher's grade, and the publication of the answer explanations (an
// exam's once it has ended).
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "internal/features/examday/answersheets/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/answersheets/session_exam_answer.h"
#include "internal/repository/answersheets/session_exam_answer_json.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/sessions/session_json.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/examanswer/examanswer.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::examday::answersheets {

// Lets the answer marking sign its media through the upload service. The marking passes views and
// the service is given strings, so both names are copied for the call.
std::string AnswerMediaSigner::PresignedGetURL(std::string_view bucket,
                                               std::string_view object_key) {
  return upload_.PresignedGetURL(std::string(bucket), std::string(object_key));
}

// Changes the item bodies in place. The list calls it once for the paper before marking, so the
// sheets share the result.
void EnrichPictures(std::vector<examanswer::Item>& items,
                    const questionbankmedia::QuestionMedia& media) {
  for (examanswer::Item& item : items) media.EnrichBody(item.body);
}

namespace {

// The items of the session's paper as the marking reads them. A failed read gives no items.
std::vector<examanswer::Item> PaperItems(repository::Store& store, int64_t bank_id) {
  repository::QuestionBank bank;
  try {
    bank = repository::GetQuestionBank(store, bank_id);
  } catch (const std::exception& e) {
    log::Warn("read question bank failed",
              {{"question_bank_id", bank_id}, {"error", pg::ErrorMessage(e)}});
    // The caller then marks against an empty paper, so a bank that can't be read costs the marking
    // but not the reply.
    return {};
  }
  std::vector<examanswer::Item> items;
  items.reserve(bank.items.size());
  for (auto& it : bank.items) {
    // The title and scoring points are moved out of the local bank, which is not used again.
    items.push_back(examanswer::MakeItem(it.id, std::move(it.title), it.body_json,
                                         std::move(it.scoring_points)));
  }
  return items;
}

// The sheet's answers marked against the paper's items, media answers with download URLs.
web::ojson Mark(const std::vector<examanswer::Item>& items,
                const repository::SessionExamAnswer& sheet, const upload::Uploads& upload) {
  // The marking is worked out anew from the stored answers on each call and is not saved. Media
  // links are put in before grading, so the graded result carries them.
  examanswer::Answers answers = examanswer::ParseAnswers(sheet.answers_json);
  AnswerMediaSigner signer(upload);
  answers = examanswer::EnrichAnswersMedia(&signer, answers);
  return examanswer::ToJSON(examanswer::GradeSheet(items, answers));
}

// The body of a grade; every key optional.
struct GradeRequest {
  // Optional so that a missing score differs from a score of 0: only a given score makes the
  // handler look up the paper's full marks.
  std::optional<int64_t> score;
  std::string grade_comment;
  // Stays null when the key is missing, which is then stored as an empty text.
  web::json grade_question_scores;
};

}  // namespace

void Handler::ListExamAnswers(web::Context& c) const {
  const repository::Session s = lessonkit::ReadSession(store, c);
  c.SetFailText("list failed");
  const std::vector<repository::SessionExamAnswer> sheets =
      repository::ListSessionExamAnswers(store, s.id);

  // Keeps the order of the sheets, since the marking below pairs items[i] with sheets[i].
  web::ojson items = web::ojson::array();
  for (const auto& a : sheets) items.push_back(ToJSON(a));
  // Stays null when the session has no question bank or no sheets. Three sheets without a bank
  // give three items and a null "graded".
  web::ojson graded = nullptr;
  if (s.question_bank_id && !sheets.empty()) {
    // Read once for the whole list, not once for each sheet.
    std::vector<examanswer::Item> paper = PaperItems(store, *s.question_bank_id);
    EnrichPictures(paper, question_media);
    graded = web::ojson::array();
    for (size_t i = 0; i < sheets.size(); ++i) {
      graded.push_back(web::ojson{{"answer", items[i]}, {"grade", Mark(paper, sheets[i], upload)}});
    }
  }
  // items may be moved only here, after the loop has copied its entries.
  c.JSON(200, web::ojson{{"items", std::move(items)}, {"graded", std::move(graded)}});
}

void Handler::GetExamAnswerBySeat(web::Context& c) const {
  const repository::Session s = lessonkit::ReadSession(store, c);
  c.SetFailText("get failed");
  const repository::SessionExamAnswer sheet =
      repository::GetSessionExamAnswerBySeat(store, s.id, web::PathInt(c, "seatId"));
  web::ojson reply{{"item", ToJSON(sheet)}};
  if (s.question_bank_id) {
    // Without a question bank the reply has no "grade" key, unlike the list, where "graded" is
    // present and null.
    reply["grade"] = Mark(PaperItems(store, *s.question_bank_id), sheet, upload);
  }
  c.JSON(200, reply);
}

void Handler::PutExamAnswerGrade(web::Context& c) const {
  GradeRequest req;
  web::Binder b(c);
  b.Int("score", req.score);
  b.Text("grade_comment", req.grade_comment);
  b.Raw("grade_question_scores", req.grade_question_scores);
  // A body that does not bind is answered before anything is read or saved.
  if (!b.Ok()) return b.Fail();

  const int64_t session_id = web::PathInt(c);
  const int64_t seat_id = web::PathInt(c, "seatId");
  const int64_t grader = middleware::Caller(c).user_id;
  // The scores are passed on as JSON text: {"5": 2} becomes the string {"5":2}, a missing key the
  // empty string.
  const std::string scores =
      req.grade_question_scores.is_null() ? "" : req.grade_question_scores.dump();
  repository::SessionExamAnswer sheet;
  try {
    // A score is out of the marks of the paper the sheet answers (the session's without one).
    int64_t full_marks = repository::kDefaultFullMarks;
    // Without a score nothing is looked up and the default full marks are passed. The lookup is
    // inside the try, so a missing sheet gives the same 404 here as it does when saving.
    if (req.score) {
      std::optional<int64_t> paper =
          repository::GetSessionExamAnswerBySeat(store, session_id, seat_id).question_bank_id;
      // For a sheet that names no paper, the session's bank decides. If that is empty too,
      // PaperFullMarks is given an empty value.
      if (!paper) paper = repository::GetSession(store, session_id).question_bank_id;
      full_marks = repository::PaperFullMarks(store, paper);
    }
    sheet = repository::SaveSessionExamAnswerGrade(store, session_id, seat_id, grader, req.score,
                                                   full_marks, text::TrimSpace(req.grade_comment),
                                                   scores);
  } catch (const repository::ExamAnswerNotFound&) {
    throw web::HttpError(404, "not found");
  } catch (const repository::ExamAnswerGradeRefused& e) {
    throw web::HttpError(400, e.what());
  }

  web::ojson payload{
      {"seat_id", sheet.seat_id}, {"seat_no", sheet.seat_no}, {"grade_score", nullptr}};
  // The key is always in the event: null stands for a grade without a score, such as a comment
  // alone.
  if (sheet.grade_score) payload["grade_score"] = *sheet.grade_score;
  // Comes after the save, so a refused grade leaves no event.
  lessonkit::AppendEventFromRequest(store, c, session_id,
                                    repository::session_event::kExamAnswerGraded, payload);

  web::ojson reply{{"item", ToJSON(sheet)}};
  std::optional<repository::Session> s;
  // The grade is already stored, so a session that can't be read now must not turn the reply into
  // an error. s then stays empty and the reply goes out without "grade".
  lessonkit::FollowUp("read session", session_id,
                      [&] { s = repository::GetSession(store, session_id); });
  if (s && s->question_bank_id) {
    reply["grade"] = Mark(PaperItems(store, *s->question_bank_id), sheet, upload);
  }
  c.JSON(200, reply);
}

void Handler::PublishExamExplanations(web::Context& c) const {
  const repository::Session s = lessonkit::ReadSession(store, c);
  // Checked first, so an exam without a bank gets this 400 even while it is still running.
  if (!s.question_bank_id) throw web::HttpError(400, "session has no question bank");
  // The explanations show the answer key to every seat that handed in, and a seat may hand in
  // again while its exam runs: an exam's key waits for its end.
  if (s.session_type == repository::kSessionExam && s.status != repository::kSessionFinished) {
    // A session that is not an exam gets past this check in whatever status it has.
    throw web::HttpError(409, "exam still running");
  }
  c.SetFailText("publish failed");
  // The row returned here, not the s read earlier, supplies the lab to notify and the reply.
  const repository::Session published = repository::PublishExamExplanations(store, s.id);

  lessonkit::AppendEventFromRequest(
      store, c, s.id, repository::session_event::kExamExplanationsPublished, web::ojson::object());
  // The terminals are told only after the publication is stored, so one that asks for its review
  // at once finds it open.
  push.ExamExplanationsPublished(published.lab_id, published.id);
  push.SessionSyncToLab(published.lab_id);
  c.JSON(200, repository::ToJSON(published));
}

}  // namespace orvella::features::examday::answersheets
