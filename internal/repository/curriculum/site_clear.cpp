#include "internal/repository/curriculum/site_clear.h"

namespace orvella::repository {

TolerantStatement ClearReviewTemplates(const std::string& subject) {
  return SubjectStatement("review_templates", "DELETE FROM review_templates",
                          "DELETE FROM review_templates WHERE experiment_id IN (SELECT id FROM "
                          "experiments WHERE subject = $1)",
                          subject);
}

TolerantStatement ClearLessonPlans(const std::string& subject) {
  return SubjectStatement("lesson_plans", "DELETE FROM lesson_plans",
                          "DELETE FROM lesson_plans WHERE subject = $1", subject);
}

}  // namespace orvella::repository
