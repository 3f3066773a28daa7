// AI scoring of exam submissions: a task's job counts and the re-queueing of one submission.
#include <nlohmann/json.hpp>

#include "internal/features/grading/aiscoring/handler.h"
#include "internal/repository/aigrading/ai_grading.h"
#include "internal/repository/core/errors.h"
#include "internal/services/grading/queues/grading.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::grading::aiscoring {

namespace {

// The counts are passed on as the repository gives them; total is its own figure and is not summed
// up here.
web::ojson AIStatsJSON(const repository::AIGradingTaskStats& s) {
  return web::ojson{{"queued", s.queued},         {"preparing", s.preparing},
                    {"processing", s.processing}, {"completed", s.completed},
                    {"failed", s.failed},         {"total", s.total}};
}

}  // namespace

void Handler::AIGradingStats(web::Context& c) const {
  // The task itself is not looked up first, so an unknown id gives counts and not a 404.
  c.JSON(200, AIStatsJSON(repository::GetExamTaskAIGradingStats(store, web::PathInt(c))));
}

void Handler::RetryAIGrading(web::Context& c) const {
  // Tested before the store is touched, so no job is queued while there is no scoring service to
  // take it.
  if (!ai_grading.Enabled()) throw web::HttpError(503, "ai grading not configured");
  try {
    repository::RetryAIGradingJob(store, web::PathInt(c), ai_grading.BaseURL(),
                                  ai_grading.MaxRetries());
  } catch (const repository::NotFound& e) {
    // Turned into a 400 here, so a missing submission is answered like one that does not qualify
    // and not by the row's general error handling.
    throw web::HttpError(400, e.what());
  } catch (const repository::AIGradingNotQueueable& e) {
    throw web::HttpError(400, e.what());
  }
  c.JSON(200, web::ojson{{"ok", true}});
}

}  // namespace orvella::features::grading::aiscoring
