// The staff's review of answer-card recognition.
#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "internal/features/grading/answercards/handler.h"
#include "internal/repository/examplanning/exam_session_rule.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/omranswer/omr_answer.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::grading::answercards {
namespace {

web::ojson OmrReviewItemJSON(const repository::OmrReviewItem& i) {
  return web::ojson{{"session_id", i.session_id},
                    {"seat_id", i.seat_id},
                    {"seat_no", i.seat_no},
                    {"omr_status", i.omr_status},
                    {"omr_objective_score", i.omr_objective_score},
                    {"submission_id", i.submission_id},
                    {"omr_score", i.omr_score}};
}

// A single-precision confidence as its shortest decimal (0.92, not 0.9200000166893005).
double Shortest(float f) {
  // The shortest form of a float needs far fewer than 31 characters, so the conversion cannot run
  // out of room; the last byte is kept for the terminator that strtod needs.
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf - 1, f).ptr;
  *end = '\0';
  // For 0.92f the buffer holds "0.92", which reads back as the double nearest to 0.92; a plain
  // cast would carry the float's rounding error into the reply.
  return std::strtod(buf, nullptr);
}

web::ojson OmrReviewQuestionJSON(const repository::OmrReviewQuestion& q) {
  // With exceptions switched off, empty or malformed text gives a discarded value, which is sent
  // as null. One unreadable answer therefore does not cost the reviewer the seat's other
  // questions.
  web::ojson answer = web::ojson::parse(q.detected_answer, nullptr, false);
  if (answer.is_discarded()) answer = nullptr;
  return web::ojson{{"question_key", q.question_key},
                    {"detected_answer", std::move(answer)},
                    {"confidence", Shortest(q.confidence)},
                    {"needs_review", q.needs_review}};
}

}  // namespace

void Handler::OmrReviewList(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  repository::GetExamTask(store, task_id);  // an unknown task is "not found"
  // Created as an array because a default value is null: a task without rows must answer "items":
  // [].
  web::ojson items = web::ojson::array();
  for (const repository::OmrReviewItem& i : repository::ListOmrReviewByTask(store, task_id)) {
    items.push_back(OmrReviewItemJSON(i));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::OmrReviewDetail(web::Context& c) const {
  const std::optional<int64_t> session_id = web::QueryInt(c, "session_id");
  const std::optional<int64_t> seat_id = web::QueryInt(c, "seat_id");
  // The ids are tested for presence before they are dereferenced; 0 or -3 is refused like a
  // missing id, before any store access.
  if (!session_id || *session_id <= 0 || !seat_id || *seat_id <= 0) {
    throw web::HttpError(400, "session_id and seat_id required");
  }
  const int64_t task_id = web::PathInt(c);
  // Called only for its error: an unknown task is "not found" before the session is looked at.
  repository::GetExamTask(store, task_id);
  // Only the task's own sessions are shown.
  if (repository::GetExamTaskIDBySessionID(store, *session_id) != task_id) {
    // The same error as for an unknown task, so the reply does not reveal that the session belongs
    // to another one.
    throw repository::NotFound();
  }
  // An array from the start, so a seat without recognised questions answers [] and not null.
  web::ojson questions = web::ojson::array();
  for (const repository::OmrReviewQuestion& q :
       repository::ListOmrAnswerResultsBySeat(store, *session_id, *seat_id)) {
    questions.push_back(OmrReviewQuestionJSON(q));
  }
  c.JSON(200, web::ojson{{"questions", std::move(questions)}});
}

}  // namespace orvella::features::grading::answercards
