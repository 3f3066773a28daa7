// The answer sheets' endpoints (teacher.cpp, terminal.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/features/examday/answersheets/answersheets.h"
#include "pkg/examanswer/examanswer.h"
#include "platform/web/web.h"

namespace orvella::features::examday::answersheets {

// The upload service in the role of the marking's presigner of media answers.
class AnswerMediaSigner : public examanswer::MediaUploader {
 public:
  explicit AnswerMediaSigner(const upload::Uploads& upload) : upload_(upload) {}
  std::string PresignedGetURL(std::string_view bucket, std::string_view object_key) override;

 private:
  const upload::Uploads& upload_;
};

// The items' pictures given download URLs.
void EnrichPictures(std::vector<examanswer::Item>& items,
                    const questionbankmedia::QuestionMedia& media);

struct Handler : AnswerSheetsDeps {
  // ---- The teacher's (teacher.cpp)
  // GET /api/v1/lessons/:id/exam-answers
  void ListExamAnswers(web::Context& c) const;
  // GET /api/v1/lessons/:id/exam-answers/:seatId
  void GetExamAnswerBySeat(web::Context& c) const;
  // PUT /api/v1/lessons/:id/exam-answers/:seatId/grade {"score", "grade_comment",
  // "grade_question_scores"}
  void PutExamAnswerGrade(web::Context& c) const;
  // POST /api/v1/lessons/:id/publish-exam-explanations; an exam session only once finished (409
  // "exam still running" before).
  void PublishExamExplanations(web::Context& c) const;

  // ---- The seat's own at the terminal (terminal.cpp), the session-bound guard
  // GET /api/v1/device/exam-answers: {"item": the sheet or null, "status"}.
  void GetExamAnswers(web::Context& c) const;
  // PUT /api/v1/device/exam-answers {"answers", "student_no", "student_name", "id_last4"}
  void SaveExamAnswersDraft(web::Context& c) const;
  // POST /api/v1/device/exam-answers/submit: the hand-in, counted into the difficulty statistics
  // and the wrong-question book; the seat's personal timer is told.
  void SubmitExamAnswers(web::Context& c) const;
  // GET /api/v1/device/exam-answers/review: {"review": the submitted sheet's review}, once the
  // session's explanations are published.
  void GetExamAnswerReview(web::Context& c) const;
};

}  // namespace orvella::features::examday::answersheets
