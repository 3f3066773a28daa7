#include "internal/services/learning/classrequests/learningkit.h"

#include <string>

#include "internal/repository/roster/student_learning.h"
#include "internal/services/roster/classaccess/class_access.h"
#include "pkg/text/text.h"
#include "platform/web/request.h"

namespace orvella::learningkit {

std::optional<int64_t> LearningSemester(const web::Context& c, repository::Store& store) {
  const std::string raw = c.Query("semester_id");
  if (raw.empty()) return repository::GetCurrentSemesterID(store);
  const std::optional<int64_t> v = text::ParseInt64(raw);
  if (!v || *v <= 0) throw web::HttpError(400, "invalid semester_id");
  return v;
}

int64_t LearningClass(web::Context& c, repository::Store& store) {
  const int64_t class_id = rosterkit::MyClassID(c);
  rosterkit::RequireTeacherClassAccess(c, store, class_id);
  return class_id;
}

int64_t LearningStudent(const web::Context& c) {
  return web::PathID(c, {.refusal = "invalid student id", .name = "studentId", .above_zero = true});
}

int64_t RequiredTextbook(const web::Context& c) {
  const std::optional<int64_t> v = web::QueryInt(c, "textbook_id");
  if (!v || *v <= 0) throw web::HttpError(400, "textbook_id required");
  return *v;
}

}  // namespace orvella::learningkit
