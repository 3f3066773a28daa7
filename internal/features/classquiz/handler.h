// The endpoints of class quizzes, on one record made once by RegisterClassQuizRows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/features/classquiz/classquiz.h"
#include "pkg/classquiz/classquiz.h"
#include "platform/web/web.h"

namespace orvella::features::classquiz {

// The quiz records, grading and reply forms (pkg/classquiz), whose namespace this one's name
// hides.
namespace quiz = ::orvella::classquiz;

struct ClassQuiz {
  repository::Store& store;
  push::Pusher& push;
  orvella::learning::Recorder& learning;

  // ---- Teacher (teacher.cpp, stats.cpp)
  // GET /api/v1/lessons/:id/class-quizzes
  void ListClassQuizzes(web::Context& c) const;
  // GET /api/v1/lessons/:id/class-quizzes/:quizId
  void GetClassQuiz(web::Context& c) const;
  // POST /api/v1/lessons/:id/class-quizzes
  void CreateClassQuiz(web::Context& c) const;
  // PUT /api/v1/lessons/:id/class-quizzes/:quizId
  void UpdateClassQuiz(web::Context& c) const;
  // POST /api/v1/lessons/:id/class-quizzes/:quizId/publish
  void PublishClassQuiz(web::Context& c) const;
  // POST /api/v1/lessons/:id/class-quizzes/:quizId/close
  void CloseClassQuiz(web::Context& c) const;
  // GET /api/v1/lessons/:id/class-quizzes/:quizId/stats
  void ClassQuizStats(web::Context& c) const;
  // GET /api/v1/lessons/:id/class-quizzes/:quizId/stats/export.csv
  void ExportClassQuizStatsCSV(web::Context& c) const;

  // ---- Terminal (terminal.cpp), the session-bound guard
  // GET /api/v1/device/class-quiz: {"quiz", "response"} of the active quiz aimed at the seat; a
  // test's standard answers only once the seat has submitted.
  void GetSeatQuiz(web::Context& c) const;
  // PUT /api/v1/device/class-quiz/:quizId {"answers"}: the seat's draft.
  void SaveClassQuizDraft(web::Context& c) const;
  // POST /api/v1/device/class-quiz/:quizId/submit {"answers"}: the seat's one submission; a
  // repeat returns the stored one.
  void SubmitClassQuiz(web::Context& c) const;

 private:
  // The target seats of a quiz: a copy of the seats of the teaching group when its ID is above 0
  // (400 "teaching group not found" for none in the session), else the requested seats cleaned
  // by NormalizeSeatNos (none when that leaves nothing).
  std::optional<std::vector<std::string>> ResolveTargets(
      int64_t session_id, const std::vector<std::string>& requested,
      std::optional<int64_t> teaching_group_id) const;
  // "lesson.class_quiz" of the quiz with its action ("publish", "close") to the session's room;
  // neither a failed read of the session nor a failed push changes the reply.
  void PushClassQuiz(int64_t session_id, const quiz::Quiz& q, std::string_view action) const;
  // The draft save (submit false) and the submit of the seat's answers.
  void WriteAnswers(web::Context& c, bool submit) const;
};

// 400 "json: cannot unmarshal <kind of v> into field <field> of type <type>", the decoder's
// wording for a body value of the wrong type (teacher.cpp).
[[noreturn]] void BodyTypeError(const web::json& v, const std::string& field,
                                std::string_view type);

}  // namespace orvella::features::classquiz
