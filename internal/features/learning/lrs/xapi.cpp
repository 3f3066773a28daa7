// The xAPI download of a class's learning evidence.
#include <optional>

#include "internal/features/learning/lrs/handler.h"
#include "internal/services/learning/classrequests/learningkit.h"
#include "internal/services/learning/xapi/lrs.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::learning::lrs {

void Handler::ExportClassLearningXAPI(web::Context& c) const {
  // Checks only the form of the id; unlike the other class views it does not go through
  // learningkit::LearningClass.
  const int64_t class_id = web::PathID(c, {.refusal = "invalid class id", .above_zero = true});
  const std::optional<int64_t> semester = learningkit::LearningSemester(c, store);
  const int limit = web::QueryInt(c, "limit", 0);
  std::vector<web::ojson> statements;
  // The statements are collected before the download header is set, so a missing host answers as a
  // plain 400 and not as an attachment.
  try {
    statements = lrs.ExportLearningXAPI(class_id, semester, limit);
  } catch (const learninglrs::XAPIHostMissing& e) {
    throw web::HttpError(400, e.what());
  }
  c.SetHeader("Content-Disposition", "attachment; filename=\"learning-xapi.json\"");
  c.JSON(200, web::ojson{{"statements", statements}});
}

}  // namespace orvella::features::learning::lrs
